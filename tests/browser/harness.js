// Shared set-up of the browser tests: a fixture workspace in a temporary
// directory, the real `quillmark ui` server on it, and headless Chromium.
//
// Port 5065 is fixed and shared with other test suites, so every file that
// starts servers holds an exclusive lock on PORT_LOCK for as long as it runs.

import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { chromium } from 'playwright-core';

export const BASE = 'http://127.0.0.1:5065';
// A run in a network namespace of its own may name its own lock.
export const PORT_LOCK = process.env.QUILLMARK_PORT_LOCK || '/tmp/quillmark-port-5065.lock';
export const DEFINITION = 'architecture-def.json';
export const SAVED = 'Changes have been stored successfully in the config file.';

export function requireBinary() {
	const BIN = process.env.QUILLMARK_BIN;
	assert.ok(BIN, 'QUILLMARK_BIN must name the quillmark binary');
	return BIN;
}

// --- port lock -------------------------------------------------------------

/**
 * Takes the port lock through flock(1) in a child process that keeps it until
 * its standard input closes, which also happens when this process dies.
 */
export async function lockPort() {
	const child = spawn('flock', ['-x', PORT_LOCK, 'sh', '-c', 'echo locked; exec cat >/dev/null'], {
		stdio: ['pipe', 'pipe', 'inherit']
	});
	await new Promise((resolve, reject) => {
		child.once('error', reject);
		child.once('exit', (code) => reject(new Error(`flock ended with status ${code}`)));
		child.stdout.once('data', resolve);
	});
	child.removeAllListeners('exit');
	return {
		release: () =>
			new Promise((resolve) => {
				child.once('exit', resolve);
				child.stdin.end();
			})
	};
}

// --- fixture workspace -----------------------------------------------------

/** Crates of the standard fixture: name → [dependencies, source files]. */
export const STANDARD_CRATES = {
	'app-core': {
		dependencies: [],
		files: {
			'src/lib.rs': 'pub mod model;\npub mod pricing;\n',
			'src/model/mod.rs': 'pub mod order;\npub mod customer;\n',
			'src/model/order.rs': 'use crate::model::customer::Customer;\n\npub struct Order {\n    pub customer: Customer,\n}\n',
			'src/model/customer.rs': 'pub struct Customer {\n    pub name: String,\n}\n',
			'src/pricing.rs': 'use crate::model::order::Order;\n\npub fn total(_order: &Order) -> u64 {\n    0\n}\n'
		}
	},
	'app-util': { dependencies: [], files: { 'src/lib.rs': 'pub fn id() -> u32 {\n    1\n}\n' } },
	'app-service': { dependencies: ['app-core', 'app-util'], files: { 'src/lib.rs': 'pub fn run() {}\n' } },
	'app-web': { dependencies: ['app-core', 'app-service'], files: { 'src/main.rs': 'fn main() {}\n' } },
	'shop-extra': { dependencies: ['app-util'], files: { 'src/lib.rs': 'pub fn extra() {}\n' } }
};

export function pkg(name, dependencies = [], extra = {}) {
	return { name, dependencies, focus: null, description: '', ...extra };
}

/** The definition of the standard fixture: every crate but shop-extra taken in. */
export function standardDefinition() {
	return {
		layers: [
			{ name: 'Core', description: 'The inner layer', packages: ['app-core'] },
			{ name: 'Service', description: 'Use cases', packages: ['app-service', 'app-util'] },
			{ name: 'Web', description: 'Delivery', packages: ['app-web'] }
		],
		packages: [
			pkg('app-core', [], { description: 'Domain model', focus: 'Business' }),
			pkg('app-util', [], { focus: 'Technical' }),
			pkg('app-service', ['app-core', 'app-util']),
			pkg('app-web', ['app-core', 'app-service'])
		],
		rules: [
			{ from: 'Core', to: 'Core' },
			{ from: 'Service', to: 'Core' },
			{ from: 'Service', to: 'Service' },
			{ from: 'Web', to: 'Service' },
			{ from: 'Web', to: 'Core' }
		],
		planned_packages: [],
		domains: [],
		rule_violations: []
	};
}

export function emptyDefinition() {
	return { layers: [], packages: [], rules: [], planned_packages: [], domains: [], rule_violations: [] };
}

function write(path, text) {
	mkdirSync(dirname(path), { recursive: true });
	writeFileSync(path, text);
}

/**
 * Writes a workspace into a fresh temporary directory and returns its path.
 * `definition` null leaves architecture-def.json out; a string is written as it is.
 */
export function makeWorkspace({ crates = STANDARD_CRATES, definition = standardDefinition() } = {}) {
	const dir = mkdtempSync(join(tmpdir(), 'quillmark-browser-'));
	write(join(dir, 'Cargo.toml'), '[workspace]\nresolver = "2"\nmembers = ["crates/*"]\n');
	for (const [name, crate] of Object.entries(crates)) {
		const root = join(dir, 'crates', name);
		const deps = crate.dependencies.map((dep) => `${dep} = { path = "../${dep}" }\n`).join('');
		write(join(root, 'Cargo.toml'), crate.manifest ?? `[package]\nname = "${name}"\nversion = "0.1.0"\nedition = "2021"\n\n[dependencies]\n${deps}`);
		for (const [file, text] of Object.entries(crate.files)) write(join(root, file), text);
	}
	if (definition !== null) {
		write(join(dir, DEFINITION), typeof definition === 'string' ? definition : JSON.stringify(definition, null, 2));
	}
	return dir;
}

