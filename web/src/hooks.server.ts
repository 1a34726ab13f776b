import type { Handle } from '@sveltejs/kit';
import { PUBLIC_ANALYTICS_DOMAIN, PUBLIC_ANALYTICS_SRC } from '$env/static/public';

// Runs when the build writes index.html. An outside analytics script is loaded
// only when the build names one; otherwise the page contacts nothing but the API.
function escapeAttribute(value: string): string {
	return value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

const analyticsTag = PUBLIC_ANALYTICS_SRC
	? `<script defer data-domain="${escapeAttribute(PUBLIC_ANALYTICS_DOMAIN)}" src="${escapeAttribute(PUBLIC_ANALYTICS_SRC)}"></script>`
	: '';

export const handle: Handle = ({ event, resolve }) =>
	resolve(event, {
		transformPageChunk: ({ html }) => (analyticsTag ? html.replace('</head>', `${analyticsTag}\n\t</head>`) : html)
	});
