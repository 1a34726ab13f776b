// Accessibility of every page in both themes, judged by axe-core run inside the
// page: no serious or critical finding (contrast, names, roles, keyboard traps).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { rmSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, lockPort, makeWorkspace, open, startServer, waitForDiagram } from './harness.js';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const PAGES = [
	'/',
	'/rules',
	'/settings/layer',
	'/settings/layer/proposal',
	'/domains',
	'/packages',
	'/packages/app-core',
	'/settings/packages',
	'/guide'
];

// Pages judged once more after a step that shows more of them.
const AFTER = {
	'/settings/layer': {
		name: 'with packages selected',
		step: async (page) => {
			await page.getByRole('checkbox', { name: 'Select app-util' }).click();
			await page.getByRole('button', { name: 'Move here (1 selected to Web)' }).waitFor();
		}
	}
};

async function findings(page) {
	await page.addScriptTag({ content: AXE });
	const results = await page.evaluate(() =>
		// eslint-disable-next-line no-undef
		axe.run(document, { resultTypes: ['violations'] })
	);
	return results.violations
		.filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
		.map((violation) => ({
			rule: violation.id,
			impact: violation.impact,
			help: violation.help,
			nodes: violation.nodes.slice(0, 5).map((node) => `${node.target.join(' ')}: ${node.failureSummary}`)
		}));
}

const state = {};
before(async () => {
	state.lock = await lockPort();
	state.dir = makeWorkspace();
	state.server = await startServer(state.dir);
});
after(async () => {
	await state.server?.stop();
	await state.lock?.release();
	rmSync(state.dir, { recursive: true, force: true });
});

for (const colorScheme of ['light', 'dark']) {
	describe(`every page, ${colorScheme} theme`, () => {
		it('has no serious or critical accessibility finding', async () => {
			const browser = await launchBrowser({ colorScheme });
			try {
				const page = await browser.context.newPage();
				const report = {};
				for (const path of PAGES) {
					await open(page, path);
					await page.getByRole('heading', { level: 1 }).first().waitFor();
					if (path === '/') await waitForDiagram(page);
					// Let the page's own requests settle so that axe judges what the user sees.
					await page.waitForLoadState('networkidle');
					const found = await findings(page);
					if (found.length > 0) report[path] = found;
					const after = AFTER[path];
					if (after) {
						await after.step(page);
						const more = await findings(page);
						if (more.length > 0) report[`${path} ${after.name}`] = more;
					}
				}
				assert.deepEqual(report, {}, JSON.stringify(report, null, 2));
			} finally {
				await browser.close();
			}
		});
	});
}
