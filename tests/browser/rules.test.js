// The rule violations page: validation on entry, Validate, and their failures.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
	breakDefinitionFile,
	open,
	readDefinition,
	standardDefinition,
	suite,
	tableRows
} from './harness.js';

const s = suite();
before(() => s.setUp());
after(() => s.tearDown());

const FETCH_FAILED = 'Failed to fetch data from the API';
const VALIDATED = 'Scanned codebase and checked for validations successfully.';

// Without the rule Web -> Core, app-web's use of app-core breaks the rules.
function definitionWithViolation() {
	const definition = standardDefinition();
	definition.rules = definition.rules.filter((rule) => !(rule.from === 'Web' && rule.to === 'Core'));
	return definition;
}

describe('rule violations', () => {
	it('validates on entry, lists the violations and stores them', async () => {
		await s.session({ definition: definitionWithViolation() }, async ({ page, dir }) => {
			await open(page, '/rules');
			await page.getByRole('heading', { level: 1, name: 'Layer Rule Violations' }).waitFor();
			await page
				.getByText('See the dependencies which violate defined rules. Save your changes to disc to see the latest results.')
				.waitFor();
			assert.deepEqual(await tableRows(page, 'Layer Rule Violations'), [['app-web', 'app-core', 'Web -> Core']]);
			assert.deepEqual(readDefinition(dir).rule_violations, [
				{ from_package: 'app-web', from_layer: 'Web', to_package: 'app-core', to_layer: 'Core' }
			]);
			// The rules section sits below.
			assert.equal((await tableRows(page, 'Layer Rules')).length, 4);

			// The overview counts what the page stored.
			await page.getByRole('link', { name: 'Workspace Overview' }).click();
			await page.locator('.stat', { hasText: 'Rule Violations' }).locator('.stat-value', { hasText: '1' }).waitFor();
		});
	});

	it('says so when nothing breaks the rules', async () => {
		await s.session({}, async ({ page }) => {
			await open(page, '/rules');
			await page.getByText('No rule violations found.').waitFor();
			assert.equal(await page.getByRole('table', { name: 'Layer Rule Violations' }).count(), 0);
		});
	});

	it('runs the validation again on Validate and shows the notice', async () => {
		await s.session({}, async ({ page }) => {
			await open(page, '/rules');
			await page.getByText('No rule violations found.').waitFor();
			// A rule deleted and saved makes the next validation find a violation.
			await page.getByRole('button', { name: 'Delete rule Web -> Core' }).click();
			await page.getByRole('button', { name: 'Save' }).click();
			await page.getByRole('status').filter({ hasText: 'Changes have been stored' }).waitFor();
			await page.getByRole('button', { name: 'Validate' }).click();
			await page.getByRole('status').filter({ hasText: VALIDATED }).waitFor();
			assert.deepEqual(await tableRows(page, 'Layer Rule Violations'), [['app-web', 'app-core', 'Web -> Core']]);
		});
	});

	it('leaves the page as it was when Validate fails, and tells the console', async () => {
		await s.session({ definition: definitionWithViolation() }, async ({ page, dir, consoleErrors }) => {
			await open(page, '/rules');
			await page.getByRole('table', { name: 'Layer Rule Violations' }).waitFor();
			breakDefinitionFile(dir);
			const answer = page.waitForResponse((res) => res.url().endsWith('/api/validations'));
			await page.getByRole('button', { name: 'Validate' }).click();
			assert.equal((await answer).status(), 500);
			await page.getByRole('button', { name: 'Validate' }).and(page.locator(':enabled')).waitFor();
			assert.ok(consoleErrors.includes(FETCH_FAILED), consoleErrors.join('\n'));
			assert.deepEqual(await tableRows(page, 'Layer Rule Violations'), [['app-web', 'app-core', 'Web -> Core']]);
			assert.equal(await page.getByRole('status').filter({ hasText: VALIDATED }).count(), 0);
		});
	});

	it('shows 500 Internal Error when the validation on entry fails', async () => {
		await s.session({}, async ({ page, dir, consoleErrors }) => {
			await open(page, '/');
			breakDefinitionFile(dir);
			await page.getByRole('link', { name: 'Rule Violations' }).click();
			await page.getByRole('heading', { level: 1, name: '500 Internal Error' }).waitFor();
			assert.ok(consoleErrors.includes(FETCH_FAILED), consoleErrors.join('\n'));
		});
	});
});
