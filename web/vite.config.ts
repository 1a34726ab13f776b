import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { userGuideHtml } from './src/lib/userGuide';

// The README's user guide as HTML, made at build time (`virtual:user-guide`).
function userGuide(): Plugin {
	const id = 'virtual:user-guide';
	const readme = fileURLToPath(new URL('../README.md', import.meta.url));
	return {
		name: 'quillmark-user-guide',
		resolveId: (source) => (source === id ? `\0${id}` : undefined),
		load(source) {
			if (source !== `\0${id}`) return undefined;
			this.addWatchFile(readme);
			return `export default ${JSON.stringify(userGuideHtml(readFileSync(readme, 'utf8')))};`;
		}
	};
}

// The diagram renderer's layered layout runs in a worker of ours
// (src/lib/layer-diagram/diagram-layout-worker.ts) instead of on the page's thread.
function layoutInWorker(): Plugin {
	const inPage = 'elkjs/lib/elk.bundled.js';
	const replacement = fileURLToPath(new URL('./src/lib/layer-diagram/diagram-layout-worker.ts', import.meta.url));
	return {
		name: 'quillmark-layout-in-worker',
		enforce: 'pre',
		resolveId: (source, importer) =>
			source === inPage && importer?.includes('@mermaid-js/layout-elk') ? replacement : undefined
	};
}

export default defineConfig({
	plugins: [userGuide(), layoutInWorker(), tailwindcss(), sveltekit()],
	// Small shared modules are merged into the files that use them: a page's
	// first load asked for some thirty files, a third of them under 1 KB, and
	// the browser's six connections to the server sent them a few at a time.
	build: { rollupOptions: { output: { experimentalMinChunkSize: 20000 } } },
	test: {
		include: ['src/**/*.test.ts']
	}
});
