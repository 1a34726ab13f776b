#!/usr/bin/env node
// Package pages in headless Chromium: the time from navigation to a drawn module
// graph, script errors and the longest main-thread task, for every member of a
// workspace assembled from the crate sources of /usr/share/cargo/registry
// (Debian's librust-*-dev packages) and for generated packages of 100 to 2,000
// modules in nested directories. Two server binaries run in turn on the same
// workspace, a baseline (an earlier build) and the current one, and both sets of
// figures go side by side into a section of bench/REPORT.md.
//
//   unshare -n sh -c 'ip link set lo up && node bench/browser_packages.mjs \
//       --baseline /path/to/old/quillmark [--binary build/bench/quillmark]'
//
// Port 5065 is fixed, so run it in a network namespace of its own (as above) or
// while no other server runs. Options: --quick (generated packages and a few
// registry crates only), --timeout SECONDS (per page, default 60), --json FILE,
// --report FILE, --screens DIR (screenshots of the largest registry package's
// page, drawn by the current binary), --small-every N (of the registry packages
// under 50 modules, only every Nth). Each page is measured under both binaries
// one right after the other, so that both see the same load.

import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';

const HERE = dirname(fileURLToPath(import.meta.url));
const REPO = dirname(HERE);
const BROWSER_TESTS = join(REPO, 'tests', 'browser');
const REGISTRY = '/usr/share/cargo/registry';
const GENERATED_SIZES = [100, 500, 1000, 2000];
const MARK_BEGIN = '<!-- browser-packages: begin -->';
const MARK_END = '<!-- browser-packages: end -->';

function option(name, fallback) {
	const at = process.argv.indexOf(name);
	return at >= 0 ? process.argv[at + 1] : fallback;
}
const flag = (name) => process.argv.includes(name);

const baselineBinary = option('--baseline');
const currentBinary = resolve(option('--binary', join(REPO, 'build', 'bench', 'quillmark')));
const timeoutMs = Number(option('--timeout', '60')) * 1000;
const jsonPath = resolve(option('--json', join(HERE, 'out', 'browser_packages.json')));
const reportPath = resolve(option('--report', join(HERE, 'REPORT.md')));
const screensDir = option('--screens');
const quick = flag('--quick');
const smallEvery = Number(option('--small-every', '1'));
if (!baselineBinary) {
	console.error('--baseline BINARY is required (a quillmark binary built before the change to compare with)');
	process.exit(2);
}

const { launchBrowser, makeWorkspace, pkg, startServer, BASE } = await import(join(BROWSER_TESTS, 'harness.js'));
const { generatedCrate } = await import(join(BROWSER_TESTS, 'generated-package.js'));

// --- workspace ---------------------------------------------------------------

function packageName(manifest) {
	let inPackage = false;
	for (const raw of readFileSync(manifest, 'utf8').split('\n')) {
		const line = raw.trim();
		if (line.startsWith('[')) inPackage = line === '[package]';
		else if (inPackage) {
			const match = /^name\s*=\s*"([^"]+)"/.exec(line);
			if (match) return match[1];
		}
	}
	return null;
}

const versionKey = (dir) => (dir.match(/\d+/g) ?? []).map(Number);
function newer(a, b) {
	const [x, y] = [versionKey(a), versionKey(b)];
	for (let i = 0; i < Math.max(x.length, y.length); i++) if ((x[i] ?? 0) !== (y[i] ?? 0)) return (x[i] ?? 0) > (y[i] ?? 0);
	return false;
}

/** The newest version of each crate of the registry that has sources: name → directory. */
function registryCrates() {
	const crates = new Map();
	if (!existsSync(REGISTRY)) return crates;
	for (const entry of readdirSync(REGISTRY).sort()) {
		const dir = join(REGISTRY, entry);
		if (!existsSync(join(dir, 'Cargo.toml')) || !existsSync(join(dir, 'src'))) continue;
		const name = packageName(join(dir, 'Cargo.toml'));
		if (name && (!crates.has(name) || newer(dir, crates.get(name)))) crates.set(name, dir);
	}
	return crates;
}

