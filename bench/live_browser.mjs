// Browser benchmark of the open overview following the workspace, on real
// and generated workspaces:
//  - a member's Cargo.toml written (a dependency added, then taken back) until
//    the overview's "Dependencies" figure shows the change, against the same
//    write until its event arrives on a stream that this script follows
//    itself, side by side for every edit (the difference is the page's work);
//  - the overview shown again on a later visit (back from another page, and
//    reloaded) with its kept picture, against the same visits with the kept
//    pictures cleared first, so that the diagram is drawn anew.
//
//   node bench/live_browser.mjs --binary build/bench/quillmark --workspace WS43 --workspace WS500 [--edits 20] [--report bench/REPORT.md]
//
// Workspaces come from bench/make_workspace.py, or `--generate N` makes a
// layered one of N crates (tests/browser/generated-workspace.js). Needs
// Debian's chromium and the browser tests' npm packages (tests/browser: npm ci).
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { parseArgs } from 'node:util';
import { BASE, launchBrowser, lockPort, makeWorkspace, startServer } from '../tests/browser/harness.js';
import { layeredWorkspace } from '../tests/browser/generated-workspace.js';
import { writeReportSection } from './report-section.mjs';

const BEGIN = '<!-- live-browser: begin -->';
const END = '<!-- live-browser: end -->';

const { values: options } = parseArgs({
	options: {
		binary: { type: 'string' },
		workspace: { type: 'string', multiple: true, default: [] },
		generate: { type: 'string', multiple: true, default: [] },
		edits: { type: 'string', default: '20' },
		visits: { type: 'string', default: '5' },
		report: { type: 'string' }
	}
});
if (!options.binary || options.workspace.length + options.generate.length === 0) {
	console.error('usage: live_browser.mjs --binary BIN (--workspace DIR | --generate N)… [--edits N] [--visits N] [--report FILE]');
	process.exit(2);
}
const EDITS = Number(options.edits);
const VISITS = Number(options.visits);

const DIAGRAM = '[data-testid="diagram"] svg, [data-testid="layer-view"] svg';

// In every document: when the Dependencies figure took each value, and when a
// diagram picture first appeared, on the wall clock this script shares.
const OBSERVER = (diagram) => {
	window.__live = { figures: [], pictureAt: null };
	const look = () => {
		const stat = [...document.querySelectorAll('.stat')].find((element) => element.querySelector('.stat-title')?.textContent.trim() === 'Dependencies');
		const value = stat?.querySelector('.stat-value')?.textContent.replace(/\D/g, '');
		const last = window.__live.figures.at(-1);
		if (value !== undefined && value !== last?.value) window.__live.figures.push({ value, at: Date.now() });
		if (window.__live.pictureAt === null && document.querySelector(diagram)) window.__live.pictureAt = Date.now();
	};
	new MutationObserver(look).observe(document, { childList: true, subtree: true, characterData: true });
};

