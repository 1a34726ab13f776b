import { describe, expect, it } from 'vitest';
import { userGuideHtml, userGuideMarkdown } from './userGuide';

const README = ['# Tool', 'Build it.', '', '## What it does', 'Checks `x`.', '', '## Output', '| a | b |', '|---|---|', '| 1 | 2 |', '', '## Development', 'Internals.', ''].join(
	'\n'
);

describe('user guide', () => {
	it('keeps the sections from the first one up to the developers’ one', () => {
		expect(userGuideMarkdown(README)).toBe(['## What it does', 'Checks `x`.', '', '## Output', '| a | b |', '|---|---|', '| 1 | 2 |', ''].join('\n'));
	});

	it('renders headings, code and tables as HTML', () => {
		const html = userGuideHtml(README);
		expect(html).toContain('<h2>What it does</h2>');
		expect(html).toContain('<code>x</code>');
		expect(html).toContain('<td>1</td>');
		expect(html).not.toContain('Internals');
	});
});
