import ELK from 'elkjs/lib/elk.bundled.js';
import { describe, expect, it } from 'vitest';
import { warmUpGraph } from './diagram-layout-worker';

describe('the layout worker warm-up', () => {
	// A fault in the warm-up graph would only be swallowed in the worker and
	// leave the first drawing as slow as before.
	it('lays out every package inside its layer, each layer below the layers using it', async () => {
		const graph = await new ELK().layout(warmUpGraph());
		const layers = graph.children ?? [];
		expect(layers).toHaveLength(4);
		for (const layer of layers) {
			expect(layer.children).toHaveLength(4);
			for (const item of layer.children ?? []) {
				expect(item.x! + item.width!).toBeLessThanOrEqual(layer.width!);
				expect(item.y! + item.height!).toBeLessThanOrEqual(layer.height!);
			}
		}
		expect(graph.edges).toHaveLength(24);
		const tops = layers.map((layer) => layer.y!);
		expect(tops).toEqual([...tops].sort((a, b) => b - a));
	});
});
