import type cytoscape from 'cytoscape';
import type { Core, ElementsDefinition, NodeSingular, StylesheetJson } from 'cytoscape';
import { paintGraph, placeGraph, type DrawnGraph, type GraphColors, type PlacedGraph } from './canvas';
import type { LayoutAnswer, LayoutInput, LayoutRequest, Positions } from './by-directory-layout';
import type { CytoscapeElements } from '../definition/types';
import { FIT_PADDING, MAX_FIT_ZOOM, MAX_ZOOM, MIN_ZOOM } from './measures';
import { onViewKeys } from '../pan-zoom';

type Cytoscape = typeof cytoscape;

let loading: Promise<Cytoscape> | null = null;

// The graph library is fetched only by the page that draws a module graph.
export function loadCytoscape(): Promise<Cytoscape> {
	loading ??= import('cytoscape').then(({ default: cytoscape }) => cytoscape);
	return loading;
}

/**
 * The elements as the library takes them. Edges whose ends are not nodes are
 * left out: the library refuses the whole graph otherwise.
 */
export function graphElements(data: CytoscapeElements): ElementsDefinition {
	const ids = new Set(data.nodes.map((node) => node.data.id));
	return {
		nodes: data.nodes.map((node) => ({ data: { ...node.data } })),
		edges: data.edges
			.filter((edge) => ids.has(edge.data.source) && ids.has(edge.data.target))
			.map((edge) => ({ data: { ...edge.data } }))
	};
}

export const NODE_HEIGHT = 26;
export const NODE_BORDER = 1;

export function nodeWidth(name: string): number {
	return Math.max(32, name.length * 7 + 16);
}

/** The colours of both drawings, the library's and the canvas's. */
export function graphColors(dark: boolean): GraphColors {
	return dark ? { node: '#3b82f6', text: '#e5e7eb', edge: '#9ca3af' } : { node: '#2563eb', text: '#1f2937', edge: '#6b7280' };
}

/** The graph library's style of a module graph. */
export function graphStyle(dark: boolean): StylesheetJson {
	const { node, text, edge } = graphColors(dark);
	return [
		{
			selector: 'node',
			style: {
				label: 'data(name)',
				'text-valign': 'center',
				'text-halign': 'center',
				'background-color': node,
				'background-opacity': 0.25,
				'border-width': NODE_BORDER,
				'border-color': node,
				color: text,
				'font-size': 12,
				shape: 'round-rectangle',
				width: (ele: NodeSingular) => nodeWidth(String(ele.data('name'))),
				height: NODE_HEIGHT
			}
		},
		{
			selector: ':parent',
			style: {
				'text-valign': 'top',
				'text-margin-y': -10,
				'background-opacity': 0.1,
				'border-style': 'dashed',
				'font-weight': 'bold'
			}
		},
		{
			selector: 'edge',
			style: {
				width: 1,
				'curve-style': 'bezier',
				'target-arrow-shape': 'triangle',
				'line-color': edge,
				'target-arrow-color': edge
			}
		}
	];
}

/**
 * Up to this many modules and dependencies together the whole compound graph
 * goes through the layered layout, the standard drawing. Its time grows with both and
 * much faster than the graph (measured on real packages, modules and
 * dependencies together: 0.1 to 0.3 s at 150, up to 2 s at 300, 3 s at 860);
 * bigger graphs are laid out directory by directory, which takes milliseconds.
 */
export const LAYERED_LAYOUT_LIMIT = 150;

export type DrawingMode = 'layered' | 'by-directory';

export function moduleCount(data: CytoscapeElements): number {
	const parents = new Set(data.nodes.map((node) => node.data.parent));
	return data.nodes.filter((node) => !parents.has(node.data.id)).length;
}

export function drawingMode(data: CytoscapeElements): DrawingMode {
	return moduleCount(data) + data.edges.length <= LAYERED_LAYOUT_LIMIT ? 'layered' : 'by-directory';
}

export interface ModuleGraphDrawing {
	/** The graph once drawn; rejected with the layout's failure, or when discarded. */
	drawn: Promise<DrawnModuleGraph>;
	/** Stops a layout still running and removes the graph. */
	discard(): void;
}

/** A drawn graph; `library` is the graph library's instance when the library drew it. */
export interface DrawnModuleGraph extends DrawnGraph {
	library?: Core;
}

export interface DrawOptions {
	dark: boolean;
	/** Told when the graph is laid out directory by directory instead, and why. */
	onByDirectory?: (reason: 'large' | 'failed') => void;
}

/**
 * Both layouts run in a worker, so the page stays usable however long they
 * take. A graph laid out in layers is then drawn by the graph library; one
 * laid out directory by directory is large, and painted on a canvas instead
 * (canvas.ts says why).
 */
export function drawModuleGraph(container: HTMLElement, data: CytoscapeElements, options: DrawOptions): ModuleGraphDrawing {
	const stop = new AbortController();
	let discardDrawing: (() => void) | null = null;
	const drawn = (async (): Promise<DrawnModuleGraph> => {
		const mode = drawingMode(data);
		if (mode === 'by-directory') options.onByDirectory?.('large');
		const [cytoscape, layout] = await Promise.all([
			mode === 'layered' ? loadCytoscape() : null,
			layoutInWorker({ input: layoutInput(data, container), layered: mode === 'layered' }, stop.signal)
		]);
		// The layered layout throws on some compound graphs; the worker lays them out the other way.
		if (mode === 'layered' && !layout.layered) options.onByDirectory?.('failed');
		throwIfDiscarded(stop.signal);
		if (!layout.layered) {
			const painted = paintGraph(container, placedGraph(data, layout.positions), graphColors(options.dark));
			discardDrawing = painted.destroy;
			return painted;
		}
		const cy = cytoscape!(graphOptions(container, data, options.dark, layout.positions));
		capFitZoom(cy);
		const detachKeys = libraryKeys(container, cy);
		discardDrawing = () => {
			detachKeys();
			cy.destroy();
		};
		return libraryDrawing(cy);
	})();
	return {
		drawn,
		discard() {
			stop.abort();
			discardDrawing?.();
			discardDrawing = null;
		}
	};
}

