import { loadMermaid } from '$lib/mermaid';
import type { PageLoad } from './$types';

// The diagram renderer starts loading with the page's data (or when the
// pointer rests on a link here), not only once the page is drawn.
export const load: PageLoad = () => {
	loadMermaid().catch(() => undefined);
	return {};
};
