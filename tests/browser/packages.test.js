// The package pages: the list with planned packages and metrics, one
// package with its module graph, and the import of scanned packages.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
	BASE,
	breakDefinitionFile,
	emptyDefinition,
	figures,
	open,
	pkg,
	readDefinition,
	standardDefinition,
	suite,
	tableRows,
	waitForSaved
} from './harness.js';

const s = suite();
before(() => s.setUp());
after(() => s.tearDown());

async function cardNames(page, sectionTitle) {
	return page
		.locator('section', { has: page.getByRole('heading', { name: sectionTitle }) })
		.locator('article h3')
		.allTextContents();
}

describe('packages list', () => {
	it('filters the imported packages by name, letter case aside', async () => {
		await s.session({}, async ({ page }) => {
			await open(page, '/packages');
			await page.getByRole('heading', { name: 'Imported (4)' }).waitFor();
			assert.deepEqual(await cardNames(page, 'Imported (4)'), ['app-core', 'app-util', 'app-service', 'app-web']);
			const search = page.getByPlaceholder('Search');
			await search.fill('CORE');
			await page.getByRole('heading', { name: 'Imported (1)' }).waitFor();
			assert.deepEqual(await cardNames(page, 'Imported (1)'), ['app-core']);
			await search.fill('nothing like it');
			await page.getByRole('heading', { name: 'Imported (0)' }).waitFor();
			await search.fill('');
			await page.getByRole('heading', { name: 'Imported (4)' }).waitFor();

			const card = page.getByRole('article', { name: 'app-core' });
			await card.getByText('Domain model').waitFor();
			assert.equal(await card.getByRole('link', { name: 'Details' }).getAttribute('href'), '/packages/app-core');
			assert.equal(await page.getByRole('link', { name: 'Integrate more' }).getAttribute('href'), '/settings/packages');
		});
	});

	it('plans a package with the chosen dependencies in the order of choice, without saving', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/packages');
			await page.getByText('No planned packages yet. You can add new packages with the button above.').waitFor();
			await page.getByRole('button', { name: 'New package' }).click();
			const dialog = page.getByRole('dialog', { name: 'Create new package' });
			await dialog.getByText('Only for planning purposes.').waitFor();
			await page.keyboard.type('app-billing');
			const depends = dialog.getByRole('group', { name: 'Depends on' });
			await depends.getByRole('checkbox', { name: 'app-web' }).check();
			await depends.getByRole('checkbox', { name: 'app-core' }).check();
			await depends.getByRole('checkbox', { name: 'app-util' }).check();
			await depends.getByRole('checkbox', { name: 'app-web' }).uncheck();
			await dialog.getByRole('button', { name: 'Create' }).click();
			await dialog.waitFor({ state: 'hidden' });
			await page.getByRole('heading', { name: 'Planned Packages (1)' }).waitFor();
			assert.deepEqual(readDefinition(dir).planned_packages, []);

			await page.getByRole('button', { name: 'New package' }).click();
			assert.equal(await dialog.getByRole('textbox', { name: 'Name' }).inputValue(), '');
			assert.equal(await depends.getByRole('checkbox', { checked: true }).count(), 0);
			await page.keyboard.press('Escape');

			const request = page.waitForRequest((req) => req.method() === 'POST');
			await page.getByRole('button', { name: 'Save' }).click();
			const sent = JSON.parse((await request).postData()).planned_packages;
			assert.deepEqual(sent, [
				{ name: 'app-billing', dependencies: ['app-core', 'app-util'], responsibility: '', focus: null, description: '' }
			]);
			await waitForSaved(page);
			assert.deepEqual(readDefinition(dir).planned_packages, [pkg('app-billing', ['app-core', 'app-util'])]);
		});
	});

	it('deletes every planned package of a name', async () => {
		const definition = standardDefinition();
		definition.planned_packages = [pkg('later'), pkg('other'), pkg('later')];
		await s.session({ definition }, async ({ page }) => {
			await open(page, '/packages');
			await page.getByRole('heading', { name: 'Planned Packages (3)' }).waitFor();
			await page.getByRole('article', { name: 'later' }).first().getByRole('button', { name: 'Delete' }).click();
			await page.getByRole('heading', { name: 'Planned Packages (1)' }).waitFor();
			assert.deepEqual(await cardNames(page, 'Planned Packages (1)'), ['other']);
		});
	});

	it('shows the coupling metrics and the technology separation', async () => {
		await s.session({}, async ({ page }) => {
			await open(page, '/packages');
			await page.getByRole('tab', { name: 'Metrics' }).click();
			await page.getByText('Metrics which show how packages depend on each other.').waitFor();
			assert.deepEqual(await tableRows(page, 'Coupling Metrics'), [
				['app-core', '2', '0', '0.00'],
				['app-service', '1', '2', '0.67'],
				['app-util', '1', '0', '0.00'],
				['app-web', '0', '2', '1.00']
			]);
			assert.equal(await page.getByRole('progressbar', { name: 'Instability of app-service' }).getAttribute('value'), '0.6666667');
			await page.getByText('Metrics which show how well the business and technical concerns are separated.').waitFor();
			const shares = await page
				.getByRole('progressbar')
				.filter({ has: page.locator('xpath=self::*[@max="100"]') })
				.evaluateAll((bars) => bars.map((bar) => [bar.getAttribute('aria-label'), bar.nextElementSibling.textContent]));
			assert.deepEqual(shares, [
				['Business', '25%'],
				['Technical', '25%'],
				['Not specified', '50%']
			]);
			// Keyboard: the arrow keys move between the tabs.
			await page.getByRole('tab', { name: 'Metrics' }).focus();
			await page.keyboard.press('ArrowLeft');
			assert.equal(await page.getByRole('tab', { name: 'Integrated packages' }).getAttribute('aria-selected'), 'true');
		});
	});

	it('shows 0% for every focus without packages', async () => {
		await s.session({ definition: emptyDefinition() }, async ({ page }) => {
			await open(page, '/packages');
			await page.getByRole('tab', { name: 'Metrics' }).click();
			const shown = page.locator('section', { has: page.getByRole('heading', { name: 'Technology Separation' }) });
			await shown.getByText('Not specified').waitFor();
			assert.deepEqual(await shown.getByText(/%$/).allTextContents(), ['0%', '0%', '0%']);
		});
	});

	it('shows the error page when the metrics cannot be read', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/');
			breakDefinitionFile(dir);
			await page.getByRole('link', { name: 'Packages', exact: true }).click();
			await page.getByRole('heading', { level: 1, name: '500 Failed to fetch data from the API' }).waitFor();
		});
	});
});

