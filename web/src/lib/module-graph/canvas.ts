// The drawing of a large module graph: its nodes, directory boxes and edges
// painted straight onto a canvas from the worker's positions. The graph
// library spends about a millisecond per element styling what it takes in
// (a few hundred properties each, with walks up and down the directories),
// seconds in one piece for a package of a thousand modules, and as long again
// for its first frame; painting the same picture takes tens of milliseconds.
// It looks like the library's drawing of the same graph, and the user zooms
// and pans it the same ways.

import type { Positions } from './by-directory-layout';
import { onDrag, onViewKeys, wheelZoomFactor, zoomedAbout, type View } from '../pan-zoom';
import { COMPOUND_PADDING, FIT_PADDING, MAX_FIT_ZOOM, MAX_ZOOM, MIN_ZOOM } from './measures';

export interface GraphColors {
	node: string;
	text: string;
	edge: string;
}

export interface PlacedNode {
	id: string;
	name: string;
	parent?: string;
	/** A directory: its box holds its children. */
	compound: boolean;
	/** Centre and size, in the graph's own coordinates. */
	x: number;
	y: number;
	width: number;
	height: number;
}

export interface PlacedGraph {
	/** Outermost directories first, so that inner boxes are painted over outer ones. */
	nodes: PlacedNode[];
	edges: Array<{ source: string; target: string }>;
}

/** What the page, its tests and benchmarks can ask of a drawn module graph, however it was drawn. */
export interface DrawnGraph {
	/** Every node as drawn, with its box in the graph's coordinates. */
	nodes(): PlacedNode[];
	edgeCount(): number;
	zoom(): number;
	/** The part of the graph in view, in the graph's coordinates. */
	extent(): { x1: number; y1: number; x2: number; y2: number };
}

// Where the library puts a directory's label.
const LABEL_GAP = 10;
const LABEL_INSET = 4;
const FONT_SIZE = 12;
const FONT = 'Helvetica Neue, Helvetica, sans-serif';
// Labels that would be smaller than this on screen are left out until the user zooms in.
const MIN_LABEL_PX = 7;
const ARROW_LENGTH = 9;
const ARROW_HALF_WIDTH = 4.5;

/**
 * The boxes of every node: modules where the worker put them, each directory
 * around its children (and their labels) with the library's padding.
 */
export function placeGraph(
	nodes: Array<{ id: string; name: string; parent?: string; width: number; height: number }>,
	edges: Array<{ source: string; target: string }>,
	positions: Positions
): PlacedGraph {
	const ids = new Set(nodes.map((node) => node.id));
	const children = new Map<string, string[]>();
	for (const node of nodes) {
		if (node.parent === undefined || !ids.has(node.parent)) continue;
		if (!children.has(node.parent)) children.set(node.parent, []);
		children.get(node.parent)!.push(node.id);
	}
	const byId = new Map(nodes.map((node) => [node.id, node]));
	const placed = new Map<string, PlacedNode>();
	const place = (id: string): PlacedNode => {
		const known = placed.get(id);
		if (known) return known;
		const node = byId.get(id)!;
		const inside = children.get(id);
		let result: PlacedNode;
		if (inside === undefined) {
			const at = positions[id] ?? { x: 0, y: 0 };
			result = { ...node, compound: false, x: at.x, y: at.y };
		} else {
			let [x1, y1, x2, y2] = [Infinity, Infinity, -Infinity, -Infinity];
			for (const child of inside.map(place)) {
				x1 = Math.min(x1, child.x - child.width / 2);
				x2 = Math.max(x2, child.x + child.width / 2);
				// A directory inside keeps its label's room above its box.
				y1 = Math.min(y1, top(child));
				y2 = Math.max(y2, child.y + child.height / 2);
			}
			const width = x2 - x1 + 2 * COMPOUND_PADDING;
			const height = y2 - y1 + 2 * COMPOUND_PADDING;
			result = { ...node, compound: true, x: (x1 + x2) / 2, y: (y1 + y2) / 2, width, height };
		}
		placed.set(id, result);
		return result;
	};
	nodes.forEach((node) => place(node.id));
	const depth = (node: PlacedNode): number => {
		let levels = 0;
		for (let at = node.parent; at !== undefined && ids.has(at); at = byId.get(at)!.parent) levels++;
		return levels;
	};
	const ordered = [...placed.values()].map((node) => ({ node, depth: depth(node) }));
	ordered.sort((a, b) => Number(a.node.compound === false) - Number(b.node.compound === false) || a.depth - b.depth);
	return {
		nodes: ordered.map(({ node }) => node),
		edges: edges.filter((edge) => placed.has(edge.source) && placed.has(edge.target))
	};
}

