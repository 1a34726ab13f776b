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
	markSaved();
}

// What the file holds of the user's own edits, as of the last load or save. The
// violations are left out: the server stores them itself on every check.
const stored: { edits: string | null } = $state({ edits: null });

function editsOf(def: Definition): string {
	const plain = $state.snapshot(def);
	return JSON.stringify([plain.layers, plain.packages, plain.rules, plain.planned_packages, plain.domains]);
}

export function markSaved(def: Definition = store): void {
	stored.edits = editsOf(def);
}

/** Whether the store holds edits that no save has sent yet. */
export function hasUnsavedEdits(): boolean {
	return stored.edits !== null && editsOf(store) !== stored.edits;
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
