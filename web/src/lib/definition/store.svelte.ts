import { emptyDefinition } from './edit';
import type { Definition } from './types';

// The one in-memory copy of the definition that every page edits. It reaches
// the server only through save().
export const store: Definition = $state(emptyDefinition());

export function fillStore(def: Definition): void {
	store.layers = def.layers;
	store.packages = def.packages;
	store.rules = def.rules;
	store.planned_packages = def.planned_packages;
	store.domains = def.domains;
	store.rule_violations = def.rule_violations;
	savedOwned = ownedText(def);
}

// What the user owns in a definition (the dependencies and violations are the
// workspace's facts, rewritten by every validation), as text to compare.
function ownedText(def: Definition): string {
	const plain = $state.snapshot(def) as Definition;
	return JSON.stringify([
		plain.layers,
		plain.packages.map(({ dependencies: _facts, ...owned }) => owned),
		plain.rules,
		plain.planned_packages,
		plain.domains
	]);
}

// The owned part as the file held it when the page last read or saved it.
let savedOwned = '';

/** Whether the page holds edits it has not saved. */
export function hasUnsavedEdits(): boolean {
	return ownedText(store) !== savedOwned;
}

/** Whether `fresh` (read from the file) differs from what the page last read or saved. */
export function differsFromSaved(fresh: Definition): boolean {
	return ownedText(fresh) !== savedOwned;
}

/** The file holds `def` now (read by the page), whatever the page shows. */
export function rememberOnDisk(def: Definition): void {
	savedOwned = ownedText(def);
}

/** After a save of `body` (a save body), the file holds what it held. */
export function markSaved(body: string): void {
	savedOwned = ownedText(JSON.parse(body) as Definition);
}

/** Takes the workspace's facts from `fresh` (dependencies, violations), leaving every edit. */
export function takeWorkspaceFacts(fresh: Definition): void {
	const dependencies = new Map(fresh.packages.map((entry) => [entry.name, entry.dependencies]));
	for (const entry of store.packages) {
		const now = dependencies.get(entry.name);
		if (now && JSON.stringify(now) !== JSON.stringify(entry.dependencies)) entry.dependencies = now;
	}
	store.rule_violations = fresh.rule_violations;
}

/** The body of a save: the store with its keys in the order the server expects. */
export function saveBody(def: Definition): string {
	const plain = $state.snapshot(def);
	return JSON.stringify({
		layers: plain.layers,
		// Never filled; the server ignores it.
		dependency_graph: {},
		packages: plain.packages,
		rules: plain.rules,
		planned_packages: plain.planned_packages,
		domains: plain.domains,
		rule_violations: plain.rule_violations
	});
}
