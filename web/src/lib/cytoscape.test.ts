import { describe, expect, it } from 'vitest';
import { graphElements } from './cytoscape';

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
