import cytoscape from 'cytoscape';
import cytoscapeDagre from 'cytoscape-dagre';
import { describe, expect, it } from 'vitest';
import { graphElements, graphStyle, layoutInput } from './drawing';
import { layoutForDrawing, layoutLayered, layoutLayeredRoutes } from './dagre-layout';
import type { CytoscapeElements } from '../definition/types';

/** Directories two deep beside the root module, each directory's module sharing its path, edges within and across. */
function nestedElements(): CytoscapeElements {
	const nodes: CytoscapeElements['nodes'] = [{ data: { id: 'lib', name: 'lib' } }];
	const edges: CytoscapeElements['edges'] = [];
	const edge = (source: string, target: string) => edges.push({ data: { id: `${source}->${target}`, source, target } });
	for (const top of ['model', 'net']) {
		nodes.push({ data: { id: `${top}/`, name: top } }, { data: { id: top, name: top, parent: `${top}/` } });
		edge('lib', top);
		for (const sub of ['a', 'bb']) {
			const dir = `${top}::${sub}`;
			nodes.push({ data: { id: `${dir}/`, name: sub, parent: `${top}/` } }, { data: { id: dir, name: sub, parent: `${dir}/` } });
			edge(top, dir);
			for (let i = 0; i < 3; i++) {
				nodes.push({ data: { id: `${dir}::item_${i}`, name: `item_${i}`, parent: `${dir}/` } });
				edge(dir, `${dir}::item_${i}`);
				if (i > 0) edge(`${dir}::item_${i}`, `${dir}::item_${i - 1}`);
			}
		}
	}
	edge('net::a::item_2', 'model::bb::item_0');
	edge('model::a::item_1', 'model::a::item_1');
	return { nodes, edges };
}

const box = { clientWidth: 1200, clientHeight: 800 } as HTMLElement;

describe('layoutLayered', () => {
	it('places every module where the graph library\'s own dagre layout puts it', () => {
		cytoscape.use(cytoscapeDagre);
		const data = nestedElements();
		const cy = cytoscape({ headless: true, styleEnabled: true, elements: graphElements(data), style: graphStyle(false) });
		cy.layout({ name: 'dagre' }).run();
		const positions = layoutLayered(layoutInput(data, box));
		const modules = cy.nodes(':childless');
		expect(Object.keys(positions).sort()).toEqual(modules.map((node) => node.id()).sort());
		for (const node of modules) expect(positions[node.id()], node.id()).toEqual(node.position());
	});
});

describe('layoutForDrawing', () => {
	it('lays the graph out in layers when asked, and directory by directory otherwise', () => {
		const input = layoutInput(nestedElements(), box);
		const layered = layoutForDrawing({ input, layered: true });
		expect(layered.layered).toBe(true);
		expect(layered.positions).toEqual(layoutLayered(input));
		const byDirectory = layoutForDrawing({ input, layered: false });
		expect(byDirectory.layered).toBe(false);
		expect(Object.keys(byDirectory.positions).sort()).toEqual(Object.keys(layered.positions).sort());
	});
});

describe('layoutLayeredRoutes', () => {
	it('routes the edges that ask for a label from box to box and places the label, leaving the positions of the others alone', () => {
		const input = layoutInput(nestedElements(), box);
		const labelled = {
			...input,
			edges: input.edges.map((edge) => (edge.source === 'lib' ? { ...edge, label: { width: 20, height: 16 } } : edge))
		};
		const { positions, routes } = layoutLayeredRoutes(labelled);
		const sizes = new Map(input.nodes.map((node) => [node.id, node]));
		// A point on the border of the node's box (dagre ends routes there).
		const onBorder = (point: { x: number; y: number }, id: string) => {
			const { width, height } = sizes.get(id)!;
			const dx = Math.abs(point.x - positions[id].x) - width / 2;
			const dy = Math.abs(point.y - positions[id].y) - height / 2;
			return Math.max(dx, dy) > -1 && Math.max(dx, dy) < 1;
		};
		expect(Object.keys(routes).sort()).toEqual(['lib->model', 'lib->net']);
		for (const [id, route] of Object.entries(routes)) {
			const [source, target] = id.split('->');
			expect(onBorder(route.points[0], source), id).toBe(true);
			expect(onBorder(route.points[route.points.length - 1], target), id).toBe(true);
			expect(route.label, id).toBeDefined();
		}
		expect(layoutLayeredRoutes(input).routes).toEqual({});
	});
});