function rustFiles(dir) {
	let count = 0;
	for (const entry of readdirSync(dir, { withFileTypes: true })) {
		if (entry.isDirectory()) count += rustFiles(join(dir, entry.name));
		else if (entry.name.endsWith('.rs')) count++;
	}
	return count;
}

function assembleWorkspace() {
	const generated = Object.fromEntries(GENERATED_SIZES.map((size) => [`generated-${size}`, generatedCrate(size)]));
	let registry = [...registryCrates()];
	if (quick) registry = registry.filter(([name]) => ['web-sys', 'tokio', 'serde', 'libc'].includes(name));
	// Packages of fewer than 50 modules all draw the same way and quickly: a sample of them may do.
	registry = registry.filter(([, dir], i) => smallEvery <= 1 || i % smallEvery === 0 || rustFiles(join(dir, 'src')) >= 50);
	const names = [...Object.keys(generated), ...registry.map(([name]) => name)];
	const definition = {
		layers: [],
		packages: names.map((name) => pkg(name)),
		rules: [],
		planned_packages: [],
		domains: [],
		rule_violations: []
	};
	const dir = makeWorkspace({ crates: generated, definition });
	for (const [name, source] of registry) cpSync(source, join(dir, 'crates', `registry-${name}`), { recursive: true });
	return { dir, generated: Object.keys(generated), registry: registry.map(([name]) => name) };
}

// --- one page --------------------------------------------------------------

// Runs in the page before its own scripts: collects script errors and the
// longest task that held the main thread.
const OBSERVE = () => {
	window.__bench = { longestTask: 0 };
	try {
		new PerformanceObserver((list) => {
			for (const entry of list.getEntries()) window.__bench.longestTask = Math.max(window.__bench.longestTask, entry.duration);
		}).observe({ type: 'longtask', buffered: true });
	} catch {
		window.__bench.longestTask = NaN;
	}
};

