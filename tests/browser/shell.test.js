// The page frame, start-up loading and its failures, the error page, the
// overview, and saving.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
	BASE,
	SAVED,
	STANDARD_CRATES,
	breakDefinitionFile,
	emptyDefinition,
	figures,
	open,
	readDefinition,
	restoreDefinitionFile,
	standardDefinition,
	suite,
	waitForDiagram
} from './harness.js';

const s = suite();
before(() => s.setUp());
after(() => s.tearDown());

async function errorHeading(page) {
	const heading = page.getByRole('heading', { level: 1 });
	await heading.waitFor();
	return (await heading.textContent()).trim();
}

describe('page frame', () => {
	it('shows the product name, both menu groups and the documentation link', async () => {
		await s.session({}, async ({ page }) => {
			await open(page, '/');
			const sidebar = page.locator('aside');
			assert.equal((await sidebar.locator('> div').first().textContent()).trim(), 'Quillmark');
			const nav = page.getByRole('navigation', { name: 'Main' });
			assert.deepEqual(await nav.locator('.menu-title').allTextContents(), ['Insights', 'Settings']);
			const entries = await nav
				.getByRole('link')
				.evaluateAll((links) => links.map((link) => [link.textContent.trim(), link.getAttribute('href')]));
			assert.deepEqual(entries, [
				['Workspace Overview', '/'],
				['Rule Violations', '/rules'],
				['Packages', '/packages'],
				['Layer', '/settings/layer'],
				['Domains', '/domains'],
				['Import Packages', '/settings/packages']
			]);
			const docs = sidebar.getByRole('link', { name: 'Documentation' });
			assert.equal(await docs.getAttribute('target'), '_blank');
			assert.equal(await docs.getAttribute('rel'), 'noopener noreferrer');
		});
	});

	it('marks the entries whose address begins the current path', async () => {
		const cases = [
			['/', ['Workspace Overview']],
			['/rules', ['Rule Violations']],
			['/packages/app-core', ['Packages']],
			['/settings/layer', ['Layer']],
			['/settings/packages', ['Import Packages']],
			['/domains', ['Domains']]
		];
		await s.session({}, async ({ page }) => {
			for (const [path, active] of cases) {
				await open(page, path);
				await page.locator('h1').first().waitFor();
				const marked = await page
					.getByRole('navigation', { name: 'Main' })
					.locator('a[aria-current="page"]')
					.allTextContents();
				assert.deepEqual(marked.map((text) => text.trim()), active, path);
			}
		});
	});

	it('moves between pages without loading the application again', async () => {
		await s.session({}, async ({ page }) => {
			await open(page, '/');
			await page.evaluate(() => (window.__sameDocument = true));
			await page.getByRole('link', { name: 'Domains' }).click();
			await page.getByRole('heading', { name: 'Defined Domains' }).waitFor();
			await page.getByRole('link', { name: 'Workspace Overview' }).click();
			await page.getByRole('heading', { name: 'Workspace Overview' }).waitFor();
			assert.equal(await page.evaluate(() => window.__sameDocument), true);
		});
	});

	it('starts loading the data behind a link while the pointer rests on it', async () => {
		await s.session({}, async ({ page }) => {
			await open(page, '/');
			const request = page.waitForRequest((req) => req.url() === `${BASE}/api/validations`);
			await page.getByRole('link', { name: 'Rule Violations' }).hover();
			await request;
			assert.equal(new URL(page.url()).pathname, '/');
		});
	});
});

describe('start-up failures and the error page', () => {
	it('shows the server text when the definition cannot be read', async () => {
		await s.session({ definition: '{"layers": []}' }, async ({ page }) => {
			const answer = await fetch(`${BASE}/api/architecture`);
			assert.equal(answer.status, 500);
			const text = await answer.text();
			assert.match(text, /^missing field `packages`/);
			await page.goto(`${BASE}/settings/layer`);
			assert.equal(await errorHeading(page), `500 Failed to fetch architecture: ${text}`);
		});
	});

	it('says the scan failed when the workspace cannot be scanned', async () => {
		const crates = { ...STANDARD_CRATES, broken: { dependencies: [], manifest: '[package\nname = ', files: { 'src/lib.rs': '' } } };
		await s.session({ crates }, async ({ page }) => {
			await page.goto(`${BASE}/`);
			assert.equal(await errorHeading(page), '500 Failed to scan the codebase.');
		});
	});

	it('answers an unknown address with 404 Not Found and a sad face', async () => {
		await s.session({}, async ({ page }) => {
			await page.goto(`${BASE}/no/such/page`);
			assert.equal(await errorHeading(page), '404 Not Found');
			assert.equal(await page.locator('main svg circle').count(), 3);
		});
	});
});

