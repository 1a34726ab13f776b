// The part of dagre's interface that the layered layout uses.
declare module 'dagre' {
	interface NodeLabel {
		width?: number;
		height?: number;
		x: number;
		y: number;
	}
	class Graph {
		constructor(options?: { multigraph?: boolean; compound?: boolean; directed?: boolean });
		setGraph(label: object): this;
		setDefaultEdgeLabel(label: () => object): this;
		setDefaultNodeLabel(label: () => object): this;
		setNode(id: string, label?: object): this;
		setParent(id: string, parent: string): this;
		setEdge(source: string, target: string, label?: object, name?: string): this;
		node(id: string): NodeLabel;
		edge(source: string, target: string, name?: string): { points?: Array<{ x: number; y: number }>; x?: number; y?: number };
		children(id: string): string[];
	}
	const dagre: { graphlib: { Graph: typeof Graph }; layout(graph: Graph): void };
	export default dagre;
}
