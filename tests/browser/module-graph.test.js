// The module graph of big packages: drawn whole once the user asks for every
// module, without script errors, laid out away from the page; small packages
// keep the standard drawing.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { BASE, open, pkg, standardDefinition, STANDARD_CRATES, suite } from './harness.js';
import { generatedCrate } from './generated-package.js';

const s = suite();
before(() => s.setUp());
after(() => s.tearDown());

const NOTE = 'Large package: each directory is laid out on its own, in the background.';

/** A large package opens with its directories folded: asks for every module instead. */
async function showEveryModule(page) {
	await page.getByRole('button', { name: 'Show every module' }).click();
}

/** Waits for the drawing of every module (not the folded picture, which has its graph). */
function waitForEveryModule(page) {
	return page.waitForFunction(() => window.__graph !== undefined && window.__graph.graph === undefined, null, { timeout: 120000 });
}

function workspaceWith(crates) {
	const definition = standardDefinition();
	definition.packages.push(...Object.keys(crates).map((name) => pkg(name)));
	return { crates: { ...STANDARD_CRATES, ...crates }, definition };
}

/** What the page drew: nodes, compound nodes, finite positions, and compound siblings that overlap. */
function drawnGraph(page) {
	return page.evaluate(() => {
		const graph = window.__graph;
		const nodes = graph.nodes();
		const overlapping = [];
		const byParent = new Map();
		for (const node of nodes.filter((node) => node.compound)) {
			const key = node.parent ?? '';
			if (!byParent.has(key)) byParent.set(key, []);
			byParent.get(key).push(node);
		}
		const box = (node) => ({ x1: node.x - node.width / 2, x2: node.x + node.width / 2, y1: node.y - node.height / 2, y2: node.y + node.height / 2 });
		for (const siblings of byParent.values()) {
			for (let i = 0; i < siblings.length; i++) {
				for (let j = i + 1; j < siblings.length; j++) {
					const [a, b] = [box(siblings[i]), box(siblings[j])];
					if (a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2) overlapping.push([siblings[i].id, siblings[j].id]);
				}
			}
		}
		const view = graph.extent();
		return {
			ids: nodes.map((node) => node.id),
			parents: nodes.filter((node) => node.compound).map((node) => node.id),
			edges: graph.edgeCount(),
			unplaced: nodes.filter((node) => ![node.x, node.y, node.width, node.height].every(Number.isFinite)).map((node) => node.id),
			overlapping,
			// The whole graph is in view as the page opens.
			outside: nodes
				.map(box)
				.filter((b) => b.x1 < view.x1 || b.x2 > view.x2 || b.y1 < view.y1 || b.y2 > view.y2).length
		};
	});
}

/** How many pixels of the graph's canvas differ from its top left corner's. */
function paintedPixels(page) {
	return page.evaluate(() => {
		const canvas = document.querySelector('[data-testid="module-graph"] canvas');
		const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
		let painted = 0;
		for (let i = 0; i < data.length; i += 4) {
			if (data[i] !== data[0] || data[i + 1] !== data[1] || data[i + 2] !== data[2] || data[i + 3] !== data[3]) painted++;
		}
		return painted;
	});
}

