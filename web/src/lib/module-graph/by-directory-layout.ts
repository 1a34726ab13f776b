// Lays out a module graph whose compound graph the layered layout cannot take
// whole (it throws on big compound graphs, or takes tens of seconds). Each
// directory is laid out on its own, innermost first, as a flat graph of its
// modules and the boxes of its subdirectories; an edge counts in the directory
// that holds both of its ends. Within a directory each connected group is drawn
// in layers, and the groups and unconnected modules are packed in rows, so that
// a directory of a thousand unrelated files becomes a block rather than one
// endless rank. No DOM is used: this runs in a worker.
import { COMPOUND_PADDING } from './measures';

export interface LayoutNode {
	id: string;
	parent?: string;
	width: number;
	height: number;
	/** Width of the label of a compound node, drawn above its box. */
	labelWidth?: number;
}

export interface LayoutEdge {
	/** The element's id; the layered layout keeps parallel edges apart by it. */
	id?: string;
	source: string;
	target: string;
	/** Room for a label at the edge's middle, which the layered layout keeps free and places. */
	label?: { width: number; height: number };
}

export interface LayoutInput {
	nodes: LayoutNode[];
	edges: LayoutEdge[];
	/** Width over height wished for the packed rows of each directory. */
	aspect: number;
}

export type Positions = Record<string, { x: number; y: number }>;

/** What the page asks of the layout worker: the layered layout, or directory by directory. */
export interface LayoutRequest {
	input: LayoutInput;
	layered: boolean;
}

/** An edge as the layered layout routes it: its bends from end to end, and where its label goes. */
export interface Route {
	points: Array<{ x: number; y: number }>;
	label?: { x: number; y: number };
}

export interface LayoutAnswer {
	positions: Positions;
	/** By edge id, for the edges that asked for room for a label, when laid out in layers. */
	routes?: Record<string, Route>;
	/** False when the graph was laid out directory by directory, asked for or because the layered layout failed. */
	layered: boolean;
}

// The room a directory's label takes above its box; gaps as in the layered
// layout's defaults.
export const COMPOUND_LABEL_HEIGHT = 26;
const GAP = 50;

interface Item {
	id: string;
	/** Footprint: the box and, for a directory, its label above it. */
	width: number;
	height: number;
}

interface Placed {
	/** Centres of the items, relative to the top left of the content. */
	centres: Map<string, { x: number; y: number }>;
	width: number;
	height: number;
}

const ROOT = '';

type WeightedEdge = { source: string; target: string; weight: number };

/** Positions of every node that has no children, as centres in one plane. */
export function layoutModuleGraph(input: LayoutInput): Positions {
	const byId = new Map(input.nodes.map((node) => [node.id, node]));
	const children = new Map<string, string[]>([[ROOT, []]]);
	for (const node of input.nodes) {
		const parent = node.parent !== undefined && byId.has(node.parent) ? node.parent : ROOT;
		if (!children.has(parent)) children.set(parent, []);
		children.get(parent)!.push(node.id);
	}
	const parentOf = (id: string): string => {
		const parent = byId.get(id)?.parent;
		return parent !== undefined && byId.has(parent) ? parent : ROOT;
	};
	const edgesIn = liftEdges(input.edges, byId, parentOf);

	const placed = new Map<string, Placed>();
	const footprint = new Map<string, Item>();
	// Innermost directories first: a directory's size is known before its parent packs it.
	for (const container of postOrder(children)) {
		const items = children.get(container)!.map(
			(id) => footprint.get(id) ?? { id, width: byId.get(id)!.width, height: byId.get(id)!.height }
		);
		const layout = placeItems(items, edgesIn.get(container) ?? [], input.aspect);
		placed.set(container, layout);
		if (container !== ROOT) {
			const boxWidth = layout.width + 2 * COMPOUND_PADDING;
			const label = byId.get(container)!.labelWidth ?? 0;
			footprint.set(container, {
				id: container,
				width: Math.max(boxWidth, label),
				height: layout.height + 2 * COMPOUND_PADDING + COMPOUND_LABEL_HEIGHT
			});
		}
	}

	const positions: Positions = {};
	const place = (container: string, left: number, top: number) => {
		const layout = placed.get(container)!;
		for (const [id, centre] of layout.centres) {
			const x = left + centre.x;
			const y = top + centre.y;
			const item = footprint.get(id);
			if (item === undefined) {
				positions[id] = { x, y };
			} else {
				const content = placed.get(id)!;
				place(id, x - content.width / 2, y - item.height / 2 + COMPOUND_LABEL_HEIGHT + COMPOUND_PADDING);
			}
		}
	};
	place(ROOT, 0, 0);
	return positions;
}

/** Containers with every descendant container before its ancestors. */
function postOrder(children: Map<string, string[]>): string[] {
	const order: string[] = [];
	const stack: Array<[string, boolean]> = [[ROOT, false]];
	while (stack.length > 0) {
		const [id, expanded] = stack.pop()!;
		if (expanded) {
			order.push(id);
			continue;
		}
		stack.push([id, true]);
		for (const child of children.get(id) ?? []) if (children.has(child)) stack.push([child, false]);
	}
	return order;
}

