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
// by the page itself, while the application's code is still arriving.
const startupPreloads = STARTUP_REQUESTS.map(
	(path) => `<link rel="preload" as="fetch" crossorigin="anonymous" href="${escapeAttribute(apiUrl(path))}">`
).join('\n\t');

export const handle: Handle = ({ event, resolve }) =>
	resolve(event, {
		transformPageChunk: ({ html }) => html.replace('</head>', `${startupPreloads}\n\t${analyticsTag}\n\t</head>`)
	});
