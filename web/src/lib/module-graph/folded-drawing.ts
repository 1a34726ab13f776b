// The drawing of a large package with its directories folded (fold.ts): few
// enough boxes to be drawn as SVG, so that every closed directory is a button
// one can click, or reach with Tab and open with Enter or Space, and every
// name is text the browser sets. It moves and zooms as the other module
// graphs do, and opens at a zoom where the names can be read.
import { boundary, fittedView, graphBounds, placeGraph, top, viewExtent, type DrawnGraph, type GraphColors, type PlacedGraph, type PlacedNode } from './canvas';
import { graphColors, layoutInWorker, nodeWidth, NODE_BORDER, NODE_HEIGHT } from './drawing';
import type { FoldedGraph, FoldedNode } from './fold';
import type { LayoutInput, Route } from './by-directory-layout';
import { FIT_PADDING, MAX_ZOOM } from './measures';
import { applyViewKey, onDrag, wheelZoomFactor, zoomedAbout, type View } from '../pan-zoom';

const SVG = 'http://www.w3.org/2000/svg';
const FONT_SIZE = 12;
const FONT = 'Helvetica Neue, Helvetica, sans-serif';
const LABEL_GAP = 10;
const FOLDED_HEIGHT = 44;
const ARROW_LENGTH = 9;
const ARROW_HALF_WIDTH = 4.5;
// The first picture is never smaller than this: names are then 11 px high.
export const READABLE_ZOOM = 11 / FONT_SIZE;
// Up to this many boxes and arrows the layered layout places them, as it does
// a small package; beyond, directory by directory (by-directory-layout.ts).
const LAYERED_LIMIT = 300;
// Moves shorter than this between button down and up are clicks, not drags.
const CLICK_SLOP = 4;

export interface FoldedDrawn extends DrawnGraph {
	graph: FoldedGraph;
	/** Where a node's top left corner is on the screen, relative to the drawing's box, and the zoom. */
	anchor(id: string): { x: number; y: number; k: number } | null;
}

export interface FoldedDrawing {
	drawn: Promise<FoldedDrawn>;
	/** Stops a layout still running and lets go of the drawing's events; the picture stays until the next replaces it. */
	discard(): void;
}

export interface FoldedOptions {
	dark: boolean;
	/** A directory was clicked, or Enter or Space pressed on it. */
	onToggle(id: string): void;
	/** Keeps a node where the last drawing had it: its top left corner at this point, at this zoom. */
	keep?: { id: string; x: number; y: number; k: number };
	/** The node whose button takes the focus once drawn. */
	focus?: string;
}

function countText(node: FoldedNode): string {
	return `${node.modules.toLocaleString('en')} ${node.modules === 1 ? 'module' : 'modules'}`;
}

function foldedWidth(node: FoldedNode): number {
	return Math.max(node.name.length * 8 + 28, countText(node).length * 7 + 28);
}

function directoryLabel(node: FoldedNode): string {
	return `▾ ${node.name}`;
}

function size(node: FoldedNode): { width: number; height: number } {
	if (node.kind === 'folded') return { width: foldedWidth(node), height: FOLDED_HEIGHT };
	return { width: nodeWidth(node.name), height: NODE_HEIGHT };
}

function badgeWidth(count: number): number {
	return String(count).length * 7 + 8;
}

function layoutInput(graph: FoldedGraph, container: HTMLElement): LayoutInput {
	return {
		nodes: graph.nodes.map((node) => {
			const { width, height } = size(node);
			return {
				id: node.id,
				parent: node.parent,
				width: width + NODE_BORDER,
				height: height + NODE_BORDER,
				labelWidth: node.kind === 'open' ? directoryLabel(node).length * 8 : undefined
			};
		}),
		edges: graph.edges.map(({ id, source, target, count }) => ({ id, source, target, label: { width: badgeWidth(count) + 6, height: 20 } })),
		aspect: container.clientWidth > 0 && container.clientHeight > 0 ? container.clientWidth / container.clientHeight : 1.5
	};
}

