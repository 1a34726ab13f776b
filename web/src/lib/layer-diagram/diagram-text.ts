import type { Definition, Layer, Package } from '../definition/types';

/** The flowchart text of the layers with their packages and the package dependencies. */
export function diagramText(layers: Layer[], packages: Package[]): string {
	const lines = ['graph TD'];
	for (const layer of layers) {
		lines.push(`subgraph ${layer.name}-layer [${layer.name}]`);
		for (const name of layer.packages) lines.push(`  ${name}`);
		lines.push('end');
	}
	for (const entry of packages) {
		for (const dependency of entry.dependencies) lines.push(`${entry.name} --> ${dependency}`);
	}
	return lines.join('\n');
}

/** Package dependencies from one layer to another, summed over the layers' packages. */
export interface LayerArrow {
	from: string;
	to: string;
	count: number;
	allowed: boolean;
}

export interface LayerGraph {
	layers: string[];
	arrows: LayerArrow[];
}

/**
 * The layers with one arrow per layer pair that package dependencies connect.
 * Judged as the validation judges: a package listed in several layers belongs
 * to the last of them, dependencies on packages in no layer are not counted,
 * and a pair is allowed only by a rule naming it (a layer using itself too).
 */
export function layerGraph(def: Pick<Definition, 'layers' | 'packages' | 'rules'>): LayerGraph {
	const layerOf = new Map<string, string>();
	const layers: string[] = [];
	for (const layer of def.layers) {
		if (!layers.includes(layer.name)) layers.push(layer.name);
		for (const name of layer.packages) layerOf.set(name, layer.name);
	}
	const allowed = new Set(def.rules.map((rule) => pairKey(rule.from, rule.to)));
	const arrows = new Map<string, LayerArrow>();
	for (const entry of def.packages) {
		const from = layerOf.get(entry.name);
		if (from === undefined) continue;
		for (const dependency of entry.dependencies) {
			const to = layerOf.get(dependency);
			if (to === undefined) continue;
			const key = pairKey(from, to);
			const arrow = arrows.get(key);
			if (arrow) arrow.count++;
			else arrows.set(key, { from, to, count: 1, allowed: allowed.has(key) });
		}
	}
	return { layers, arrows: [...arrows.values()] };
}

function pairKey(from: string, to: string): string {
	return JSON.stringify([from, to]);
}

/**
 * The flowchart text of the layer view. Invisible links between neighbours
 * keep the layers top to bottom in definition order; every other link is an
 * arrow labelled with its count, and the arrows no rule allows are drawn in
 * `errorColour`. With a few nodes and many long arrows, the default layout
 * draws this clearer and faster than the layered one the package diagram
 * uses (measured on 9 layers and 33 arrows: 1.5 s against 10.7 s).
 */
export function layerViewText(graph: LayerGraph, errorColour: string): string {
	const id = (name: string) => `L${graph.layers.indexOf(name)}`;
	const lines = ['---', 'config:', '  layout: dagre', '---', 'graph TD'];
	graph.layers.forEach((name, index) => lines.push(`  L${index}["${escapeLabel(name)}"]`));
	let link = 0;
	for (let index = 1; index < graph.layers.length; index++, link++) lines.push(`  L${index - 1} ~~~ L${index}`);
	const forbidden: number[] = [];
	for (const arrow of graph.arrows) {
		lines.push(`  ${id(arrow.from)} -->|${arrow.count}| ${id(arrow.to)}`);
		if (!arrow.allowed) forbidden.push(link);
		link++;
	}
	if (forbidden.length > 0) lines.push(`  linkStyle ${forbidden.join(',')} stroke:${errorColour},color:${errorColour},stroke-width:2px`);
	return lines.join('\n');
}

// Quotes and markup in a layer name would end the label early.
function escapeLabel(name: string): string {
	return name.replace(/[#"<>&]/g, (c) => `#${c.charCodeAt(0)};`);
}
