declare module 'dagre' {
	interface GraphLabel {
		rankdir?: string;
		nodesep?: number;
		ranksep?: number;
		edgesep?: number;
		marginx?: number;
		marginy?: number;
	}
	class Graph {
		setGraph(label: GraphLabel): Graph;
		setDefaultEdgeLabel(make: () => object): Graph;
		setNode(id: string, label: { width: number; height: number }): Graph;
		setEdge(source: string, target: string, label?: { weight?: number; minlen?: number }): Graph;
		node(id: string): { x: number; y: number; width: number; height: number };
	}
	const dagre: { graphlib: { Graph: typeof Graph }; layout(graph: Graph): void };
	export default dagre;
}
