import type cytoscape from 'cytoscape';
import type { Core, ElementsDefinition, NodeSingular, StylesheetJson } from 'cytoscape';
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
				width: (ele: NodeSingular) => Math.max(32, String(ele.data('name')).length * 7 + 16),
				height: 26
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

export async function drawModuleGraph(container: HTMLElement, data: CytoscapeElements, dark: boolean): Promise<Core> {
	const cytoscape = await loadCytoscape();
	const cy = cytoscape({
		container,
		elements: graphElements(data),
		style: graphStyle(dark),
		layout: { name: 'dagre' },
		minZoom: 0.1,
		maxZoom: 10,
		userZoomingEnabled: true,
		userPanningEnabled: true,
		wheelSensitivity: 0.2,
		boxSelectionEnabled: false,
		autounselectify: true,
		autoungrabify: false
	});
	if (cy.zoom() > MAX_FIT_ZOOM) {
		cy.zoom(MAX_FIT_ZOOM);
		cy.center();
	}
	return cy;
}