describe('one package', () => {
	it('shows the figures and draws the module graph', async () => {
		await s.session({}, async ({ page }) => {
			await open(page, '/packages');
			await page.getByRole('article', { name: 'app-core' }).getByRole('link', { name: 'Details' }).click();
			await page.waitForURL(`${BASE}/packages/app-core`);
			await page.waitForFunction(() => window.__cy?.nodes().length > 0);

			const crumbs = await page
				.getByRole('navigation', { name: 'Breadcrumbs' })
				.getByRole('link')
				.evaluateAll((links) => links.map((link) => [link.textContent.trim(), link.getAttribute('href')]));
			assert.deepEqual(crumbs, [
				['Packages', '/packages'],
				['Integrated Packages', '/packages'],
				['app-core', '/packages/app-core']
			]);
			await page.getByRole('heading', { level: 2, name: 'app-core' }).waitFor();
			await page.getByText('Domain model').waitFor();

			const metrics = await (await fetch(`${BASE}/api/package-metrics?package=app-core`)).json();
			const graph = await (await fetch(`${BASE}/api/packages/app-core/graph`)).json();
			assert.deepEqual(await figures(page), {
				'Lines of Rust Code': String(metrics.loc),
				Modules: String(graph.module_amount),
				'Internal dependencies': String(graph.deps_amount),
				'Instability metric': String(metrics.coupling_metrics.instability)
			});

			const drawn = await page.evaluate(() => {
				const cy = window.__cy;
				return {
					nodes: cy.nodes().map((node) => [node.id(), node.data('name'), node.isParent()]),
					edges: cy.edges().map((edge) => edge.id()),
					zoom: [cy.minZoom(), cy.maxZoom()],
					interaction: [
						cy.userZoomingEnabled(),
						cy.userPanningEnabled(),
						cy.boxSelectionEnabled(),
						cy.autounselectify(),
						cy.autoungrabify()
					],
					edgeStyle: [cy.edges()[0].style('width'), cy.edges()[0].style('curve-style'), cy.edges()[0].style('target-arrow-shape')],
					parentStyle: cy.nodes(':parent').map((node) => [node.style('text-valign'), node.style('text-margin-y'), node.style('background-opacity')]),
					leafLabel: cy.nodes(':childless')[0].style('text-valign')
				};
			});
			assert.deepEqual(
				drawn.nodes.map(([, name, parent]) => [name, parent]).sort(),
				graph.cytoscape_data.nodes.map((node) => [node.data.name, graph.cytoscape_data.nodes.some((n) => n.data.parent === node.data.id)]).sort()
			);
			assert.deepEqual(drawn.edges.sort(), graph.cytoscape_data.edges.map((edge) => edge.data.id).sort());
			assert.ok(drawn.edges.length > 0);
			assert.deepEqual(drawn.zoom, [0.1, 10]);
			assert.deepEqual(drawn.interaction, [true, true, false, true, false]);
			assert.deepEqual(drawn.edgeStyle, ['1px', 'bezier', 'triangle']);
			assert.deepEqual(drawn.parentStyle, [['top', '-10px', '0.1']]);
			assert.equal(drawn.leafLabel, 'center');

			// The graph is discarded with the page.
			await page.getByRole('link', { name: 'Workspace Overview' }).click();
			await page.waitForFunction(() => window.__cy === undefined);
		});
	});

	it('edits the description and the focus in the side panel; Save stores them', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/packages/app-service');
			await page.getByRole('button', { name: 'Edit' }).click();
			const panel = page.getByRole('dialog', { name: 'Package Details' });
			await panel.getByText('Configure the package and its properties.').waitFor();
			const focus = panel.getByRole('combobox', { name: 'Fokus' });
			assert.equal(await focus.inputValue(), '', 'no focus chosen');
			assert.deepEqual(await focus.locator('option').allTextContents(), ['Select a focus', 'Domain specific', 'Technical']);
			// The panel takes the focus into its first field.
			await page.keyboard.type('Runs the use cases');
			assert.equal(await panel.getByRole('textbox', { name: 'Zuständigkeit' }).inputValue(), 'Runs the use cases');
			await focus.selectOption({ label: 'Domain specific' });
			assert.equal(readDefinition(dir).packages[2].focus, null);
			await panel.getByRole('button', { name: 'Save' }).click();
			await waitForSaved(page);
			assert.deepEqual(readDefinition(dir).packages[2], {
				name: 'app-service',
				dependencies: ['app-core', 'app-util'],
				focus: 'Business',
				description: 'Runs the use cases'
			});
			await page.keyboard.press('Escape');
			await panel.waitFor({ state: 'hidden' });
			await page.getByRole('heading', { level: 2, name: 'app-service' }).waitFor();
			await page.getByText('Runs the use cases').waitFor();
		});
	});

	it('deletes a package that sits in two layers from both and saves', async () => {
		const definition = standardDefinition();
		definition.layers[0].packages.push('app-util');
		await s.session({ definition }, async ({ page, dir }) => {
			await open(page, '/packages/app-util');
			await page.getByRole('button', { name: 'Edit' }).click();
			await page.getByRole('button', { name: 'Delete package' }).click();
			await page.waitForURL(`${BASE}/packages`);
			await waitForSaved(page);
			const saved = readDefinition(dir);
			assert.deepEqual(
				saved.packages.map((entry) => entry.name),
				['app-core', 'app-service', 'app-web']
			);
			assert.deepEqual(
				saved.layers.map((layer) => layer.packages),
				[['app-core'], ['app-service'], ['app-web']]
			);
			await page.getByRole('heading', { name: 'Imported (3)' }).waitFor();
		});
	});

	it('answers a name the definition does not hold with the error page', async () => {
		await s.session({}, async ({ page }) => {
			await open(page, '/packages/shop-extra');
			await page.getByRole('heading', { level: 1, name: '404 Not Found' }).waitFor();
		});
	});
});

