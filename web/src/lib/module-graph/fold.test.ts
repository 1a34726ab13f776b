import { describe, expect, it } from 'vitest';
import { canFold, directoriesOf, firstOpened, foldedGraph, toggled } from './fold';
import type { CytoscapeElements } from '../definition/types';

/**
 * lib, util; directory `a` (whose id is `a/`, with a module `a` inside it),
 * with `a::x` and subdirectory `a::deep` holding `a::deep::y`, `a::deep::z`;
 * directory `b` with `b::w`; module `c` beside its directory `c/` (as
 * `c.rs` or `c/mod.rs` give them) holding `c::v`.
 */
const elements: CytoscapeElements = {
	nodes: [
		{ data: { id: 'lib', name: 'lib' } },
		{ data: { id: 'util', name: 'util' } },
		{ data: { id: 'a/', name: 'a' } },
		{ data: { id: 'a', name: 'a', parent: 'a/' } },
		{ data: { id: 'a::x', name: 'x', parent: 'a/' } },
		{ data: { id: 'a::deep', name: 'deep', parent: 'a/' } },
		{ data: { id: 'a::deep::y', name: 'y', parent: 'a::deep' } },
		{ data: { id: 'a::deep::z', name: 'z', parent: 'a::deep' } },
		{ data: { id: 'b', name: 'b' } },
		{ data: { id: 'b::w', name: 'w', parent: 'b' } },
		{ data: { id: 'c', name: 'c' } },
		{ data: { id: 'c/', name: 'c' } },
		{ data: { id: 'c::v', name: 'v', parent: 'c/' } }
	],
	edges: [
		['lib', 'a'],
		['lib', 'a::x'],
		['lib', 'a::deep::y'],
		['a::x', 'a::deep::y'],
		['a::deep::y', 'a::deep::z'],
		['a::deep::z', 'util'],
		['a::deep::y', 'util'],
		['b::w', 'a::deep::z'],
		['b::w', 'b::w'],
		['lib', 'gone'],
		['lib', 'c'],
		['c', 'c::v'],
		['c::v', 'util']
	].map(([source, target]) => ({ data: { id: `${source}->${target}`, source, target } }))
};

const edgesOf = (opened: string[]) =>
	foldedGraph(elements, new Set(opened)).edges.map((edge) => `${edge.source} ${edge.target} ${edge.count}`);
const nodesOf = (opened: string[]) =>
	foldedGraph(elements, new Set(opened)).nodes.map((node) => `${node.id} ${node.kind} ${node.modules} ${node.parent ?? '-'}`);

