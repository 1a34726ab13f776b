import { marked } from 'marked';

// The user guide is the part of the README written for users: from its first
// section up to the one for developers. It is rendered when the application
// is built, so that the app serves it itself, also offline.
const FIRST = '## What it does';
const LAST = '## Development';

export function userGuideMarkdown(readme: string): string {
	const start = readme.indexOf(`\n${FIRST}\n`);
	const end = readme.indexOf(`\n${LAST}\n`);
	const from = start < 0 ? 0 : start + 1;
	return (end > from ? readme.slice(from, end) : readme.slice(from)).trim() + '\n';
}

export function userGuideHtml(readme: string): string {
	return marked.parse(userGuideMarkdown(readme), { async: false });
}
