import { describe, expect, it } from 'vitest';
import type { RuleViolation } from '../definition/types';
import { acceptingEntry, countAccepted, pairKey, withAccepted, withoutEntries } from './baseline';

const v = (from: string, to: string): RuleViolation => ({ from_package: from, from_layer: 'A', to_package: to, to_layer: 'B' });

describe('accepted violations', () => {
	const accepted = [{ from: 'a', to: 'c', reason: 'legacy' }];

	it('match by the two packages, in their direction', () => {
		expect(acceptingEntry(accepted, v('a', 'c'))).toEqual(accepted[0]);
		expect(acceptingEntry(accepted, v('c', 'a'))).toBeUndefined();
		expect(countAccepted(accepted, [v('a', 'c'), v('b', 'c'), v('a', 'c')])).toBe(2);
	});

	it('keeps names apart that a plain join would mix up', () => {
		expect(pairKey('a,b', 'c')).not.toBe(pairKey('a', 'b,c'));
		expect(countAccepted([{ from: 'a,b', to: 'c', reason: '' }], [v('a', 'b,c')])).toBe(0);
	});

	it('accepts new pairs once and keeps existing reasons', () => {
		expect(withAccepted(accepted, [v('a', 'c'), v('b', 'd'), v('b', 'd')], 'new')).toEqual([
			{ from: 'a', to: 'c', reason: 'legacy' },
			{ from: 'b', to: 'd', reason: 'new' }
		]);
		expect(withAccepted(accepted, [], 'x')).toEqual(accepted);
	});

	it('removes exactly the named pairs', () => {
		const entries = [...accepted, { from: 'b', to: 'd', reason: '' }, { from: 'c', to: 'a', reason: '' }];
		expect(withoutEntries(entries, [{ from: 'c', to: 'a' }, { from: 'x', to: 'y' }])).toEqual(entries.slice(0, 2));
	});
});
