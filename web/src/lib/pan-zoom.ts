// How every drawing of the application is moved and zoomed: the wheel zooms
// about the pointer, dragging moves, and the keys + and - zoom, the arrows
// move and 0 goes back to the fitted view.

/** A drawing's view: shifted by x and y pixels, then scaled by k. */
export interface View {
	x: number;
	y: number;
	k: number;
}

export const ZOOM_STEP = 1.25;
const PAN_STEP = 60;

/** The view zoomed by `factor` about a point of the box, its scale kept within the limits. */
export function zoomedAbout(view: View, factor: number, at: { x: number; y: number }, min: number, max: number): View {
	const k = Math.min(max, Math.max(min, view.k * factor));
	return { x: at.x - ((at.x - view.x) * k) / view.k, y: at.y - ((at.y - view.y) * k) / view.k, k };
}

export function wheelZoomFactor(event: WheelEvent): number {
	return Math.exp(-event.deltaY * 0.002);
}

export type KeyMove = { zoom: number } | { pan: { x: number; y: number } } | 'fit';

/** What a key does to a focused drawing, if anything. */
export function keyMove(key: string): KeyMove | undefined {
	const moves: Record<string, KeyMove> = {
		'+': { zoom: ZOOM_STEP },
		'=': { zoom: ZOOM_STEP },
		'-': { zoom: 1 / ZOOM_STEP },
		'0': 'fit',
		ArrowLeft: { pan: { x: PAN_STEP, y: 0 } },
		ArrowRight: { pan: { x: -PAN_STEP, y: 0 } },
		ArrowUp: { pan: { x: 0, y: PAN_STEP } },
		ArrowDown: { pan: { x: 0, y: -PAN_STEP } }
	};
	return Object.hasOwn(moves, key) ? moves[key] : undefined;
}

/** What a drawing does for its keys: fit again, zoom about its middle, move. */
export interface KeyControl {
	fit(): void;
	zoomCentre(factor: number): void;
	pan(dx: number, dy: number): void;
}

/** Applies the key of the event to the drawing; false when the key is not one of its keys. */
export function applyViewKey(event: KeyboardEvent, control: KeyControl): boolean {
	const move = keyMove(event.key);
	if (!move) return false;
	event.preventDefault();
	if (move === 'fit') control.fit();
	else if ('zoom' in move) control.zoomCentre(move.zoom);
	else control.pan(move.pan.x, move.pan.y);
	return true;
}

/** Answers the drawing's keys while the element has the focus; returns what detaches it again. */
export function onViewKeys(element: HTMLElement, control: KeyControl): () => void {
	const onKey = (event: KeyboardEvent) => void applyViewKey(event, control);
	element.addEventListener('keydown', onKey);
	return () => element.removeEventListener('keydown', onKey);
}

/**
 * Calls `move` with each step of a drag with the main button on the element;
 * returns what detaches it again.
 */
export function onDrag(element: HTMLElement, move: (dx: number, dy: number) => void): () => void {
	let drag: { x: number; y: number; id: number } | null = null;
	const down = (event: PointerEvent) => {
		if (event.button !== 0) return;
		drag = { x: event.clientX, y: event.clientY, id: event.pointerId };
		element.setPointerCapture(event.pointerId);
	};
	const step = (event: PointerEvent) => {
		if (drag?.id !== event.pointerId) return;
		move(event.clientX - drag.x, event.clientY - drag.y);
		drag = { ...drag, x: event.clientX, y: event.clientY };
	};
	const up = (event: PointerEvent) => {
		if (drag?.id === event.pointerId) drag = null;
	};
	element.addEventListener('pointerdown', down);
	element.addEventListener('pointermove', step);
	element.addEventListener('pointerup', up);
	element.addEventListener('pointercancel', up);
	return () => {
		element.removeEventListener('pointerdown', down);
		element.removeEventListener('pointermove', step);
		element.removeEventListener('pointerup', up);
		element.removeEventListener('pointercancel', up);
	};
}
