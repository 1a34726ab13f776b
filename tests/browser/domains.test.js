// The domains list and the page of one domain.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { BASE, nextAlert, open, readDefinition, standardDefinition, suite, tableRows, waitForSaved } from './harness.js';

const s = suite();
before(() => s.setUp());
after(() => s.tearDown());

function withDomains() {
	const definition = standardDefinition();
	definition.domains = [
		{ name: 'Billing', description: 'Invoices and payments', dsl: 'invoice, payment', domain_type: 'Core', packages: ['app-core'] },
		{ name: 'Identity', description: 'Who is who', dsl: '', domain_type: 'Generic', packages: [] }
	];
	return definition;
}

describe('domains list', () => {
	it('lists the domains and opens one by its row', async () => {
		await s.session({ definition: withDomains() }, async ({ page }) => {
			await open(page, '/domains');
			await page
				.getByText(
					'Domains are used to group packages and define boundaries. If you want to do Domain Drive Design, you can use domains to define your bounded contexts.'
				)
				.waitFor();
			const rows = await tableRows(page, 'Defined Domains');
			assert.deepEqual(
				rows.map(([name, type, count]) => [name.replace(/\s+/g, ' '), type, count]),
				[
					['Billing Invoices and payments', 'Core', '1'],
					['Identity Who is who', 'Generic', '0']
				]
			);
			await page.getByRole('row', { name: /Identity/ }).getByText('Who is who').click();
			await page.waitForURL(`${BASE}/domains/Identity`);
			await page.getByRole('heading', { level: 2, name: 'Identity' }).waitFor();
		});
	});

	it('creates a domain from the dialog, saves, and refuses a repeated name', async () => {
		await s.session({ definition: withDomains() }, async ({ page, dir }) => {
			await open(page, '/domains');
			await page.getByRole('button', { name: 'New Domain' }).click();
			const dialog = page.getByRole('dialog', { name: 'Create a new domain' });
			const type = dialog.getByRole('combobox', { name: 'Subdomain Type' });
			assert.deepEqual(await type.locator('option').allTextContents(), ['Select', 'Core', 'Generic', 'Supporting']);
			assert.equal(await type.inputValue(), 'Supporting');
			await page.keyboard.type('Shipping');
			await dialog.getByRole('textbox', { name: 'Description' }).fill('Parcels');
			await dialog.getByRole('button', { name: 'Create' }).click();
			await waitForSaved(page);
			assert.deepEqual(readDefinition(dir).domains.at(-1), {
				name: 'Shipping',
				description: 'Parcels',
				dsl: '',
				domain_type: 'Supporting',
				packages: []
			});

			await page.getByRole('button', { name: 'New Domain' }).click();
			assert.equal(await dialog.getByRole('textbox', { name: 'Name' }).inputValue(), '', 'the fields were reset');
			await dialog.getByRole('textbox', { name: 'Name' }).fill('Billing');
			await type.selectOption('Core');
			const alert = nextAlert(page);
			await dialog.getByRole('button', { name: 'Create' }).click();
			assert.equal(await alert, 'A domain with this name already exists.');
			await page.keyboard.press('Escape');
			await dialog.waitFor({ state: 'hidden' });
			assert.equal((await tableRows(page, 'Defined Domains')).length, 3);
			assert.equal(readDefinition(dir).domains.length, 3);
		});
	});
});

describe('one domain', () => {
	it('edits the domain in the store; Save stores it', async () => {
		await s.session({ definition: withDomains() }, async ({ page, dir }) => {
			await open(page, '/domains/Billing');
			await page.getByRole('link', { name: 'All Domains' }).waitFor();
			const name = page.getByRole('textbox', { name: 'Name' });
			assert.equal(await name.inputValue(), 'Billing');
			await name.fill('  Payments ');
			await name.press('Tab');
			await page.waitForURL(`${BASE}/domains/Payments`);
			await page.getByRole('textbox', { name: 'Description' }).fill('Money in');
			await page.getByRole('combobox', { name: 'Subdomain kind' }).selectOption('Supporting');
			await page.getByRole('textbox', { name: 'Domain Specific Language (comma separated vocabulary)' }).fill('money,  refund');
			const packages = page.getByRole('group', { name: 'Associated packages' });
			assert.deepEqual(
				await packages.getByRole('checkbox').evaluateAll((boxes) => boxes.map((box) => box.checked)),
				[true, false, false, false]
			);
			await packages.getByRole('checkbox', { name: 'app-web' }).check();
			await packages.getByRole('checkbox', { name: 'app-core' }).uncheck();
			await packages.getByRole('checkbox', { name: 'app-util' }).check();
			// None of this saves by itself.
			assert.equal(readDefinition(dir).domains[0].name, 'Billing');

			await page.getByRole('button', { name: 'Save' }).click();
			await waitForSaved(page);
			assert.deepEqual(readDefinition(dir).domains[0], {
				name: 'Payments',
				description: 'Money in',
				dsl: 'money,  refund',
				domain_type: 'Supporting',
				packages: ['app-web', 'app-util']
			});
		});
	});

	it('deletes the domain and returns to the list without saving', async () => {
		await s.session({ definition: withDomains() }, async ({ page, dir }) => {
			await open(page, '/domains/Billing');
			await page.getByRole('button', { name: 'Delete' }).click();
			await page.waitForURL(`${BASE}/domains`);
			const rows = await tableRows(page, 'Defined Domains');
			assert.deepEqual(
				rows.map((row) => row[1]),
				['Generic']
			);
			assert.equal(readDefinition(dir).domains.length, 2);
		});
	});

	it('shows only the frame for a name that is not a domain', async () => {
		await s.session({ definition: withDomains() }, async ({ page }) => {
			await open(page, '/domains/Nowhere');
			await page.getByRole('link', { name: 'All Domains' }).waitFor();
			assert.equal(await page.getByRole('textbox').count(), 0);
		});
	});
});
