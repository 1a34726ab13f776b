import { describe, expect, it } from 'vitest';
import { COMPOUND_LABEL_HEIGHT, layoutModuleGraph, type LayoutInput, type LayoutNode } from './by-directory-layout';
import { COMPOUND_PADDING } from './measures';

const leaf = (id: string, parent?: string): LayoutNode => ({ id, parent, width: 60, height: 26 });
const directory = (id: string, parent?: string): LayoutNode => ({ id, parent, width: 40, height: 26, labelWidth: 40 });

interface Box {
	left: number;
	top: number;
	right: number;
	bottom: number;
}

/** The drawn box of each node: a module's own, a directory's around its content and label. */
function boxes(input: LayoutInput, positions: ReturnType<typeof layoutModuleGraph>): Map<string, Box> {
	const result = new Map<string, Box>();
	const childrenOf = (id: string) => input.nodes.filter((node) => node.parent === id);
	const boxOf = (node: LayoutNode): Box => {
		const children = childrenOf(node.id);
		if (children.length === 0) {
			const { x, y } = positions[node.id];
			return { left: x - node.width / 2, top: y - node.height / 2, right: x + node.width / 2, bottom: y + node.height / 2 };
		}
		const inner = children.map(boxOf);
		return {
			left: Math.min(...inner.map((b) => b.left)) - COMPOUND_PADDING,
			top: Math.min(...inner.map((b) => b.top)) - COMPOUND_PADDING - COMPOUND_LABEL_HEIGHT,
			right: Math.max(...inner.map((b) => b.right)) + COMPOUND_PADDING,
			bottom: Math.max(...inner.map((b) => b.bottom)) + COMPOUND_PADDING
		};
	};
	for (const node of input.nodes) result.set(node.id, boxOf(node));
	return result;
}

const overlap = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** Directories three deep, two per level, four modules each, with edges across and within. */
function nestedInput(): LayoutInput {
	const nodes: LayoutNode[] = [leaf('lib')];
	const edges: LayoutInput['edges'] = [];
	const grow = (parent: string | undefined, depth: number) => {
		for (const name of ['a', 'b']) {
			const id = parent ? `${parent}::${name}` : name;
			nodes.push(directory(`${id}/`, parent ? `${parent}/` : undefined));
			for (let i = 0; i < 4; i++) {
				nodes.push(leaf(`${id}::m${i}`, `${id}/`));
				if (i > 0) edges.push({ source: `${id}::m${i - 1}`, target: `${id}::m${i}` });
			}
			edges.push({ source: 'lib', target: `${id}::m0` });
			if (depth < 3) grow(id, depth + 1);
		}
	};
	grow(undefined, 1);
	edges.push({ source: 'a::b::m3', target: 'b::a::a::m1' }, { source: 'a::m0', target: 'a::m0' });
	return { nodes, edges, aspect: 1.5 };
}

describe('layoutModuleGraph', () => {
	it('places every module, finite, and keeps sibling modules and directories apart', () => {
		const input = nestedInput();
		const positions = layoutModuleGraph(input);
		const modules = input.nodes.filter((node) => !input.nodes.some((other) => other.parent === node.id));
		expect(Object.keys(positions).sort()).toEqual(modules.map((node) => node.id).sort());
		for (const { x, y } of Object.values(positions)) {
			expect(Number.isFinite(x) && Number.isFinite(y)).toBe(true);
		}
		const drawn = boxes(input, positions);
		const parents = new Set(input.nodes.map((node) => node.parent));
		for (const parent of parents) {
			const siblings = input.nodes.filter((node) => node.parent === parent);
			for (let i = 0; i < siblings.length; i++) {
				for (let j = i + 1; j < siblings.length; j++) {
					expect(overlap(drawn.get(siblings[i].id)!, drawn.get(siblings[j].id)!), `${siblings[i].id} / ${siblings[j].id}`).toBe(false);
				}
			}
		}
	});

	it('draws the modules of a directory that depend on each other in layers, users above the used', () => {
		const input = nestedInput();
		const positions = layoutModuleGraph(input);
		for (const prefix of ['a', 'b::a', 'a::b::a']) {
			for (let i = 1; i < 4; i++) {
				expect(positions[`${prefix}::m${i - 1}`].y).toBeLessThan(positions[`${prefix}::m${i}`].y);
			}
		}
		// lib uses a module of each top directory: it sits above both directories.
		const drawn = boxes(input, positions);
		expect(drawn.get('lib')!.bottom).toBeLessThan(Math.min(drawn.get('a/')!.top, drawn.get('b/')!.top));
	});

	it('packs a directory of unrelated modules into a block of about the wished shape', () => {
		const nodes = [directory('features'), ...Array.from({ length: 1500 }, (_, i) => leaf(`features::gen_${i}`, 'features'))];
		const input = { nodes, edges: [], aspect: 1.5 };
		const box = boxes(input, layoutModuleGraph(input)).get('features')!;
		const shape = (box.right - box.left) / (box.bottom - box.top);
		expect(shape).toBeGreaterThan(0.75);
		expect(shape).toBeLessThan(3);
	});

	it('continues a long chain of ranks in further columns instead of one column far taller than the box', () => {
		const nodes = Array.from({ length: 60 }, (_, i) => leaf(`m${i}`));
		const edges = nodes.slice(1).map((node, i) => ({ source: `m${i}`, target: node.id }));
		const input = { nodes, edges, aspect: 1.5 };
		const positions = layoutModuleGraph(input);
		const drawn = [...boxes(input, positions).values()];
		const width = Math.max(...drawn.map((b) => b.right)) - Math.min(...drawn.map((b) => b.left));
		const height = Math.max(...drawn.map((b) => b.bottom)) - Math.min(...drawn.map((b) => b.top));
		expect(width / height).toBeGreaterThan(0.5);
		for (let i = 0; i < drawn.length; i++) for (let j = i + 1; j < drawn.length; j++) expect(overlap(drawn[i], drawn[j])).toBe(false);
		// Within a column the chain still runs downwards.
		expect(positions.m1.y).toBeGreaterThan(positions.m0.y);
	});

	it('ignores edges to nodes that are not there and parents that are not nodes', () => {
		const input: LayoutInput = {
			nodes: [leaf('lib'), leaf('x', 'gone')],
			edges: [
				{ source: 'lib', target: 'missing' },
				{ source: 'lib', target: 'x' }
			],
			aspect: 1
		};
		const positions = layoutModuleGraph(input);
		expect(positions.lib.y).toBeLessThan(positions.x.y);
	});
});
