import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import type { Handle } from '@sveltejs/kit';
import { building } from '$app/environment';
import { base } from '$app/paths';
import { PUBLIC_ANALYTICS_DOMAIN, PUBLIC_ANALYTICS_SRC } from '$env/static/public';
import { STARTUP_REQUESTS, apiUrl } from '$lib/api';
import { type PageRoute, routePreloads, startupScript } from '$lib/startupScript';

// Runs when the build writes index.html. An outside analytics script is loaded
// only when the build names one; otherwise the page contacts nothing but the API.
function escapeAttribute(value: string): string {
	return value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

const analyticsTag = PUBLIC_ANALYTICS_SRC
	? `<script defer data-domain="${escapeAttribute(PUBLIC_ANALYTICS_DOMAIN)}" src="${escapeAttribute(PUBLIC_ANALYTICS_SRC)}"></script>`
	: '';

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

async function startup(html: string): Promise<string> {
	const answers = STARTUP_REQUESTS.map(apiUrl);
	if (!building) return startupScript(answers, null, base);
	routes ??= pageRoutes();
	return startupScript(answers, routePreloads(await routes, preloadedFiles(html)), base);
}

export const handle: Handle = ({ event, resolve }) =>
	resolve(event, {
		transformPageChunk: async ({ html }) =>
			html.replace('<!-- startup requests -->', await startup(html)).replace('</head>', `${analyticsTag}\n\t</head>`)
	});
