import ElkInWorker, { type ELK, type ElkLayoutArguments, type ElkNode } from 'elkjs/lib/elk-api.js';
import workerUrl from 'elkjs/lib/elk-worker.min.js?url';
import { version as layoutVersion } from 'elkjs/package.json';
import { cachedLayout } from './layout-cache';

// The diagram renderer's layered layout, run in a worker instead of on the
// page's thread: on a 50-package definition its code takes about a second to
// start and its layout one to two seconds more, time in which the page would
// not answer. The build hands this module to the renderer in place of the
// layout's in-page variant (vite.config.ts), with the same interface.

// One pass of crossing reduction instead of seven: on a 51-package definition
// the first layout took 1.4–1.6 s instead of 2.0–2.4 s (layer order unchanged,
// the drawing a quarter narrower).
const QUICKER = { 'elk.layered.thoroughness': '1' };

// The options the renderer gives a layer diagram's layout, so that the
// warm-up below runs the code paths the first drawing will need.
const DIAGRAM_OPTIONS = {
	'elk.algorithm': 'elk.layered',
	'elk.direction': 'DOWN',
	'elk.hierarchyHandling': 'INCLUDE_CHILDREN',
	'nodePlacement.strategy': 'BRANDES_KOEPF',
	'elk.layered.mergeEdges': 'true',
	'elk.layered.mergeHierarchyEdges': 'true',
	'elk.layered.considerModelOrder.strategy': 'NODES_AND_EDGES',
	'elk.layered.cycleBreaking.strategy': 'GREEDY_MODEL_ORDER',
	'elk.layered.unnecessaryBendpoints': 'true',
	'spacing.baseValue': '40'
};

/**
 * A small graph shaped like a layer diagram: four layers of four packages,
 * each package with two arrows into layers above it, one of them back up.
 */
export function warmUpGraph(): ElkNode {
	const groups = 4;
	const perGroup = 4;
	const id = (group: number, item: number) => `p${group}_${item % perGroup}`;
	const children: ElkNode[] = [];
	const edges: ElkNode['edges'] = [];
	for (let group = 0; group < groups; group++) {
		const packages: ElkNode[] = [];
		for (let item = 0; item < perGroup; item++) {
			packages.push({ id: id(group, item), width: 110, height: 54, labels: [{ text: 'package', width: 80, height: 24 }] });
			if (group > 0) {
				edges.push({ id: `e${edges.length}`, sources: [id(group, item)], targets: [id(group - 1, item + 1)] });
				edges.push({ id: `e${edges.length}`, sources: [id(group, item)], targets: [id((group + 2) % groups, item + 2)] });
			}
		}
		children.push({ id: `layer${group}`, labels: [{ text: 'layer', width: 60, height: 22 }], children: packages });
	}
	return { id: 'root', layoutOptions: DIAGRAM_OPTIONS, children, edges };
}

let shared: ELK | null = null;

/**
 * The one worker, started on first use. The renderer makes a new layout
 * object for every drawing; they all share the worker, so that the layout
 * code starts once and later drawings find it warm.
 *
 * A fresh worker lays out a small graph first, while the page still loads and
 * measures the diagram's labels: the layout code runs much slower on its first
 * pass than once the script engine has optimised it.
 */
export function layoutWorker(): ELK {
	if (!shared) {
		shared = new ElkInWorker({ workerUrl, defaultLayoutOptions: QUICKER });
		shared.layout(warmUpGraph()).catch(() => {
			// Only a head start: the drawing's own layout reports any fault.
		});
	}
	return shared;
}

export default class LayeredLayout implements Omit<ELK, 'terminateWorker'> {
	/**
	 * The renderer's graph carries drawing functions beside the layout's data;
	 * a worker takes only plain data, which is all the layout reads. That data
	 * with the layout's version and options is what a kept layout is found by.
	 */
	layout(graph: ElkNode, args?: ElkLayoutArguments): Promise<ElkNode> {
		const input = JSON.stringify(graph);
		const kept = [layoutVersion, JSON.stringify(QUICKER), JSON.stringify(args ?? {}), input].join('\n');
		return cachedLayout(kept, () => layoutWorker().layout(JSON.parse(input), args));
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
