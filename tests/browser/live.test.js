// The open pages follow the workspace: changes made on disk by others appear
// without a reload, unsaved edits survive them, and a lost server is said.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { figures, open, readDefinition, startServer, suite, tableRows, waitForDiagram } from './harness.js';

const s = suite();
before(() => s.setUp());
after(() => s.tearDown());

const MANIFEST = (name, deps) =>
	`[package]\nname = "${name}"\nversion = "0.1.0"\nedition = "2021"\n\n[dependencies]\n` +
	deps.map((dep) => `${dep} = { path = "../${dep}" }\n`).join('');

// app-core (Core) taking app-web (Web) in breaks every rule: Core may use only Core.
function addBreakingDependency(dir) {
	writeFileSync(join(dir, 'crates', 'app-core', 'Cargo.toml'), MANIFEST('app-core', ['app-web']));
}

const status = (page) => page.getByTestId('live-status');

// The arrows of the overview's diagram (each link carries a data-id).
const ARROWS = '[data-testid="diagram"] svg path[data-id^="L_"]';
const edgeCount = (page) => page.evaluate((selector) => document.querySelectorAll(selector).length, ARROWS);

describe('live refresh', () => {
	it('shows a new violation on the overview and the Rule Violations page without a reload', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/');
			await waitForDiagram(page);
			await status(page).filter({ hasText: 'Following the workspace' }).waitFor();
			assert.equal((await figures(page))['Rule Violations'], '0');
			// The user's zoom must survive the redraw.
			await page.getByRole('button', { name: 'Zoom in' }).first().click();
			const zoomed = await page.getByTestId('zoom-transform').first().evaluate((el) => el.style.transform);
			const edgesBefore = await edgeCount(page);
			assert.ok(edgesBefore > 0);
			// Gone with the document if anything reloads the page.
			await page.evaluate(() => (window.sameDocument = true));

			addBreakingDependency(dir);
			await page.locator('.stat', { hasText: 'Rule Violations' }).locator('.stat-value', { hasText: '1' }).waitFor({ timeout: 10000 });
			await status(page).filter({ hasText: 'updated' }).waitFor();
			// The diagram draws the new dependency, in place of the old drawing.
			await page
				.waitForFunction(
					([selector, before]) => document.querySelectorAll(selector).length === before + 1,
					[ARROWS, edgesBefore],
					{ timeout: 10000 }
				)
				.catch(async () => assert.fail(`the diagram has ${await edgeCount(page)} arrows, not ${edgesBefore + 1}`));
			assert.equal(await page.getByTestId('zoom-transform').first().evaluate((el) => el.style.transform), zoomed);

			await page.getByRole('link', { name: 'Rule Violations' }).click();
			await page.getByRole('table', { name: 'Layer Rule Violations' }).waitFor();
			assert.deepEqual(await tableRows(page, 'Layer Rule Violations'), [['app-core', 'app-web', 'Core -> Web']]);
			// Taken back on disk: the page follows again, still without a reload.
			writeFileSync(join(dir, 'crates', 'app-core', 'Cargo.toml'), MANIFEST('app-core', []));
			await page.getByText('No rule violations found.').waitFor({ timeout: 10000 });
			assert.equal(await page.evaluate(() => window.sameDocument), true, 'the page was never reloaded');
		});
	});

	it("follows a package's sources on its page, drawing its graph again only when the graph changed", async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/packages/app-core');
			await page.waitForFunction(() => window.__graph !== undefined);
			await status(page).filter({ hasText: 'Following the workspace' }).waitFor();
			const dependencies = async () => (await figures(page))['Internal dependencies'];
			const before = Number(await dependencies());
			await page.evaluate(() => {
				window.sameDocument = true;
				window.__graph.firstDrawing = true;
			});

			// Another crate's sources: the graph stays the one drawn.
			writeFileSync(join(dir, 'crates', 'app-web', 'src', 'main.rs'), 'fn main() {\n    println!("changed");\n}\n');
			await status(page).filter({ hasText: 'updated' }).waitFor({ timeout: 10000 });
			await page.waitForTimeout(1000);
			assert.equal(await page.evaluate(() => window.__graph.firstDrawing), true, 'the unchanged graph was drawn again');

			// Its own: one more module dependency, figure and graph.
			writeFileSync(
				join(dir, 'crates', 'app-core', 'src', 'model', 'customer.rs'),
				'use crate::pricing::total;\n\npub struct Customer {\n    pub name: String,\n}\n'
			);
			await page.waitForFunction((count) => {
				const stat = [...document.querySelectorAll('.stat')].find((element) => element.textContent.includes('Internal dependencies'));
				return stat?.querySelector('.stat-value').textContent.trim() === String(count);
			}, before + 1, { timeout: 10000 });
			await page.waitForFunction(() => window.__graph !== undefined && window.__graph.firstDrawing === undefined);
			assert.equal(await page.evaluate(() => window.sameDocument), true, 'the page was never reloaded');
		});
	});

	it('keeps unsaved edits when the definition changes on disk and lets the user choose', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			await status(page).filter({ hasText: 'Following the workspace' }).waitFor();
			const coreGroup = page.getByRole('group', { name: 'Packages of Core' });
			// An unsaved edit: app-core taken out of Core.
			await coreGroup.getByRole('button', { name: 'app-core' }).click();
			await page.getByRole('button', { name: 'app-core' }).first().waitFor();
			assert.equal(await coreGroup.count(), 0);

			// A manifest changes: the facts follow, the edit stays, nothing to choose.
			addBreakingDependency(dir);
			await page.waitForTimeout(2500);
			assert.equal(await page.getByTestId('disk-change').count(), 0);
			assert.equal(await coreGroup.count(), 0);

			// Another program rewrites the definition: the page says so and keeps the edit.
			const onDisk = readDefinition(dir);
			onDisk.layers[2].description = 'Written elsewhere';
			writeFileSync(join(dir, 'architecture-def.json'), JSON.stringify(onDisk, null, 2));
			const notice = page.getByTestId('disk-change');
			await notice.getByText('The definition file changed on disk while you have unsaved changes.').waitFor({ timeout: 10000 });
			assert.equal(await coreGroup.count(), 0);
			assert.equal(await page.getByText('Written elsewhere').count(), 0);
			await notice.getByRole('button', { name: 'Keep my changes' }).click();
			await notice.waitFor({ state: 'detached' });
			assert.equal(await coreGroup.count(), 0, 'the edit is still there');
			assert.equal(readDefinition(dir).layers[2].description, 'Written elsewhere', 'nothing was saved over the file');

			// Once more, and this time the file's version is taken.
			onDisk.layers[2].description = 'Written elsewhere again';
			writeFileSync(join(dir, 'architecture-def.json'), JSON.stringify(onDisk, null, 2));
			await notice.getByRole('button', { name: 'Reload from disk' }).click({ timeout: 10000 });
			await page.getByText('Written elsewhere again').waitFor();
			await coreGroup.getByRole('button', { name: 'app-core' }).waitFor();
		});
	});

	it('takes an outside change of the definition at once when nothing is unsaved', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			await status(page).filter({ hasText: 'Following the workspace' }).waitFor();
			const onDisk = readDefinition(dir);
			onDisk.layers[2].description = 'Written elsewhere';
			writeFileSync(join(dir, 'architecture-def.json'), JSON.stringify(onDisk, null, 2));
			await page.getByText('Written elsewhere').waitFor({ timeout: 10000 });
			assert.equal(await page.getByTestId('disk-change').count(), 0);
		});
	});

	it('says when the server is gone and recovers when it is back', async () => {
		await s.session({}, async ({ page, dir, server }) => {
			await open(page, '/');
			await status(page).filter({ hasText: 'Following the workspace' }).waitFor();
			await server.stop();
			await status(page).filter({ hasText: 'Reconnecting…' }).waitFor({ timeout: 15000 });
			const again = await startServer(dir);
			try {
				await status(page).filter({ hasText: 'Following the workspace' }).waitFor({ timeout: 15000 });
				// Changes made while it was gone are picked up on the way back.
				addBreakingDependency(dir);
				await page.locator('.stat', { hasText: 'Rule Violations' }).locator('.stat-value', { hasText: '1' }).waitFor({ timeout: 10000 });
			} finally {
				await again.stop();
			}
		});
	});
});