describe('foldedGraph', () => {
	it('shows each closed directory as one box holding its modules and the module of its path, whatever is opened inside it', () => {
		const closedC = 'c/ folded 2 -';
		const cases: Array<[string[], string[]]> = [
			[[], ['lib module 1 -', 'util module 1 -', 'a/ folded 4 -', 'b folded 1 -', closedC]],
			// a::deep is open but lies in the closed a/: it stays inside that box.
			[['a::deep'], ['lib module 1 -', 'util module 1 -', 'a/ folded 4 -', 'b folded 1 -', closedC]],
			[
				['a/'],
				['lib module 1 -', 'util module 1 -', 'a/ open 4 -', 'a module 1 a/', 'a::x module 1 a/', 'a::deep folded 2 a/', 'b folded 1 -', closedC]
			],
			// Open, the directory's module stands beside it again, as in the whole graph.
			[['c/'], ['lib module 1 -', 'util module 1 -', 'a/ folded 4 -', 'b folded 1 -', 'c module 1 -', 'c/ open 2 -', 'c::v module 1 c/']],
			[
				['a/', 'a::deep', 'b'],
				[
					'lib module 1 -',
					'util module 1 -',
					'a/ open 4 -',
					'a module 1 a/',
					'a::x module 1 a/',
					'a::deep open 2 a/',
					'a::deep::y module 1 a::deep',
					'a::deep::z module 1 a::deep',
					'b open 1 -',
					'b::w module 1 b',
					closedC
				]
			]
		];
		for (const [opened, nodes] of cases) expect(nodesOf(opened), opened.join()).toEqual(nodes);
	});

	it('draws one edge per pair of boxes with their number, leaves out what stays inside a box and what points nowhere', () => {
		const cases: Array<[string[], string[]]> = [
			// lib uses three modules of a/; a/ uses util twice; uses inside a/ and b's use of itself are not drawn.
			// c's use of c::v lies inside c/.
			[[], ['lib a/ 3', 'a/ util 2', 'b a/ 1', 'lib c/ 1', 'c/ util 1']],
			[['a/'], ['lib a 1', 'lib a::x 1', 'lib a::deep 1', 'a::x a::deep 1', 'a::deep util 2', 'b a::deep 1', 'lib c/ 1', 'c/ util 1']],
			[['c/'], ['lib a/ 3', 'a/ util 2', 'b a/ 1', 'lib c 1', 'c c::v 1', 'c::v util 1']],
			[
				['a/', 'a::deep', 'b'],
				[
					'lib a 1',
					'lib a::x 1',
					'lib a::deep::y 1',
					'a::x a::deep::y 1',
					'a::deep::y a::deep::z 1',
					'a::deep::z util 1',
					'a::deep::y util 1',
					'b::w a::deep::z 1',
					'lib c/ 1',
					'c/ util 1'
				]
			]
		];
		for (const [opened, edges] of cases) expect(edgesOf(opened), opened.join()).toEqual(edges);
	});

	it('gives every node and edge a distinct id', () => {
		const graph = foldedGraph(elements, new Set(['a/']));
		const ids = [...graph.nodes, ...graph.edges].map((item) => item.id);
		expect(new Set(ids).size).toBe(ids.length);
	});
});

describe('firstOpened', () => {
	it('opens nothing when the top shows more than one box, and opens a lone directory down to where it branches', () => {
		expect([...firstOpened(elements)]).toEqual([]);
		const chain: CytoscapeElements = {
			nodes: [
				{ data: { id: 'src', name: 'src' } },
				{ data: { id: 'src::inner', name: 'inner', parent: 'src' } },
				{ data: { id: 'src::inner::p', name: 'p', parent: 'src::inner' } },
				{ data: { id: 'src::inner::q', name: 'q', parent: 'src::inner' } },
				{ data: { id: 'src::inner::q::r', name: 'r', parent: 'src::inner::q' } }
			],
			edges: []
		};
		expect([...firstOpened(chain)]).toEqual(['src', 'src::inner']);
		expect(foldedGraph(chain, firstOpened(chain)).nodes.filter((node) => node.kind !== 'open').map((node) => node.id)).toEqual([
			'src::inner::p',
			'src::inner::q'
		]);
	});
});

describe('toggled', () => {
	it('opens a closed directory, and closes an open one together with what is open inside it', () => {
		const cases: Array<[string[], string, string[]]> = [
			[[], 'a/', ['a/']],
			[['a/'], 'a::deep', ['a/', 'a::deep']],
			[['a/', 'a::deep', 'b'], 'a/', ['b']],
			[['a/', 'a::deep', 'b'], 'a::deep', ['a/', 'b']]
		];
		for (const [opened, id, next] of cases) expect([...toggled(elements, new Set(opened), id)].sort(), `${opened} ${id}`).toEqual(next.sort());
	});
});

describe('canFold', () => {
	it('folds only a package that has a directory', () => {
		expect(canFold(elements)).toBe(true);
		expect(directoriesOf(elements)).toEqual(['a/', 'a::deep', 'b', 'c/']);
		expect(canFold({ nodes: [{ data: { id: 'lib', name: 'lib' } }, { data: { id: 'x', name: 'x' } }], edges: [] })).toBe(false);
	});
});
