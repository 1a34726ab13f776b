// The layers page: layers, templates, rules, package assignment and preview.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
	emptyDefinition,
	nextAlert,
	open,
	pkg,
	readDefinition,
	standardDefinition,
	suite,
	tableRows,
	waitForDiagram,
	waitForSaved
} from './harness.js';

const s = suite();
before(() => s.setUp());
after(() => s.tearDown());

const pairs = (rules) => rules.map((rule) => `${rule.from} -> ${rule.to}`);

async function save(page) {
	await page.getByRole('button', { name: 'Save' }).click();
	await waitForSaved(page);
}

async function layerNames(page) {
	return page.getByRole('textbox', { name: 'Layer name' }).evaluateAll((inputs) => inputs.map((input) => input.value));
}

describe('defined layers', () => {
	it('applies the horizontal template to an empty definition once', async () => {
		await s.session({ definition: emptyDefinition() }, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			await page.getByText('No layers defined yet.').waitFor();
			await page.getByRole('button', { name: 'Templates' }).click();
			await page.getByRole('menuitem', { name: 'Horizontal Layers' }).click();
			const dialog = page.getByRole('dialog', { name: 'Horizontal Layers' });
			await dialog.getByText('Layers will get an temporally name. It can be changed afterwards. Rules will be added automatically according to the layers.').waitFor();
			const count = dialog.getByRole('spinbutton', { name: 'Number of layers' });
			assert.equal(await count.inputValue(), '2');
			assert.equal(await count.getAttribute('min'), '1');
			await count.fill('3');
			await dialog.getByRole('button', { name: 'Create' }).click();
			await page.getByRole('heading', { name: 'Defined Layers (3)' }).waitFor();
			// The template does not save by itself.
			assert.deepEqual(readDefinition(dir), emptyDefinition());

			await save(page);
			const expectedLayers = [1, 2, 3].map((i) => ({ name: `Layer ${i}`, description: `This is layer ${i}`, packages: [] }));
			const expectedRules = ['Layer 1 -> Layer 2', 'Layer 1 -> Layer 1', 'Layer 2 -> Layer 3', 'Layer 2 -> Layer 2'];
			let saved = readDefinition(dir);
			assert.deepEqual(saved.layers, expectedLayers);
			assert.deepEqual(pairs(saved.rules), expectedRules);

			await page.getByRole('button', { name: 'Templates' }).click();
			await page.getByRole('menuitem', { name: 'Horizontal Layers' }).click();
			assert.equal(await count.inputValue(), '3', 'the dialog keeps its contents');
			await dialog.getByRole('button', { name: 'Create' }).click();
			await save(page);
			saved = readDefinition(dir);
			assert.deepEqual(saved.layers, expectedLayers);
			assert.deepEqual(pairs(saved.rules), expectedRules);
		});
	});

	it('does nothing for a number of layers below one or none at all', async () => {
		await s.session({ definition: emptyDefinition() }, async ({ page }) => {
			await open(page, '/settings/layer');
			const dialog = page.getByRole('dialog', { name: 'Horizontal Layers' });
			for (const value of ['0', '-1', '']) {
				await page.getByRole('button', { name: 'Templates' }).click();
				await page.getByRole('menuitem', { name: 'Horizontal Layers' }).click();
				await dialog.getByRole('spinbutton', { name: 'Number of layers' }).fill(value);
				await dialog.getByRole('button', { name: 'Create' }).click();
				await dialog.waitFor({ state: 'hidden' });
				assert.equal(await page.getByRole('heading', { name: 'Defined Layers (0)' }).count(), 1, value);
			}
		});
	});

	it('adds the clean architecture rings to the layers already there', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			await page.getByRole('button', { name: 'Templates' }).click();
			await page.getByRole('menuitem', { name: 'Clean Architecture' }).click();
			await page.getByRole('heading', { name: 'Defined Layers (7)' }).waitFor();
			await save(page);
			const saved = readDefinition(dir);
			assert.deepEqual(saved.layers.slice(3), [
				{ name: 'Entities', description: 'Enterprise Business Rules', packages: [] },
				{ name: 'Use Cases', description: 'Application-specific Business Rules', packages: [] },
				{ name: 'Interface Adapters', description: 'Interface Adapters for external systems', packages: [] },
				{ name: 'Frameworks & Drivers', description: 'Frameworks and Drivers', packages: [] }
			]);
			assert.deepEqual(pairs(saved.rules).slice(5), [
				'Use Cases -> Entities',
				'Use Cases -> Use Cases',
				'Interface Adapters -> Use Cases',
				'Interface Adapters -> Interface Adapters',
				'Frameworks & Drivers -> Interface Adapters',
				'Frameworks & Drivers -> Frameworks & Drivers'
			]);
		});
	});

	it('creates a layer from the dialog and saves', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			await page.getByRole('button', { name: 'New layer' }).click();
			const dialog = page.getByRole('dialog', { name: 'Create new layer' });
			const name = dialog.getByRole('textbox', { name: 'Name', exact: true });
			// The dialog takes the focus into its first field.
			await page.keyboard.type('Adapters');
			assert.equal(await name.inputValue(), 'Adapters');
			await dialog.getByRole('textbox', { name: 'Description (optional)' }).fill('Outside world');
			await dialog.getByRole('button', { name: 'Create' }).click();
			await waitForSaved(page);
			assert.deepEqual(readDefinition(dir).layers.at(-1), { name: 'Adapters', description: 'Outside world', packages: [] });

			// Fields were cleared; Escape closes the dialog.
			await page.getByRole('button', { name: 'New layer' }).click();
			assert.equal(await name.inputValue(), '');
			await page.keyboard.press('Escape');
			await dialog.waitFor({ state: 'hidden' });
		});
	});

	it('renames a layer without its surrounding blanks; rules follow and it saves', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			const first = page.getByRole('textbox', { name: 'Layer name' }).first();
			await first.fill(' Domain ');
			await first.press('Tab');
			await waitForSaved(page);
			const saved = readDefinition(dir);
			assert.deepEqual(
				saved.layers.map((layer) => layer.name),
				['Domain', 'Service', 'Web']
			);
			assert.deepEqual(saved.layers[0].packages, ['app-core']);
			assert.deepEqual(pairs(saved.rules), [
				'Domain -> Domain',
				'Service -> Domain',
				'Service -> Service',
				'Web -> Service',
				'Web -> Domain'
			]);
			assert.deepEqual(await layerNames(page), ['Domain', 'Service', 'Web']);
		});
	});

	it('deletes a layer with every rule that mentions it and saves', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			await page.getByRole('button', { name: 'Delete layer Service' }).click();
			await waitForSaved(page);
			const saved = readDefinition(dir);
			assert.deepEqual(
				saved.layers.map((layer) => layer.name),
				['Core', 'Web']
			);
			assert.deepEqual(pairs(saved.rules), ['Core -> Core', 'Web -> Core']);
			assert.deepEqual(await tableRows(page, 'Layer Rules'), [
				['Core', 'Core', 'Allowed', ''],
				['Web', 'Core', 'Allowed', '']
			]);
		});
	});
});