/**
 * Each edge moved up to the directory that holds both ends, between the two
 * items of that directory that contain them; with a weight per pair.
 */
function liftEdges(
	edges: LayoutEdge[],
	byId: Map<string, LayoutNode>,
	parentOf: (id: string) => string
): Map<string, WeightedEdge[]> {
	const chain = (id: string): string[] => {
		const path = [id];
		for (let at = id; at !== ROOT; ) {
			at = parentOf(at);
			path.push(at);
		}
		return path.reverse();
	};
	const weights = new Map<string, Map<string, number>>();
	for (const edge of edges) {
		if (!byId.has(edge.source) || !byId.has(edge.target) || edge.source === edge.target) continue;
		const from = chain(edge.source);
		const to = chain(edge.target);
		let common = 0;
		while (common < from.length && common < to.length && from[common] === to[common]) common++;
		// One end inside the other cannot happen between modules; such an edge has no pair of items.
		if (common >= from.length || common >= to.length) continue;
		const container = from[common - 1];
		const key = `${from[common]}\u0000${to[common]}`;
		if (!weights.has(container)) weights.set(container, new Map());
		const pairs = weights.get(container)!;
		pairs.set(key, (pairs.get(key) ?? 0) + 1);
	}
	const lifted = new Map<string, WeightedEdge[]>();
	for (const [container, pairs] of weights) {
		lifted.set(
			container,
			[...pairs].map(([key, weight]) => {
				const [source, target] = key.split('\u0000');
				return { source, target, weight };
			})
		);
	}
	return lifted;
}

/** The items of one directory: each connected group layered, the groups packed in rows. */
function placeItems(items: Item[], edges: WeightedEdge[], aspect: number): Placed {
	const groups = connectedGroups(items, edges).map((group) => layerGroup(group.items, group.edges, aspect));
	return packRows(groups, aspect);
}

function connectedGroups(
	items: Item[],
	edges: WeightedEdge[]
): Array<{ items: Item[]; edges: WeightedEdge[] }> {
	const root = new Map(items.map((item) => [item.id, item.id]));
	const find = (id: string): string => {
		let at = id;
		while (root.get(at) !== at) at = root.get(at)!;
		for (let step = id; root.get(step) !== at; ) {
			const next = root.get(step)!;
			root.set(step, at);
			step = next;
		}
		return at;
	};
	for (const edge of edges) root.set(find(edge.source), find(edge.target));
	const groups = new Map<string, { items: Item[]; edges: typeof edges }>();
	for (const item of items) {
		const key = find(item.id);
		if (!groups.has(key)) groups.set(key, { items: [], edges: [] });
		groups.get(key)!.items.push(item);
	}
	for (const edge of edges) groups.get(find(edge.source))!.edges.push(edge);
	return [...groups.values()];
}

/**
 * A layered drawing of one connected group, users above what they use: cycles
 * broken where a depth-first walk meets them, each item on the rank below its
 * lowest user (longest path), ranks ordered by a few sweeps of the barycentre
 * of their neighbours, and ranks wider than the block wraps into lines. It
 * stays linear in the size of the group, where the general layered layout
 * spends most of its time ordering the dummy nodes of long edges.
 */
function layerGroup(items: Item[], edges: WeightedEdge[], aspect: number): Placed {
	if (items.length === 1) {
		const [item] = items;
		return { centres: new Map([[item.id, { x: item.width / 2, y: item.height / 2 }]]), width: item.width, height: item.height };
	}
	const index = new Map(items.map((item, i) => [item.id, i]));
	const down: number[][] = items.map(() => []);
	for (const edge of edges) {
		const from = index.get(edge.source)!;
		const to = index.get(edge.target)!;
		if (from !== to) down[from].push(to);
	}
	const { order, acyclic } = breakCycles(down);
	const ranks = rankByLongestPath(order, acyclic);
	orderRanks(ranks, acyclic);
	return placeLines(items, wrapRanks(items, ranks, aspect), aspect);
}

/**
 * Depth-first, iteratively: an edge to an item still on the walk closes a
 * cycle and is left out. Answers the edges that remain and the order in which
 * the walk finished the items.
 */
function breakCycles(down: number[][]): { order: number[]; acyclic: number[][] } {
	const state = new Uint8Array(down.length); // 0 unseen, 1 on the walk, 2 done
	const order: number[] = [];
	const acyclic: number[][] = down.map(() => []);
	for (let start = 0; start < down.length; start++) {
		if (state[start] !== 0) continue;
		const stack: Array<[number, number]> = [[start, 0]];
		state[start] = 1;
		while (stack.length > 0) {
			const top = stack[stack.length - 1];
			const [at, next] = top;
			if (next < down[at].length) {
				top[1]++;
				const to = down[at][next];
				if (state[to] === 1) continue;
				acyclic[at].push(to);
				if (state[to] === 0) {
					state[to] = 1;
					stack.push([to, 0]);
				}
			} else {
				state[at] = 2;
				order.push(at);
				stack.pop();
			}
		}
	}
	return { order, acyclic };
}

