// Starting from the workspace: the proposed layers, adopting them from zero on a
// real workspace with the user's actions counted, bulk edits and unsaved edits.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { emptyDefinition, open, pkg, readDefinition, SAVED, startServer, suite, waitForSaved } from './harness.js';

const HERE = dirname(fileURLToPath(import.meta.url));
const REGISTRY = '/usr/share/cargo/registry';

const s = suite();
before(() => s.setUp());
after(() => s.tearDown());

/** Crates with dependencies and no sources of interest: name → [dependencies]. */
function crates(dependenciesByName) {
	return Object.fromEntries(
		Object.entries(dependenciesByName).map(([name, dependencies]) => [
			name,
			{ dependencies, files: { 'src/lib.rs': '' } }
		])
	);
}

// app -> svc -> core, app -> util -> core, tool -> util, loose alone: three levels,
// app and tool; svc and util; core and loose.
const SMALL = crates({ app: ['svc', 'util'], svc: ['core'], util: ['core'], core: [], tool: ['util'], loose: [] });

const pairs = (rules) => rules.map((rule) => `${rule.from} -> ${rule.to}`);

/** Every package of the saved file placed once, and exactly the rules its dependencies need. */
function assertSoundDefinition(saved, members) {
	const placed = saved.layers.flatMap((layer) => layer.packages);
	assert.deepEqual([...placed].sort(), [...members].sort(), 'every member in exactly one layer');
	assert.deepEqual(saved.packages.map((entry) => entry.name).sort(), [...members].sort());
	const layerOf = new Map(saved.layers.flatMap((layer) => layer.packages.map((name) => [name, layer.name])));
	const needed = new Set();
	for (const entry of saved.packages) for (const dep of entry.dependencies) needed.add(`${layerOf.get(entry.name)} -> ${layerOf.get(dep)}`);
	assert.deepEqual(new Set(pairs(saved.rules)), needed);
	assert.equal(pairs(saved.rules).length, needed.size, 'no rule twice');
}

async function proposedLayers(page) {
	return page.getByRole('listbox').evaluateAll((lists) =>
		lists.map((list) => [...list.querySelectorAll('[role="option"]')].map((option) => option.textContent.trim()))
	);
}

