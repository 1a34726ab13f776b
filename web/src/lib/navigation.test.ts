import { describe, expect, it } from 'vitest';
import { isActive } from './navigation';

describe('isActive', () => {
	const cases: [href: string, pathname: string, active: boolean][] = [
		['/', '/', true],
		['/', '/rules', false],
		['/', '/packages/core', false],
		['/rules', '/rules', true],
		['/rules', '/', false],
		['/packages', '/packages/shop-core', true],
		['/settings/layer', '/settings/layer', true],
		['/settings/layer', '/settings/packages', false],
		['/settings/packages', '/settings/layer', false],
		['/domains', '/domains/Billing', true],
		// The rule is a plain prefix test, not a path-segment test.
		['/domains', '/domainsx', true]
	];
	it.each(cases)('entry %s on %s is active: %s', (href, pathname, active) => {
		expect(isActive(href, pathname)).toBe(active);
	});
});
