// What the page does with a drawn diagram: where its first picture opens,
// and what it marks on it.
import type { View } from '../pan-zoom';

/** The smallest label height, in screen pixels, that a first picture may show. */
export const LEGIBLE_LABEL_PX = 10;

/** What the first picture of a drawing needs to know about it, in its own pixels. */
export interface DrawingMeasures {
	width: number;
	/** The height of its label text. */
	labelPx: number;
	/** Where, across, the first picture centres: the top layer's middle. */
	focusX: number;
}

/**
 * Where a drawing opens: whole, as fitted, when its labels are legible so;
 * otherwise zoomed until they are, at its top (the top layer), centred on the
 * focus but never beyond the drawing's edges.
 */
export function legibleOpening(whole: View, box: { width: number; top: number }, drawing: DrawingMeasures): View {
	const k = LEGIBLE_LABEL_PX / drawing.labelPx;
	if (!(drawing.labelPx > 0) || whole.k >= k) return whole;
	const wide = drawing.width * k;
	const centred = box.width / 2 - drawing.focusX * k;
	const x = wide <= box.width ? (box.width - wide) / 2 : Math.min(0, Math.max(box.width - wide, centred));
	return { x, y: box.top, k };
}

/**
 * Draws the links with the renderer's ids `ids` in `colour`, on the picture
 * itself: the diagram's text has no say in it.
 */
export function paintLinks(svg: SVGSVGElement, ids: string[], colour: string): void {
	for (const id of ids) {
		const path = svg.querySelector<SVGPathElement>(`path[data-id="${CSS.escape(id)}"]`);
		if (!path) continue;
		path.style.stroke = colour;
		path.style.strokeWidth = '2px';
		path.classList.add('forbidden-link');
	}
}