describe('adopting the proposal', () => {
	it(
		'takes a real 43-crate workspace from no definition to a checked one in a handful of actions',
		{ skip: !existsSync(REGISTRY) && `no crate sources in ${REGISTRY}` },
		async () => {
			const dir = mkdtempSync(join(tmpdir(), 'quillmark-adopt-'));
			const ws = join(dir, 'ws');
			execFileSync('python3', [join(HERE, '..', '..', 'bench', 'make_workspace.py'), '--crates', '43', '--no-definition', ws]);
			const server = await startServer(ws);
			const page = await s.browser().context.newPage();
			try {
				const members = Object.keys(
					JSON.parse(execFileSync('curl', ['-s', 'http://127.0.0.1:5065/api/dependency-graph'], { encoding: 'utf8' })).dependency_graph
				);
				assert.equal(members.length, 43);
				await open(page, '/');

				// Every click, drag and typed field the user makes is counted.
				let actions = 0;
				const act = async (what) => {
					actions++;
					await what();
				};
				const started = performance.now();
				await act(() => page.getByRole('link', { name: 'Start from the workspace' }).click());
				await page.getByRole('listbox').first().waitFor();
				const proposed = await proposedLayers(page);
				assert.ok(proposed.length >= 3, `a few layers proposed, got ${proposed.length}`);
				assert.deepEqual(proposed.flat().sort(), [...members].sort());

				// Name the top and the bottom layer.
				const names = page.getByRole('textbox', { name: /^Name of layer/ });
				await act(() => names.first().click());
				await act(() => names.first().fill('Applications'));
				await act(() => names.last().click());
				await act(() => names.last().fill('Foundation'));
				// Move one crate of the second layer down into the third by dragging it.
				const second = page.getByRole('listbox').nth(1).getByRole('option').first();
				const moved = (await second.textContent()).trim();
				await act(() => second.dragTo(page.getByRole('listitem', { name: /^Proposed layer/ }).nth(2)));
				assert.ok((await proposedLayers(page))[2].includes(moved), `${moved} moved by dragging`);

				await act(() => page.getByRole('button', { name: 'Use this definition' }).click());
				await page.waitForURL('**/rules');
				await waitForSaved(page);
				await act(() => page.getByRole('button', { name: 'Validate' }).click());
				await page.getByRole('status').filter({ hasText: 'Scanned codebase and checked for validations successfully.' }).waitFor();
				await page.getByText('No rule violations found.').waitFor();
				const seconds = (performance.now() - started) / 1000;

				const saved = readDefinition(ws);
				assert.equal(saved.layers[0].name, 'Applications');
				assert.equal(saved.layers.at(-1).name, 'Foundation');
				assert.ok(saved.layers[2].packages.includes(moved));
				assertSoundDefinition(saved, members);
				assert.deepEqual(saved.rule_violations, []);
				assert.ok(actions <= 20, `${actions} actions`);
				console.log(`adoption: ${actions} actions, ${seconds.toFixed(1)} s, ${saved.layers.length} layers, ${saved.rules.length} rules`);
			} finally {
				await page.close();
				await server.stop();
				rmSync(dir, { recursive: true, force: true });
			}
		}
	);

	it('offers the proposal on the empty overview and says how many layers the graph allows', async () => {
		await s.session({ crates: SMALL, definition: emptyDefinition() }, async ({ page, dir }) => {
			await open(page, '/');
			await page.getByText('No packages are imported and no layers are defined yet.', { exact: false }).waitFor();
			await page.getByRole('link', { name: 'Start from the workspace' }).click();
			await page.getByRole('heading', { name: 'Start from the workspace', level: 1 }).waitFor();
			await page.getByRole('listbox').first().waitFor();
			assert.deepEqual(await proposedLayers(page), [['app', 'tool'], ['svc', 'util'], ['core', 'loose']]);
			await page.getByTestId('proposal-figures').filter({ hasText: '3 layers, 6 packages, 2 rules' }).waitFor();
			const count = page.getByRole('spinbutton', { name: 'Number of layers' });
			await count.fill('5');
			await count.press('Enter');
			await page
				.getByRole('note')
				.filter({ hasText: 'The dependencies between the packages are only 3 levels deep, so 3 layers are proposed instead of 5.' })
				.waitFor();
			await count.fill('2');
			await count.press('Enter');
			await page.getByTestId('proposal-figures').filter({ hasText: '2 layers, 6 packages' }).waitFor();
			await page.getByTestId('proposal-preview').locator('svg').waitFor();
			// Nothing is saved until the user says so.
			assert.deepEqual(readDefinition(dir), emptyDefinition());
		});
	});

	it('moves several packages at once by click and shift-click, and asks before replacing layers', async () => {
		const definition = {
			...emptyDefinition(),
			layers: [{ name: 'Mine', description: 'kept?', packages: ['app'] }],
			packages: [pkg('app', ['svc', 'util'], { description: 'the app' })],
			rules: [{ from: 'Mine', to: 'Mine' }]
		};
		await s.session({ crates: SMALL, definition }, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			await page.getByRole('link', { name: 'Start from the workspace' }).click();
			await page.getByRole('listbox').first().waitFor();
			const middle = page.getByRole('listbox', { name: 'Packages of Layer 2' });
			await middle.getByRole('option', { name: 'svc' }).click();
			await middle.getByRole('option', { name: 'util' }).click({ modifiers: ['Shift'] });
			assert.deepEqual(await middle.getByRole('option', { selected: true }).allTextContents(), ['svc', 'util']);
			// Ctrl-click adds one from another layer to the selection.
			await page.getByRole('listbox', { name: 'Packages of Layer 1' }).getByRole('option', { name: 'tool' }).click({ modifiers: ['Control'] });
			await page.getByRole('button', { name: 'Move here (3 selected to Layer 3)' }).click();
			assert.deepEqual(await proposedLayers(page), [['app'], ['core', 'loose', 'svc', 'util', 'tool']]);
			await page.getByText('Layer 2 has no packages.').waitFor();
			await page.getByTestId('proposal-figures').filter({ hasText: '3 layers, 6 packages, 2 rules' }).waitFor();

			await page.getByRole('button', { name: 'Use this definition' }).click();
			const dialog = page.getByRole('dialog', { name: 'Replace the current layers?' });
			await dialog.getByText('The definition already has 1 layer and 1 rule.', { exact: false }).waitFor();
			await dialog.getByRole('button', { name: 'Close' }).click();
			assert.equal(readDefinition(dir).layers[0].name, 'Mine', 'nothing replaced without confirming');
			await page.getByRole('button', { name: 'Use this definition' }).click();
			await dialog.getByRole('button', { name: 'Replace' }).click();
			await page.waitForURL('**/rules');
			const saved = readDefinition(dir);
			assert.deepEqual(
				saved.layers.map((layer) => layer.packages),
				[['app'], [], ['core', 'loose', 'svc', 'util', 'tool']]
			);
			assert.equal(saved.packages.find((entry) => entry.name === 'app').description, 'the app');
			assertSoundDefinition(saved, Object.keys(SMALL));
		});
	});

	it('assigns packages by keyboard alone', async () => {
		await s.session({ crates: SMALL, definition: emptyDefinition() }, async ({ page, dir }) => {
			await open(page, '/settings/layer/proposal');
			const bottom = page.getByRole('listbox', { name: 'Packages of Layer 3' });
			await bottom.waitFor();
			// The list is one tab stop: focus lands on its first chip.
			await page.getByRole('textbox', { name: 'Name of layer 3' }).focus();
			await page.keyboard.press('Tab');
			assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'core');
			await page.keyboard.press('ArrowRight');
			await page.keyboard.press('Space');
			assert.deepEqual(await bottom.getByRole('option', { selected: true }).allTextContents(), ['loose']);
			// Back to the first layer's "Move here" by keyboard, then Enter.
			const move = page.getByRole('button', { name: 'Move here (1 selected to Layer 1)' });
			for (let i = 0; i < 20 && !(await move.evaluate((b) => b === document.activeElement)); i++) await page.keyboard.press('Shift+Tab');
			await page.keyboard.press('Enter');
			assert.deepEqual(await proposedLayers(page), [['app', 'tool', 'loose'], ['svc', 'util'], ['core']]);
			await page.getByRole('textbox', { name: 'Name of layer 1' }).focus();
			for (let i = 0; i < 40 && !(await page.evaluate(() => document.activeElement.textContent.trim() === 'Use this definition')); i++) {
				await page.keyboard.press('Shift+Tab');
			}
			await page.keyboard.press('Enter');
			await page.waitForURL('**/rules');
			assert.deepEqual(readDefinition(dir).layers[0].packages, ['app', 'tool', 'loose']);
		});
	});
});