describe('import of scanned packages', () => {
	it('adds a scanned package with its dependencies, saves, and drops it from the list', async () => {
		const crates = {
			'app-core': { dependencies: [], files: { 'src/lib.rs': '' } },
			'Zeta-Tools': { dependencies: ['app-core'], files: { 'src/lib.rs': '' } },
			'shop-extra': { dependencies: ['app-core', 'Zeta-Tools'], files: { 'src/lib.rs': '' } }
		};
		const definition = emptyDefinition();
		definition.packages = [pkg('app-core')];
		await s.session({ crates, definition }, async ({ page, dir }) => {
			await open(page, '/settings/packages');
			await page.getByText('The scanner found the following packages. They can be added to the system here.').waitFor();
			const list = page.getByRole('list', { name: 'Not integrated' });
			await page.getByRole('heading', { name: 'Not integrated (2)' }).waitFor();
			// In the order of the scan: byte order puts upper case first.
			assert.deepEqual(await list.locator('code').allTextContents(), ['Zeta-Tools', 'shop-extra']);

			await page.getByPlaceholder('Search').fill('ZETA');
			await page.getByRole('heading', { name: 'Not integrated (1)' }).waitFor();
			await page.getByPlaceholder('Search').fill('');

			const request = page.waitForRequest((req) => req.method() === 'POST');
			await list.getByRole('button', { name: 'Add shop-extra' }).click();
			const sent = JSON.parse((await request).postData()).packages.at(-1);
			assert.deepEqual(sent, {
				name: 'shop-extra',
				dependencies: ['Zeta-Tools', 'app-core'],
				responsibility: '',
				focus: null,
				description: ''
			});
			await waitForSaved(page);
			await page.getByRole('heading', { name: 'Not integrated (1)' }).waitFor();
			assert.deepEqual(await list.locator('code').allTextContents(), ['Zeta-Tools']);
			assert.deepEqual(readDefinition(dir).packages, [pkg('app-core'), pkg('shop-extra', ['Zeta-Tools', 'app-core'])]);
		});
	});

	it('leaves the list empty when the scan fails', async () => {
		await s.session({}, async ({ page, dir, consoleErrors }) => {
			await open(page, '/');
			const manifest = `${dir}/crates/shop-extra/Cargo.toml`;
			const { writeFileSync } = await import('node:fs');
			writeFileSync(manifest, '[package\n');
			await page.getByRole('link', { name: 'Import Packages' }).click();
			await page.getByRole('heading', { name: 'Not integrated (0)' }).waitFor();
			assert.ok(consoleErrors.includes('Failed to fetch data from the API'), consoleErrors.join('\n'));
		});
	});
});
