// The architecture diagrams: the layer view's arrows, zooming and panning,
// and the Layers page preview following edits.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { layeredWorkspace } from './generated-workspace.js';
import { open, pkg, standardDefinition, suite } from './harness.js';

const s = suite();
before(() => s.setUp());
after(() => s.tearDown());

const transform = (page) => page.getByTestId('zoom-transform').first().evaluate((el) => el.style.transform);

/**
 * The arrows of the drawn layer view: "from -> to" → its label and whether it
 * is drawn in the theme's error colour. Links carry a data-id naming their two
 * layer nodes (L{i}, i the layer's position); the invisible links that only
 * order the layers are left out.
 */
async function layerArrows(page) {
	return page.getByTestId('layer-view').evaluate((box) => {
		const { rgb, error } = window.__colours();
		const names = {};
		for (const node of box.querySelectorAll('g.node')) names[/flowchart-(L\d+)-/.exec(node.id)[1]] = node.textContent.trim();
		const labels = {};
		for (const label of box.querySelectorAll('.edgeLabel [data-id]')) labels[label.dataset.id] = label.textContent.trim();
		const arrows = {};
		for (const path of box.querySelectorAll('path[data-id^="L_"]:not(.edge-thickness-invisible)')) {
			const [, from, to] = /^L_(L\d+)_(L\d+)_/.exec(path.dataset.id);
			arrows[`${names[from]} -> ${names[to]}`] = { count: labels[path.dataset.id], error: rgb(getComputedStyle(path).stroke) === error };
		}
		return arrows;
	});
}

// Puts `__colours()` on every page: a colour as "r,g,b" and the theme's error colour so.
async function withColours(page) {
	await page.addInitScript(() => {
		window.__colours = () => {
			const canvas = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
			const rgb = (colour) => {
				canvas.fillStyle = '#000';
				canvas.fillStyle = colour;
				canvas.fillRect(0, 0, 1, 1);
				return [...canvas.getImageData(0, 0, 1, 1).data.slice(0, 3)].join(',');
			};
			const probe = document.createElement('span');
			probe.className = 'text-error';
			document.body.append(probe);
			const error = rgb(getComputedStyle(probe).color);
			probe.remove();
			return { rgb, error };
		};
	});
}

/** The package links of the drawn packages view that are in the error colour, as "from -> to". */
async function linksInErrorColour(page) {
	return page.getByTestId('diagram').evaluate((box) => {
		const { rgb, error } = window.__colours();
		return [...box.querySelectorAll('path[data-id^="L_"]')]
			.filter((path) => rgb(getComputedStyle(path).stroke) === error)
			.map((path) => path.dataset.id.split('_').slice(1, 3).join(' -> '))
			.sort();
	});
}

/** The label size of the packages view as seen: its font size times the zoom (the picture is at its natural size). */
async function labelPx(page) {
	return page.getByTestId('diagram').evaluate((box) => {
		const zoom = Number(/scale\(([^)]+)\)/.exec(box.closest('[data-testid="zoom-transform"]').style.transform)[1]);
		return parseFloat(getComputedStyle(box.querySelector('.nodeLabel')).fontSize) * zoom;
	});
}

describe('layer view', () => {
	it('draws one arrow per layer pair with its count, in the error colour where no rule allows it', async () => {
		const definition = standardDefinition();
		// Web -> Core is no longer allowed; Web reaches Service twice.
		definition.rules = definition.rules.filter((rule) => !(rule.from === 'Web' && rule.to === 'Core'));
		definition.packages[3] = pkg('app-web', ['app-core', 'app-service', 'app-util']);
		await s.session({ definition }, async ({ page }) => {
			await withColours(page);
			await open(page, '/');
			// The packages view marks the same dependency on its picture.
			await page.locator('[data-testid="diagram"] svg').waitFor();
			assert.deepEqual(await linksInErrorColour(page), ['app-web -> app-core']);
			await page.getByRole('button', { name: 'Layers only' }).click();
			await page.locator('[data-testid="layer-view"] svg').waitFor();
			assert.deepEqual(await layerArrows(page), {
				'Service -> Core': { count: '1', error: false },
				'Service -> Service': { count: '1', error: false },
				'Web -> Core': { count: '1', error: true },
				'Web -> Service': { count: '2', error: false }
			});
			// The package diagram comes back unchanged.
			await page.getByRole('button', { name: 'Packages and layers' }).click();
			await page.locator('svg#mermaid').waitFor();
		});
	});
});