function element<K extends keyof SVGElementTagNameMap>(name: K, attributes: Record<string, string | number>, parent?: Element): SVGElementTagNameMap[K] {
	const made = document.createElementNS(SVG, name);
	for (const [key, value] of Object.entries(attributes)) made.setAttribute(key, String(value));
	parent?.append(made);
	return made;
}

function text(content: string, attributes: Record<string, string | number>, parent: Element): SVGTextElement {
	const made = element('text', { 'font-family': FONT, 'font-size': FONT_SIZE, 'text-anchor': 'middle', ...attributes }, parent);
	made.textContent = content;
	return made;
}

/** A smooth line through every one of the points (a Catmull-Rom spline), so that it meets its label. */
function curve(points: Array<{ x: number; y: number }>): string {
	let d = `M${points[0].x} ${points[0].y}`;
	for (let i = 0; i < points.length - 1; i++) {
		const [before, from, to, after] = [points[Math.max(0, i - 1)], points[i], points[i + 1], points[Math.min(points.length - 1, i + 2)]];
		const c1 = { x: from.x + (to.x - before.x) / 6, y: from.y + (to.y - before.y) / 6 };
		const c2 = { x: to.x - (after.x - from.x) / 6, y: to.y - (after.y - from.y) / 6 };
		d += `C${c1.x} ${c1.y} ${c2.x} ${c2.y} ${to.x} ${to.y}`;
	}
	return d;
}

