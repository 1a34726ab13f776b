import { describe, expect, it } from 'vitest';
import { placeGraph } from './canvas';

const module = (id: string, parent?: string) => ({ id, name: id.split('::').pop()!, parent, width: 40, height: 20 });

describe('placeGraph', () => {
	const graph = placeGraph(
		[module('lib'), { ...module('a'), width: 0, height: 0 }, module('a::x', 'a'), { ...module('a::b', 'a'), width: 0, height: 0 }, module('a::b::y', 'a::b')],
		[
			{ source: 'lib', target: 'a::x' },
			{ source: 'a::x', target: 'gone' }
		],
		{ lib: { x: 0, y: 0 }, 'a::x': { x: 100, y: 100 }, 'a::b::y': { x: 200, y: 200 } }
	);
	const byId = new Map(graph.nodes.map((node) => [node.id, node]));
	const edges = (id: string) => {
		const node = byId.get(id)!;
		return [node.x - node.width / 2, node.y - node.height / 2, node.x + node.width / 2, node.y + node.height / 2];
	};

	it('puts modules where the layout put them', () => {
		expect(edges('lib')).toEqual([-20, -10, 20, 10]);
		expect(byId.get('a::x')!.compound).toBe(false);
	});

	it('draws each directory around its children with padding, and room for an inner directory label', () => {
		// a::b holds y (180..220 × 190..210) with 10 of padding.
		expect(edges('a::b')).toEqual([170, 180, 230, 220]);
		// a holds x (80..120 × 90..110) and a::b with its label (12 + 10) above it.
		expect(edges('a')).toEqual([70, 80, 240, 230]);
		expect(byId.get('a')!.compound).toBe(true);
	});

	it('orders outer directories before inner ones and modules last, and drops edges to unknown nodes', () => {
		expect(graph.nodes.map((node) => node.id)).toEqual(['a', 'a::b', 'lib', 'a::x', 'a::b::y']);
		expect(graph.edges).toEqual([{ source: 'lib', target: 'a::x' }]);
	});
});