/** The top of what a node takes up: a directory's label sits above its box. */
export function top(node: PlacedNode): number {
	return node.y - node.height / 2 - (node.compound ? FONT_SIZE + LABEL_GAP : 0);
}

/** Where the line from a box's centre towards a point leaves the box. */
export function boundary(node: PlacedNode, towards: { x: number; y: number }): { x: number; y: number } {
	const dx = towards.x - node.x;
	const dy = towards.y - node.y;
	const scale = Math.min(dx === 0 ? Infinity : node.width / 2 / Math.abs(dx), dy === 0 ? Infinity : node.height / 2 / Math.abs(dy));
	return scale >= 1 ? { x: node.x, y: node.y } : { x: node.x + dx * scale, y: node.y + dy * scale };
}

export interface CanvasDrawing extends DrawnGraph {
	destroy(): void;
}

export type Box = { x1: number; y1: number; x2: number; y2: number };

/** What the graph takes up, labels included; a unit box for an empty graph. */
export function graphBounds(nodes: PlacedNode[]): Box {
	let [x1, y1, x2, y2] = [Infinity, Infinity, -Infinity, -Infinity];
	for (const node of nodes) {
		x1 = Math.min(x1, node.x - node.width / 2);
		x2 = Math.max(x2, node.x + node.width / 2);
		y1 = Math.min(y1, top(node));
		y2 = Math.max(y2, node.y + node.height / 2);
	}
	return Number.isFinite(x1) ? { x1, y1, x2, y2 } : { x1: 0, y1: 0, x2: 1, y2: 1 };
}

/** The view that shows the whole graph in a box of the given size, and how far it may then zoom out. */
export function fittedView(bounds: Box, width: number, height: number): { view: View; minZoom: number } {
	const { x1, y1, x2, y2 } = bounds;
	const fitted = Math.min((width - 2 * FIT_PADDING) / (x2 - x1), (height - 2 * FIT_PADDING) / (y2 - y1), MAX_FIT_ZOOM);
	const k = Number.isFinite(fitted) && fitted > 0 ? fitted : 1;
	// However large the graph, it can be seen whole.
	const view = { x: width / 2 - k * ((x1 + x2) / 2), y: height / 2 - k * ((y1 + y2) / 2), k };
	return { view, minZoom: Math.min(MIN_ZOOM, k) };
}

/** The part of the graph in view, in the graph's coordinates. */
export function viewExtent(view: View, width: number, height: number): Box {
	return { x1: -view.x / view.k, y1: -view.y / view.k, x2: (width - view.x) / view.k, y2: (height - view.y) / view.k };
}