export function readDefinition(dir) {
	return JSON.parse(readFileSync(join(dir, DEFINITION), 'utf8'));
}

// --- server ----------------------------------------------------------------

/** Starts `quillmark -d dir ui` (QUILLMARK_BIN unless `binary` is given) and resolves once it listens. */
export async function startServer(dir, binary = requireBinary()) {
	const env = { ...process.env, DEV_MODE: '1' };
	delete env.QUILLMARK_EVENT_URL;
	const child = spawn(binary, ['-d', dir, 'ui'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
	let stderr = '';
	child.stderr.on('data', (chunk) => (stderr += chunk));
	await new Promise((resolve, reject) => {
		let stdout = '';
		const timer = setTimeout(() => reject(new Error(`server did not start: ${stderr}`)), 20000);
		child.once('exit', (code) => {
			clearTimeout(timer);
			reject(new Error(`server ended with status ${code}: ${stderr}`));
		});
		child.stdout.on('data', (chunk) => {
			stdout += chunk;
			if (stdout.includes('Server started at http://0.0.0.0:5065')) {
				clearTimeout(timer);
				resolve();
			}
		});
	});
	child.removeAllListeners('exit');
	return {
		stderr: () => stderr,
		stop: () =>
			new Promise((resolve) => {
				if (child.exitCode !== null || child.signalCode !== null) return resolve();
				child.once('exit', resolve);
				process.kill(child.pid, 'SIGKILL');
			})
	};
}

// --- browser ---------------------------------------------------------------

const CHROMIUM_ARGS = [
	'--no-sandbox',
	'--disable-gpu',
	'--disable-background-networking',
	'--disable-component-update',
	'--disable-sync',
	'--no-first-run',
	'--disable-quic'
];

export function chromiumPath() {
	return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

/** Headless Chromium with a profile of its own, removed again by close(). */
export async function launchBrowser({ colorScheme = 'light' } = {}) {
	const profile = mkdtempSync(join(tmpdir(), 'quillmark-chromium-'));
	const context = await chromium.launchPersistentContext(profile, {
		executablePath: chromiumPath(),
		headless: true,
		args: CHROMIUM_ARGS,
		colorScheme,
		viewport: { width: 1440, height: 900 }
	});
	return {
		context,
		profile,
		close: async () => {
			await context.close();
			rmSync(profile, { recursive: true, force: true });
		}
	};
}

/**
 * Everything a test needs for one file: the port lock, one browser, and a
 * fresh workspace and server per test through `session()`.
 */
export function suite() {
	const state = { lock: null, browser: null };
	return {
		async setUp() {
			requireBinary();
			state.lock = await lockPort();
			state.browser = await launchBrowser();
		},
		async tearDown() {
			await state.browser?.close();
			await state.lock?.release();
		},
		/** The suite's browser, for tests that set up their workspace and server themselves. */
		browser: () => state.browser,
		/**
		 * Runs `body({ page, dir, server, consoleErrors })` against a server on a
		 * new workspace; the server and the page go away afterwards, whatever happens.
		 */
		async session(workspace, body) {
			const dir = makeWorkspace(workspace);
			const server = await startServer(dir);
			const page = await state.browser.context.newPage();
			const consoleErrors = [];
			page.on('console', (message) => {
				if (message.type() === 'error') consoleErrors.push(message.text());
			});
			try {
				await body({ page, dir, server, consoleErrors });
			} finally {
				await page.close();
				await server.stop();
				rmSync(dir, { recursive: true, force: true });
			}
		}
	};
}

// --- page helpers ----------------------------------------------------------

/** Opens `path` and waits until the application has drawn its frame. */
export async function open(page, path) {
	await page.goto(BASE + path);
	await page.getByRole('navigation', { name: 'Main' }).waitFor();
}

/** Waits for the save notice, so that the file on disk holds the save. */
export async function waitForSaved(page) {
	await page.getByRole('status').filter({ hasText: SAVED }).first().waitFor();
}

/** The next alert() text, accepted. */
export function nextAlert(page) {
	return new Promise((resolve) => {
		page.once('dialog', async (dialog) => {
			const text = dialog.message();
			await dialog.accept();
			resolve(text);
		});
	});
}

export async function headings(page, level) {
	return page.getByRole('heading', { level }).allTextContents();
}

/** The figures of a row of statistics, title → shown value. */
export async function figures(page) {
	return page.locator('.stat').evaluateAll((stats) =>
		Object.fromEntries(
			stats.map((stat) => [stat.querySelector('.stat-title').textContent.trim(), stat.querySelector('.stat-value').textContent.trim()])
		)
	);
}

/** The rows of the table named `name`, each as its cells' texts. */
export async function tableRows(page, name) {
	return page
		.getByRole('table', { name })
		.locator('tbody tr')
		.evaluateAll((rows) => rows.map((row) => [...row.querySelectorAll('td')].map((cell) => cell.textContent.trim())));
}

/** Waits until the overview or preview diagram has been drawn. */
export async function waitForDiagram(page) {
	await page.locator('[data-testid="diagram"] > svg#mermaid').waitFor();
}

/** Turns the definition file into a directory, so that every save fails. */
export function breakDefinitionFile(dir) {
	const path = join(dir, DEFINITION);
	rmSync(path, { force: true });
	mkdirSync(path);
}

export function restoreDefinitionFile(dir) {
	rmSync(join(dir, DEFINITION), { recursive: true, force: true });
}