describe('bulk edits and unsaved edits', () => {
	it('adds every scanned package with one save and one notice', async () => {
		await s.session({ crates: SMALL, definition: emptyDefinition() }, async ({ page, dir }) => {
			await open(page, '/settings/packages');
			await page.getByRole('heading', { name: 'Not integrated (6)' }).waitFor();
			await page.getByRole('searchbox', { name: 'Search' }).fill('o');
			await page.getByRole('heading', { name: 'Not integrated (3)' }).waitFor();
			await page.getByRole('button', { name: 'Add all' }).click();
			await waitForSaved(page);
			assert.deepEqual(
				readDefinition(dir).packages.map((entry) => entry.name),
				['core', 'loose', 'tool']
			);
			await page.getByRole('searchbox', { name: 'Search' }).fill('');
			await page.getByRole('button', { name: 'Add all' }).click();
			await page.getByRole('heading', { name: 'Not integrated (0)' }).waitFor();
			await waitForSaved(page);
			assert.equal(await page.getByRole('status').filter({ hasText: SAVED }).count(), 1, 'one notice for the burst');
			const saved = readDefinition(dir);
			assert.deepEqual(saved.packages.map((entry) => entry.name), ['core', 'loose', 'tool', 'app', 'svc', 'util']);
			assert.deepEqual(saved.packages[3], { ...pkg('app', ['svc', 'util']) });
		});
	});

	it('shows unsaved edits on the Save button and asks before a reload drops them', async () => {
		const definition = {
			...emptyDefinition(),
			layers: [{ name: 'Top', description: '', packages: [] }],
			packages: [pkg('app', ['svc', 'util']), pkg('svc', ['core'])]
		};
		await s.session({ crates: SMALL, definition }, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			const saveButton = page.getByRole('button', { name: 'Save' });
			assert.equal(await saveButton.getAttribute('data-unsaved'), 'false');
			await page.getByRole('button', { name: 'app' }).click();
			await page.getByRole('menuitem', { name: 'Top' }).click();
			assert.equal(await saveButton.getAttribute('data-unsaved'), 'true');

			const dialogs = [];
			page.on('dialog', async (dialog) => {
				dialogs.push(dialog.type());
				await dialog.dismiss();
			});
			await page.reload({ timeout: 3000 }).catch(() => {});
			assert.deepEqual(dialogs, ['beforeunload']);
			assert.equal(await saveButton.getAttribute('data-unsaved'), 'true', 'the edit is still there');

			await saveButton.click();
			await waitForSaved(page);
			assert.equal(await saveButton.getAttribute('data-unsaved'), 'false');
			assert.deepEqual(readDefinition(dir).layers[0].packages, ['app']);
			await page.reload();
			await page.getByRole('heading', { name: 'Layers', level: 1 }).waitFor();
			assert.deepEqual(dialogs, ['beforeunload'], 'no question once saved');
		});
	});
});