/** Each item on the rank below its lowest user; the items of a rank in topological order. */
function rankByLongestPath(order: number[], acyclic: number[][]): number[][] {
	// The walk finishes an item after everything it uses: its reverse is a topological order.
	const rank = new Array<number>(acyclic.length).fill(0);
	for (let i = order.length - 1; i >= 0; i--) {
		const at = order[i];
		for (const to of acyclic[at]) rank[to] = Math.max(rank[to], rank[at] + 1);
	}
	const ranks: number[][] = [];
	for (let i = order.length - 1; i >= 0; i--) (ranks[rank[order[i]]] ??= []).push(order[i]);
	return ranks;
}

/** Orders each rank in place by a few sweeps of the barycentre of its neighbours, down and up in turn. */
function orderRanks(ranks: number[][], acyclic: number[][]): void {
	const up: number[][] = acyclic.map(() => []);
	for (let from = 0; from < acyclic.length; from++) for (const to of acyclic[from]) up[to].push(from);
	const slot = new Float64Array(acyclic.length);
	const renumber = (row: number[]) => row.forEach((item, i) => (slot[item] = i));
	ranks.forEach(renumber);
	const barycentre = (item: number, neighbours: number[]) =>
		neighbours.length === 0 ? slot[item] : neighbours.reduce((sum, n) => sum + slot[n], 0) / neighbours.length;
	for (let sweep = 0; sweep < 4; sweep++) {
		const downward = sweep % 2 === 0;
		const rows = downward ? ranks : [...ranks].reverse();
		for (const row of rows) {
			const keys = new Map(row.map((item) => [item, barycentre(item, downward ? up[item] : acyclic[item])]));
			row.sort((a, b) => keys.get(a)! - keys.get(b)!);
			renumber(row);
		}
	}
}

/** The ranks cut into lines no wider than a block of the wished shape would be. */
function wrapRanks(items: Item[], ranks: number[][], aspect: number): number[][] {
	const area = items.reduce((sum, item) => sum + (item.width + GAP) * (item.height + GAP), 0);
	const maxWidth = Math.max(Math.max(...items.map((item) => item.width)), Math.sqrt(area * aspect));
	const lines: number[][] = [];
	for (const row of ranks) {
		let line: number[] = [];
		let width = 0;
		for (const item of row) {
			if (line.length > 0 && width + items[item].width > maxWidth) {
				lines.push(line);
				line = [];
				width = 0;
			}
			line.push(item);
			width += items[item].width + GAP;
		}
		lines.push(line);
	}
	return lines;
}

/** The lines one below the other, each centred. */
function placeLines(items: Item[], lines: number[][], aspect: number): Placed {
	const lineWidth = (line: number[]) => line.reduce((sum, item) => sum + items[item].width, 0) + GAP * (line.length - 1);
	const lineHeight = (line: number[]) => Math.max(...line.map((item) => items[item].height));
	const width = Math.max(...lines.map(lineWidth));
	const total = lines.reduce((sum, line) => sum + lineHeight(line) + GAP, -GAP);

	// A long chain of narrow ranks would make a column far taller than the box:
	// such a drawing continues in further columns to the right, top to bottom in each.
	const columns = lines.length > 8 && width / total < aspect / 4 ? Math.ceil(Math.sqrt((total * aspect) / width)) : 1;
	const columnHeight = total / columns;
	const centres = new Map<string, { x: number; y: number }>();
	let column = 0;
	let y = 0;
	let height = 0;
	for (const line of lines) {
		const lineTall = lineHeight(line);
		if (y > 0 && y + lineTall > columnHeight && column < columns - 1) {
			column++;
			y = 0;
		}
		let x = column * (width + 2 * GAP) + (width - lineWidth(line)) / 2;
		for (const item of line) {
			centres.set(items[item].id, { x: x + items[item].width / 2, y: y + lineTall / 2 });
			x += items[item].width + GAP;
		}
		y += lineTall + GAP;
		height = Math.max(height, y - GAP);
	}
	return { centres, width: (column + 1) * width + column * 2 * GAP, height };
}

/**
 * Shelf packing, tallest first: rows are filled up to a width chosen so that
 * the whole block comes out near the wished aspect.
 */
function packRows(groups: Placed[], aspect: number): Placed {
	const area = groups.reduce((sum, group) => sum + (group.width + GAP) * (group.height + GAP), 0);
	const widest = Math.max(...groups.map((group) => group.width));
	const rowWidth = Math.max(widest, Math.sqrt(area * aspect));
	const ordered = [...groups].sort((a, b) => b.height - a.height);
	const centres = new Map<string, { x: number; y: number }>();
	let x = 0;
	let y = 0;
	let rowHeight = 0;
	let width = 0;
	for (const group of ordered) {
		if (x > 0 && x + group.width > rowWidth) {
			y += rowHeight + GAP;
			x = 0;
			rowHeight = 0;
		}
		for (const [id, centre] of group.centres) centres.set(id, { x: x + centre.x, y: y + centre.y });
		width = Math.max(width, x + group.width);
		rowHeight = Math.max(rowHeight, group.height);
		x += group.width + GAP;
	}
	return { centres, width, height: y + rowHeight };
}
