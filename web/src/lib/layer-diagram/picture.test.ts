import { describe, expect, it } from 'vitest';
import { legibleOpening } from './picture';

describe('legibleOpening', () => {
	const box = { width: 800, top: 44 };

	it.each([
		['labels legible when fitted: the whole drawing', { x: 10, y: 50, k: 0.7 }, { width: 1000, labelPx: 16, focusX: 500 }, { x: 10, y: 50, k: 0.7 }],
		['small labels: zoomed to 10 px at the top, centred on the top layer', { x: 0, y: 44, k: 0.2 }, { width: 4000, labelPx: 16, focusX: 2000 }, { x: 400 - 2000 * 0.625, y: 44, k: 0.625 }],
		['a focus near the left edge: the drawing starts at the box edge', { x: 0, y: 44, k: 0.2 }, { width: 4000, labelPx: 16, focusX: 100 }, { x: 0, y: 44, k: 0.625 }],
		['a focus near the right edge: the drawing ends at the box edge', { x: 0, y: 44, k: 0.2 }, { width: 4000, labelPx: 16, focusX: 3950 }, { x: 800 - 4000 * 0.625, y: 44, k: 0.625 }],
		['narrow once zoomed: centred across', { x: 0, y: 44, k: 0.1 }, { width: 1000, labelPx: 20, focusX: 0 }, { x: 150, y: 44, k: 0.5 }],
		['no label found: the whole drawing', { x: 3, y: 44, k: 0.1 }, { width: 1000, labelPx: 0, focusX: 0 }, { x: 3, y: 44, k: 0.1 }]
	])('%s', (_case, whole, drawing, expected) => {
		const view = legibleOpening(whole, box, drawing);
		expect(view.k).toBeCloseTo(expected.k);
		expect(view.x).toBeCloseTo(expected.x);
		expect(view.y).toBeCloseTo(expected.y);
	});
});