/** The whole picture in graph coordinates: directories, arrows, boxes, then the arrows' numbers on top. */
function picture(
	graph: FoldedGraph,
	placed: PlacedGraph,
	routes: Record<string, Route> | undefined,
	colors: GraphColors & { background: string }
): { root: SVGGElement; buttons: Map<string, SVGGElement> } {
	const root = element('g', {});
	const kinds = new Map(graph.nodes.map((node) => [node.id, node]));
	const byId = new Map(placed.nodes.map((node) => [node.id, node]));
	const buttons = new Map<string, SVGGElement>();
	const layer = (name: string) => element('g', { 'data-layer': name }, root);
	const directories = layer('directories');
	const arrows = layer('arrows');
	const boxes = layer('boxes');
	const counts = layer('counts');
	const button = (node: PlacedNode, label: string, expanded: boolean, parent: Element) => {
		const made = element('g', { class: 'qm-toggle', tabindex: 0, role: 'button', 'aria-label': label, 'aria-expanded': String(expanded), 'data-id': node.id }, parent);
		made.style.cursor = 'pointer';
		buttons.set(node.id, made);
		return made;
	};
	const corner = (node: PlacedNode) => ({ x: node.x - node.width / 2, y: node.y - node.height / 2 });

	for (const node of placed.nodes) {
		const folded = kinds.get(node.id)!;
		const { x, y } = corner(node);
		if (folded.kind === 'open') {
			const group = button(node, `Fold directory ${folded.name} (${countText(folded)})`, true, directories);
			element('rect', { x, y, width: node.width, height: node.height, rx: 4, fill: colors.node, 'fill-opacity': 0.06, stroke: colors.node, 'stroke-dasharray': '6 3', class: 'qm-frame' }, group);
			// The label is what one clicks; the box around the modules stays for dragging.
			group.querySelector('rect')!.style.pointerEvents = 'none';
			text(directoryLabel(folded), { x: node.x, y: node.y - node.height / 2 - LABEL_GAP / 2, 'font-weight': 'bold', fill: colors.text, 'data-label': '' }, group);
		} else if (folded.kind === 'folded') {
			const group = button(node, `Open directory ${folded.name} (${countText(folded)})`, false, boxes);
			element('rect', { x, y, width: node.width, height: node.height, rx: 6, fill: colors.node, 'fill-opacity': 0.18, stroke: colors.node, 'stroke-width': 1.5, class: 'qm-frame' }, group);
			text(`▸ ${folded.name}`, { x: node.x, y: node.y - 4, 'font-weight': 'bold', fill: colors.text, 'data-label': '' }, group);
			text(countText(folded), { x: node.x, y: node.y + 13, fill: colors.text, 'fill-opacity': 0.8 }, group);
		} else {
			element('rect', { x, y, width: node.width, height: node.height, rx: 4, fill: colors.node, 'fill-opacity': 0.25, stroke: colors.node }, boxes);
			text(folded.name, { x: node.x, y: node.y + 4, fill: colors.text, 'data-label': '' }, boxes);
		}
	}

	let lines = '';
	let heads = '';
	const pairs = new Set(graph.edges.map((edge) => `${edge.source}\u0000${edge.target}`));
	for (const edge of graph.edges) {
		const source = byId.get(edge.source);
		const target = byId.get(edge.target);
		if (!source || !target) continue;
		const route = routes?.[edge.id];
		let points: Array<{ x: number; y: number }>;
		if (route) {
			points = route.points;
		} else {
			// A straight line; the two arrows between one pair side by side rather than over each other.
			const from = boundary(source, target);
			const to = boundary(target, source);
			const length = Math.hypot(to.x - from.x, to.y - from.y);
			const shift = pairs.has(`${edge.target}\u0000${edge.source}`) && length > 0 ? 4 / length : 0;
			const [nx, ny] = [-(to.y - from.y) * shift, (to.x - from.x) * shift];
			points = [
				{ x: from.x + nx, y: from.y + ny },
				{ x: to.x + nx, y: to.y + ny }
			];
		}
		const end = points[points.length - 1];
		const before = points[points.length - 2];
		const length = Math.hypot(end.x - before.x, end.y - before.y);
		if (length === 0) continue;
		const [ux, uy] = [(end.x - before.x) / length, (end.y - before.y) / length];
		const base = { x: end.x - ux * ARROW_LENGTH, y: end.y - uy * ARROW_LENGTH };
		lines += curve([...points.slice(0, -1), base]);
		heads += `M${end.x} ${end.y}L${base.x - uy * ARROW_HALF_WIDTH} ${base.y + ux * ARROW_HALF_WIDTH}L${base.x + uy * ARROW_HALF_WIDTH} ${base.y - ux * ARROW_HALF_WIDTH}Z`;
		const middle = route?.label ?? { x: (points[0].x + base.x) / 2, y: (points[0].y + base.y) / 2 };
		const label = String(edge.count);
		const width = badgeWidth(edge.count);
		const badge = element('g', { 'data-edge-count': edge.count, 'data-source': edge.source, 'data-target': edge.target }, counts);
		element('title', {}, badge).textContent = `${edge.count} ${edge.count === 1 ? 'dependency' : 'dependencies'}`;
		element('rect', { x: middle.x - width / 2, y: middle.y - 8, width, height: 16, rx: 8, fill: colors.background, stroke: colors.edge, 'stroke-width': 0.75 }, badge);
		text(label, { x: middle.x, y: middle.y + 4, fill: colors.text }, badge);
	}
	element('path', { d: lines, fill: 'none', stroke: colors.edge, 'stroke-width': 1 }, arrows);
	element('path', { d: heads, fill: colors.edge }, arrows);
	return { root, buttons };
}

/** The first view: the whole when its names can be read so, else readable from the top, its first row in the middle. */
function firstView(nodes: PlacedNode[], width: number, height: number): View {
	const bounds = graphBounds(nodes);
	const { view } = fittedView(bounds, width, height);
	if (view.k >= READABLE_ZOOM) return view;
	const k = READABLE_ZOOM;
	const firstRow = nodes.filter((node) => top(node) <= bounds.y1 + FOLDED_HEIGHT);
	const left = Math.min(...firstRow.map((node) => node.x - node.width / 2));
	const right = Math.max(...firstRow.map((node) => node.x + node.width / 2));
	return { k, x: width / 2 - k * ((left + right) / 2), y: FIT_PADDING - k * bounds.y1 };
}

