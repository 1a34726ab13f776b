// Lays out a module graph away from the page, which stays usable (and can be
// left) meanwhile.
import { layoutForDrawing } from './dagre-layout';
import type { LayoutRequest } from './by-directory-layout';

self.onmessage = (event: MessageEvent<LayoutRequest>) => {
	try {
		self.postMessage(layoutForDrawing(event.data));
	} catch (error) {
		self.postMessage({ error: error instanceof Error ? error.message : String(error) });
	}
};
