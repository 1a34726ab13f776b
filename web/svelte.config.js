import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		// A single-page application: the server answers every unknown path with
		// index.html, and the client-side router takes over from there.
		adapter: adapter({ fallback: 'index.html' })
	}
};

export default config;
