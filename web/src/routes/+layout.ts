// Everything renders in the browser: the build writes one index.html that the
// server returns for every path, and the client-side router picks the page.
export const ssr = false;
export const prerender = false;