describe('module graph of a big package', () => {
	it('draws a generated package of 1,000 modules in nested directories, every node placed, without a script error', async () => {
		await s.session(workspaceWith({ 'big-package': generatedCrate(1000) }), async ({ page, consoleErrors }) => {
			const pageErrors = [];
			page.on('pageerror', (error) => pageErrors.push(error.message));
			await open(page, '/packages/big-package');
			await showEveryModule(page);
			await page.getByTestId('graph-note').getByText(NOTE).waitFor();
			await waitForEveryModule(page);

			const graph = await (await fetch(`${BASE}/api/packages/big-package/graph`)).json();
			const elements = graph.cytoscape_data;
			const drawn = await drawnGraph(page);
			const parents = new Set(elements.nodes.map((node) => node.data.parent).filter(Boolean));
			assert.equal(elements.nodes.length - parents.size, 1000);
			assert.deepEqual(drawn.ids.sort(), elements.nodes.map((node) => node.data.id).sort());
			assert.deepEqual(drawn.parents.sort(), [...parents].sort());
			assert.ok(parents.size > 50, `${parents.size} directories`);
			assert.equal(drawn.edges, elements.edges.length);
			assert.deepEqual(drawn.unplaced, []);
			assert.deepEqual(drawn.overlapping, []);
			assert.equal(drawn.outside, 0);
			assert.ok((await paintedPixels(page)) > 10000);
			assert.deepEqual(pageErrors, []);
			assert.deepEqual(consoleErrors, []);
			await page.getByRole('status').filter({ hasText: 'Laying out' }).waitFor({ state: 'detached' });
			assert.equal(await page.getByRole('alert').count(), 0);
		});
	});

	it('zooms about the pointer with the wheel, moves when dragged, and fits again with 0', async () => {
		await s.session(workspaceWith({ 'big-package': generatedCrate(300) }), async ({ page }) => {
			await open(page, '/packages/big-package');
			await showEveryModule(page);
			await waitForEveryModule(page);
			const view = () => page.evaluate(() => ({ zoom: window.__graph.zoom(), ...window.__graph.extent() }));
			const canvas = await page.getByTestId('module-graph').locator('canvas').boundingBox();
			const pointer = { x: Math.round(canvas.x + canvas.width / 3), y: Math.round(canvas.y + canvas.height / 4) };
			const underPointer = (v) => ({ x: v.x1 + (pointer.x - canvas.x) / v.zoom, y: v.y1 + (pointer.y - canvas.y) / v.zoom });
			const fitted = await view();

			await page.mouse.move(pointer.x, pointer.y);
			await page.mouse.wheel(0, -300);
			await page.waitForFunction((zoom) => window.__graph.zoom() > zoom, fitted.zoom);
			const zoomed = await view();
			assert.ok(zoomed.zoom > fitted.zoom * 1.5, `${fitted.zoom} → ${zoomed.zoom}`);
			// The point under the pointer stays under it (within a pixel).
			for (const axis of ['x', 'y']) assert.ok(Math.abs(underPointer(zoomed)[axis] - underPointer(fitted)[axis]) * zoomed.zoom < 1, axis);

			await page.mouse.down();
			await page.mouse.move(pointer.x + 100, pointer.y + 50, { steps: 5 });
			await page.mouse.up();
			const dragged = await view();
			assert.equal(dragged.zoom, zoomed.zoom);
			assert.ok(Math.abs(zoomed.x1 - dragged.x1 - 100 / zoomed.zoom) * zoomed.zoom < 1);
			assert.ok(Math.abs(zoomed.y1 - dragged.y1 - 50 / zoomed.zoom) * zoomed.zoom < 1);

			await page.keyboard.press('0');
			assert.deepEqual(await view(), fitted);
			await page.keyboard.press('+');
			assert.ok((await view()).zoom > fitted.zoom);
		});
	});

	it('can be left while the layout runs, and the next package page draws', async () => {
		await s.session(workspaceWith({ 'big-package': generatedCrate(2000), 'other-package': generatedCrate(400) }), async ({ page, consoleErrors }) => {
			const pageErrors = [];
			page.on('pageerror', (error) => pageErrors.push(error.message));
			await open(page, '/packages/big-package');
			await showEveryModule(page);
			// The layout notice can be gone already on a fast build; either state will do.
			await page.waitForFunction(
				() => document.body.innerText.includes('Laying out 2,000 modules…') || (window.__graph !== undefined && window.__graph.graph === undefined),
				null,
				{ timeout: 120000 }
			);
			// The page answers while the worker lays out: the side panel opens at once.
			await page.getByRole('button', { name: 'Edit' }).click();
			await page.getByRole('dialog', { name: 'Package Details' }).waitFor();
			await page.keyboard.press('Escape');
			await page.getByRole('link', { name: 'Workspace Overview' }).click();
			await page.waitForURL(`${BASE}/`);
			await page.goto(`${BASE}/packages/other-package`);
			await showEveryModule(page);
			await waitForEveryModule(page);
			assert.equal(await page.evaluate(() => window.__graph.nodes().filter((node) => !node.compound).length), 400);
			assert.deepEqual(pageErrors, []);
			assert.deepEqual(consoleErrors, []);
		});
	});

	it('draws a small package the standard way, with no line above the graph', async () => {
		await s.session(workspaceWith({ 'small-package': generatedCrate(40) }), async ({ page }) => {
			await open(page, '/packages/small-package');
			await page.waitForFunction(() => window.__cy?.nodes().length > 0);
			assert.equal(await page.getByTestId('graph-note').count(), 0);
			assert.equal(await page.evaluate(() => window.__graph.library === window.__cy), true);
			const drawn = await drawnGraph(page);
			assert.deepEqual(drawn.unplaced, []);
			assert.equal(drawn.ids.length - drawn.parents.length, 40);
		});
	});

	// The same keys as on a big package's canvas: + and - zoom about the middle,
	// the arrows move, 0 goes back to the view the page opened with.
	it('answers + and -, the arrows and 0 on a small package once the graph has the focus', async () => {
		await s.session(workspaceWith({ 'small-package': generatedCrate(40) }), async ({ page }) => {
			await open(page, '/packages/small-package');
			await page.waitForFunction(() => window.__cy?.nodes().length > 0);
			const view = () => page.evaluate(() => ({ zoom: window.__graph.zoom(), ...window.__graph.extent() }));
			const middle = (v) => ({ x: (v.x1 + v.x2) / 2, y: (v.y1 + v.y2) / 2 });
			const near = (a, b) => Math.abs(a - b) < 1e-6 * Math.max(1, Math.abs(a));
			const fitted = await view();

			// A click gives the drawing the focus, as it does the canvas.
			await page.getByTestId('module-graph').click();
			const scrolled = await page.evaluate(() => window.scrollY);
			const keys = [
				['+', (v) => near(v.zoom, fitted.zoom * 1.25)],
				['-', (v) => near(v.zoom, fitted.zoom)],
				['-', (v) => near(v.zoom, fitted.zoom / 1.25)],
				['ArrowRight', (v, before) => v.x1 > before.x1 && near(v.y1, before.y1) && near(v.zoom, before.zoom)],
				['ArrowDown', (v, before) => v.y1 > before.y1 && near(v.x1, before.x1)]
			];
			for (const [key, holds] of keys) {
				const before = await view();
				await page.keyboard.press(key);
				const after = await view();
				assert.ok(holds(after, before), `${key}: ${JSON.stringify(before)} → ${JSON.stringify(after)}`);
				// Zooming keeps the middle of the drawing where it was.
				if (key === '+' || key === '-') for (const axis of ['x', 'y']) assert.ok(Math.abs(middle(after)[axis] - middle(before)[axis]) * after.zoom < 1, key);
			}
			await page.keyboard.press('0');
			const back = await view();
			for (const field of ['zoom', 'x1', 'y1', 'x2', 'y2']) assert.ok(Math.abs(back[field] - fitted[field]) * fitted.zoom < 1, `0: ${field}`);
			// The page does not scroll away under the keys.
			assert.equal(await page.evaluate(() => window.scrollY), scrolled);
		});
	});
});
