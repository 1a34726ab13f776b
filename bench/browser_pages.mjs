// Browser benchmark of the web application on real workspaces, the program's
// binary against a baseline binary, in the same run and alternating, since
// absolute times on these machines drift.
//
//   node bench/browser_pages.mjs --binary build/debug/quillmark \
//        --baseline /path/to/old/quillmark --workspace WS51 --workspace WS41 [--runs 3] [--report bench/REPORT.md]
//
// Workspaces come from bench/make_workspace.py. Needs Debian's chromium and the
// browser tests' npm packages (tests/browser: npm ci). Every load is cold (a
// fresh browser profile and a freshly started server per measurement) but the
// "later visit" rows, taken in the same browser right after the overview. The
// figures go into the report between the two marker lines, replacing what
// was there, and are printed as a table.
import { cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { gzipSync } from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { BASE, launchBrowser, lockPort, startServer } from '../tests/browser/harness.js';
import { writeReportSection } from './report-section.mjs';

const BEGIN = '<!-- browser-pages: begin -->';
const END = '<!-- browser-pages: end -->';

const { values: options } = parseArgs({
	options: {
		binary: { type: 'string' },
		baseline: { type: 'string' },
		workspace: { type: 'string', multiple: true },
		runs: { type: 'string', default: '3' },
		edits: { type: 'string', default: '20' },
		report: { type: 'string' }
	}
});
if (!options.binary || !options.baseline || !options.workspace?.length) {
	console.error('usage: browser_pages.mjs --binary BIN --baseline BIN --workspace DIR… [--runs N] [--report FILE]');
	process.exit(2);
}
const RUNS = Number(options.runs);
const EDITS = Number(options.edits);

// Records, from the first byte of the page on, when the page's own content and
// the diagram appear, and every long task.
const OBSERVER = () => {
	window.__bench = { marks: {}, longTasks: [] };
	const mark = (name) => (window.__bench.marks[name] ??= performance.now());
	new PerformanceObserver((list) => {
		for (const entry of list.getEntries()) window.__bench.longTasks.push({ start: entry.startTime, duration: entry.duration });
	}).observe({ type: 'longtask', buffered: true });
	new PerformanceObserver((list) => {
		for (const entry of list.getEntries()) if (entry.name === 'first-contentful-paint') mark('fcp');
	}).observe({ type: 'paint', buffered: true });
	const look = () => {
		if (document.querySelector('.stat .stat-value')) mark('figures');
		if (document.querySelector('[data-testid="diagram"] svg')) mark('diagram');
		if (document.querySelector('[data-testid="layer-view"] svg')) mark('layerView');
	};
	new MutationObserver(look).observe(document, { childList: true, subtree: true });
};

function median(values) {
	const sorted = values.filter((v) => v !== null && v !== undefined && !Number.isNaN(v)).sort((a, b) => a - b);
	if (sorted.length === 0) return null;
	const mid = Math.floor(sorted.length / 2);
	return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** Starts the server on a copy of the workspace, so that no run sees another's saves. */
async function withServer(binary, workspace, body) {
	const dir = mkdtempSync(join(tmpdir(), 'quillmark-bench-'));
	cpSync(workspace, dir, { recursive: true });
	const server = await startServer(dir, binary);
	const browser = await launchBrowser();
	try {
		return await body(browser.context);
	} finally {
		await browser.close();
		await server.stop();
		rmSync(dir, { recursive: true, force: true });
	}
}

/** Watches script and style sheet responses: url → gzipped size. */
function watchAssets(page) {
	const sizes = new Map();
	const pending = [];
	page.on('response', (response) => {
		const type = response.request().resourceType();
		if (type !== 'script' && type !== 'stylesheet') return;
		pending.push(
			response
				.body()
				.then((body) => sizes.set(response.url(), gzipSync(body).length))
				.catch(() => undefined)
		);
	});
	return async () => {
		await Promise.all(pending);
		return sizes;
	};
}

async function measureOverview(context) {
	const page = await context.newPage();
	await page.addInitScript(OBSERVER);
	const assets = watchAssets(page);
	await page.goto(BASE + '/');
	await page.waitForFunction(() => window.__bench.marks.diagram !== undefined && window.__bench.marks.figures !== undefined, null, {
		timeout: 120000
	});
	// Mermaid writes the drawing in pieces; the figure below is taken once it stands.
	await page.waitForTimeout(300);
	const sizes = await assets();
	const result = await page.evaluate(() => {
		const marks = window.__bench.marks;
		const resources = performance.getEntriesByType('resource').map((entry) => ({ url: entry.name, end: entry.responseEnd }));
		const svg = document.querySelector('[data-testid="diagram"] svg');
		const shown = svg.getBoundingClientRect();
		const natural = svg.viewBox.baseVal;
		// How tall a package label is on screen as the page opens.
		const label = svg.querySelector('.node .nodeLabel, .node text, .node foreignObject div');
		const labelHeight = label ? label.getBoundingClientRect().height : null;
		// The page's thread while the diagram is made: how long it could not answer.
		const longestTask = window.__bench.longTasks
			.filter((task) => task.start < marks.diagram)
			.reduce((max, task) => Math.max(max, task.duration), 0);
		return {
			marks,
			longestTask,
			resources,
			shownWidth: shown.width,
			shownHeight: shown.height,
			naturalWidth: natural?.width ?? null,
			naturalHeight: natural?.height ?? null,
			labelHeight
		};
	});
	await page.close();
	let beforeFcp = 0;
	let all = 0;
	for (const [url, size] of sizes) {
		all += size;
		const entry = result.resources.find((r) => r.url === url);
		if (entry && entry.end <= result.marks.fcp) beforeFcp += size;
	}
	return {
		fcp: result.marks.fcp,
		figures: result.marks.figures,
		diagram: result.marks.diagram,
		longestTask: result.longestTask,
		gzBeforeFcp: beforeFcp / 1024,
		gzAll: all / 1024,
		shownWidth: result.shownWidth,
		shownHeight: result.shownHeight,
		naturalWidth: result.naturalWidth,
		labelHeight: result.labelHeight
	};
}

// One edit after another, as a person clicks: take the first package out of
// its layer, then put it back through the menu of packages without layer.
// Each edit is timed from the click to the frame that shows it.
async function measureEdits(context) {
	const page = await context.newPage();
	await page.addInitScript(OBSERVER);
	await page.goto(BASE + '/settings/layer');
	await page.waitForFunction(() => window.__bench.marks.diagram !== undefined, null, { timeout: 120000 });
	await page.waitForTimeout(500);
	const result = await page.evaluate(async (edits) => {
		const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
		const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
		const unassignedCount = () =>
			Number(/\((\d+)\)/.exec([...document.querySelectorAll('h2')].find((h) => h.textContent.startsWith('Packages without layer')).textContent)[1]);
		const firstLayer = [...document.querySelectorAll('input[aria-label="Layer name"]')][0].value;
		const latencies = [];
		const start = performance.now();
		let name = '';
		for (let i = 0; i < edits; i++) {
			const before = unassignedCount();
			let t0;
			if (i % 2 === 0) {
				const button = document.querySelector('button[title="Remove from this layer"]');
				name = button.textContent.trim();
				t0 = performance.now();
				button.click();
			} else {
				const opener = [...document.querySelectorAll('button[aria-haspopup="menu"]')].find((b) => b.textContent.trim() === name);
				opener.click();
				await frame();
				const item = [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.trim() === firstLayer);
				t0 = performance.now();
				item.click();
			}
			while (unassignedCount() === before) await pause(1);
			await frame();
			latencies.push(performance.now() - t0);
			await pause(150);
		}
		const end = performance.now();
		return { latencies, start, end };
	}, EDITS);
	// Waits for the preview to be drawn again after the last edit.
	const redraw = await page.evaluate(async (end) => {
		const svgNow = () => document.querySelector('[data-testid="diagram"] svg');
		const first = svgNow();
		const t0 = performance.now();
		while (performance.now() - t0 < 60000) {
			const mark = performance.getEntriesByName('diagram-drawn').at(-1);
			if (mark && mark.startTime > end) return mark.startTime - end;
			if (svgNow() !== first) return performance.now() - end;
			await new Promise((resolve) => setTimeout(resolve, 20));
		}
		return null;
	}, result.end);
	const longTasks = await page.evaluate(() => window.__bench.longTasks);
	await page.close();
	const during = longTasks.filter((task) => task.start + task.duration > result.start && task.start < result.end);
	return {
		editMax: Math.max(...result.latencies),
		editMedian: median(result.latencies),
		longestTask: during.reduce((max, task) => Math.max(max, task.duration), 0),
		sequence: result.end - result.start,
		redraw
	};
}

async function measureLayerView(context) {
	const page = await context.newPage();
	await page.addInitScript(OBSERVER);
	await page.goto(BASE + '/');
	await page.waitForFunction(() => window.__bench.marks.diagram !== undefined, null, { timeout: 120000 });
	// A build without the layer view has no such button.
	const toggle = page.getByRole('button', { name: 'Layers only' });
	if ((await toggle.count()) === 0) return null;
	const t0 = await page.evaluate(() => performance.now());
	await toggle.click();
	await page.waitForFunction(() => window.__bench.marks.layerView !== undefined, null, { timeout: 120000 });
	const t1 = await page.evaluate(() => window.__bench.marks.layerView);
	await page.close();
	return t1 - t0;
}

function workspaceSize(dir) {
	const def = JSON.parse(readFileSync(join(dir, 'architecture-def.json'), 'utf8'));
	return {
		packages: def.packages.length,
		dependencies: def.packages.reduce((sum, p) => sum + p.dependencies.length, 0),
		layers: def.layers.length
	};
}

const FIGURES = [
	['overview: first content (ms)', (o) => o.overview.fcp],
	['overview: figures shown (ms)', (o) => o.overview.figures],
	['overview: diagram drawn (ms)', (o) => o.overview.diagram],
	['overview: longest main-thread task until the diagram is drawn (ms)', (o) => o.overview.longestTask],
	['overview: JS+CSS before first content (KB gzip)', (o) => o.overview.gzBeforeFcp],
	['overview: JS+CSS in all (KB gzip)', (o) => o.overview.gzAll],
	['overview: diagram natural width (px)', (o) => o.overview.naturalWidth],
	['overview: diagram shown at (px wide × high)', (o) => o.overview.shownWidth, (o) => o.overview.shownHeight],
	['overview: a package label on screen (px high)', (o) => o.overview.labelHeight],
	['overview, a later visit: figures shown (ms)', (o) => o.overview.figuresAgain],
	['overview, a later visit: diagram drawn (ms)', (o) => o.overview.diagramAgain],
	['layers page: slowest of the edits shown (ms)', (o) => o.edits.editMax],
	['layers page: median edit shown (ms)', (o) => o.edits.editMedian],
	['layers page: longest main-thread task during the edits (ms)', (o) => o.edits.longestTask],
	['layers page: preview redrawn after the last edit (ms)', (o) => o.edits.redraw],
	['layer view drawn after the switch (ms)', (o) => o.layerView]
];

const GOALS = {
	'overview: figures shown (ms)': [500, 'under'],
	'overview: diagram drawn (ms)': [1500, 'under'],
	'overview: JS+CSS before first content (KB gzip)': [120, 'under'],
	'layers page: slowest of the edits shown (ms)': [100, 'under'],
	'layers page: longest main-thread task during the edits (ms)': [200, 'under']
};

function fmt(value) {
	if (value === null || value === undefined || Number.isNaN(value)) return '–';
	return value >= 100 ? value.toFixed(0) : value.toFixed(1);
}

/** Every measurement of one run, taken on the baseline and on the program in turn. */
async function measureRun(binary, workspace) {
	return {
		overview: await withServer(binary, workspace, async (context) => {
			const first = await measureOverview(context);
			// The same browser once more, as on a later visit: its caches hold
			// what the first visit left in them.
			const again = await measureOverview(context);
			return { ...first, figuresAgain: again.figures, diagramAgain: again.diagram };
		}),
		edits: await withServer(binary, workspace, measureEdits),
		layerView: await withServer(binary, workspace, measureLayerView)
	};
}

function medians(runs) {
	const pick = (list) => Object.fromEntries(Object.keys(list[0]).map((key) => [key, median(list.map((entry) => entry[key]))]));
	return {
		overview: pick(runs.map((run) => run.overview)),
		edits: pick(runs.map((run) => run.edits)),
		layerView: median(runs.map((run) => run.layerView))
	};
}

const lock = await lockPort();
const sections = [];
try {
	for (const workspace of options.workspace) {
		const size = workspaceSize(workspace);
		const beforeRuns = [];
		const afterRuns = [];
		for (let run = 1; run <= RUNS; run++) {
			console.error(`${workspace}: run ${run} of ${RUNS}`);
			beforeRuns.push(await measureRun(resolve(options.baseline), workspace));
			afterRuns.push(await measureRun(resolve(options.binary), workspace));
		}
		const before = medians(beforeRuns);
		const after = medians(afterRuns);
		const rows = FIGURES.map(([label, get, second]) => {
			const show = (o) => (second ? `${fmt(get(o))} × ${fmt(second(o))}` : fmt(get(o)));
			const goal = GOALS[label];
			const now = get(after);
			const met = goal ? (now !== null && now < goal[0] ? 'yes' : 'no') : '';
			return `| ${label} | ${show(before)} | ${show(after)} | ${goal ? `${goal[1]} ${goal[0]}` : ''} | ${met} |`;
		});
		sections.push(
			[
				`### ${basename(workspace)}: ${size.packages} packages, ${size.dependencies} dependencies, ${size.layers} layers`,
				'',
				'| figure (median of ' + RUNS + ' runs) | before | now | goal | met |',
				'|---|---|---|---|---|',
				...rows
			].join('\n')
		);
	}
} finally {
	await lock.release();
}

const cpu = execFileSync('sh', ['-c', "grep -m1 'model name' /proc/cpuinfo | cut -d: -f2"], { encoding: 'utf8' }).trim();
const text = [
	BEGIN,
	'## Browser: pages on real workspaces',
	'',
	`Run ${new Date().toISOString()} on ${cpu}, load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}; ` +
		`\`node bench/browser_pages.mjs\`, headless Debian chromium, 1440×900, ${EDITS} edits. ` +
		'"before" is the binary built from main before the web changes, "now" this one; both served from the same machine in the same run.',
	'',
	sections.join('\n\n'),
	END
].join('\n');
console.log(text);
if (options.report) writeReportSection(options.report, BEGIN, END, text);