describe('layers page and package page', () => {
	it('allows every lower layer in one save, and the menus follow the menu keys', async () => {
		const definition = {
			...emptyDefinition(),
			layers: ['Top', 'Mid', 'Base'].map((name) => ({ name, description: '', packages: [] })),
			packages: [pkg('app', ['svc', 'util']), pkg('core')],
			rules: [{ from: 'Top', to: 'Mid' }]
		};
		await s.session({ crates: SMALL, definition }, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			await page.getByRole('button', { name: 'Allow every lower layer' }).click();
			await waitForSaved(page);
			assert.deepEqual(pairs(readDefinition(dir).rules), [
				'Top -> Mid',
				'Top -> Top',
				'Top -> Base',
				'Mid -> Mid',
				'Mid -> Base',
				'Base -> Base'
			]);

			// By keyboard: open the menu of `app`, move down to the second layer, choose it.
			const button = page.getByRole('button', { name: 'app' });
			await button.focus();
			await page.keyboard.press('Enter');
			const menu = page.getByRole('menu', { name: 'Layer for app' });
			assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Top');
			await page.keyboard.press('ArrowDown');
			await page.keyboard.press('End');
			assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Base');
			await page.keyboard.press('Home');
			await page.keyboard.press('ArrowDown');
			await page.keyboard.press('Enter');
			await menu.waitFor({ state: 'detached' });
			const chip = page.getByRole('button', { name: 'Remove app from Mid' });
			await chip.waitFor();
			// Escape closes a menu and gives the focus back to its button.
			await page.getByRole('button', { name: 'core' }).focus();
			await page.keyboard.press('ArrowDown');
			await page.getByRole('menu', { name: 'Layer for core' }).waitFor();
			await page.keyboard.press('Escape');
			await page.getByRole('menu', { name: 'Layer for core' }).waitFor({ state: 'detached' });
			assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'core');
		});
	});

	it('tells where a package sits: its layer, its neighbours with theirs, its violations with evidence', async () => {
		const definition = {
			...emptyDefinition(),
			layers: [
				{ name: 'Top', description: '', packages: ['app'] },
				{ name: 'Base', description: '', packages: ['svc', 'core'] }
			],
			packages: [pkg('app', ['svc', 'util']), pkg('svc', ['core']), pkg('core'), pkg('util', ['core'])],
			rules: [{ from: 'Top', to: 'Base' }]
		};
		await s.session({ crates: SMALL, definition }, async ({ page }) => {
			await open(page, '/rules');
			await page.getByRole('table', { name: 'Layer Rule Violations' }).waitFor();
			await page.goto('http://127.0.0.1:5065/packages/svc');
			const place = page.getByRole('region', { name: 'Where the package sits' });
			await place.getByText('In the layer Base.').waitFor();
			assert.deepEqual(await place.getByRole('list', { name: 'Depends on' }).getByRole('listitem').allTextContents(), ['core Base']);
			assert.deepEqual(await place.getByRole('list', { name: 'Used by' }).getByRole('listitem').allTextContents(), ['app Top']);
			const violations = place.getByRole('list', { name: 'Violations of the last check' });
			await violations.getByText('svc (Base) → core (Base) is allowed by no rule.').waitFor();
			await violations.getByTestId('evidence').first().waitFor();
		});
	});
});
