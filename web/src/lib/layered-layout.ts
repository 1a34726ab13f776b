import ElkInWorker, { type ELK, type ElkLayoutArguments, type ElkNode } from 'elkjs/lib/elk-api.js';
import workerUrl from 'elkjs/lib/elk-worker.min.js?url';

// The diagram renderer's layered layout, run in a worker instead of on the
// page's thread: on a 50-package definition its code takes about a second to
// start and its layout one to two seconds more, time in which the page would
// not answer. The build hands this module to the renderer in place of the
// layout's in-page variant (vite.config.ts), with the same interface.

// One pass of crossing reduction instead of seven: on a 51-package definition
// the first layout took 1.4–1.6 s instead of 2.0–2.4 s (layer order unchanged,
// the drawing a quarter narrower).
const QUICKER = { 'elk.layered.thoroughness': '1' };

let shared: ELK | null = null;

/**
 * The one worker, started on first use. The renderer makes a new layout
 * object for every drawing; they all share the worker, so that the layout
 * code starts once and later drawings find it warm.
 */
export function layoutWorker(): ELK {
	shared ??= new ElkInWorker({ workerUrl, defaultLayoutOptions: QUICKER });
	return shared;
}

export default class LayeredLayout implements Omit<ELK, 'terminateWorker'> {
	/**
	 * The renderer's graph carries drawing functions beside the layout's data;
	 * a worker takes only plain data, which is all the layout reads.
	 */
	layout(graph: ElkNode, args?: ElkLayoutArguments): Promise<ElkNode> {
		return layoutWorker().layout(JSON.parse(JSON.stringify(graph)), args);
	}

	knownLayoutAlgorithms(): ReturnType<ELK['knownLayoutAlgorithms']> {
		return layoutWorker().knownLayoutAlgorithms();
	}

	knownLayoutOptions(): ReturnType<ELK['knownLayoutOptions']> {
		return layoutWorker().knownLayoutOptions();
	}

	knownLayoutCategories(): ReturnType<ELK['knownLayoutCategories']> {
		return layoutWorker().knownLayoutCategories();
	}
}