function placedGraph(data: CytoscapeElements, positions: Positions): PlacedGraph {
	return placeGraph(
		data.nodes.map(({ data: node }) => ({ ...node, width: nodeWidth(node.name), height: NODE_HEIGHT })),
		data.edges.map(({ data: edge }) => ({ source: edge.source, target: edge.target })),
		positions
	);
}

function libraryDrawing(cy: Core): DrawnModuleGraph {
	return {
		library: cy,
		nodes: () =>
			cy.nodes().map((node) => {
				const box = node.boundingBox({ includeLabels: false });
				const parent = node.parent().first().id();
				return {
					id: node.id(),
					name: String(node.data('name')),
					...(parent ? { parent } : {}),
					compound: node.isParent(),
					x: node.position('x'),
					y: node.position('y'),
					width: box.w,
					height: box.h
				};
			}),
		edgeCount: () => cy.edges().length,
		zoom: () => cy.zoom(),
		extent: () => cy.extent()
	};
}

function throwIfDiscarded(signal: AbortSignal): void {
	if (signal.aborted) throw new DOMException('The graph was discarded', 'AbortError');
}

function graphOptions(container: HTMLElement, data: CytoscapeElements, dark: boolean, positions: Positions) {
	const elements = graphElements(data);
	for (const node of elements.nodes) {
		const position = positions[node.data.id!];
		if (position) node.position = position;
	}
	return {
		container,
		elements,
		style: graphStyle(dark),
		layout: { name: 'preset', fit: true, padding: FIT_PADDING },
		minZoom: MIN_ZOOM,
		maxZoom: MAX_ZOOM,
		userZoomingEnabled: true,
		userPanningEnabled: true,
		wheelSensitivity: 0.2,
		boxSelectionEnabled: false,
		autounselectify: true,
		autoungrabify: false
	};
}

/**
 * The library answers the wheel and dragging itself but no keys: the drawing
 * takes the focus like the canvas does, and answers the same keys the same way.
 * The library lets go of the focus as a button goes down, so the drawing takes
 * it as the button comes up.
 */
function libraryKeys(container: HTMLElement, cy: Core): () => void {
	const tabIndex = container.getAttribute('tabindex');
	container.tabIndex = 0;
	const takeFocus = () => container.focus({ preventScroll: true });
	container.addEventListener('pointerup', takeFocus);
	const detachKeys = onViewKeys(container, {
		fit: () => {
			cy.fit(undefined, FIT_PADDING);
			capFitZoom(cy);
		},
		zoomCentre: (factor) => cy.zoom({ level: cy.zoom() * factor, renderedPosition: { x: cy.width() / 2, y: cy.height() / 2 } }),
		pan: (dx, dy) => cy.panBy({ x: dx, y: dy })
	});
	return () => {
		detachKeys();
		container.removeEventListener('pointerup', takeFocus);
		if (tabIndex === null) container.removeAttribute('tabindex');
		else container.setAttribute('tabindex', tabIndex);
	};
}

function capFitZoom(cy: Core): void {
	if (cy.zoom() > MAX_FIT_ZOOM) {
		cy.zoom(MAX_FIT_ZOOM);
		cy.center();
	}
}

/** What the worker needs of the graph: each node as large as the style draws it. */
export function layoutInput(data: CytoscapeElements, container: HTMLElement): LayoutInput {
	const parents = new Set(data.nodes.map((node) => node.data.parent));
	const elements = graphElements(data);
	return {
		nodes: data.nodes.map(({ data: node }) => ({
			id: node.id,
			parent: node.parent,
			width: nodeWidth(node.name) + NODE_BORDER,
			height: NODE_HEIGHT + NODE_BORDER,
			labelWidth: parents.has(node.id) ? node.name.length * 8 : undefined
		})),
		edges: elements.edges.map((edge) => ({ id: edge.data.id, source: edge.data.source, target: edge.data.target })),
		aspect: container.clientWidth > 0 && container.clientHeight > 0 ? container.clientWidth / container.clientHeight : 1.5
	};
}

let spareWorker: Worker | null = null;

function newLayoutWorker(): Worker {
	return new Worker(new URL('./module-layout.worker.ts', import.meta.url), { type: 'module' });
}

/** Starts a layout worker before the graph arrives, so that its code is loaded by then. */
export function prepareLayoutWorker(): void {
	spareWorker ??= newLayoutWorker();
}

export function layoutInWorker(request: LayoutRequest, signal: AbortSignal): Promise<LayoutAnswer> {
	return new Promise((resolve, reject) => {
		if (signal.aborted) return reject(new DOMException('The graph was discarded', 'AbortError'));
		const worker = spareWorker ?? newLayoutWorker();
		spareWorker = null;
		const finish = () => {
			worker.terminate();
			signal.removeEventListener('abort', abort);
		};
		const abort = () => {
			finish();
			reject(new DOMException('The graph was discarded', 'AbortError'));
		};
		signal.addEventListener('abort', abort);
		worker.onmessage = (event: MessageEvent<LayoutAnswer | { error: string }>) => {
			finish();
			if ('positions' in event.data) resolve(event.data);
			else reject(new Error(event.data.error));
		};
		worker.onerror = (event) => {
			finish();
			reject(new Error(event.message || 'The layout failed'));
		};
		worker.postMessage(request);
	});
}
