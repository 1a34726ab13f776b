// The layered layout of the whole compound graph as the graph library's dagre
// extension computes it with its default settings, but away from the page: the
// same dagre graph (compound, one edge per element, every node as large as its
// drawn box, nodes and edges in the order of the elements) gives the same
// positions. Runs in the layout worker.
import dagre from 'dagre';
import { layoutModuleGraph, type LayoutAnswer, type LayoutInput, type LayoutRequest, type Positions, type Route } from './by-directory-layout';

/** Centres of the modules; throws where dagre fails on the graph. */
export function layoutLayered(input: LayoutInput): Positions {
	return layoutLayeredRoutes(input).positions;
}

/**
 * The layered layout, and the routes of the edges that ask for room for a
 * label (none in the standard drawing of a module graph, whose layout stays the
 * library's).
 */
export function layoutLayeredRoutes(input: LayoutInput): { positions: Positions; routes: Record<string, Route> } {
	const graph = new dagre.graphlib.Graph({ multigraph: true, compound: true });
	graph.setGraph({});
	graph.setDefaultEdgeLabel(() => ({}));
	graph.setDefaultNodeLabel(() => ({}));
	const ids = new Set(input.nodes.map((node) => node.id));
	const parents = new Set(input.nodes.map((node) => node.parent).filter((parent) => parent !== undefined && ids.has(parent)));
	for (const node of input.nodes) graph.setNode(node.id, { width: node.width, height: node.height });
	for (const node of input.nodes) if (node.parent !== undefined && ids.has(node.parent)) graph.setParent(node.id, node.parent);
	input.edges.forEach((edge, i) => {
		// dagre cannot route an edge to a compound node; the extension leaves such edges out too.
		if (parents.has(edge.source) || parents.has(edge.target)) return;
		const label = edge.label ? { width: edge.label.width, height: edge.label.height, labelpos: 'c' } : {};
		graph.setEdge(edge.source, edge.target, { minlen: 1, weight: 1, ...label }, edge.id ?? String(i));
	});
	dagre.layout(graph);
	const positions: Positions = {};
	for (const node of input.nodes) {
		if (parents.has(node.id)) continue;
		const { x, y } = graph.node(node.id);
		positions[node.id] = { x, y };
	}
	const routes: Record<string, Route> = {};
	input.edges.forEach((edge, i) => {
		if (!edge.label || parents.has(edge.source) || parents.has(edge.target)) return;
		const name = edge.id ?? String(i);
		const routed = graph.edge(edge.source, edge.target, name);
		if (!routed?.points || routed.points.length < 2) return;
		const label = routed.x !== undefined && routed.y !== undefined ? { x: routed.x, y: routed.y } : undefined;
		routes[name] = { points: routed.points.map(({ x, y }) => ({ x, y })), ...(label ? { label } : {}) };
	});
	return { positions, routes };
}

/** The layered layout where asked for and it succeeds, otherwise directory by directory. */
export function layoutForDrawing({ input, layered }: LayoutRequest): LayoutAnswer {
	if (layered) {
		try {
			const { positions, routes } = layoutLayeredRoutes(input);
			return Object.keys(routes).length > 0 ? { positions, routes, layered: true } : { positions, layered: true };
		} catch {
			// dagre throws on some compound graphs ("Cannot set properties of undefined (setting 'order')").
		}
	}
	return { positions: layoutModuleGraph(input), layered: false };
}
