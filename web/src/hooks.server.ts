import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import type { Handle } from '@sveltejs/kit';
import { building } from '$app/environment';
import { base } from '$app/paths';
import { PUBLIC_ANALYTICS_DOMAIN, PUBLIC_ANALYTICS_SRC } from '$env/static/public';
import { STARTUP_REQUESTS, apiUrl } from '$lib/api';
import { type PageRoute, routePreloadScript, routePreloads } from '$lib/routePreloads';

// Runs when the build writes index.html. An outside analytics script is loaded
// only when the build names one; otherwise the page contacts nothing but the API.
function escapeAttribute(value: string): string {
	return value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

const analyticsTag = PUBLIC_ANALYTICS_SRC
	? `<script defer data-domain="${escapeAttribute(PUBLIC_ANALYTICS_DOMAIN)}" src="${escapeAttribute(PUBLIC_ANALYTICS_SRC)}"></script>`
	: '';

// The answers the application needs before it shows anything are requested
// by the page itself, first of all its requests and at high priority, so that
// they do not wait for a connection behind the application's code. Every path is served this one
// file, so the script skips the user guide, which reads nothing from the API.
// The preloads are taken up by the application's own requests for them.
const apiScript = `if (!/^\\/guide(\\/|$)/.test(location.pathname)) {
				for (const href of ${JSON.stringify(STARTUP_REQUESTS.map(apiUrl)).replace(/</g, '\\u003c')}) {
					const link = document.createElement('link');
					link.rel = 'preload';
					link.as = 'fetch';
					link.crossOrigin = 'anonymous';
					link.fetchPriority = 'high';
					link.href = href;
					document.head.append(link);
				}
			}`;

/** The build's description of the application, written before index.html is. */
interface BuiltManifest {
	_: {
		nodes: (() => Promise<{ imports: string[] }>)[];
		routes: {
			pattern: RegExp;
			page: { layouts: (number | undefined)[]; errors: (number | undefined)[]; leaf: number } | null;
		}[];
	};
}

/** Each page's code files, read from the server build that writes index.html. */
async function pageRoutes(): Promise<PageRoute[]> {
	const url = pathToFileURL(resolve('.svelte-kit/output/server/manifest-full.js')).href;
	const { manifest } = (await import(/* @vite-ignore */ url)) as { manifest: BuiltManifest };
	const routes: PageRoute[] = [];
	for (const route of manifest._.routes) {
		if (!route.page) continue;
		const { layouts, errors, leaf } = route.page;
		const nodes = [...layouts, ...errors, leaf].filter((node) => node !== undefined);
		const files = (await Promise.all(nodes.map((node) => manifest._.nodes[node]()))).flatMap((node) => node.imports);
		routes.push({ pattern: route.pattern, files: [...new Set(files)] });
	}
	return routes;
}

/** The files the page already names, as the build wrote them. */
function preloadedFiles(html: string): string[] {
	const prefix = `${base}/`;
	return [...html.matchAll(/<link href="([^"]+)" rel="modulepreload">/g)]
		.map(([, href]) => href)
		.filter((href) => href.startsWith(prefix))
		.map((href) => href.slice(prefix.length));
}

let routes: Promise<PageRoute[]> | null = null;

// The page's start-up script. The development server has no build to read and
// serves every file at once anyway.
async function startupScript(html: string): Promise<string> {
	const lines = [apiScript];
	if (building) {
		routes ??= pageRoutes();
		lines.push(routePreloadScript(routePreloads(await routes, preloadedFiles(html)), base));
	}
	return `<script>\n\t\t\t${lines.join('\n\t\t\t')}\n\t\t</script>`;
}

export const handle: Handle = ({ event, resolve }) =>
	resolve(event, {
		transformPageChunk: async ({ html }) =>
			html.replace('<!-- startup requests -->', await startupScript(html)).replace('</head>', `${analyticsTag}\n\t</head>`)
	});