describe('packages without layer', () => {
	it('moves a package from one layer to another', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			await page.getByText('Perfect. All packages are associated with a layer.').waitFor();
			await page.getByRole('group', { name: 'Packages of Service' }).getByRole('button', { name: 'app-util' }).click();
			await page.getByRole('heading', { name: 'Packages without layer (1)' }).waitFor();

			const entry = page.getByRole('button', { name: 'app-util' });
			await entry.click();
			const menu = page.getByRole('menu', { name: 'Layer for app-util' });
			assert.deepEqual(await menu.getByRole('menuitem').allTextContents(), ['Core', 'Service', 'Web']);
			// Pressing the name again closes the menu.
			await entry.click();
			await menu.waitFor({ state: 'detached' });
			await entry.click();
			await menu.getByRole('menuitem', { name: 'Core' }).click();
			await page.getByRole('heading', { name: 'Packages without layer (0)' }).waitFor();

			await page.getByRole('button', { name: 'Save' }).click();
			await waitForSaved(page);
			assert.deepEqual(
				readDefinition(dir).layers.map((layer) => [layer.name, layer.packages]),
				[
					['Core', ['app-core', 'app-util']],
					['Service', ['app-service']],
					['Web', ['app-web']]
				]
			);
		});
	});

	it('lists imported and planned names in locale order, a name in both twice', async () => {
		const definition = standardDefinition();
		definition.layers = [];
		definition.planned_packages = [pkg('app-core', []), pkg('Billing', [])];
		await s.session({ definition }, async ({ page }) => {
			await open(page, '/settings/layer');
			await page.getByRole('heading', { name: 'Packages without layer (6)' }).waitFor();
			const names = await page
				.locator('section', { has: page.getByRole('heading', { name: 'Packages without layer (6)' }) })
				.getByRole('button')
				.allTextContents();
			assert.deepEqual(names.map((name) => name.trim()), ['app-core', 'app-core', 'app-service', 'app-util', 'app-web', 'Billing']);
		});
	});
});

