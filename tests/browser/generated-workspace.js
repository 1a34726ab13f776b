// A generated layered workspace of any size: `count` crates in six layers,
// each crate using two crates of the layer below and every fifth one a crate
// two layers down, which no rule allows (each layer may use itself and the
// layer below).
import { pkg } from './harness.js';

const LAYERS = 6;

export function layeredWorkspace(count) {
	const names = Array.from({ length: count }, (_, index) => `crate-${String(index).padStart(3, '0')}`);
	const layerOf = (index) => Math.floor((index * LAYERS) / count);
	const inLayer = (layer) => names.filter((_, index) => layerOf(index) === layer);
	const crates = {};
	const packages = [];
	names.forEach((name, index) => {
		const below = inLayer(layerOf(index) + 1);
		const further = inLayer(layerOf(index) + 2);
		const wanted = below.length ? [below[index % below.length], below[(index * 7 + 3) % below.length]] : [];
		if (further.length && index % 5 === 0) wanted.push(further[index % further.length]);
		const dependencies = [...new Set(wanted)];
		crates[name] = { dependencies, files: { 'src/lib.rs': 'pub fn f() {}\n' } };
		packages.push(pkg(name, dependencies));
	});
	const layers = Array.from({ length: LAYERS }, (_, layer) => ({ name: `Layer${layer}`, description: '', packages: inLayer(layer) }));
	const rules = layers.flatMap((layer, index) => [
		{ from: layer.name, to: layer.name },
		...(index + 1 < LAYERS ? [{ from: layer.name, to: layers[index + 1].name }] : [])
	]);
	const definition = { layers, dependency_graph: {}, packages, rules, planned_packages: [], domains: [], rule_violations: [] };
	const dependencies = packages.reduce((sum, entry) => sum + entry.dependencies.length, 0);
	return { crates, definition, drawn: count + dependencies, dependencies };
}
