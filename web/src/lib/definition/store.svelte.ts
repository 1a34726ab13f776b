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
