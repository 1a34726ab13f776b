// What the server explains about a definition: the "Definition problems" panel
// of the overview, and the evidence behind each rule violation.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { BASE, STANDARD_CRATES, open, standardDefinition, suite } from './harness.js';

const s = suite();
before(() => s.setUp());
after(() => s.tearDown());

// Servers built before these endpoints existed answer 404; the tests then
// say so as skipped rather than fail on what the server cannot do.
async function serves(page, path) {
	return (await page.request.get(`${BASE}/api${path}`)).status() !== 404;
}

const panel = (page) => page.getByRole('list', { name: 'Definition problems' });

describe('definition problems', () => {
	it('lists the warnings the server finds', async (t) => {
		const definition = standardDefinition();
		definition.layers[0].packages.push('no-such-crate');
		await s.session({ definition }, async ({ page }) => {
			if (!(await serves(page, '/warnings'))) return t.skip('the server has no /api/warnings');
			await open(page, '/');
			await panel(page).waitFor();
			const expected = await (await page.request.get(`${BASE}/api/warnings`)).json();
			assert.ok(expected.length > 0);
			assert.ok(expected.some((line) => line.includes('no-such-crate')));
			assert.deepEqual(await panel(page).getByRole('listitem').allTextContents(), expected);
		});
	});

	it('is not there when the definition has no problem', async (t) => {
		await s.session({}, async ({ page }) => {
			if (!(await serves(page, '/warnings'))) return t.skip('the server has no /api/warnings');
			const answer = page.waitForResponse((response) => response.url() === `${BASE}/api/warnings`);
			await open(page, '/');
			assert.deepEqual(await (await answer).json(), []);
			await page.locator('[data-testid="diagram"] svg').waitFor();
			assert.equal(await page.getByRole('heading', { name: 'Definition problems' }).count(), 0);
		});
	});
});

describe('evidence of a violation', () => {
	it('opens a row to the manifest line and the uses, or says the dependency looks unused', async (t) => {
		const definition = standardDefinition();
		// Web may use neither Core nor Service now: app-web -> app-core is
		// declared but not used, app-web -> app-service is used once.
		definition.rules = definition.rules.filter((rule) => rule.from !== 'Web');
		const crates = {
			...STANDARD_CRATES,
			'app-web': {
				dependencies: ['app-core', 'app-service'],
				// An indented declaration: the page shows its real column, as the command line does.
				manifest:
					'[package]\nname = "app-web"\nversion = "0.1.0"\nedition = "2021"\n\n[dependencies]\n' +
					'app-core = { path = "../app-core" }\n    app-service = { path = "../app-service" }\n',
				files: { 'src/main.rs': 'use app_service::run;\n\nfn main() {\n    run();\n}\n' }
			}
		};
		await s.session({ crates, definition }, async ({ page }) => {
			if (!(await serves(page, '/evidence'))) return t.skip('the server has no /api/evidence');
			await open(page, '/rules');
			const table = page.getByRole('table', { name: 'Layer Rule Violations' });
			await table.waitFor();

			await page.getByRole('button', { name: 'Evidence for app-web -> app-service' }).click();
			const used = table.getByTestId('evidence');
			await used.waitFor();
			const text = await used.locator('pre').allTextContents();
			assert.deepEqual(text, [
				'crates/app-web/Cargo.toml:8:5  app-service = { path = "../app-service" }',
				'crates/app-web/src/main.rs:1:5  use app_service::run;'
			]);
			await page.getByRole('button', { name: 'Evidence for app-web -> app-service' }).click();
			await used.waitFor({ state: 'detached' });

			await page.getByRole('button', { name: 'Evidence for app-web -> app-core' }).click();
			const unused = table.getByTestId('evidence');
			await unused.getByRole('note').waitFor();
			assert.match(await unused.getByRole('note').textContent(), /looks unused/);
			assert.deepEqual(await unused.locator('pre').allTextContents(), ['crates/app-web/Cargo.toml:7:1  app-core = { path = "../app-core" }']);
		});
	});
});