/**
 * Lays the folded graph out in the layout worker, then replaces the
 * container's content with its picture and answers the wheel, dragging, the
 * view keys, and clicks and Enter or Space on the directories.
 */
export function drawFoldedGraph(container: HTMLElement, graph: FoldedGraph, options: FoldedOptions): FoldedDrawing {
	const stop = new AbortController();
	let detach: (() => void) | null = null;
	const drawn = (async (): Promise<FoldedDrawn> => {
		const input = layoutInput(graph, container);
		const layout = await layoutInWorker({ input, layered: graph.nodes.length + graph.edges.length <= LAYERED_LIMIT }, stop.signal);
		if (stop.signal.aborted) throw new DOMException('The graph was discarded', 'AbortError');
		const placed = placeGraph(
			graph.nodes.map((node) => ({ id: node.id, name: node.name, parent: node.parent, ...size(node) })),
			graph.edges.map(({ source, target }) => ({ source, target })),
			layout.positions
		);
		const shown = show(container, graph, placed, layout.routes, options);
		detach = shown.detach;
		return shown.drawn;
	})();
	return {
		drawn,
		discard() {
			stop.abort();
			detach?.();
			detach = null;
		}
	};
}

function show(
	container: HTMLElement,
	graph: FoldedGraph,
	placed: PlacedGraph,
	routes: Record<string, Route> | undefined,
	options: FoldedOptions
): { drawn: FoldedDrawn; detach: () => void } {
	const colors = { ...graphColors(options.dark), background: options.dark ? '#1f2937' : '#ffffff' };
	const svg = element('svg', {
		width: '100%',
		height: '100%',
		tabindex: 0,
		role: 'group',
		'aria-label': 'Module graph with folded directories; drag to move, wheel or + and - to zoom, 0 to see it whole',
		class: 'block h-full w-full cursor-grab outline-offset-[-2px] active:cursor-grabbing'
	});
	element('style', {}, svg).textContent =
		'.qm-toggle:focus{outline:none}.qm-toggle:focus-visible .qm-frame{stroke-width:3px;stroke-dasharray:none}.qm-toggle:hover .qm-frame{stroke-width:2.5px}';
	const { root, buttons } = picture(graph, placed, routes, colors);
	svg.append(root);
	container.replaceChildren(svg);

	const byId = new Map(placed.nodes.map((node) => [node.id, node]));
	const bounds = graphBounds(placed.nodes);
	let width = container.clientWidth;
	let height = container.clientHeight;
	let view = firstView(placed.nodes, width, height);
	const keep = options.keep && byId.get(options.keep.id);
	if (options.keep && keep) {
		const k = options.keep.k;
		view = { k, x: options.keep.x - k * (keep.x - keep.width / 2), y: options.keep.y - k * top(keep) };
	}
	const minZoom = () => Math.min(fittedView(bounds, width, height).minZoom, READABLE_ZOOM);
	const apply = () => root.setAttribute('transform', `translate(${view.x} ${view.y}) scale(${view.k})`);
	apply();

	const zoomAt = (factor: number, at: { x: number; y: number }) => {
		view = zoomedAbout(view, factor, at, minZoom(), MAX_ZOOM);
		apply();
	};
	const pan = (dx: number, dy: number) => {
		view = { ...view, x: view.x + dx, y: view.y + dy };
		apply();
	};
	const onWheel = (event: WheelEvent) => {
		event.preventDefault();
		const box = svg.getBoundingClientRect();
		zoomAt(wheelZoomFactor(event), { x: event.clientX - box.left, y: event.clientY - box.top });
	};
	const toggleOf = (target: EventTarget | null) => (target instanceof Element ? target.closest<SVGGElement>('.qm-toggle') : null);

	// A press and release in place on a directory is a click on it; the drag
	// captures the pointer, so the browser's own click would land on the drawing.
	let press: { x: number; y: number; id: string | null } | null = null;
	const onDown = (event: PointerEvent) => {
		if (event.button === 0) press = { x: event.clientX, y: event.clientY, id: toggleOf(event.target)?.dataset.id ?? null };
	};
	const onUp = (event: PointerEvent) => {
		const pressed = press;
		press = null;
		if (!pressed || Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y) > CLICK_SLOP) return;
		if (pressed.id !== null) options.onToggle(pressed.id);
		else svg.focus({ preventScroll: true });
	};
	const onKey = (event: KeyboardEvent) => {
		const toggle = toggleOf(event.target);
		if (toggle && (event.key === 'Enter' || event.key === ' ')) {
			event.preventDefault();
			options.onToggle(toggle.dataset.id!);
			return;
		}
		applyViewKey(event, {
			fit: () => {
				view = fittedView(bounds, width, height).view;
				apply();
			},
			zoomCentre: (factor) => zoomAt(factor, { x: width / 2, y: height / 2 }),
			pan
		});
	};
	// A directory reached with Tab is brought into view: a closed one whole, an open one by its name.
	const onFocus = (event: FocusEvent) => {
		const id = toggleOf(event.target)?.dataset.id;
		const node = id === undefined ? undefined : byId.get(id);
		if (!node) return;
		const target = node.compound
			? { x1: node.x - FONT_SIZE * 4, x2: node.x + FONT_SIZE * 4, y1: top(node), y2: top(node) + FONT_SIZE + LABEL_GAP }
			: { x1: node.x - node.width / 2, x2: node.x + node.width / 2, y1: top(node), y2: node.y + node.height / 2 };
		const area = viewExtent(view, width, height);
		if (target.x1 >= area.x1 && target.x2 <= area.x2 && target.y1 >= area.y1 && target.y2 <= area.y2) return;
		const centre = { x: (target.x1 + target.x2) / 2, y: (target.y1 + target.y2) / 2 };
		view = { ...view, x: width / 2 - view.k * centre.x, y: height / 2 - view.k * centre.y };
		apply();
	};
	const observer = new ResizeObserver(() => {
		const centre = { x: (width / 2 - view.x) / view.k, y: (height / 2 - view.y) / view.k };
		width = container.clientWidth;
		height = container.clientHeight;
		view = { ...view, x: width / 2 - centre.x * view.k, y: height / 2 - centre.y * view.k };
		apply();
	});

	svg.addEventListener('pointerdown', onDown);
	svg.addEventListener('pointerup', onUp);
	svg.addEventListener('wheel', onWheel, { passive: false });
	svg.addEventListener('keydown', onKey);
	svg.addEventListener('focusin', onFocus);
	const detachDrag = onDrag(svg as unknown as HTMLElement, pan);
	observer.observe(container);
	if (options.focus !== undefined) buttons.get(options.focus)?.focus({ preventScroll: true });

	const drawn: FoldedDrawn = {
		graph,
		nodes: () => placed.nodes.map((node) => ({ ...node })),
		edgeCount: () => graph.edges.length,
		zoom: () => view.k,
		extent: () => viewExtent(view, width, height),
		anchor: (id) => {
			const node = byId.get(id);
			return node ? { x: view.x + view.k * (node.x - node.width / 2), y: view.y + view.k * top(node), k: view.k } : null;
		}
	};
	return {
		drawn,
		detach: () => {
			observer.disconnect();
			svg.removeEventListener('pointerdown', onDown);
			svg.removeEventListener('pointerup', onUp);
			svg.removeEventListener('wheel', onWheel);
			svg.removeEventListener('keydown', onKey);
			svg.removeEventListener('focusin', onFocus);
			detachDrag();
		}
	};
}