/** One frame: what is in view, directories first, then edges, modules and labels. */
function paintFrame(
	context: CanvasRenderingContext2D,
	graph: PlacedGraph,
	byId: Map<string, PlacedNode>,
	view: View,
	area: Box,
	colors: GraphColors
): void {
	const canvas = context.canvas;
	const ratio = window.devicePixelRatio || 1;
	context.setTransform(1, 0, 0, 1, 0, 0);
	context.clearRect(0, 0, canvas.width, canvas.height);
	context.setTransform(ratio * view.k, 0, 0, ratio * view.k, ratio * view.x, ratio * view.y);
	const inView = (node: PlacedNode) =>
		node.x + node.width / 2 >= area.x1 && node.x - node.width / 2 <= area.x2 && node.y + node.height / 2 >= area.y1 && top(node) <= area.y2;
	const shown = graph.nodes.filter(inView);
	context.lineWidth = 1;
	paintDirectories(context, shown, colors);
	paintEdges(context, graph.edges, byId, area, colors);
	paintModules(context, shown, colors);
	if (FONT_SIZE * view.k >= MIN_LABEL_PX) paintLabels(context, shown, colors);
}

/** Directories, outermost first: a faint fill and a dashed border. */
function paintDirectories(context: CanvasRenderingContext2D, shown: PlacedNode[], colors: GraphColors): void {
	context.setLineDash([6, 3]);
	for (const node of shown) {
		if (!node.compound) continue;
		context.beginPath();
		context.roundRect(node.x - node.width / 2, node.y - node.height / 2, node.width, node.height, 4);
		context.globalAlpha = 0.1;
		context.fillStyle = colors.node;
		context.fill();
		context.globalAlpha = 1;
		context.strokeStyle = colors.node;
		context.stroke();
	}
	context.setLineDash([]);
}

/** Edges from box to box, one path for all lines and one for all arrowheads. */
function paintEdges(
	context: CanvasRenderingContext2D,
	edges: PlacedGraph['edges'],
	byId: Map<string, PlacedNode>,
	area: Box,
	colors: GraphColors
): void {
	const lines = new Path2D();
	const heads = new Path2D();
	for (const edge of edges) {
		const source = byId.get(edge.source)!;
		const target = byId.get(edge.target)!;
		const from = boundary(source, target);
		const to = boundary(target, source);
		if (Math.max(from.x, to.x) < area.x1 || Math.min(from.x, to.x) > area.x2) continue;
		if (Math.max(from.y, to.y) < area.y1 || Math.min(from.y, to.y) > area.y2) continue;
		const length = Math.hypot(to.x - from.x, to.y - from.y);
		if (length === 0) continue;
		const [ux, uy] = [(to.x - from.x) / length, (to.y - from.y) / length];
		const base = { x: to.x - ux * ARROW_LENGTH, y: to.y - uy * ARROW_LENGTH };
		lines.moveTo(from.x, from.y);
		lines.lineTo(base.x, base.y);
		heads.moveTo(to.x, to.y);
		heads.lineTo(base.x - uy * ARROW_HALF_WIDTH, base.y + ux * ARROW_HALF_WIDTH);
		heads.lineTo(base.x + uy * ARROW_HALF_WIDTH, base.y - ux * ARROW_HALF_WIDTH);
		heads.closePath();
	}
	context.strokeStyle = colors.edge;
	context.stroke(lines);
	context.fillStyle = colors.edge;
	context.fill(heads);
}

/** Modules: a tinted box with a border. */
function paintModules(context: CanvasRenderingContext2D, shown: PlacedNode[], colors: GraphColors): void {
	const boxes = new Path2D();
	for (const node of shown) {
		if (!node.compound) boxes.roundRect(node.x - node.width / 2, node.y - node.height / 2, node.width, node.height, 4);
	}
	context.globalAlpha = 0.25;
	context.fillStyle = colors.node;
	context.fill(boxes);
	context.globalAlpha = 1;
	context.strokeStyle = colors.node;
	context.stroke(boxes);
}

/** Directory names above their boxes, module names inside theirs. */
function paintLabels(context: CanvasRenderingContext2D, shown: PlacedNode[], colors: GraphColors): void {
	context.fillStyle = colors.text;
	context.textAlign = 'center';
	for (const node of shown) {
		if (node.compound) {
			context.font = `bold ${FONT_SIZE}px ${FONT}`;
			context.textBaseline = 'bottom';
			context.fillText(node.name, node.x, node.y - node.height / 2 - LABEL_GAP / 2);
		} else {
			context.font = `${FONT_SIZE}px ${FONT}`;
			context.textBaseline = 'middle';
			// The box's width is estimated from the name's length: a wide name is narrowed to fit it.
			context.fillText(node.name, node.x, node.y, node.width - 2 * LABEL_INSET);
		}
	}
}

