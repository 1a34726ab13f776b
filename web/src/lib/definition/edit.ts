// Edits of the architecture definition. They work on plain objects, so they
// apply unchanged to the shared store and to test data.
import type { Definition, DomainType, Layer, Package } from './types';

export function emptyDefinition(): Definition {
	return { layers: [], packages: [], rules: [], planned_packages: [], domains: [], rule_violations: [] };
}

// New records carry their keys in the order the definition file uses.
export function newLayer(name: string, description: string): Layer {
	return { name, description, packages: [] };
}

export function newPackage(name: string, dependencies: string[]): Package {
	return { name, dependencies, responsibility: '', focus: null, description: '' };
}

export function hasRule(def: Definition, from: string, to: string): boolean {
	return def.rules.some((rule) => rule.from === from && rule.to === to);
}

/** Appends the rule unless the same pair is already there; tells whether it did. */
export function addRule(def: Definition, from: string, to: string): boolean {
	if (hasRule(def, from, to)) return false;
	def.rules.push({ from, to });
	return true;
}

/**
 * Gives `layer` the trimmed `text` as its name and lets every rule that named
 * the old one follow. Returns false when the trimmed name is the old one.
 */
export function renameLayer(def: Definition, layer: Layer, text: string): boolean {
	const oldName = layer.name;
	const newName = text.trim();
	if (newName === oldName) return false;
	layer.name = newName;
	for (const rule of def.rules) {
		if (rule.from === oldName) rule.from = newName;
		if (rule.to === oldName) rule.to = newName;
	}
	return true;
}

/** Removes the first layer of that name and every rule that mentions it. */
export function deleteLayer(def: Definition, name: string): void {
	const index = def.layers.findIndex((layer) => layer.name === name);
	if (index >= 0) def.layers.splice(index, 1);
	def.rules = def.rules.filter((rule) => rule.from !== name && rule.to !== name);
}

export function removePackageFromLayer(layer: Layer, name: string): void {
	layer.packages = layer.packages.filter((entry) => entry !== name);
}

/** Imported and planned package names that no layer holds, in locale order. */
export function packagesWithoutLayer(def: Definition): string[] {
	const assigned = new Set(def.layers.flatMap((layer) => layer.packages));
	return [...def.packages, ...def.planned_packages]
		.map((entry) => entry.name)
		.filter((name) => !assigned.has(name))
		.sort((a, b) => a.localeCompare(b));
}

/** Puts the package into the layer at `layerIndex` and out of every other one. */
export function assignPackage(def: Definition, name: string, layerIndex: number): void {
	def.layers.forEach((layer, index) => {
		if (index !== layerIndex) removePackageFromLayer(layer, name);
	});
	def.layers[layerIndex]?.packages.push(name);
}

function addLayerUnlessPresent(def: Definition, name: string, description: string): void {
	if (!def.layers.some((layer) => layer.name === name)) def.layers.push(newLayer(name, description));
}

/** "Horizontal Layers": n stacked layers, each allowed to use itself and the next. */
export function applyHorizontalLayers(def: Definition, n: number | null | undefined): void {
	if (typeof n !== 'number' || Number.isNaN(n) || n <= 0) return;
	for (let i = 1; i <= n; i++) addLayerUnlessPresent(def, `Layer ${i}`, `This is layer ${i}`);
	for (let i = 1; i <= n - 1; i++) {
		const upper = `Layer ${i}`;
		const lower = `Layer ${i + 1}`;
		if (hasRule(def, upper, lower)) continue;
		def.rules.push({ from: upper, to: lower }, { from: upper, to: upper });
	}
}

export const CLEAN_ARCHITECTURE: readonly [name: string, description: string][] = [
	['Entities', 'Enterprise Business Rules'],
	['Use Cases', 'Application-specific Business Rules'],
	['Interface Adapters', 'Interface Adapters for external systems'],
	['Frameworks & Drivers', 'Frameworks and Drivers']
];

/** "Clean Architecture": four rings, each outer one allowed to use itself and the next inner one. */
export function applyCleanArchitecture(def: Definition): void {
	for (const [name, description] of CLEAN_ARCHITECTURE) addLayerUnlessPresent(def, name, description);
	for (let i = 1; i < CLEAN_ARCHITECTURE.length; i++) {
		const inner = CLEAN_ARCHITECTURE[i - 1][0];
		const outer = CLEAN_ARCHITECTURE[i][0];
		if (hasRule(def, outer, inner)) continue;
		def.rules.push({ from: outer, to: inner }, { from: outer, to: outer });
	}
}

/** Appends a domain unless one of that name exists; tells whether it did. */
export function addDomain(def: Definition, name: string, description: string, domainType: DomainType): boolean {
	if (def.domains.some((domain) => domain.name === name)) return false;
	def.domains.push({ name, description, domain_type: domainType, dsl: '', packages: [] });
	return true;
}

/** Takes the package out of the definition: its entries and its place in every layer. */
export function deletePackage(def: Definition, name: string): void {
	def.packages = def.packages.filter((entry) => entry.name !== name);
	for (const layer of def.layers) removePackageFromLayer(layer, name);
}

/** Adds `name` to `list` when `on`, else removes it; keeps the order of choice. */
export function toggleName(list: string[], name: string, on: boolean): string[] {
	const without = list.filter((entry) => entry !== name);
	return on ? [...without, name] : without;
}

/** Entries whose name contains the search text, letter case aside. */
export function matchesSearch(name: string, search: string): boolean {
	return name.toLowerCase().includes(search.toLowerCase());
}

/** Scanned package names, in the scan's order, that the definition does not hold yet. */
export function unintegratedPackages(graph: Record<string, string[]>, def: Definition, search: string): string[] {
	const integrated = new Set(def.packages.map((entry) => entry.name));
	return Object.keys(graph).filter((name) => !integrated.has(name) && matchesSearch(name, search));
}
