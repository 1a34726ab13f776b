// How long the overview takes to draw each view as definitions grow, in a
// fresh browser per run: the figures behind the size above which the overview
// opens on "Layers only", on generated layered workspaces. "shown" runs from
// the navigation (the view the page opens on) or the click (the other one) to
// the picture; "drawing" is the renderer's own time; the label size is as
// first seen.
//
//   QUILLMARK_BIN=build/bench/quillmark node bench/overview_sizes.mjs [--sizes 43,100,200,300] [--runs 2]
import { parseArgs } from 'node:util';
import { rmSync } from 'node:fs';
import { launchBrowser, lockPort, makeWorkspace, startServer, BASE } from '../tests/browser/harness.js';
import { layeredWorkspace } from '../tests/browser/generated-workspace.js';

const { values: options } = parseArgs({
	options: { sizes: { type: 'string', default: '43,80,120,160,200,300' }, runs: { type: 'string', default: '2' } }
});
async function timeView(browser, view) {
	const page = await browser.context.newPage({ viewport: { width: 1400, height: 900 } });
	await page.goto(BASE + '/');
	const button = page.getByRole('button', { name: view === 'packages' ? 'Packages and layers' : 'Layers only' });
	await button.waitFor();
	const testid = view === 'packages' ? 'diagram' : 'layer-view';
	// Timed from the click, or from the navigation when the view opens first.
	let started = 0;
	if ((await button.getAttribute('aria-pressed')) !== 'true') {
		started = await page.evaluate(() => performance.now());
		await button.click();
	}
	await page.locator(`[data-testid="${testid}"] svg`).waitFor({ timeout: 120000 });
	const [ended, render, labelPx] = await page.evaluate((id) => {
		const label = document.querySelector(`[data-testid="${id}"] .nodeLabel`);
		const zoom = Number(/scale\(([^)]+)\)/.exec(document.querySelector(`[data-testid="${id}"]`).closest('[data-testid="zoom-transform"]').style.transform)[1]);
		const px = label ? parseFloat(getComputedStyle(label).fontSize) * zoom : 0;
		return [performance.now(), performance.getEntriesByName(`${id}-render`)[0]?.duration ?? NaN, px];
	}, testid);
	await page.close();
	return { ms: ended - started, render, labelPx };
}

const lock = await lockPort();
try {
	console.log('crates  drawn  packages: shown ms  drawing ms  label px  layers only: shown ms  drawing ms');
	for (const size of options.sizes.split(',').map(Number)) {
		const { crates, definition, drawn } = layeredWorkspace(size);
		const dir = makeWorkspace({ crates, definition });
		const server = await startServer(dir);
		try {
			const rows = { packages: { ms: [], render: [] }, layers: { ms: [], render: [] } };
			let label = 0;
			for (let run = 0; run < Number(options.runs); run++) {
				// A fresh browser each time: no kept picture.
				const browser = await launchBrowser();
				for (const view of ['packages', 'layers']) {
					const timed = await timeView(browser, view);
					rows[view].ms.push(timed.ms);
					rows[view].render.push(timed.render);
					if (view === 'packages') label = timed.labelPx;
				}
				await browser.close();
			}
			const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)].toFixed(0);
			console.log(
				`${String(size).padStart(6)} ${String(drawn).padStart(6)} ${median(rows.packages.ms).padStart(16)} ${median(rows.packages.render).padStart(11)} ` +
					`${label.toFixed(1).padStart(9)} ${median(rows.layers.ms).padStart(21)} ${median(rows.layers.render).padStart(11)}`
			);
		} finally {
			await server.stop();
			rmSync(dir, { recursive: true, force: true });
		}
	}
} finally {
	await lock.release();
}
