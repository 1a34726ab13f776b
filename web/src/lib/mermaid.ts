import { prefersDark } from './theme';

type Mermaid = typeof import('mermaid').default;

let loading: Promise<Mermaid> | null = null;

// The renderer is large: it is fetched only by the pages that draw a diagram,
// and set up once, in the theme the system prefers.
export function loadMermaid(): Promise<Mermaid> {
	loading ??= import('mermaid').then(({ default: mermaid }) => {
		mermaid.initialize({ startOnLoad: false, theme: prefersDark() ? 'dark' : 'default' });
		return mermaid;
	});
	return loading;
}
