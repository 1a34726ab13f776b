import type cytoscape from 'cytoscape';
import type { Core, ElementsDefinition, NodeSingular, StylesheetJson } from 'cytoscape';
import type { LayoutInput, Positions } from './module-layout';
import type { CytoscapeElements } from './types';

type Cytoscape = typeof cytoscape;

let loading: Promise<Cytoscape> | null = null;

// The graph library and its layout are fetched only by the page that draws a
// module graph.
export function loadCytoscape(): Promise<Cytoscape> {
	loading ??= Promise.all([import('cytoscape'), import('cytoscape-dagre')]).then(
		([{ default: cytoscape }, { default: dagre }]) => {
			cytoscape.use(dagre);
			return cytoscape;
		}
	);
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

const NODE_HEIGHT = 26;

function nodeWidth(name: string): number {
	return Math.max(32, name.length * 7 + 16);
}

export function graphStyle(dark: boolean): StylesheetJson {
	const node = dark ? '#3b82f6' : '#2563eb';
	const text = dark ? '#e5e7eb' : '#1f2937';
	const edge = dark ? '#9ca3af' : '#6b7280';
	return [
		{
			selector: 'node',
			style: {
				label: 'data(name)',
				'text-valign': 'center',
				'text-halign': 'center',
				'background-color': node,
				'background-opacity': 0.25,
				'border-width': 1,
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

// The layout fits the graph into its box; a graph of a few modules would then
// be drawn huge, so the fitted zoom is capped.
const MAX_FIT_ZOOM = 1.5;

/**
 * Up to this many modules the whole compound graph goes through the layered
 * layout on the page, as specified. Its time grows much faster than the graph
 * and blocks the page meanwhile (measured on real packages from navigation to
 * drawn graph: seconds at 50 to 100 modules, over 15 s at 250); bigger graphs
 * are laid out directory by directory in a worker.
 */
export const LAYERED_LAYOUT_LIMIT = 100;

export type DrawingMode = 'layered' | 'by-directory';

export function moduleCount(data: CytoscapeElements): number {
	const parents = new Set(data.nodes.map((node) => node.data.parent));
	return data.nodes.filter((node) => !parents.has(node.data.id)).length;
}

export function drawingMode(data: CytoscapeElements): DrawingMode {
	return moduleCount(data) <= LAYERED_LAYOUT_LIMIT ? 'layered' : 'by-directory';
}

export interface ModuleGraphDrawing {
	/** The graph once drawn; rejected with the layout's failure, or when discarded. */
	drawn: Promise<Core>;
	/** Stops a layout still running and removes the graph. */
	discard(): void;
}

export interface DrawOptions {
	dark: boolean;
	/** Told when the graph is laid out directory by directory instead, and why. */
	onByDirectory?: (reason: 'large' | 'failed') => void;
}

export function drawModuleGraph(container: HTMLElement, data: CytoscapeElements, options: DrawOptions): ModuleGraphDrawing {
	const stop = new AbortController();
	let cy: Core | null = null;
	const keep = (drawn: Core): Core => {
		if (stop.signal.aborted) {
			drawn.destroy();
			throw new DOMException('The graph was discarded', 'AbortError');
		}
		cy = drawn;
		return drawn;
	};
	const drawn = (async () => {
		const cytoscape = await loadCytoscape();
		if (drawingMode(data) === 'layered') {
			const layered = cytoscape(graphOptions(container, data, options.dark));
			try {
				layered.layout({ name: 'dagre' }).run();
				capFitZoom(layered);
				return keep(layered);
			} catch (error) {
				// The layered layout throws on some compound graphs; the page draws them the other way.
				layered.destroy();
				if (stop.signal.aborted) throw error;
				options.onByDirectory?.('failed');
			}
		} else {
			options.onByDirectory?.('large');
		}
		const positions = await layoutInWorker(layoutInput(data, container), stop.signal);
		const byDirectory = cytoscape({
			...graphOptions(container, data, options.dark, positions),
			// Moving thousands of edges with every frame of a pan makes it stutter.
			hideEdgesOnViewport: true,
			layout: { name: 'preset', fit: true, padding: 30 }
		});
		capFitZoom(byDirectory);
		return keep(byDirectory);
	})();
	return {
		drawn,
		discard() {
			stop.abort();
			cy?.destroy();
			cy = null;
		}
	};
}

function graphOptions(container: HTMLElement, data: CytoscapeElements, dark: boolean, positions?: Positions) {
	const elements = graphElements(data);
	if (positions) {
		for (const node of elements.nodes) {
			const position = positions[node.data.id!];
			if (position) node.position = position;
		}
	}
	return {
		container,
		elements,
		style: graphStyle(dark),
		minZoom: 0.1,
		maxZoom: 10,
		userZoomingEnabled: true,
		userPanningEnabled: true,
		wheelSensitivity: 0.2,
		boxSelectionEnabled: false,
		autounselectify: true,
		autoungrabify: false
	};
}

function capFitZoom(cy: Core): void {
	if (cy.zoom() > MAX_FIT_ZOOM) {
		cy.zoom(MAX_FIT_ZOOM);
		cy.center();
	}
}

/** The sizes the style gives each node, which the worker cannot measure. */
export function layoutInput(data: CytoscapeElements, container: HTMLElement): LayoutInput {
	const parents = new Set(data.nodes.map((node) => node.data.parent));
	const elements = graphElements(data);
	return {
		nodes: data.nodes.map(({ data: node }) => ({
			id: node.id,
			parent: node.parent,
			width: nodeWidth(node.name),
			height: NODE_HEIGHT,
			labelWidth: parents.has(node.id) ? node.name.length * 8 : undefined
		})),
		edges: elements.edges.map((edge) => ({ source: edge.data.source, target: edge.data.target })),
		aspect: container.clientWidth > 0 && container.clientHeight > 0 ? container.clientWidth / container.clientHeight : 1.5
	};
}

function layoutInWorker(input: LayoutInput, signal: AbortSignal): Promise<Positions> {
	return new Promise((resolve, reject) => {
		if (signal.aborted) return reject(new DOMException('The graph was discarded', 'AbortError'));
		const worker = new Worker(new URL('./module-layout.worker.ts', import.meta.url), { type: 'module' });
		const finish = () => {
			worker.terminate();
			signal.removeEventListener('abort', abort);
		};
		const abort = () => {
			finish();
			reject(new DOMException('The graph was discarded', 'AbortError'));
		};
		signal.addEventListener('abort', abort);
		worker.onmessage = (event: MessageEvent<{ positions?: Positions; error?: string }>) => {
			finish();
			if (event.data.positions) resolve(event.data.positions);
			else reject(new Error(event.data.error ?? 'The layout failed'));
		};
		worker.onerror = (event) => {
			finish();
			reject(new Error(event.message || 'The layout failed'));
		};
		worker.postMessage(input);
	});
}
