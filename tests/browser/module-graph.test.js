// The module graph of big packages: drawn whole, without script errors, laid
// out away from the page; small packages keep the standard drawing.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { BASE, open, pkg, standardDefinition, STANDARD_CRATES, suite } from './harness.js';
import { generatedCrate } from './generated-package.js';

const s = suite();
before(() => s.setUp());
after(() => s.tearDown());

const NOTE = 'Large package: each directory is laid out on its own, in the background.';

function workspaceWith(crates) {
	const definition = standardDefinition();
	definition.packages.push(...Object.keys(crates).map((name) => pkg(name)));
	return { crates: { ...STANDARD_CRATES, ...crates }, definition };
}

/** What the page drew: nodes, compound nodes, finite positions, and compound siblings that overlap. */
function drawnGraph(page) {
	return page.evaluate(() => {
		const cy = window.__cy;
		const overlapping = [];
		const byParent = new Map();
		for (const node of cy.nodes(':parent')) {
			const key = node.parent().id() ?? '';
			if (!byParent.has(key)) byParent.set(key, []);
			byParent.get(key).push(node);
		}
		for (const siblings of byParent.values()) {
			const boxes = siblings.map((node) => [node.id(), node.boundingBox({ includeLabels: false })]);
			for (let i = 0; i < boxes.length; i++) {
				for (let j = i + 1; j < boxes.length; j++) {
					const [a, b] = [boxes[i][1], boxes[j][1]];
					if (a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2) overlapping.push([boxes[i][0], boxes[j][0]]);
				}
			}
		}
		return {
			ids: cy.nodes().map((node) => node.id()),
			parents: cy.nodes(':parent').map((node) => node.id()),
			edges: cy.edges().length,
			unplaced: cy.nodes().filter((node) => !Number.isFinite(node.position('x')) || !Number.isFinite(node.position('y'))).map((node) => node.id()),
			overlapping,
			visible: cy.extent().w > 0 && cy.nodes().some((node) => node.visible())
		};
	});
}

describe('module graph of a big package', () => {
	it('draws a generated package of 1,000 modules in nested directories, every node placed, without a script error', async () => {
		await s.session(workspaceWith({ 'big-package': generatedCrate(1000) }), async ({ page, consoleErrors }) => {
			const pageErrors = [];
			page.on('pageerror', (error) => pageErrors.push(error.message));
			await open(page, '/packages/big-package');
			await page.getByTestId('graph-note').getByText(NOTE).waitFor();
			await page.waitForFunction(() => window.__cy !== undefined, null, { timeout: 120000 });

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
			assert.ok(drawn.visible);
			assert.deepEqual(pageErrors, []);
			assert.deepEqual(consoleErrors, []);
			await page.getByRole('status').filter({ hasText: 'Laying out' }).waitFor({ state: 'detached' });
			assert.equal(await page.getByRole('alert').count(), 0);
		});
	});

	it('can be left while the layout runs, and the next package page draws', async () => {
		await s.session(workspaceWith({ 'big-package': generatedCrate(2000), 'other-package': generatedCrate(400) }), async ({ page, consoleErrors }) => {
			const pageErrors = [];
			page.on('pageerror', (error) => pageErrors.push(error.message));
			await open(page, '/packages/big-package');
			// The layout notice can be gone already on a fast build; either state will do.
			await page.waitForFunction(
				() => document.body.innerText.includes('Laying out 2,000 modules…') || window.__cy?.nodes().length > 0,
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
			await page.waitForFunction(() => window.__cy?.nodes().length > 0, null, { timeout: 120000 });
			assert.equal(await page.evaluate(() => window.__cy.nodes(':childless').length), 400);
			assert.deepEqual(pageErrors, []);
			assert.deepEqual(consoleErrors, []);
		});
	});

	it('draws a small package the standard way, with no line above the graph', async () => {
		await s.session(workspaceWith({ 'small-package': generatedCrate(40) }), async ({ page }) => {
			await open(page, '/packages/small-package');
			await page.waitForFunction(() => window.__cy?.nodes().length > 0);
			assert.equal(await page.getByTestId('graph-note').count(), 0);
			const drawn = await drawnGraph(page);
			assert.deepEqual(drawn.unplaced, []);
			assert.equal(drawn.ids.length - drawn.parents.length, 40);
		});
	});
});
