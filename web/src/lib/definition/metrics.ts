import type { Package } from './types';

export interface FocusShares {
	business: number;
	technical: number;
	unspecified: number;
}

/**
 * Share of packages per focus in percent, unrounded. Without packages every
 * share is 0 rather than the NaN that dividing by zero would give.
 */
export function focusShares(packages: Package[]): FocusShares {
	const total = packages.length;
	const share = (count: number) => (total === 0 ? 0 : (count / total) * 100);
	return {
		business: share(packages.filter((entry) => entry.focus === 'Business').length),
		technical: share(packages.filter((entry) => entry.focus === 'Technical').length),
		unspecified: share(packages.filter((entry) => entry.focus == null).length)
	};
}

export function formatInstability(value: number): string {
	return value.toFixed(2);
}
