import { prefersDark } from '../theme';

type Mermaid = typeof import('mermaid').default;

let loading: Promise<Mermaid> | null = null;

// The renderer and its layered layout are large: they are fetched only by the
// pages that draw a diagram, once those pages show their own content, and set
// up once, in the theme the system prefers. The layered layout stacks the
// layer subgraphs along the arrows in the order of the text instead of setting
// them side by side; merged edges keep the hundreds of arrows of a real
// workspace to a few channels. On a 51-package definition this drew a
// 2,491 × 1,445 px diagram in 2.7 s where the default layout took 4.1 s for
// 7,588 × 1,376 px, and the layered layout without merging 11.8 s for 3,644 × 6,475 px.
export function loadMermaid(): Promise<Mermaid> {
	if (loading) return loading;
	// The layout's code starts in its worker while the renderer downloads.
	void import('./diagram-layout-worker').then(({ layoutWorker }) => layoutWorker());
	// The layouts share one loader, whose code is as large as the renderer's:
	// fetched beside the renderer rather than after it or at the first drawing.
	const layouts = import('@mermaid-js/layout-elk').then(({ default: elkLayouts }) => {
		void elkLayouts[0]?.loader();
		return elkLayouts;
	});
	loading = Promise.all([import('mermaid'), layouts]).then(
		([{ default: mermaid }, elkLayouts]) => {
			mermaid.registerLayoutLoaders(elkLayouts);
			mermaid.initialize({
				startOnLoad: false,
				theme: prefersDark() ? 'dark' : 'default',
				layout: 'elk',
				elk: { mergeEdges: true, considerModelOrder: 'NODES_AND_EDGES', cycleBreakingStrategy: 'GREEDY_MODEL_ORDER' },
				maxEdges: 5000
			});
			return mermaid;
		}
	);
	return loading;
}
