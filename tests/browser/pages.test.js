// Every page in the light and the dark theme: drawn without errors, the theme
// applied, every control named, and a screenshot written for people to look
// at; and what the first page costs to load. Screenshots go to QUILLMARK_SCREENSHOT_DIR (default
// /tmp/quillmark-screenshots), which is outside the source tree.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { gzipSync } from 'node:zlib';
import { launchBrowser, makeWorkspace, open, lockPort, pkg, standardDefinition, startServer, waitForDiagram } from './harness.js';

const SCREENSHOTS = process.env.QUILLMARK_SCREENSHOT_DIR || '/tmp/quillmark-screenshots';

// Texts that only the two drawing libraries hold.
const MERMAID_MARKER = 'Syntax error in text';
const CYTOSCAPE_MARKER = 'You have set a custom wheel sensitivity';

function richDefinition() {
	const definition = standardDefinition();
	definition.planned_packages = [pkg('app-billing', ['app-core'])];
	definition.domains = [
		{ name: 'Billing', description: 'Invoices and payments', dsl: 'invoice, payment', domain_type: 'Core', packages: ['app-core'] },
		{ name: 'Identity', description: 'Who is who', dsl: '', domain_type: 'Generic', packages: [] },
		{ name: 'Reporting', description: 'Numbers for the board', dsl: '', domain_type: 'Supporting', packages: [] }
	];
	definition.rules = definition.rules.filter((rule) => !(rule.from === 'Web' && rule.to === 'Core'));
	definition.layers[1].packages = ['app-service'];
	return definition;
}

// path, name of the shot, what shows that the page is drawn, an extra step
const PAGES = [
	['/', 'overview', (page) => waitForDiagram(page)],
	[
		'/',
		'layer-view',
		async (page) => {
			await waitForDiagram(page);
			await page.getByRole('button', { name: 'Layers only' }).click();
			await page.locator('[data-testid="layer-view"] svg').waitFor();
		}
	],
	['/guide', 'guide', (page) => page.getByRole('heading', { level: 2, name: 'What it does' }).waitFor()],
	['/rules', 'rules', (page) => page.getByRole('table', { name: 'Layer Rule Violations' }).waitFor()],
	['/settings/layer', 'layers', (page) => waitForDiagram(page)],
	['/domains', 'domains', (page) => page.getByRole('table', { name: 'Defined Domains' }).waitFor()],
	['/domains/Billing', 'domain', (page) => page.getByRole('heading', { level: 2, name: 'Billing' }).waitFor()],
	['/packages', 'packages', (page) => page.getByRole('heading', { name: 'Imported (4)' }).waitFor()],
	[
		'/packages',
		'packages-metrics',
		async (page) => {
			await page.getByRole('tab', { name: 'Metrics' }).click();
			await page.getByRole('table', { name: 'Coupling Metrics' }).waitFor();
		}
	],
	['/packages/app-core', 'package', (page) => page.waitForFunction(() => window.__cy?.nodes().length > 0)],
	[
		'/packages/app-core',
		'package-panel',
		async (page) => {
			await page.waitForFunction(() => window.__cy?.nodes().length > 0);
			await page.getByRole('button', { name: 'Edit' }).click();
			await page.getByRole('dialog', { name: 'Package Details' }).waitFor();
		}
	],
	['/settings/packages', 'import', (page) => page.getByRole('heading', { name: 'Not integrated (1)' }).waitFor()],
	['/no/such/page', 'not-found', (page) => page.getByRole('heading', { name: '404 Not Found' }).waitFor()],
	[
		'/settings/layer',
		'new-layer-dialog',
		async (page) => {
			await page.getByRole('button', { name: 'New layer' }).click();
			await page.getByRole('dialog', { name: 'Create new layer' }).waitFor();
		}
	]
];

/** Visible controls that a screen reader could not name, described by their markup. */
function unnamedControls(page) {
	return page.evaluate(() => {
		const name = (el) =>
			el.getAttribute('aria-label') ||
			[...(el.getAttribute('aria-labelledby') ?? '').split(' ')].map((id) => document.getElementById(id)?.textContent ?? '').join('') ||
			[...(el.labels ?? [])].map((label) => label.textContent).join('') ||
			(el.matches('a, button, [role="tab"], [role="menuitem"]') ? el.textContent : '') ||
			el.getAttribute('title') ||
			'';
		return [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]:not([tabindex="-1"])')]
			.filter((el) => el.checkVisibility() && !name(el).trim())
			.map((el) => el.outerHTML.slice(0, 120));
	});
}

