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
	markSaved(def);
}

// What the user owns in a definition, as text to compare. The dependencies and
// violations are the workspace's facts: every validation rewrites them, and
// following the workspace takes them in without touching the user's edits.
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

// The owned part as the file held it at the last load or save, or as the user
// last chose to keep it; null before the first load.
const stored: { owned: string | null } = $state({ owned: null });

/** The file holds `def` now (saved, loaded, or kept by the user's choice). */
export function markSaved(def: Definition = store): void {
	stored.owned = ownedText(def);
}

/** Whether the store holds edits that no save has sent yet. */
export function hasUnsavedEdits(): boolean {
	return stored.owned !== null && ownedText(store) !== stored.owned;
}

/** Whether `fresh` (read from the file) differs from what the page last loaded or saved. */
export function differsFromSaved(fresh: Definition): boolean {
	return ownedText(fresh) !== stored.owned;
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
