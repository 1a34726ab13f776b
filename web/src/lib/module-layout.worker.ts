// Lays out a big module graph away from the page, which stays usable (and can
// be left) meanwhile.
import { layoutModuleGraph, type LayoutInput } from './module-layout';

self.onmessage = (event: MessageEvent<LayoutInput>) => {
	try {
		self.postMessage({ positions: layoutModuleGraph(event.data) });
	} catch (error) {
		self.postMessage({ error: error instanceof Error ? error.message : String(error) });
	}
};