function withTimeout(ms, promise) {
	let timer;
	const expired = new Promise((_, reject) => {
		timer = setTimeout(() => reject(Object.assign(new Error('timed out'), { name: 'TimeoutError' })), Math.max(1000, ms));
	});
	promise.catch(() => {});
	return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

/** What the page shows once it stops working on the graph: drawn, failed, or nothing in time. */
async function measurePage(context, name) {
	const page = await context.newPage();
	const errors = [];
	page.on('pageerror', (error) => errors.push(error.message));
	await page.addInitScript(OBSERVE);
	const started = performance.now();
	let outcome;
	try {
		await page.goto(`${BASE}/packages/${encodeURIComponent(name)}`, { timeout: timeoutMs });
		// The wait's own timeout runs in the page, which a layout can hold for minutes: a timer here ends it.
		const handle = await withTimeout(timeoutMs - (performance.now() - started), page.waitForFunction(
			() => {
				// Builds before the canvas drawing show only the graph library's instance.
				if (window.__graph || window.__cy) return 'drawn';
				const alert = document.querySelector('[data-testid="module-graph"] ~ [role="alert"], main [role="alert"]');
				return alert ? `failed: ${alert.textContent.trim()}` : null;
			},
			null,
			{ timeout: Math.max(1000, timeoutMs - (performance.now() - started)), polling: 'raf' }
		));
		outcome = await handle.jsonValue();
		// The drawing reaches the screen with the next animation frame: the time includes that frame.
		if (outcome === 'drawn') {
			await withTimeout(
				timeoutMs - (performance.now() - started),
				page.evaluate(() => new Promise((painted) => requestAnimationFrame(() => setTimeout(painted, 0))))
			);
		}
	} catch (error) {
		outcome = error.name === 'TimeoutError' ? 'timeout' : `failed: ${error.message.split('\n')[0]}`;
	}
	const ms = performance.now() - started;
	let details = { nodes: 0, compounds: 0, finite: false, longestTask: NaN, note: '' };
	if (outcome !== 'timeout') {
		details = await Promise.race([new Promise((done) => setTimeout(() => done(details), 10000)), page
			.evaluate(() => {
				const note = document.querySelector('[data-testid="graph-note"]')?.textContent.trim() ?? '';
				const longestTask = window.__bench.longestTask;
				const cy = window.__cy;
				const nodes =
					window.__graph?.nodes() ??
					cy?.nodes().map((node) => ({ compound: node.isParent(), x: node.position('x'), y: node.position('y') })) ??
					[];
				return {
					nodes: nodes.length,
					compounds: nodes.filter((node) => node.compound).length,
					finite: nodes.length > 0 && nodes.every((node) => Number.isFinite(node.x) && Number.isFinite(node.y)),
					longestTask,
					note
				};
			})
			.catch(() => details)]);
	}
	// A renderer held by a layout for minutes does not answer; the page is left to the browser's end.
	await Promise.race([page.close({ runBeforeUnload: false }).catch(() => {}), new Promise((done) => setTimeout(done, 5000))]);
	const drawn = outcome === 'drawn' && details.finite && errors.length === 0;
	return { name, outcome, drawn, ms, errors, ...details };
}

async function moduleAmount(name) {
	const response = await fetch(`${BASE}/api/packages/${encodeURIComponent(name)}/graph`);
	if (!response.ok) return null;
	return (await response.json()).module_amount;
}

async function screenshots(context, name, dir) {
	mkdirSync(dir, { recursive: true });
	const page = await context.newPage();
	await page.goto(`${BASE}/packages/${encodeURIComponent(name)}`);
	await page.waitForFunction(() => window.__graph ?? window.__cy, null, { timeout: timeoutMs, polling: 'raf' });
	await page.waitForTimeout(500);
	const files = [];
	const shoot = async (file, options) => {
		const path = join(dir, file);
		await page.screenshot({ path, ...options });
		files.push(path);
	};
	await shoot(`package-${name}-page.png`, { fullPage: true });
	await shoot(`package-${name}-graph.png`, { clip: await page.getByTestId('module-graph').boundingBox() });
	// A closer look: zoomed in on the middle of the graph, as a user would with the wheel.
	const box = await page.getByTestId('module-graph').boundingBox();
	await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
	for (let turn = 0; turn < 10 && (await page.evaluate(() => (window.__graph ?? window.__cy).zoom() < 1)); turn++) {
		await page.mouse.wheel(0, -250);
		await page.waitForTimeout(100);
	}
	await page.waitForTimeout(500);
	await shoot(`package-${name}-graph-zoomed.png`, { clip: await page.getByTestId('module-graph').boundingBox() });
	await page.close();
	return files;
}

// --- both binaries ----------------------------------------------------------

/**
 * Each package's page under both binaries, one right after the other (in
 * alternating order), so that both see the same load on a shared machine. One
 * server at a time: each package gets a fresh server of each binary.
 */
async function measurePaired(binaries, workspace, names) {
	let browser = await launchBrowser();
	const results = binaries.map(() => []);
	try {
		for (const [n, name] of names.entries()) {
			const order = n % 2 === 0 ? [0, 1] : [1, 0];
			for (const which of order) {
				const server = await startServer(workspace.dir, binaries[which]);
				try {
					const modules = await moduleAmount(name);
					const result = { ...(await measurePage(browser.context, name)), modules };
					console.log(
						`${which === 0 ? 'baseline' : 'current'}: ${name} (${modules} modules): ${result.outcome}, ${result.ms.toFixed(0)} ms` +
							(result.errors.length ? `, errors: ${result.errors.join(' | ')}` : '')
					);
					results[which].push(result);
					if (result.outcome === 'timeout') {
						// The stuck page's renderer would go on taking the CPU from the next pages.
						await withTimeout(10000, browser.close()).catch(() => {});
						await browserGone(browser.profile);
						browser = await launchBrowser();
					}
				} finally {
					await server.stop();
				}
			}
		}
	} finally {
		await browser.close();
	}
	return results;
}

/** Waits (up to 30 s) until no process of the browser that used `profile` is left. */
async function browserGone(profile) {
	for (let waited = 0; waited < 30000; waited += 500) {
		try {
			execFileSync('pgrep', ['-f', profile], { stdio: 'ignore' });
		} catch {
			return;
		}
		await new Promise((done) => setTimeout(done, 500));
	}
}

async function screenshotsWith(binary, workspace, shots) {
	const server = await startServer(workspace.dir, binary);
	const browser = await launchBrowser();
	try {
		return await screenshots(browser.context, shots.name, shots.dir);
	} finally {
		await browser.close();
		await server.stop();
	}
}

// --- report ------------------------------------------------------------------

const BUCKETS = [
	{ label: '1–50 modules', max: 50 },
	{ label: '51–300 modules', max: 300 },
	{ label: '301–1,000 modules', max: 1000 },
	{ label: 'over 1,000 modules', max: Infinity }
];

const seconds = (ms) => (Number.isFinite(ms) ? `${(ms / 1000).toFixed(2)} s` : '—');
const median = (values) => {
	const sorted = [...values].sort((a, b) => a - b);
	return sorted.length === 0 ? NaN : sorted[Math.floor((sorted.length - 1) / 2)];
};

function summary(results) {
	const drawn = results.filter((r) => r.drawn);
	const failed = results.length - drawn.length;
	const times = drawn.map((r) => r.ms);
	return {
		drawn: `${drawn.length} of ${results.length}` + (failed ? ` (${failed} not: ${[...new Set(results.filter((r) => !r.drawn).map((r) => r.outcome.split(':')[0]))].join(', ')})` : ''),
		median: seconds(median(times)),
		max: seconds(Math.max(...times)),
		task: seconds(Math.max(...results.map((r) => r.longestTask).filter(Number.isFinite)))
	};
}

function reportSection(data) {
	const { baseline, current } = data;
	const byName = (results) => new Map(results.map((r) => [r.name, r]));
	const before = byName(baseline);
	const after = byName(current);
	const lines = [
		MARK_BEGIN,
		'## Package pages in the browser',
		'',
		`- Date: ${data.date}; machine load average (1, 5, 15 min) ${data.load} at the start, ${data.loadAtEnd} at the end (2 CPUs shared with other jobs)`,
		`- Baseline: \`${data.baselineBinary}\`; current: \`${data.currentBinary}\` (commit ${data.commit})`,
		`- ${data.registryCount} registry packages (newest version of each crate below ${REGISTRY}${smallEvery > 1 ? `; of those under 50 modules every ${smallEvery}th` : ''}) and ${GENERATED_SIZES.length} generated packages, one workspace, headless Chromium 1440×900, each page under both binaries one right after the other (a fresh server each time); per page timeout ${timeoutMs / 1000} s`,
		'',
		'Time: from the start of navigation to `/packages/{name}` until the module graph is drawn (the page hands',
		'over its graph and the next frame, which paints it, has run), or the page shows a failure. Drawn: the graph is there, every node at a finite position,',
		'and no script error. Longest task: the longest the page\'s main thread was held (Long Tasks API), the',
		'largest over the pages of the row. Goals: under 1 s up to 300 modules, under 3 s at 1,500.',
		'',
		'| Packages | Count | Drawn before | Drawn now | Median before | Median now | Slowest before | Slowest now | Longest task before | Longest task now |',
		'|---|---:|---|---|---:|---:|---:|---:|---:|---:|'
	];
	for (const [i, bucket] of BUCKETS.entries()) {
		const min = i === 0 ? 0 : BUCKETS[i - 1].max;
		const names = data.registry.filter((name) => {
			const modules = after.get(name)?.modules ?? before.get(name)?.modules ?? 0;
			return modules > min && modules <= bucket.max;
		});
		if (names.length === 0) continue;
		const b = summary(names.map((name) => before.get(name)));
		const a = summary(names.map((name) => after.get(name)));
		lines.push(`| registry, ${bucket.label} | ${names.length} | ${b.drawn} | ${a.drawn} | ${b.median} | ${a.median} | ${b.max} | ${a.max} | ${b.task} | ${a.task} |`);
	}
	const largest = [...data.registry].sort((x, y) => (after.get(y)?.modules ?? 0) - (after.get(x)?.modules ?? 0)).slice(0, 3);
	for (const name of [...data.generated, ...largest]) {
		const b = before.get(name);
		const a = after.get(name);
		const cell = (r) => (r.drawn ? 'yes' : r.outcome);
		lines.push(
			`| ${name} (${a.modules ?? '?'} modules) | 1 | ${cell(b)} | ${cell(a)} | ${seconds(b.drawn ? b.ms : NaN)} | ${seconds(a.drawn ? a.ms : NaN)} | | | ${seconds(b.longestTask)} | ${seconds(a.longestTask)} |`
		);
	}
	const notes = [...new Set(data.current.map((r) => r.note).filter(Boolean))];
	if (notes.length) lines.push('', `Line shown above the graphs drawn the other way: ${notes.map((n) => `"${n}"`).join('; ')}.`);
	const failures = data.current.filter((r) => !r.drawn);
	if (failures.length) {
		lines.push('', 'Not drawn now:', ...failures.map((r) => `- ${r.name}: ${r.outcome}${r.errors.length ? ` (${r.errors.join('; ')})` : ''}`));
	}
	lines.push('', `Figures per page: \`${relative(REPO, jsonPath)}\`. Command: \`node bench/browser_packages.mjs --baseline BINARY\`.`, MARK_END);
	return lines.join('\n');
}

function writeReport(section) {
	let text = existsSync(reportPath) ? readFileSync(reportPath, 'utf8') : '# Benchmark report\n';
	const begin = text.indexOf(MARK_BEGIN);
	const end = text.indexOf(MARK_END);
	if (begin >= 0 && end > begin) text = text.slice(0, begin) + section + text.slice(end + MARK_END.length);
	else text = `${text.trimEnd()}\n\n${section}\n`;
	writeFileSync(reportPath, text);
}

// --- main --------------------------------------------------------------------

const workspace = assembleWorkspace();
const names = [...workspace.generated, ...workspace.registry];
const date = new Date().toISOString().replace('T', ' ').slice(0, 16) + ' UTC';
const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
try {
	const [baseline, current] = await measurePaired([resolve(baselineBinary), currentBinary], workspace, names);
	const largest = workspace.registry.includes('web-sys') ? 'web-sys' : workspace.registry[0];
	const files = screensDir && largest ? await screenshotsWith(currentBinary, workspace, { name: largest, dir: resolve(screensDir) }) : [];
	let commit = 'unknown';
	try {
		commit = execFileSync('git', ['-C', REPO, 'rev-parse', '--short', 'HEAD'], { encoding: 'utf8' }).trim();
	} catch {}
	const data = {
		date,
		load,
		loadAtEnd: readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' '),
		commit,
		baselineBinary,
		currentBinary: relative(REPO, currentBinary),
		registryCount: workspace.registry.length,
		generated: workspace.generated,
		registry: workspace.registry,
		baseline,
		current,
		screenshots: files
	};
	mkdirSync(dirname(jsonPath), { recursive: true });
	writeFileSync(jsonPath, JSON.stringify(data, null, 1));
	const section = reportSection(data);
	writeReport(section);
	console.log(`\n${section}\n\nreport: ${relative(REPO, reportPath)}`);
	if (files.length) console.log(`screenshots: ${files.join(' ')}`);
} finally {
	rmSync(workspace.dir, { recursive: true, force: true });
}
