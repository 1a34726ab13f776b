// A large package's module graph opens with its directories folded: names
// readable at the first picture, one arrow per pair of boxes with its number,
// directories opened by click and by keyboard, and every module one click
// away. Small packages keep the standard drawing.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { BASE, open, pkg, standardDefinition, STANDARD_CRATES, suite } from './harness.js';
import { generatedCrate } from './generated-package.js';

const s = suite();
before(() => s.setUp());
after(() => s.tearDown());

const FOLDED_NOTE = 'Large package: directories are folded; click one, or focus it and press Enter, to open it.';
const REGISTRY = '/usr/share/cargo/registry';

function workspaceWith(crates) {
	const definition = standardDefinition();
	definition.packages.push(...Object.keys(crates).map((name) => pkg(name)));
	return { crates: { ...STANDARD_CRATES, ...crates }, definition };
}

/** A crate from Debian's crate sources (its `src/` only), or null when they are not installed. */
function registryCrate(prefix) {
	if (!existsSync(REGISTRY)) return null;
	const found = readdirSync(REGISTRY).find((entry) => entry.startsWith(prefix));
	if (!found) return null;
	const files = {};
	const walk = (dir) => {
		for (const entry of readdirSync(dir, { withFileTypes: true })) {
			const path = join(dir, entry.name);
			if (entry.isDirectory()) walk(path);
			else if (entry.name.endsWith('.rs')) files[relative(join(REGISTRY, found), path)] = readFileSync(path, 'utf8');
		}
	};
	walk(join(REGISTRY, found, 'src'));
	return { dependencies: [], files };
}

/**
 * What the folded first picture must show, worked out here from the graph the
 * server answers: each top-level directory one box, and the dependencies
 * between different top-level boxes counted per pair.
 */
async function expectedTopLevel(name) {
	const elements = (await (await fetch(`${BASE}/api/packages/${name}/graph`)).json()).cytoscape_data;
	const parentOf = new Map(elements.nodes.map(({ data }) => [data.id, data.parent]));
	const directories = new Set(elements.nodes.map(({ data }) => data.parent).filter(Boolean));
	// A module whose path a directory carries (`a.rs` or `a/mod.rs` beside `a/`, whose id is then `a/`) is in that directory's box.
	const ownerOf = new Map();
	for (const directory of directories) {
		const path = directory.replace(/\/+$/, '');
		if (path !== directory && parentOf.has(path) && !directories.has(path)) ownerOf.set(path, directory);
	}
	const topOf = (id) => {
		let at = ownerOf.get(id) ?? id;
		while (parentOf.get(at) !== undefined) at = parentOf.get(at);
		return at;
	};
	const pairs = new Map();
	let inside = 0;
	for (const { data } of elements.edges) {
		const [source, target] = [topOf(data.source), topOf(data.target)];
		if (source === target) {
			inside++;
			continue;
		}
		const key = `${source} ${target}`;
		pairs.set(key, (pairs.get(key) ?? 0) + 1);
	}
	const topDirectories = elements.nodes.filter(({ data }) => data.parent === undefined && directories.has(data.id)).map(({ data }) => data.name);
	return { elements, topDirectories, pairs, inside };
}

/** The folded picture as drawn: boxes, arrow numbers, and the smallest name on screen in pixels. */
function foldedPicture(page) {
	return page.evaluate(() => {
		const svg = document.querySelector('[data-testid="module-graph"] svg');
		const buttons = [...svg.querySelectorAll('[role="button"]')];
		const labels = [...svg.querySelectorAll('[data-label]')];
		const screen = svg.getBoundingClientRect();
		// Names in the box as the page opens, their height as set on the screen.
		const shown = labels.filter((label) => {
			const box = label.getBoundingClientRect();
			return box.right > screen.left && box.left < screen.right && box.bottom > screen.top && box.top < screen.bottom;
		});
		const pixels = shown.map((label) => Number(label.getAttribute('font-size')) * label.getScreenCTM().a);
		return {
			closed: buttons.filter((b) => b.getAttribute('aria-expanded') === 'false').map((b) => b.getAttribute('aria-label')),
			open: buttons.filter((b) => b.getAttribute('aria-expanded') === 'true').map((b) => b.getAttribute('aria-label')),
			arrows: [...svg.querySelectorAll('[data-edge-count]')].map((badge) => [
				`${badge.dataset.source} ${badge.dataset.target}`,
				Number(badge.dataset.edgeCount),
				badge.querySelector('text').textContent.trim()
			]),
			shownLabels: shown.length,
			smallestNamePx: Math.min(...pixels),
			smallestBoundingPx: Math.min(...shown.map((label) => label.getBoundingClientRect().height))
		};
	});
}

