import { describe, expect, it } from 'vitest';
import { keyMove, zoomedAbout } from './pan-zoom';

describe('zoomedAbout', () => {
	it('keeps the point under the pointer where it was', () => {
		const view = { x: 10, y: -20, k: 0.5 };
		const at = { x: 300, y: 200 };
		const zoomed = zoomedAbout(view, 3, at, 0.1, 10);
		expect(zoomed.k).toBe(1.5);
		// The drawing's point under `at` before and after.
		expect((at.x - zoomed.x) / zoomed.k).toBeCloseTo((at.x - view.x) / view.k);
		expect((at.y - zoomed.y) / zoomed.k).toBeCloseTo((at.y - view.y) / view.k);
	});

	it('stops at the limits', () => {
		expect(zoomedAbout({ x: 0, y: 0, k: 1 }, 100, { x: 0, y: 0 }, 0.1, 8).k).toBe(8);
		expect(zoomedAbout({ x: 0, y: 0, k: 1 }, 0.001, { x: 0, y: 0 }, 0.1, 8).k).toBe(0.1);
	});
});

describe('keyMove', () => {
	it('zooms with + = and -, moves with the arrows, fits with 0, and ignores other keys', () => {
		expect(keyMove('+')).toEqual({ zoom: 1.25 });
		expect(keyMove('=')).toEqual({ zoom: 1.25 });
		expect(keyMove('-')).toEqual({ zoom: 0.8 });
		expect(keyMove('0')).toBe('fit');
		expect(keyMove('ArrowLeft')).toEqual({ pan: { x: 60, y: 0 } });
		expect(keyMove('ArrowDown')).toEqual({ pan: { x: 0, y: -60 } });
		expect(keyMove('a')).toBeUndefined();
		expect(keyMove('toString')).toBeUndefined();
	});
});
