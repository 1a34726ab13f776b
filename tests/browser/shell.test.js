// The page frame, start-up loading and its failures, the error page, the
// overview, and saving.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import {
	BASE,
	DEFINITION,
	SAVED,
	STANDARD_CRATES,
	breakDefinitionFile,
	emptyDefinition,
	figures,
	launchBrowser,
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
			// The user guide is served by the application itself.
			const [guide] = await Promise.all([page.context().waitForEvent('page'), docs.click()]);
			await guide.getByRole('heading', { level: 1, name: 'User guide' }).waitFor();
			assert.equal(new URL(guide.url()).pathname, '/guide');
			await guide.getByRole('heading', { level: 2, name: 'The definition file' }).waitFor();
			assert.equal(await guide.getByRole('heading', { name: 'Development' }).count(), 0);
			await guide.close();
		});
	});

	it('marks the active entry so that it stands out in both themes', async () => {
		for (const colorScheme of ['light', 'dark']) {
			const browser = await launchBrowser({ colorScheme });
			const page = await browser.context.newPage();
			await s.session({}, async ({ page: unused }) => {
				await open(page, '/rules');
				const contrast = await page.getByRole('navigation', { name: 'Main' }).locator('a[aria-current="page"]').evaluate((link) => {
					// Colours as the screen shows them, whatever colour space the style sheet uses.
					const canvas = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
					const rgb = (colour) => {
						canvas.fillStyle = '#000';
						canvas.fillStyle = colour;
						canvas.fillRect(0, 0, 1, 1);
						return [...canvas.getImageData(0, 0, 1, 1).data.slice(0, 3)];
					};
					const luminance = (colour) => {
						const [r, g, b] = rgb(colour).map((v) => v / 255).map((v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
						return 0.2126 * r + 0.7152 * g + 0.0722 * b;
					};
					const ratio = (a, b) => {
						const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
						return (hi + 0.05) / (lo + 0.05);
					};
					const fill = getComputedStyle(link).backgroundColor;
					const sidebar = getComputedStyle(link.closest('aside')).backgroundColor;
					return { text: ratio(getComputedStyle(link).color, fill), fill: ratio(fill, sidebar) };
				});
				// Text on the fill as for normal text, the fill against the sidebar as for a control.
				assert.ok(contrast.text >= 4.5, `${colorScheme}: text contrast ${contrast.text}`);
				assert.ok(contrast.fill >= 3, `${colorScheme}: fill contrast ${contrast.fill}`);
			});
			await browser.close();
		}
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
			const request = page.waitForRequest((req) => req.url() === `${BASE}/api/architecture-metrics`);
			await page.getByRole('link', { name: 'Packages', exact: true }).hover();
			await request;
			assert.equal(new URL(page.url()).pathname, '/');
		});
	});

	// Loading a page's data ahead must only read: a pointer passing over the
	// sidebar, or the keyboard moving through it, never validates (which
	// rewrites the definition file) nor writes anything else.
	it('writes nothing and validates nothing while the pointer rests on or the focus moves through the sidebar', async () => {
		await s.session({}, async ({ page, dir }) => {
			const file = join(dir, DEFINITION);
			await open(page, '/');
			const validations = [];
			page.on('request', (req) => {
				if (new URL(req.url()).pathname === '/api/validations') validations.push(req.method());
			});
			const before = { bytes: readFileSync(file), mtime: statSync(file).mtimeMs };
			const links = page.getByRole('navigation', { name: 'Main' }).getByRole('link');
			const names = await links.allTextContents();
			assert.ok(names.includes('Rule Violations'), names.join(', '));
			for (let i = 0; i < names.length; i++) {
				await links.nth(i).hover();
				// The pointer must rest a moment before the page counts it as resting.
				await page.waitForTimeout(100);
				await links.nth(i).focus();
			}
			// The data of a page that only reads is still loaded ahead; once it has
			// been asked for, the requests of the links hovered before it have had their turn.
			const metrics = page.waitForRequest((req) => req.url() === `${BASE}/api/architecture-metrics`);
			await page.mouse.move(0, 0);
			await page.getByRole('link', { name: 'Packages', exact: true }).hover();
			await metrics;
			await page.waitForTimeout(500);
			assert.equal(new URL(page.url()).pathname, '/');
			assert.deepEqual(validations, []);
			assert.equal(statSync(file).mtimeMs, before.mtime);
			assert.ok(readFileSync(file).equals(before.bytes), 'the definition file changed');

			// Opening the page, even after its link was pointed at, still validates.
			await page.getByRole('link', { name: 'Rule Violations' }).click();
			await page.getByText('No rule violations found.').waitFor();
			assert.deepEqual(validations, ['GET']);
		});
	});
});

