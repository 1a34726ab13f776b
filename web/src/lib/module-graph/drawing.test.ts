import { describe, expect, it } from 'vitest';
import { drawingMode, graphElements, LAYERED_LAYOUT_LIMIT, moduleCount } from './drawing';
import type { CytoscapeElements } from '../definition/types';

describe('graphElements', () => {
	it('keeps nodes and edges whose ends exist, and drops edges that would stop the drawing', () => {
		const elements = graphElements({
			nodes: [
				{ data: { id: 'lib', name: 'lib' } },
				{ data: { id: 'a', name: 'a' } },
				{ data: { id: 'a::x', name: 'x', parent: 'a' } }
			],
			edges: [
				{ data: { id: 'lib->a::x', source: 'lib', target: 'a::x' } },
				{ data: { id: 'lib->lib', source: 'lib', target: 'lib' } },
				{ data: { id: 'lib->gone', source: 'lib', target: 'gone' } },
				{ data: { id: 'gone->lib', source: 'gone', target: 'lib' } }
			]
		});
		expect(elements.nodes.map((node) => node.data)).toEqual([
			{ id: 'lib', name: 'lib' },
			{ id: 'a', name: 'a' },
			{ id: 'a::x', name: 'x', parent: 'a' }
		]);
		expect(elements.edges.map((edge) => edge.data.id)).toEqual(['lib->a::x', 'lib->lib']);
	});
});

describe('drawingMode', () => {
	/** A package of `modules` modules, half of them in a directory `d`, with `dependencies` edges from the first. */
	function elements(modules: number, dependencies = 0): CytoscapeElements {
		const nodes: CytoscapeElements['nodes'] = [{ data: { id: 'd/', name: 'd' } }];
		for (let i = 0; i < modules; i++) {
			nodes.push(i % 2 === 0 ? { data: { id: `m${i}`, name: `m${i}` } } : { data: { id: `d::m${i}`, name: `m${i}`, parent: 'd/' } });
		}
		const edges = Array.from({ length: dependencies }, (_, i) => ({ data: { id: `e${i}`, source: 'm0', target: nodes[2 + (i % (modules - 1))].data.id } }));
		return { nodes, edges };
	}

	it('counts modules, not the directories that hold them', () => {
		expect(moduleCount(elements(7))).toBe(7);
		expect(moduleCount({ nodes: [], edges: [] })).toBe(0);
	});

	it('keeps the layered layout while modules and dependencies stay within the limit, and lays bigger packages out by directory', () => {
		expect(drawingMode(elements(1))).toBe('layered');
		expect(drawingMode(elements(LAYERED_LAYOUT_LIMIT))).toBe('layered');
		expect(drawingMode(elements(LAYERED_LAYOUT_LIMIT + 1))).toBe('by-directory');
		expect(drawingMode(elements(50, LAYERED_LAYOUT_LIMIT - 50))).toBe('layered');
		expect(drawingMode(elements(50, LAYERED_LAYOUT_LIMIT - 49))).toBe('by-directory');
	});
});