/** Follows the server's event stream; resolves `next()` with the arrival time of the next change. */
async function followEvents() {
	const controller = new AbortController();
	const answer = await fetch(`${BASE}/api/events`, { signal: controller.signal, headers: { Accept: 'text/event-stream' } });
	const reader = answer.body.getReader();
	const waiting = [];
	const arrived = [];
	(async () => {
		const decoder = new TextDecoder();
		let text = '';
		try {
			for (;;) {
				const { value, done } = await reader.read();
				if (done) return;
				text += decoder.decode(value, { stream: true });
				let end;
				while ((end = text.indexOf('\n\n')) >= 0) {
					const block = text.slice(0, end);
					text = text.slice(end + 2);
					if (!block.split('\n').includes('event: change')) continue;
					const at = Date.now();
					const resolve = waiting.shift();
					if (resolve) resolve(at);
					else arrived.push(at);
				}
			}
		} catch {
			// Aborted at the end.
		}
	})();
	return {
		next: () => (arrived.length ? Promise.resolve(arrived.shift()) : new Promise((resolve) => waiting.push(resolve))),
		close: () => controller.abort()
	};
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const slowest = (values) => Math.max(...values);

/** Two members of the workspace, the first not depending on the second yet. */
function pickEdit(dir) {
	const members = readdirSync(join(dir, 'crates')).sort();
	for (const from of members) {
		const manifest = readFileSync(join(dir, 'crates', from, 'Cargo.toml'), 'utf8');
		for (const to of [...members].reverse()) {
			if (to !== from && !manifest.includes(to)) return { from, to, manifest, path: join(dir, 'crates', from, 'Cargo.toml') };
		}
	}
	throw new Error(`no two members to link in ${dir}`);
}

async function measureWorkspace(browser, dir, label) {
	try {
		// Fills the definition's dependencies; a status 1 only says that some rule is broken.
		execFileSync(options.binary, ['-d', dir, 'validate'], { stdio: 'ignore', env: { ...process.env, DEV_MODE: '1' } });
	} catch (error) {
		if (error.status !== 1) throw error;
	}
	const server = await startServer(dir, options.binary);
	const page = await browser.context.newPage();
	const events = await followEvents();
	const edit = pickEdit(dir);
	try {
		await page.addInitScript(OBSERVER, DIAGRAM);
		await page.goto(`${BASE}/`);
		await page.getByTestId('live-status').filter({ hasText: 'Following the workspace' }).waitFor({ timeout: 60000 });
		await page.locator(DIAGRAM).first().waitFor({ timeout: 120000 });
		const start = Number(await page.evaluate(() => window.__live.figures.at(-1).value));
		const drawn = (await page.getByRole('button', { name: 'Layers only' }).getAttribute('aria-pressed')) === 'true' ? 'Layers only' : 'Packages and layers';

		// Edits: a dependency added, then taken back, each until the page shows it.
		const screen = [];
		const stream = [];
		for (let index = 0; index < EDITS; index++) {
			const adding = index % 2 === 0;
			const expected = String(adding ? start + 1 : start);
			const text = adding ? `${edit.manifest.trimEnd()}\n\n[dependencies.${edit.to}]\npath = "../${edit.to}"\n` : edit.manifest;
			const written = Date.now();
			writeFileSync(edit.path, text);
			const eventAt = await events.next();
			await page.waitForFunction((value) => window.__live.figures.at(-1).value === value, expected, { timeout: 30000 });
			const shownAt = await page.evaluate(() => window.__live.figures.at(-1).at);
			screen.push(shownAt - written);
			stream.push(eventAt - written);
			// The page settles (its refetches answered) before the next edit.
			await page.waitForTimeout(300);
		}

		// Later visits: back from another page with the kept picture, and
		// reloads with it and without it (every kept picture and layout cleared).
		const forget = () =>
			page.evaluate(async () => {
				localStorage.clear();
				await new Promise((resolve) => {
					const request = indexedDB.deleteDatabase('quillmark-layouts');
					request.onsuccess = request.onerror = request.onblocked = resolve;
				});
			});
		const reload = async () => {
			await page.reload();
			await page.locator(DIAGRAM).first().waitFor({ timeout: 120000 });
			// From the navigation's start to the picture.
			return page.evaluate(() => window.__live.pictureAt - performance.timeOrigin);
		};
		const back = async () => {
			await page.getByRole('link', { name: 'Rule Violations' }).click();
			await page.waitForURL('**/rules');
			await page.evaluate(() => (window.__live.pictureAt = null));
			const clicked = Date.now();
			await page.getByRole('link', { name: 'Workspace Overview' }).click();
			await page.locator(DIAGRAM).first().waitFor({ timeout: 120000 });
			return (await page.evaluate(() => window.__live.pictureAt)) - clicked;
		};
		const later = { back: [], kept: [], fresh: [] };
		for (let run = 0; run < VISITS; run++) {
			// Alternating, so that a neighbour's load falls on both alike.
			await forget();
			later.fresh.push(await reload());
			later.kept.push(await reload());
			later.back.push(await back());
		}
		return { label, drawn, edit, screen, stream, later };
	} finally {
		events.close();
		writeFileSync(edit.path, edit.manifest);
		await page.close();
		await server.stop();
	}
}

const results = [];
const lock = await lockPort();
const made = [];
try {
	const browser = await launchBrowser();
	try {
		for (const dir of options.workspace) results.push(await measureWorkspace(browser, dir, `${basename(dir)} (${readdirSync(join(dir, 'crates')).length} real crates)`));
		for (const count of options.generate.map(Number)) {
			const { crates, definition } = layeredWorkspace(count);
			const dir = makeWorkspace({ crates, definition });
			made.push(dir);
			results.push(await measureWorkspace(browser, dir, `${count} generated crates in 6 layers`));
		}
	} finally {
		await browser.close();
	}
} finally {
	for (const dir of made) rmSync(dir, { recursive: true, force: true });
	await lock.release();
}

const ms = (value) => `${Math.round(value)} ms`;
const rows = ['| What is measured | Quillmark | Side by side | Ratio | Goal | Met |', '|---|---:|---:|---:|---|---|'];
for (const result of results) {
	const screenMedian = median(result.screen);
	rows.push(
		`| ${result.label}: a member's \`Cargo.toml\` written until the overview's Dependencies figure shows it, vs until its event arrives on a stream, median (slowest) of ${result.screen.length} edits | ${ms(screenMedian)} (${ms(slowest(result.screen))}) | ${ms(median(result.stream))} (${ms(slowest(result.stream))}) | ${(screenMedian / median(result.stream)).toFixed(2)} | < 1 s | ${slowest(result.screen) < 1000 ? 'yes' : 'no'} |`
	);
	const kept = median(result.later.kept);
	const fresh = median(result.later.fresh);
	const back = median(result.later.back);
	rows.push(
		`| ${result.label}: the overview reloaded until its picture ("${result.drawn}") shows, from the navigation, kept picture vs every kept picture and layout cleared, median of ${result.later.kept.length} | ${ms(kept)} | ${ms(fresh)} | ${(kept / fresh).toFixed(2)} | < 500 ms (kept) | ${kept < 500 ? 'yes' : 'no'} |`,
		`| ${result.label}: the overview again after another page of the application, click until its picture shows, median (slowest) of ${result.later.back.length} | ${ms(back)} (${ms(slowest(result.later.back))}) | — | — | < 500 ms | ${back < 500 ? 'yes' : 'no'} |`
	);
}
const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const text = [
	BEGIN,
	'## Browser: the overview following the workspace',
	'',
	`Run ${new Date().toISOString()}, load average ${load} at the end; \`node bench/live_browser.mjs\`, headless Debian chromium, 1440×900. ` +
		'Each edit adds a dependency between two members (or takes it back) by writing the manifest in place; the side-by-side figure is the same write until its event reaches a stream this script follows. ' +
		'Reloads alternate between one with every kept picture and layout cleared first and one with the picture kept.',
	'',
	...rows,
	END
].join('\n');
console.log(text);
if (options.report) writeReportSection(options.report, BEGIN, END, text);