describe('start-up requests', () => {
	it('asks for the start-up answers once on the overview and for nothing on the user guide', async () => {
		await s.session({}, async ({ page }) => {
			const asked = [];
			page.on('request', (req) => {
				if (req.url().startsWith(`${BASE}/api/`)) asked.push(new URL(req.url()).pathname);
			});
			await page.goto(`${BASE}/guide`);
			await page.getByRole('heading', { level: 1, name: 'User guide' }).waitFor();
			await page.waitForLoadState('load');
			assert.deepEqual(asked, []);

			// Asked for by the page before the application's code runs, and taken
			// up by the application rather than asked for a second time.
			await open(page, '/');
			assert.equal((await figures(page))['Imported Packages'], '4');
			const startup = asked.filter((path) => path === '/api/architecture' || path === '/api/dependency-graph');
			assert.deepEqual(startup.sort(), ['/api/architecture', '/api/dependency-graph']);
		});
	});
});

describe('start-up code', () => {
	it("asks for a deep link's page code before the application starts, every file it names served", async () => {
		await s.session({}, async ({ page }) => {
			for (const path of ['/settings/layer', '/packages/app-core']) {
				// The application's entry is held back for a second and a half: what
				// is asked for meanwhile was named by the page itself, not by the
				// starting application.
				let started = false;
				const held = new Promise((resolve) => setTimeout(resolve, 1500));
				const early = new Set();
				const late = new Set();
				const failed = [];
				const onRequest = (req) => {
					const file = new URL(req.url()).pathname;
					if (!file.includes('/_app/immutable/nodes/')) return;
					(started ? late : early).add(file);
				};
				const onResponse = (res) => {
					if (res.url().startsWith(`${BASE}/_app/`) && res.status() !== 200) failed.push(res.url());
				};
				page.on('request', onRequest);
				page.on('response', onResponse);
				await page.route('**/_app/immutable/entry/**', async (route) => {
					await held;
					started = true;
					await route.continue();
				});
				await page.goto(`${BASE}${path}`);
				await page.getByRole('heading', { level: 1 }).first().waitFor();
				await page.waitForLoadState('load');
				await page.unrouteAll();
				page.off('request', onRequest);
				page.off('response', onResponse);

				assert.ok(early.size >= 3, `${path}: page code asked for before the start: ${[...early]}`);
				for (const file of late) assert.ok(early.has(file), `${path}: ${file} waited for the application to start`);
				assert.deepEqual(failed, [], path);
			}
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

	it('says in one line under each empty list what is missing and what to do', async () => {
		const cases = [
			[
				'/',
				'No packages are imported and no layers are defined yet. The first step: start from the workspace, which imports every package and proposes layers from their real dependencies.'
			],
			['/settings/layer', 'Or create layers one by one with “New layer”, or start from “Templates”.'],
			['/domains', 'No domains defined yet: create one with “New Domain”.'],
			['/packages', 'No packages imported yet: add the ones the scanner found with “Integrate more”.']
		];
		await s.session({ definition: emptyDefinition() }, async ({ page }) => {
			for (const [path, text] of cases) {
				await open(page, path);
				await page.getByText(text, { exact: true }).waitFor();
			}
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

	it('takes a success notice still on screen away when a save fails', async () => {
		await s.session({}, async ({ page, dir }) => {
			await open(page, '/rules');
			await page.getByRole('button', { name: 'Save' }).click();
			await page.getByRole('status').filter({ hasText: SAVED }).waitFor();
			breakDefinitionFile(dir);
			await page.getByRole('button', { name: 'Save' }).click();
			await page.getByRole('dialog', { name: 'Failed to save the changes.' }).waitFor();
			assert.equal(await page.getByRole('status').filter({ hasText: SAVED }).count(), 0);
		});
	});
});