describe('workspace overview', () => {
	it('counts packages, dependencies, layers and violations and draws the layers', async () => {
		const definition = standardDefinition();
		definition.rule_violations = [
			{ from_package: 'app-web', from_layer: 'Web', to_package: 'app-core', to_layer: 'Core' }
		];
		await s.session({ definition }, async ({ page }) => {
			await open(page, '/');
			await waitForDiagram(page);
			assert.deepEqual(await figures(page), {
				'Imported Packages': '4',
				Dependencies: '4',
				Layers: '3',
				'Rule Violations': '1'
			});
			const diagram = page.locator('svg#mermaid');
			for (const name of ['Core', 'Service', 'Web', 'app-core', 'app-service', 'app-util', 'app-web']) {
				assert.equal(await diagram.getByText(name, { exact: true }).count(), 1, name);
			}
		});
	});

	it('shows four zeros and an empty diagram for an empty definition', async () => {
		await s.session({ definition: emptyDefinition() }, async ({ page }) => {
			await open(page, '/');
			await waitForDiagram(page);
			assert.deepEqual(await figures(page), {
				'Imported Packages': '0',
				Dependencies: '0',
				Layers: '0',
				'Rule Violations': '0'
			});
			assert.equal(await page.locator('svg#mermaid .node, svg#mermaid .cluster').count(), 0);
		});
	});
});

describe('save', () => {
	it('stores the whole definition and shows the notice', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/rules');
			const request = page.waitForRequest((req) => req.method() === 'POST');
			await page.getByRole('button', { name: 'Save' }).click();
			const sent = await request;
			assert.equal(sent.url(), `${BASE}/api/architecture`);
			assert.equal(sent.headers()['content-type'], 'application/json');
			assert.deepEqual(Object.keys(JSON.parse(sent.postData())), [
				'layers',
				'dependency_graph',
				'packages',
				'rules',
				'planned_packages',
				'domains',
				'rule_violations'
			]);
			await page.getByRole('status').filter({ hasText: SAVED }).waitFor();
			const saved = readDefinition(dir);
			assert.deepEqual(saved.layers, standardDefinition().layers);
			assert.deepEqual(saved.rules, standardDefinition().rules);
			// The notice goes away by itself.
			await page.getByRole('status').filter({ hasText: SAVED }).waitFor({ state: 'detached', timeout: 10000 });
		});
	});

	it('shows the text of a refused save and keeps the edits for another try', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/settings/layer');
			await page.getByRole('button', { name: 'Delete rule Web -> Core' }).click();
			breakDefinitionFile(dir);
			const answer = page.waitForResponse((res) => res.request().method() === 'POST');
			await page.getByRole('button', { name: 'Save' }).click();
			const response = await answer;
			assert.equal(response.status(), 500);
			const text = await response.text();
			assert.match(text, /Is a directory \(os error 21\)/);

			const dialog = page.getByRole('dialog', { name: 'Failed to save the changes.' });
			await dialog.waitFor();
			assert.equal((await dialog.locator('p').textContent()).trim(), text);
			// The dialog takes the focus, so the keyboard reaches its button.
			assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Close');
			await dialog.getByRole('button', { name: 'Close' }).click();
			await dialog.waitFor({ state: 'hidden' });

			restoreDefinitionFile(dir);
			await page.getByRole('button', { name: 'Save' }).click();
			await page.getByRole('status').filter({ hasText: SAVED }).waitFor();
			assert.deepEqual(
				readDefinition(dir).rules,
				standardDefinition().rules.filter((rule) => !(rule.from === 'Web' && rule.to === 'Core'))
			);
		});
	});
});