describe('zoom and pan', () => {
	it('changes the transform by buttons, wheel, keys and drag, and resets it to the fitted view', async () => {
		await s.session({}, async ({ page }) => {
			await open(page, '/');
			await page.locator('[data-testid="diagram"] svg').waitFor();
			const fitted = await transform(page);
			assert.match(fitted, /^translate\(.+\) scale\(.+\)$/);

			await page.getByRole('button', { name: 'Zoom in' }).click();
			const zoomed = await transform(page);
			assert.notEqual(zoomed, fitted);
			await page.getByRole('button', { name: 'Reset view' }).click();
			assert.equal(await transform(page), fitted);

			const region = page.getByRole('region', { name: /Architecture diagram/ });
			const box = await region.boundingBox();
			await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
			await page.mouse.wheel(0, -300);
			await page.waitForFunction((before) => document.querySelector('[data-testid="zoom-transform"]').style.transform !== before, fitted);

			await region.focus();
			await page.keyboard.press('0');
			assert.equal(await transform(page), fitted);
			await page.keyboard.press('+');
			assert.notEqual(await transform(page), fitted);
			await page.keyboard.press('0');

			await page.mouse.move(box.x + 100, box.y + 100);
			await page.mouse.down();
			await page.mouse.move(box.x + 160, box.y + 130, { steps: 3 });
			await page.mouse.up();
			const [, x0, y0] = /translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(fitted);
			const [, x1, y1] = /translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(await transform(page));
			assert.deepEqual([Math.round(x1 - x0), Math.round(y1 - y0)], [60, 30]);
		});
	});
});

describe('layers page preview', () => {
	it('follows package moves once the edits pause', async () => {
		const definition = standardDefinition();
		// Nothing depends on app-util here, so it is drawn only while a layer holds it.
		definition.packages[2] = pkg('app-service', ['app-core']);
		await s.session({ definition }, async ({ page }) => {
			await open(page, '/settings/layer');
			const diagram = page.locator('svg#mermaid');
			await diagram.getByText('app-util', { exact: true }).waitFor();

			await page.getByRole('group', { name: 'Packages of Service' }).getByRole('button', { name: 'app-util' }).click();
			// The edit shows at once in the page, the preview follows.
			await page.getByRole('heading', { name: 'Packages without layer (1)' }).waitFor();
			await diagram.getByText('app-util', { exact: true }).waitFor({ state: 'detached' });

			await page.getByRole('button', { name: 'app-util' }).click();
			await page.getByRole('menu', { name: 'Layer for app-util' }).getByRole('menuitem', { name: 'Core' }).click();
			await page.getByRole('heading', { name: 'Packages without layer (0)' }).waitFor();
			await diagram.getByText('app-util', { exact: true }).waitFor();
		});
	});
});

describe('first load', () => {
	it('requests the diagram renderer and its layout only after the page has painted its own content', async () => {
		// Text found in the renderer's code and in the layout's, and in none of the application's own files.
		const RENDERER = ['securityLevel', 'org.eclipse.elk'];
		await s.session({}, async ({ page }) => {
			const bodies = new Map();
			const pending = [];
			page.on('response', (response) => {
				if (response.request().resourceType() !== 'script') return;
				pending.push(response.body().then((body) => bodies.set(response.url(), body.toString('utf8')), () => undefined));
			});
			await open(page, '/');
			await page.locator('[data-testid="diagram"] svg').waitFor();
			// The layout's worker fetches its script apart from the page's own requests.
			const requests = await page.evaluate(() => ({
				fcp: performance.getEntriesByName('first-contentful-paint')[0].startTime,
				started: performance.getEntriesByType('resource').map((entry) => ({ url: entry.name, start: entry.startTime }))
			}));
			await Promise.all(pending);
			const markersOf = (url) => RENDERER.filter((marker) => bodies.get(url)?.includes(marker));
			const early = requests.started.filter((entry) => entry.start < requests.fcp).flatMap((entry) => markersOf(entry.url));
			const late = requests.started.filter((entry) => entry.start >= requests.fcp).flatMap((entry) => markersOf(entry.url));
			assert.deepEqual(early, []);
			// The markers do name the renderer's files: they arrive once the page has painted.
			assert.deepEqual([...new Set(late)].sort(), [...RENDERER].sort());
		});
	});
});

