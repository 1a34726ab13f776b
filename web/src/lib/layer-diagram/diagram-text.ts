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

/** A package dependency between two packages in layers, judged against the rules. */
interface JudgedDependency {
	/** How many links of the package diagram's text join the same two packages before it. */
	repeat: number;
	from: string;
	to: string;
	fromLayer: string;
	toLayer: string;
	allowed: boolean;
}

/**
 * Every package dependency between packages in layers, judged as the
 * validation judges: a package listed in several layers belongs to the last
 * of them, dependencies on packages in no layer are not judged, and a pair of
 * layers is allowed only by a rule naming it (a layer using itself too).
 */
function judgedDependencies(def: Pick<Definition, 'layers' | 'packages' | 'rules'>): JudgedDependency[] {
	const layerOf = new Map<string, string>();
	for (const layer of def.layers) for (const name of layer.packages) layerOf.set(name, layer.name);
	const allowed = new Set(def.rules.map((rule) => pairKey(rule.from, rule.to)));
	const judged: JudgedDependency[] = [];
	const links = new Map<string, number>();
	for (const entry of def.packages) {
		for (const to of entry.dependencies) {
			const pair = pairKey(entry.name, to);
			const repeat = links.get(pair) ?? 0;
			links.set(pair, repeat + 1);
			const fromLayer = layerOf.get(entry.name);
			const toLayer = layerOf.get(to);
			if (fromLayer !== undefined && toLayer !== undefined)
				judged.push({ repeat, from: entry.name, to, fromLayer, toLayer, allowed: allowed.has(pairKey(fromLayer, toLayer)) });
		}
	}
	return judged;
}

/** The layers with one arrow per layer pair that package dependencies connect. */
export function layerGraph(def: Pick<Definition, 'layers' | 'packages' | 'rules'>): LayerGraph {
	const layers = [...new Set(def.layers.map((layer) => layer.name))];
	const arrows = new Map<string, LayerArrow>();
	for (const { fromLayer: from, toLayer: to, allowed } of judgedDependencies(def)) {
		const key = pairKey(from, to);
		const arrow = arrows.get(key);
		if (arrow) arrow.count++;
		else arrows.set(key, { from, to, count: 1, allowed });
	}
	return { layers, arrows: [...arrows.values()] };
}

/**
 * The drawn links of `diagramText` that no rule allows, by the ids the
 * renderer gives the links it draws, so that the picture can show them in the
 * error colour while the text stays as it is. The renderer names the first
 * link between two nodes `L_{from}_{to}_0` and a later one `_{n + 1}`, n the
 * number of links before it.
 */
export function forbiddenLinkIds(def: Pick<Definition, 'layers' | 'packages' | 'rules'>): string[] {
	return judgedDependencies(def)
		.filter((dependency) => !dependency.allowed)
		.map(({ from, to, repeat }) => `L_${from}_${to}_${repeat === 0 ? 0 : repeat + 1}`);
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