describe('rules', () => {
	it('creates a rule from the dialog and saves; a repeated rule is refused', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			await page.getByRole('button', { name: 'New rule' }).click();
			const dialog = page.getByRole('dialog', { name: 'Create new rule' });
			await dialog.getByText('Specify a layer and the layers in which a package is allowed to have a dependency to.').waitFor();
			const from = dialog.getByRole('combobox', { name: 'From' });
			const to = dialog.getByRole('combobox', { name: 'To' });
			assert.deepEqual(await from.locator('option').allTextContents(), ['Choose a layer', 'Core', 'Service', 'Web']);
			assert.equal(await from.locator('option').first().isDisabled(), true);

			// Nothing happens with one layer missing.
			await from.selectOption('Web');
			await dialog.getByRole('button', { name: 'Create' }).click();
			assert.equal(await dialog.isVisible(), true);

			await to.selectOption('Web');
			await dialog.getByRole('button', { name: 'Create' }).click();
			await waitForSaved(page);
			assert.deepEqual(readDefinition(dir).rules.at(-1), { from: 'Web', to: 'Web' });
			assert.equal((await tableRows(page, 'Layer Rules')).length, 6);

			await page.getByRole('button', { name: 'New rule' }).click();
			assert.equal(await from.inputValue(), '', 'the selections were cleared');
			await from.selectOption('Service');
			await to.selectOption('Core');
			const alert = nextAlert(page);
			await dialog.getByRole('button', { name: 'Create' }).click();
			assert.equal(await alert, 'This rule already exists.');
			assert.equal((await tableRows(page, 'Layer Rules')).length, 6);
			assert.equal(readDefinition(dir).rules.length, 6);
		});
	});

	it('deletes a rule without saving and says when there are none', async () => {
		const definition = standardDefinition();
		definition.rules = [{ from: 'Core', to: 'Core' }];
		await s.session({ definition }, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			await page.getByRole('button', { name: 'Delete rule Core -> Core' }).click();
			await page.getByText('There are no rules defined yet.').waitFor();
			assert.equal(readDefinition(dir).rules.length, 1);
		});
	});
});

describe('preview', () => {
	it('is redrawn when the layers change', async () => {
		await s.session({}, async ({ page }) => {
			await open(page, '/settings/layer');
			await waitForDiagram(page);
			const diagram = page.locator('svg#mermaid');
			await diagram.getByText('Service', { exact: true }).waitFor();
			const first = page.getByRole('textbox', { name: 'Layer name' }).nth(1);
			await first.fill('Application');
			await first.press('Enter');
			await waitForSaved(page);
			await diagram.getByText('Application', { exact: true }).waitFor();
			assert.equal(await diagram.getByText('Service', { exact: true }).count(), 0);
		});
	});
});