function graphCanvas(container: HTMLElement): HTMLCanvasElement {
	const canvas = document.createElement('canvas');
	canvas.className = 'block h-full w-full cursor-grab outline-offset-[-2px] active:cursor-grabbing';
	canvas.tabIndex = 0;
	canvas.setAttribute('role', 'region');
	canvas.setAttribute('aria-label', 'Module graph; drag to move, wheel or + and - to zoom, 0 to fit');
	container.replaceChildren(canvas);
	return canvas;
}

/**
 * Paints the graph into the container, fitted, and answers the wheel (zoom
 * about the pointer), dragging (pan) and, once focused, the keys + and -
 * (zoom), the arrows (pan) and 0 (fit again). This is the view's controller:
 * it keeps the view and the box's size, and paints at most once a frame.
 */
export function paintGraph(container: HTMLElement, graph: PlacedGraph, colors: GraphColors): CanvasDrawing {
	const canvas = graphCanvas(container);
	const context = canvas.getContext('2d')!;
	const byId = new Map(graph.nodes.map((node) => [node.id, node]));
	const bounds = graphBounds(graph.nodes);

	let width = 0;
	let height = 0;
	let view: View = { x: 0, y: 0, k: 1 };
	let minZoom = MIN_ZOOM;
	let frame = 0;

	const fit = () => ({ view, minZoom } = fittedView(bounds, width, height));
	const extent = () => viewExtent(view, width, height);
	const paint = () => {
		frame = 0;
		paintFrame(context, graph, byId, view, extent(), colors);
	};
	const repaint = () => {
		frame ||= requestAnimationFrame(paint);
	};

	const resize = () => {
		const box = canvas.getBoundingClientRect();
		const first = width === 0 || height === 0;
		const centre = { x: (width / 2 - view.x) / view.k, y: (height / 2 - view.y) / view.k };
		width = box.width;
		height = box.height;
		const ratio = window.devicePixelRatio || 1;
		canvas.width = Math.max(1, Math.round(width * ratio));
		canvas.height = Math.max(1, Math.round(height * ratio));
		if (first) fit();
		// The same point stays in the middle when the box changes size.
		else view = { ...view, x: width / 2 - centre.x * view.k, y: height / 2 - centre.y * view.k };
		paint();
	};

	const zoomAt = (factor: number, at: { x: number; y: number }) => {
		view = zoomedAbout(view, factor, at, minZoom, MAX_ZOOM);
		repaint();
	};
	const pan = (dx: number, dy: number) => {
		view = { ...view, x: view.x + dx, y: view.y + dy };
		repaint();
	};
	const onWheel = (event: WheelEvent) => {
		event.preventDefault();
		const box = canvas.getBoundingClientRect();
		zoomAt(wheelZoomFactor(event), { x: event.clientX - box.left, y: event.clientY - box.top });
	};

	canvas.addEventListener('wheel', onWheel, { passive: false });
	const detachKeys = onViewKeys(canvas, {
		fit: () => {
			fit();
			repaint();
		},
		zoomCentre: (factor) => zoomAt(factor, { x: width / 2, y: height / 2 }),
		pan
	});
	const detachDrag = onDrag(canvas, pan);
	const observer = new ResizeObserver(resize);
	observer.observe(canvas);
	resize();

	return {
		nodes: () => graph.nodes.map((node) => ({ ...node })),
		edgeCount: () => graph.edges.length,
		zoom: () => view.k,
		extent,
		destroy() {
			observer.disconnect();
			detachKeys();
			detachDrag();
			if (frame) cancelAnimationFrame(frame);
			canvas.remove();
		}
	};
}