let lock;
let server;
let dir;
before(async () => {
	lock = await lockPort();
	dir = makeWorkspace({ definition: richDefinition() });
	server = await startServer(dir);
	mkdirSync(SCREENSHOTS, { recursive: true });
});
after(async () => {
	await server?.stop();
	await lock?.release();
});

const SIZES = [
	{ width: 1440, height: 900 },
	{ width: 1024, height: 768 }
];

for (const colorScheme of ['light', 'dark']) {
	describe(`every page in the ${colorScheme} theme`, () => {
		let browser;
		before(async () => (browser = await launchBrowser({ colorScheme })));
		after(() => browser?.close());

		for (const [path, name, drawn] of PAGES) {
			for (const size of SIZES) {
				const shot = `${name}-${size.width}x${size.height}`;
				it(`${shot} (${path})`, async () => {
					const page = await browser.context.newPage();
					await page.setViewportSize(size);
					const failures = [];
					page.on('pageerror', (error) => failures.push(error.message));
					try {
						await open(page, path);
						await drawn(page);
						assert.equal(await page.evaluate(() => document.body.classList.contains('theme-dark')), colorScheme === 'dark');
						assert.equal(await page.evaluate(() => document.documentElement.dataset.theme ?? 'light'), colorScheme);
						assert.deepEqual(await unnamedControls(page), []);
						await page.waitForTimeout(300); // let transitions settle for the picture
						await page.screenshot({ path: join(SCREENSHOTS, `${shot}-${colorScheme}.png`), fullPage: true });
						assert.deepEqual(failures, []);
					} finally {
						await page.close();
					}
				});
			}
		}
	});
}

/** Loads `path` afresh and sums what its scripts and style sheets weigh. */
async function measure(context, path, drawn) {
	const page = await context.newPage();
	const bodies = [];
	page.on('response', (response) => {
		const type = response.request().resourceType();
		if (type === 'script' || type === 'stylesheet') bodies.push(response.body().catch(() => Buffer.alloc(0)));
	});
	try {
		await open(page, path);
		await drawn(page);
		const loaded = await Promise.all(bodies);
		const text = loaded.map((body) => body.toString('utf8')).join('\n');
		return {
			files: loaded.length,
			bytes: loaded.reduce((sum, body) => sum + body.length, 0),
			gzip: loaded.reduce((sum, body) => sum + gzipSync(body).length, 0),
			mermaid: text.includes(MERMAID_MARKER),
			cytoscape: text.includes(CYTOSCAPE_MARKER),
			drawnAfter: await page.evaluate(() => performance.getEntriesByName('diagram-drawn')[0]?.startTime ?? null)
		};
	} finally {
		await page.close();
	}
}

describe('loading cost', () => {
	it('fetches the drawing libraries only on pages that draw', async (t) => {
		// A fresh profile per measurement, so that nothing comes from the cache.
		const results = {};
		for (const [name, path, drawn] of [
			['import page', '/settings/packages', (page) => page.getByRole('heading', { name: 'Not integrated (1)' }).waitFor()],
			['overview', '/', (page) => waitForDiagram(page)],
			['package page', '/packages/app-core', (page) => page.waitForFunction(() => window.__cy?.nodes().length > 0)]
		]) {
			const browser = await launchBrowser();
			try {
				results[name] = await measure(browser.context, path, drawn);
				// Once more in the same browser; the server sends no caching headers, so
				// this differs from the first load only by a warm browser.
				results[`${name}, again`] = await measure(browser.context, path, drawn);
			} finally {
				await browser.close();
			}
		}
		for (const [name, result] of Object.entries(results)) {
			t.diagnostic(
				`${name}: ${result.files} JS/CSS files, ${(result.bytes / 1024).toFixed(1)} KiB, ${(result.gzip / 1024).toFixed(1)} KiB gzip` +
					(result.drawnAfter === null ? '' : `, diagram drawn ${result.drawnAfter.toFixed(0)} ms after navigation start`)
			);
		}
		writeFileSync(join(SCREENSHOTS, 'loading-cost.json'), JSON.stringify(results, null, 2));
		assert.deepEqual(
			Object.fromEntries(Object.entries(results).map(([name, result]) => [name, [result.mermaid, result.cytoscape]])),
			{
				'import page': [false, false],
				'import page, again': [false, false],
				overview: [true, false],
				// The kept picture is shown again: nothing to draw.
				'overview, again': [false, false],
				'package page': [false, true],
				'package page, again': [false, true]
			}
		);
	});
});
