import type { Handle } from '@sveltejs/kit';
import { PUBLIC_ANALYTICS_DOMAIN, PUBLIC_ANALYTICS_SRC } from '$env/static/public';
import { STARTUP_REQUESTS, apiUrl } from '$lib/api';

// Runs when the build writes index.html. An outside analytics script is loaded
// only when the build names one; otherwise the page contacts nothing but the API.
function escapeAttribute(value: string): string {
	return value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

const analyticsTag = PUBLIC_ANALYTICS_SRC
	? `<script defer data-domain="${escapeAttribute(PUBLIC_ANALYTICS_DOMAIN)}" src="${escapeAttribute(PUBLIC_ANALYTICS_SRC)}"></script>`
	: '';

// The answers the application needs before it shows anything are requested
// by the page itself, first of all its requests, so that they do not wait for
// a connection behind the application's code. Every path is served this one
// file, so the script skips the user guide, which reads nothing from the API.
// The preloads are taken up by the application's own requests for them.
const startupScript = `<script>
			if (!/^\\/guide(\\/|$)/.test(location.pathname)) {
				for (const href of ${JSON.stringify(STARTUP_REQUESTS.map(apiUrl)).replace(/</g, '\\u003c')}) {
					const link = document.createElement('link');
					link.rel = 'preload';
					link.as = 'fetch';
					link.crossOrigin = 'anonymous';
					link.href = href;
					document.head.append(link);
				}
			}
		</script>`;

export const handle: Handle = ({ event, resolve }) =>
	resolve(event, {
		transformPageChunk: ({ html }) =>
			html.replace('<!-- startup requests -->', startupScript).replace('</head>', `${analyticsTag}\n\t</head>`)
	});
