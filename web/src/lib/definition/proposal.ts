// Working on a proposed definition before it is adopted, and the bulk edits that
// the Layers and import pages share with it. Plain objects only, so that the same
// functions apply to the shared store and to test data.
import { newPackage } from './edit';
import type { Definition, DependencyGraph, Layer, Rule } from './types';

export const MIN_LAYERS = 2;
export const MAX_LAYERS = 12;

/**
 * The rules that the packages' dependencies need with the layers as they stand:
 * one per (layer of the package, layer of the dependency) pair that occurs, in
 * layer order, nothing else. A package in no layer needs nothing.
 */
export function neededRules(layers: Layer[], graph: DependencyGraph): Rule[] {
	const layerIndex = new Map<string, number>();
	layers.forEach((layer, index) => layer.packages.forEach((name) => layerIndex.set(name, index)));
	const used = new Set<string>();
	for (const [name, dependencies] of Object.entries(graph)) {
		const from = layerIndex.get(name);
		if (from === undefined) continue;
		for (const dependency of dependencies) {
			const to = layerIndex.get(dependency);
			if (to !== undefined) used.add(`${from} ${to}`);
		}
	}
	const rules: Rule[] = [];
	for (let from = 0; from < layers.length; from++) {
		for (let to = 0; to < layers.length; to++) {
			if (used.has(`${from} ${to}`)) rules.push({ from: layers[from].name, to: layers[to].name });
		}
	}
	return rules;
}

/**
 * Moves `names` into the layer at `target`, out of every other layer, keeping the
 * order they had on the page; names already there stay where they are.
 */
export function movePackages(layers: Layer[], names: string[], target: number): void {
	const moving = new Set(names);
	layers.forEach((layer, index) => {
		if (index !== target) layer.packages = layer.packages.filter((name) => !moving.has(name));
	});
	const into = layers[target];
	for (const name of names) if (!into.packages.includes(name)) into.packages.push(name);
}

/**
 * Adds, from each layer, the missing rules to itself and to every layer after it
 * in the current order. Returns how many it added.
 */
export function allowEveryLowerLayer(def: Pick<Definition, 'layers' | 'rules'>): number {
	let added = 0;
	const have = new Set(def.rules.map((rule) => JSON.stringify([rule.from, rule.to])));
	def.layers.forEach((from, index) => {
		for (const to of def.layers.slice(index)) {
			const key = JSON.stringify([from.name, to.name]);
			if (have.has(key)) continue;
			have.add(key);
			def.rules.push({ from: from.name, to: to.name });
			added++;
		}
	});
	return added;
}

/** Imports every name of `names` that `packages` lacks, with its scanned dependencies; returns how many. */
export function importAll(def: Pick<Definition, 'packages'>, graph: DependencyGraph, names: string[]): number {
	const have = new Set(def.packages.map((entry) => entry.name));
	let added = 0;
	for (const name of names) {
		if (have.has(name)) continue;
		have.add(name);
		def.packages.push(newPackage(name, [...(graph[name] ?? [])]));
		added++;
	}
	return added;
}

/**
 * Adopts a proposal: its layers and the rules the dependencies need replace the
 * definition's own; every scanned member is imported (entries already there keep
 * their description and focus); planned packages, domains and the last
 * violations stay.
 */
export function adoptProposal(def: Definition, layers: Layer[], graph: DependencyGraph): void {
	def.layers = layers.map((layer) => ({ name: layer.name.trim(), description: layer.description, packages: [...layer.packages] }));
	def.rules = neededRules(def.layers, graph);
	importAll(def, graph, Object.keys(graph));
}

/** What the page says about the number of layers it got for the number asked. */
export function layerCountNote(asked: number, got: number, members: number): string | null {
	if (members === 0) return 'The workspace has no member packages yet: list them under members in its Cargo.toml.';
	if (got >= asked) return null;
	if (got === 1) return 'No package depends on another, so all of them share one layer.';
	return `The dependencies between the packages are only ${got} levels deep, so ${got} layers are proposed instead of ${asked}.`;
}
