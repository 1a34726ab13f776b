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

export default defineConfig({
	plugins: [userGuide(), tailwindcss(), sveltekit()],
	test: {
		include: ['src/**/*.test.ts']
	}
});