describe('moving several packages at once', () => {
	// app-service sits in Service; the other imported crates and two planned ones in no layer.
	function spreadDefinition() {
		const definition = standardDefinition();
		definition.layers = [
			{ name: 'Core', description: '', packages: [] },
			{ name: 'Service', description: '', packages: ['app-service'] },
			{ name: 'Web', description: '', packages: [] }
		];
		definition.planned_packages = [pkg('billing', []), pkg('search', [])];
		return definition;
	}

	const placed = (saved) => saved.layers.map((layer) => [layer.name, layer.packages]);
	const focusedText = (page) => page.evaluate(() => document.activeElement?.textContent.trim() ?? '');
	const focusedIn = (locator) => locator.evaluate((element) => element.contains(document.activeElement));

	async function checked(group) {
		const boxes = group.getByRole('checkbox');
		const states = await boxes.evaluateAll((inputs) => inputs.filter((input) => input.checked).map((input) => input.getAttribute('aria-label')));
		return states.map((label) => label.replace(/^Select /, ''));
	}

	it('selects by box, Shift-click and Ctrl-click across lists and moves them in one edit, saved once', async () => {
		const definition = spreadDefinition();
		await s.session({ definition }, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			const unassigned = page.getByRole('group', { name: 'Packages without layer' });
			await page.getByRole('heading', { name: 'Packages without layer (5)' }).waitFor();
			await unassigned.getByRole('checkbox', { name: 'Select app-core' }).click();
			await unassigned.getByRole('checkbox', { name: 'Select app-web' }).click({ modifiers: ['Shift'] });
			assert.deepEqual(await checked(unassigned), ['app-core', 'app-util', 'app-web']);
			// Ctrl-click on a layer's chip selects it instead of removing it.
			const service = page.getByRole('group', { name: 'Packages of Service' });
			await service.getByRole('button', { name: 'Remove app-service from Service' }).click({ modifiers: ['Control'] });
			assert.deepEqual(await checked(service), ['app-service']);
			// Shift-click on a name in no layer extends the range without opening its menu.
			await unassigned.getByRole('button', { name: 'billing' }).click({ modifiers: ['Shift'] });
			assert.equal(await page.getByRole('menu').count(), 0);
			assert.deepEqual(await checked(unassigned), ['app-core', 'app-util', 'app-web', 'billing']);

			await page.getByRole('button', { name: 'Move here (5 selected to Core)' }).click();
			await page.getByRole('heading', { name: 'Packages without layer (1)' }).waitFor();
			// The other list's selection comes first, then the range in its order.
			assert.deepEqual(await page.getByRole('group', { name: 'Packages of Core' }).getByRole('button').allTextContents(), [
				'app-service',
				'app-core',
				'app-util',
				'app-web',
				'billing'
			]);
			assert.equal(await page.getByRole('button', { name: /selected to/ }).count(), 0, 'the selection is spent');
			// Like a choice from a package's menu, the move waits for Save.
			assert.deepEqual(readDefinition(dir), definition);
			assert.equal(await page.getByRole('button', { name: 'Save' }).getAttribute('data-unsaved'), 'true');

			// The one-at-a-time controls still do what they did: a plain click removes.
			await page.getByRole('button', { name: 'Remove billing from Core' }).click();
			await page.getByRole('heading', { name: 'Packages without layer (2)' }).waitFor();

			await save(page);
			assert.deepEqual(placed(readDefinition(dir)), [
				['Core', ['app-service', 'app-core', 'app-util', 'app-web']],
				['Service', []],
				['Web', []]
			]);
		});
	});

	it('keeps each chip list one tab stop and moves packages by keyboard alone', async () => {
		await s.session({ definition: spreadDefinition() }, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			const unassigned = page.getByRole('group', { name: 'Packages without layer' });
			await unassigned.waitFor();
			for (const group of [unassigned, page.getByRole('group', { name: 'Packages of Service' })]) {
				const tabbable = await group.evaluate((element) => [...element.querySelectorAll('button, input')].filter((control) => control.tabIndex >= 0).length);
				assert.equal(tabbable, 1, 'one tab stop per list');
			}

			// Tab enters the list on its chip and leaves it at once; the arrows move inside.
			await unassigned.getByRole('button', { name: 'app-core' }).focus();
			await page.keyboard.press('Shift+Tab');
			assert.equal(await focusedIn(unassigned), false);
			await page.keyboard.press('Tab');
			assert.equal(await focusedText(page), 'app-core');
			await page.keyboard.press('ArrowRight');
			assert.equal(await focusedText(page), 'app-util');
			await page.keyboard.press('Tab');
			assert.equal(await focusedIn(unassigned), false);
			await page.keyboard.press('Shift+Tab');
			assert.equal(await focusedText(page), 'app-util', 'the list remembers its chip');

			// Space selects instead of opening the menu; Shift with an arrow extends.
			await page.keyboard.press('Space');
			assert.equal(await page.getByRole('menu').count(), 0);
			await page.keyboard.press('Shift+ArrowRight');
			assert.deepEqual(await checked(unassigned), ['app-util', 'app-web']);
			// The focus stays put, so a screen reader hears the selection from a status line.
			assert.equal(await page.getByRole('status').filter({ hasText: /^2 selected$/ }).count(), 1);
			await page.keyboard.press('Tab');
			assert.equal(await focusedText(page), 'Move 2 selected to');
			await page.keyboard.press('Enter');
			const menu = page.getByRole('menu', { name: 'Move the selected packages to' });
			assert.equal(await focusedText(page), 'Core');
			await page.keyboard.press('ArrowDown');
			await page.keyboard.press('Enter');
			await menu.waitFor({ state: 'detached' });
			const service = page.getByRole('group', { name: 'Packages of Service' });
			assert.deepEqual(await service.getByRole('button').allTextContents(), ['app-service', 'app-util', 'app-web']);
			// The focus follows the moved packages into their layer.
			assert.equal(await focusedText(page), 'app-util');

			// In a layer's list Space selects too, and does not remove.
			await page.keyboard.press('Home');
			await page.keyboard.press('Space');
			assert.deepEqual(await service.getByRole('button').allTextContents(), ['app-service', 'app-util', 'app-web']);
			assert.deepEqual(await checked(service), ['app-service']);
			const moveHere = page.getByRole('button', { name: 'Move here (1 selected to Web)' });
			for (let i = 0; i < 10 && !(await moveHere.evaluate((button) => button === document.activeElement)); i++) await page.keyboard.press('Tab');
			await page.keyboard.press('Enter');
			assert.deepEqual(await page.getByRole('group', { name: 'Packages of Web' }).getByRole('button').allTextContents(), ['app-service']);
			assert.equal(await focusedText(page), 'app-service');

			const saveButton = page.getByRole('button', { name: 'Save' });
			for (let i = 0; i < 60 && !(await saveButton.evaluate((button) => button === document.activeElement)); i++) await page.keyboard.press('Shift+Tab');
			await page.keyboard.press('Enter');
			await waitForSaved(page);
			assert.deepEqual(placed(readDefinition(dir)), [
				['Core', []],
				['Service', ['app-util', 'app-web']],
				['Web', ['app-service']]
			]);
		});
	});

	it('moves the selection by dragging onto a layer, and out of the layers onto the packages without layer', async () => {
		await s.session({ definition: spreadDefinition() }, async ({ page, dir }) => {
			// Chips and layers both on screen: the pointer drag of the test does not scroll on its way.
			await page.setViewportSize({ width: 1440, height: 2400 });
			await open(page, '/settings/layer');
			const unassigned = page.getByRole('group', { name: 'Packages without layer' });
			await unassigned.getByRole('checkbox', { name: 'Select app-core' }).click();
			await unassigned.getByRole('checkbox', { name: 'Select search' }).click();
			// Dragging a selected chip takes the whole selection along.
			await unassigned.getByRole('button', { name: 'search' }).dragTo(page.getByRole('article', { name: 'Layer Web' }));
			assert.deepEqual(await page.getByRole('group', { name: 'Packages of Web' }).getByRole('button').allTextContents(), ['app-core', 'search']);
			// A chip outside the selection goes alone.
			await unassigned.getByRole('checkbox', { name: 'Select billing' }).click();
			await page.getByRole('button', { name: 'Remove app-service from Service' }).dragTo(page.getByRole('article', { name: 'Layer Web' }));
			assert.deepEqual(await page.getByRole('group', { name: 'Packages of Web' }).getByRole('button').allTextContents(), [
				'app-core',
				'search',
				'app-service'
			]);
			assert.deepEqual(await checked(unassigned), [], 'the selection went with the drag');
			await page.getByRole('button', { name: 'Remove app-core from Web' }).dragTo(page.getByRole('heading', { name: /^Packages without layer/ }));
			await page.getByRole('heading', { name: 'Packages without layer (4)' }).waitFor();
			await save(page);
			assert.deepEqual(placed(readDefinition(dir)), [
				['Core', []],
				['Service', []],
				['Web', ['search', 'app-service']]
			]);
		});
	});
});
