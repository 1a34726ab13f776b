import { describe, expect, it } from 'vitest';
import { newPackage } from './edit';
import { focusShares, formatInstability } from './metrics';
import type { PackageFocus } from './types';

function withFocus(...focuses: (PackageFocus | null)[]) {
	return focuses.map((focus, index) => ({ ...newPackage(`p${index}`, []), focus }));
}

describe('focusShares', () => {
	const cases: [label: string, focuses: (PackageFocus | null)[], business: number, technical: number, unspecified: number][] =
		[
			['no packages give zero, not NaN', [], 0, 0, 0],
			['one of each third, unrounded', ['Business', 'Technical', null], (1 / 3) * 100, (1 / 3) * 100, (1 / 3) * 100],
			['all business', ['Business', 'Business'], 100, 0, 0],
			['a quarter technical', ['Technical', null, null, 'Business'], 25, 25, 50]
		];
	it.each(cases)('%s', (_label, focuses, business, technical, unspecified) => {
		expect(focusShares(withFocus(...focuses))).toEqual({ business, technical, unspecified });
	});

	it('shows one third with all its digits', () => {
		expect(`${focusShares(withFocus('Business', null, null)).business}%`).toBe('33.33333333333333%');
	});
});

describe('formatInstability', () => {
	it.each([
		[0, '0.00'],
		[1, '1.00'],
		[0.5, '0.50'],
		[0.33333334, '0.33'],
		[0.6666667, '0.67']
	])('%f is written %s', (value, text) => {
		expect(formatInstability(value)).toBe(text);
	});
});