async function waitForFolded(page) {
	await page.getByTestId('graph-note').getByText(FOLDED_NOTE).waitFor();
	await page.waitForFunction(() => window.__graph?.graph !== undefined, null, { timeout: 60000 });
}

describe('module graph of a large package, folded', () => {
	it('opens a generated package the size of a big real one folded, readable, with one counted arrow per pair', async () => {
		// About as large as the type checker crate of a big Rust workspace: 150 modules, some 600 uses.
		await s.session(workspaceWith({ dense: generatedCrate(150, 150, 8) }), async ({ page, consoleErrors }) => {
			await open(page, '/packages/dense');
			await waitForFolded(page);
			const { elements, topDirectories, pairs, inside } = await expectedTopLevel('dense');
			assert.ok(elements.edges.length > 450, `${elements.edges.length} dependencies`);
			const picture = await foldedPicture(page);

			assert.deepEqual(picture.closed.map((label) => label.replace(/^Open directory (.*) \(\d+ modules?\)$/, '$1')).sort(), topDirectories.sort());
			assert.deepEqual(picture.open, []);
			// Every pair of boxes has one arrow, numbered with its dependencies, and none is lost.
			const drawnPairs = new Map(picture.arrows.map(([pair, count]) => [pair, count]));
			assert.equal(drawnPairs.size, picture.arrows.length, 'one arrow per pair');
			assert.deepEqual([...drawnPairs].sort(), [...pairs].sort());
			for (const [, count, text] of picture.arrows) assert.equal(text, String(count));
			assert.equal(picture.arrows.reduce((sum, [, count]) => sum + count, 0) + inside, elements.edges.length);
			// Names can be read as the page opens.
			assert.ok(picture.shownLabels >= topDirectories.length, `${picture.shownLabels} names in view`);
			assert.ok(picture.smallestNamePx >= 10, `names ${picture.smallestNamePx} px`);
			assert.ok(picture.smallestBoundingPx >= 10, `name boxes ${picture.smallestBoundingPx} px`);
			assert.deepEqual(consoleErrors, []);
		});
	});

	it('opens a directory by click, by Enter and by Space, folds it again, and shows every module on request', async () => {
		await s.session(workspaceWith({ dense: generatedCrate(150, 150, 8) }), async ({ page }) => {
			await open(page, '/packages/dense');
			await waitForFolded(page);
			const { elements, topDirectories } = await expectedTopLevel('dense');
			const childrenOf = (name) => {
				const id = elements.nodes.find(({ data }) => data.parent === undefined && data.name === name).data.id;
				return elements.nodes.filter(({ data }) => data.parent === id).map(({ data }) => data.id).sort();
			};
			const drawnInside = (name) =>
				page.evaluate((name) => {
					const graph = window.__graph;
					const box = graph.graph.nodes.find((node) => node.parent === undefined && node.name === name);
					return graph.nodes().filter((node) => node.parent === box.id).map((node) => node.id).sort();
				}, name);
			const box = (name, state) => page.getByRole('button', { name: new RegExp(`^${state} directory ${name} \\(`) });
			assert.ok(topDirectories.length >= 3, `${topDirectories.length} top directories`);
			const [first, second, third] = topDirectories;

			const openWith = [
				[first, (button) => button.click()],
				[second, async (button) => (await button.focus(), page.keyboard.press('Enter'))],
				[third, async (button) => (await button.focus(), page.keyboard.press(' '))]
			];
			for (const [name, act] of openWith) {
				await act(box(name, 'Open'));
				await box(name, 'Fold').waitFor();
				await page.waitForFunction((name) => window.__graph?.graph?.nodes.some((node) => node.name === name && node.kind === 'open'), name);
				assert.deepEqual(await drawnInside(name), childrenOf(name), name);
				// The opened directory keeps the focus, so that the keyboard goes on from there.
				assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-expanded')), 'true');
			}
			const picture = await foldedPicture(page);
			assert.equal(picture.open.length, 3);
			assert.ok(picture.smallestNamePx >= 10 || picture.shownLabels === 0, `names ${picture.smallestNamePx} px`);

			// Folding one again, by click on its name, once the keyboard's focus has brought it into view.
			await box(first, 'Fold').focus();
			await box(first, 'Fold').locator('text').click();
			await box(first, 'Open').waitFor();
			// Back to the first picture at once.
			await page.getByRole('button', { name: 'Fold every directory' }).click();
			await page.waitForFunction(() => window.__graph?.graph?.nodes.every((node) => node.kind !== 'open'));
			assert.equal((await foldedPicture(page)).open.length, 0);

			// Every module, drawn the way the page drew large packages before.
			await page.getByRole('button', { name: 'Show every module' }).click();
			await page.getByTestId('graph-note').getByText('Large package: each directory is laid out on its own, in the background.').waitFor();
			await page.waitForFunction(() => window.__graph !== undefined && window.__graph.graph === undefined, null, { timeout: 60000 });
			const ids = await page.evaluate(() => window.__graph.nodes().map((node) => node.id).sort());
			assert.deepEqual(ids, elements.nodes.map(({ data }) => data.id).sort());
			assert.equal(await page.getByTestId('module-graph').locator('svg').count(), 0);
			await page.getByRole('button', { name: 'Fold directories' }).click();
			await waitForFolded(page);
		});
	});

	it(
		'opens a real crate folded with readable names',
		{ skip: !registryCrate('tokio-') && `no tokio sources in ${REGISTRY}` },
		async () => {
			await s.session(workspaceWith({ tokio: registryCrate('tokio-') }), async ({ page, consoleErrors }) => {
				await open(page, '/packages/tokio');
				await waitForFolded(page);
				const { elements, topDirectories, pairs } = await expectedTopLevel('tokio');
				assert.ok(elements.nodes.length > 200, `${elements.nodes.length} nodes`);
				const picture = await foldedPicture(page);
				assert.equal(picture.closed.length, topDirectories.length);
				assert.equal(picture.arrows.length, pairs.size);
				assert.ok(picture.smallestNamePx >= 10, `names ${picture.smallestNamePx} px`);
				assert.deepEqual(consoleErrors, []);
			});
		}
	);

	it('leaves a small package exactly as the standard drawing has it', async () => {
		await s.session(workspaceWith({ 'small-package': generatedCrate(40) }), async ({ page }) => {
			await open(page, '/packages/small-package');
			await page.waitForFunction(() => window.__cy?.nodes().length > 0);
			assert.equal(await page.getByTestId('graph-note').count(), 0);
			assert.equal(await page.getByRole('button', { name: 'Show every module' }).count(), 0);
			assert.equal(await page.getByTestId('module-graph').locator('svg [role="button"]').count(), 0);
			// The library holds the server's elements, every one and nothing else.
			const elements = (await (await fetch(`${BASE}/api/packages/small-package/graph`)).json()).cytoscape_data;
			const drawn = await page.evaluate(() => ({
				nodes: window.__cy.nodes().map((node) => node.data()),
				edges: window.__cy.edges().map((edge) => edge.data())
			}));
			assert.deepEqual(drawn.nodes, elements.nodes.map(({ data }) => data));
			assert.deepEqual(drawn.edges, elements.edges.map(({ data }) => data));
		});
	});
});
