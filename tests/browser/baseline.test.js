// Accepted violations on the Rule Violations page: accepting one or all with a
// reason, taking one back, removing stale entries; and the overview's count.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { open, standardDefinition, suite, tableRows } from './harness.js';

const s = suite();
before(() => s.setUp());
after(() => s.tearDown());

const BASELINE = 'architecture-baseline.json';
const STORED = `Accepted violations are stored in ${BASELINE}.`;

// Without the Web rules, app-web breaks them twice: app-web -> app-core and app-web -> app-service.
function definition() {
	const def = standardDefinition();
	def.rules = def.rules.filter((rule) => rule.from !== 'Web');
	return def;
}

// The file form: two-space indentation, sorted entries, no final newline.
function fileText(entries) {
	return JSON.stringify({ accepted: entries.map(([from, to, reason]) => ({ from, to, reason })) }, null, 2);
}

function writeBaseline(dir, entries) {
	writeFileSync(join(dir, BASELINE), typeof entries === 'string' ? entries : fileText(entries));
}

function readBaseline(dir) {
	return readFileSync(join(dir, BASELINE), 'utf8');
}

async function waitForStored(page) {
	await page.getByRole('status').filter({ hasText: STORED }).first().waitFor();
}

async function acceptWithReason(page, reason) {
	const dialog = page.getByRole('dialog');
	await dialog.waitFor();
	await dialog.getByRole('textbox', { name: 'Reason' }).fill(reason);
	await dialog.getByRole('button', { name: 'Accept' }).click();
	await waitForStored(page);
}

const table = (page) => page.getByRole('table', { name: 'Layer Rule Violations' });
const row = (page, to) => table(page).locator('tbody tr', { hasText: to }).first();

describe('accepted violations', () => {
	it('accepts one violation with a reason and marks its row', async () => {
		await s.session({ definition: definition() }, async ({ page, dir }) => {
			await open(page, '/rules');
			await table(page).waitFor();
			assert.equal(await page.locator('tr[data-accepted="true"]').count(), 0);
			await page.getByRole('button', { name: 'Accept app-web -> app-core' }).click();
			await acceptWithReason(page, 'web renders domain types directly');
			assert.equal(readBaseline(dir), fileText([['app-web', 'app-core', 'web renders domain types directly']]));
			await row(page, 'app-core').and(page.locator('[data-accepted="true"]')).waitFor();
			assert.equal(await row(page, 'app-core').getByTestId('accepted-reason').textContent(), 'web renders domain types directly');
			assert.equal(await row(page, 'app-service').getAttribute('data-accepted'), 'false');
			// The table still lists every violation, with its specified cells first.
			const rows = await tableRows(page, 'Layer Rule Violations');
			assert.deepEqual(rows.map((cells) => cells.slice(0, 2)), [
				['app-web', 'app-core'],
				['app-web', 'app-service']
			]);

			await page.getByRole('link', { name: 'Workspace Overview' }).click();
			const stat = page.locator('.stat', { hasText: 'Rule Violations' });
			await stat.locator('.stat-desc', { hasText: '1 accepted' }).waitFor();
			assert.equal(await stat.locator('.stat-value').textContent(), '2');
		});
	});

	it('takes an accepted violation back', async () => {
		await s.session({ definition: definition() }, async ({ page, dir }) => {
			writeBaseline(dir, [
				['app-web', 'app-core', 'one'],
				['app-web', 'app-service', 'two']
			]);
			await open(page, '/rules');
			await page.locator('tr[data-accepted="true"]').nth(1).waitFor();
			await page.getByRole('button', { name: 'Un-accept app-web -> app-core' }).click();
			await waitForStored(page);
			assert.equal(readBaseline(dir), fileText([['app-web', 'app-service', 'two']]));
			await row(page, 'app-core').and(page.locator('[data-accepted="false"]')).waitFor();
			await page.getByRole('button', { name: 'Accept app-web -> app-core' }).waitFor();
		});
	});

	it('accepts every violation not yet accepted with one reason, keeping the others’ reasons', async () => {
		await s.session({ definition: definition() }, async ({ page, dir }) => {
			writeBaseline(dir, [['app-web', 'app-service', 'older reason']]);
			await open(page, '/rules');
			await page.locator('tr[data-accepted="true"]').waitFor();
			await page.getByRole('button', { name: 'Accept all' }).click();
			await acceptWithReason(page, 'known debt, ticket 12');
			assert.equal(
				readBaseline(dir),
				fileText([
					['app-web', 'app-core', 'known debt, ticket 12'],
					['app-web', 'app-service', 'older reason']
				])
			);
			await page.locator('tr[data-accepted="true"]').nth(1).waitFor();
			// Nothing is left to accept.
			await page.getByRole('button', { name: 'Accept all' }).waitFor({ state: 'detached' });
		});
	});

	it('lists stale entries and removes them', async () => {
		await s.session({ definition: definition() }, async ({ page, dir }) => {
			writeBaseline(dir, [
				['app-core', 'app-web', 'fixed long ago'],
				['app-web', 'app-core', 'still there'],
				['gone-crate', 'app-core', '']
			]);
			await open(page, '/rules');
			const stale = page.getByRole('region', { name: 'Stale accepted violations' });
			await stale.waitFor();
			assert.deepEqual(
				(await stale.getByTestId('stale-entry').allTextContents()).map((text) => text.replace(/\s+/g, ' ').trim()),
				['app-core -> app-web fixed long ago Remove', 'gone-crate -> app-core Remove']
			);
			await stale.getByRole('button', { name: 'Remove app-core -> app-web' }).click();
			await waitForStored(page);
			assert.equal(
				readBaseline(dir),
				fileText([
					['app-web', 'app-core', 'still there'],
					['gone-crate', 'app-core', '']
				])
			);
			await stale.getByTestId('stale-entry').nth(1).waitFor({ state: 'detached' });
			await stale.getByRole('button', { name: 'Remove all' }).click();
			await stale.waitFor({ state: 'detached' });
			assert.equal(readBaseline(dir), fileText([['app-web', 'app-core', 'still there']]));
		});
	});

	it('offers nothing to accept while the file cannot be read, and leaves it alone', async () => {
		await s.session({ definition: definition() }, async ({ page, dir }) => {
			const broken = '{"accepted": [{"from": "app-web", "to": "app-core", "reason": "mend me"},]}';
			writeBaseline(dir, broken);
			await open(page, '/rules');
			const alert = page.getByRole('alert').filter({ hasText: BASELINE });
			await alert.waitFor();
			assert.match(await alert.textContent(), /expected value at line 1 column 74/);
			await table(page).waitFor();
			assert.equal(await page.getByRole('button', { name: /^Accept/ }).count(), 0);
			assert.equal(readBaseline(dir), broken);
		});
	});

	it('writes no file when nothing is accepted', async () => {
		await s.session({ definition: definition() }, async ({ page, dir }) => {
			await open(page, '/rules');
			await page.getByRole('button', { name: 'Accept app-web -> app-core' }).waitFor();
			await page.getByRole('link', { name: 'Workspace Overview' }).click();
			await page.locator('.stat', { hasText: 'Rule Violations' }).locator('.stat-value', { hasText: '2' }).waitFor();
			assert.equal(await page.locator('.stat-desc').count(), 0);
			assert.equal(existsSync(join(dir, BASELINE)), false);
		});
	});
});