describe('kept layouts', () => {
	it('shows an unchanged definition again from the kept picture or layout, exactly as before, and a changed one anew', async () => {
		const diagram = async (page) => {
			await page.locator('[data-testid="diagram"] svg').waitFor();
			return page.getByTestId('diagram').evaluate((box) => ({
				svg: box.innerHTML,
				kept: performance.getEntriesByName('layout-kept').length,
				picture: performance.getEntriesByName('picture-kept').length
			}));
		};
		let first;
		await s.session({}, async ({ page }) => {
			// Earlier tests may have kept this definition's picture and layout; the
			// drawing holds the database open, which must not keep it from being deleted.
			await open(page, '/');
			await diagram(page);
			const deleted = await page.evaluate(
				() =>
					new Promise((resolve) => {
						const request = indexedDB.deleteDatabase('quillmark-layouts');
						request.onsuccess = () => resolve('deleted');
						request.onblocked = () => resolve('blocked');
					})
			);
			assert.equal(deleted, 'deleted');
			await page.evaluate(() => localStorage.clear());
			await page.reload();
			first = await diagram(page);
			assert.deepEqual([first.kept, first.picture], [0, 0]);

			// Without the kept picture, the kept layout draws it again.
			await page.evaluate(() => localStorage.clear());
			await page.reload();
			const again = await diagram(page);
			assert.deepEqual([again.kept, again.picture], [1, 0]);
			assert.equal(again.svg, first.svg);

			// With it, a later visit shows the picture itself, drawing nothing.
			await page.reload();
			const later = await diagram(page);
			assert.deepEqual([later.kept, later.picture], [0, 1]);
			assert.equal(later.svg, first.svg);
		});

		const changed = standardDefinition();
		changed.layers[0].packages.push('app-web');
		changed.layers[2].packages = changed.layers[2].packages.filter((name) => name !== 'app-web');
		await s.session({ definition: changed }, async ({ page }) => {
			await open(page, '/');
			const other = await diagram(page);
			assert.equal(other.kept, 0);
			assert.notEqual(other.svg, first.svg);
		});
	});
});

describe('large definitions', () => {
	it('open on the layers and say why; the packages view opens legibly at the top, marks what no rule allows, and the choice is kept', async () => {
		const { crates, definition, drawn, dependencies } = layeredWorkspace(60);
		assert.ok(drawn > 150, `${drawn} packages and dependencies drawn`);
		const layerOf = new Map(definition.layers.flatMap((layer, index) => layer.packages.map((name) => [name, index])));
		const forbidden = definition.packages
			.flatMap((entry) => entry.dependencies.filter((to) => layerOf.get(to) - layerOf.get(entry.name) > 1).map((to) => `${entry.name} -> ${to}`))
			.sort();
		assert.ok(forbidden.length > 0);
		await s.session({ crates, definition }, async ({ page }) => {
			await withColours(page);
			await page.setViewportSize({ width: 1400, height: 900 });
			await open(page, '/');
			await page.evaluate(() => localStorage.clear());
			await page.reload();
			await page.locator('[data-testid="layer-view"] svg').waitFor();
			assert.equal(await page.getByRole('button', { name: 'Layers only' }).getAttribute('aria-pressed'), 'true');
			assert.match(await page.getByTestId('large-definition').textContent(), new RegExp(`60 packages and ${dependencies} dependencies`));

			await page.getByRole('button', { name: 'Packages and layers' }).click();
			await page.locator('[data-testid="diagram"] svg').waitFor({ timeout: 60000 });
			assert.deepEqual(await linksInErrorColour(page), forbidden);
			const opened = await labelPx(page);
			assert.ok(opened >= 9.99, `labels ${opened} px high`);
			// The top layer is in sight.
			const inSight = await page.evaluate(() => {
				const pane = document.querySelector('[data-testid="diagram"]').closest('[role="region"]').getBoundingClientRect();
				const top = [...document.querySelectorAll('[data-testid="diagram"] g.cluster')].find((cluster) => cluster.textContent.trim() === 'Layer0');
				const rect = top.getBoundingClientRect();
				return rect.top >= pane.top - 1 && rect.top < pane.bottom && rect.right > pane.left && rect.left < pane.right;
			});
			assert.ok(inSight, 'the top layer is in the first picture');
			// The fit button still shows the whole drawing.
			await page.getByRole('button', { name: 'Reset view' }).first().click();
			assert.ok((await labelPx(page)) < opened);

			await page.reload();
			await page.locator('[data-testid="diagram"] svg').waitFor({ timeout: 60000 });
			assert.equal(await page.getByRole('button', { name: 'Packages and layers' }).getAttribute('aria-pressed'), 'true');
			assert.equal(await page.getByTestId('large-definition').count(), 0);
		});
	});

	it('leave a small definition on the packages view whatever was chosen for large ones', async () => {
		await s.session({}, async ({ page }) => {
			await open(page, '/');
			await page.evaluate(() => localStorage.setItem('quillmark.overview.large-view', 'layers'));
			await page.reload();
			await page.locator('[data-testid="diagram"] svg').waitFor();
			assert.equal(await page.getByRole('button', { name: 'Packages and layers' }).getAttribute('aria-pressed'), 'true');
			assert.equal(await page.getByTestId('large-definition').count(), 0);
		});
	});
});
