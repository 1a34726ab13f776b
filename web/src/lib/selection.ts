// Selecting package names from chip lists to move several at once: one selection
// for the whole page, shared by every list on it, so that packages from several
// lists move together. The functions are plain, so every list behaves the same.

/** The drag data type that carries the dragged names as a JSON array. */
export const DRAG_TYPE = 'application/x-quillmark-packages';

/** What a list remembers between gestures: the focused chip and where a range starts. */
export interface Cursor {
	active: number;
	anchor: number | null;
}

export interface Gesture {
	shift: boolean;
	/** Ctrl or Cmd: add or take away one name. */
	toggle: boolean;
}

function range(names: string[], from: number, to: number): string[] {
	const [low, high] = from <= to ? [from, to] : [to, from];
	return names.slice(low, high + 1);
}

/** The selection of other lists, then `own` from this one. */
function withOthers(names: string[], selected: string[], own: string[]): string[] {
	const mine = new Set(names);
	const kept = selected.filter((name) => !mine.has(name));
	return [...kept, ...own.filter((name, index) => own.indexOf(name) === index)];
}

export function toggled(selected: string[], name: string): string[] {
	return selected.includes(name) ? selected.filter((entry) => entry !== name) : [...selected, name];
}

/**
 * The selection after a click on the chip at `index`: Shift selects the range
 * from the last clicked chip, Ctrl adds or takes away one, a plain click selects
 * that chip alone (or nothing, when it was the only one selected). `additive`
 * lists (check boxes) treat a plain click as Ctrl.
 */
export function clickSelection(
	names: string[],
	selected: string[],
	cursor: Cursor,
	index: number,
	gesture: Gesture,
	additive = false
): { selected: string[]; cursor: Cursor } {
	const name = names[index];
	if (gesture.shift && cursor.anchor !== null) {
		return { selected: withOthers(names, selected, range(names, cursor.anchor, index)), cursor: { active: index, anchor: cursor.anchor } };
	}
	const next = { active: index, anchor: index };
	if (gesture.toggle || additive) return { selected: toggled(selected, name), cursor: next };
	return { selected: selected.length === 1 && selected[0] === name ? [] : [name], cursor: next };
}

export interface KeyResult {
	selected: string[];
	cursor: Cursor;
	/** The chip to give the focus to, when the key moved it. */
	focus: number | null;
}

/**
 * What a key does inside a list: arrows (Left/Right always, Up/Down where the
 * list owns them), Home and End move the focus, Shift with them selects the range,
 * Space selects or unselects the focused chip, Ctrl+A selects the whole list,
 * Escape selects nothing. Null for any other key, which the chip keeps.
 */
export function keySelection(
	names: string[],
	selected: string[],
	cursor: Cursor,
	key: { key: string; shift: boolean; toggle: boolean },
	upDown = true
): KeyResult | null {
	if (names.length === 0) return null;
	const last = names.length - 1;
	const current = Math.min(Math.max(0, cursor.active), last);
	const forward = key.key === 'ArrowRight' || (upDown && key.key === 'ArrowDown');
	const back = key.key === 'ArrowLeft' || (upDown && key.key === 'ArrowUp');
	let next: number | null = null;
	if (forward) next = Math.min(last, current + 1);
	else if (back) next = Math.max(0, current - 1);
	else if (key.key === 'Home') next = 0;
	else if (key.key === 'End') next = last;
	if (next !== null) {
		if (!key.shift) return { selected, cursor: { ...cursor, active: next }, focus: next };
		const anchor = cursor.anchor ?? current;
		return { selected: withOthers(names, selected, range(names, anchor, next)), cursor: { active: next, anchor }, focus: next };
	}
	if (key.key === ' ') {
		return { selected: toggled(selected, names[current]), cursor: { active: current, anchor: current }, focus: null };
	}
	if (key.toggle && key.key.toLowerCase() === 'a') {
		return { selected: withOthers(names, selected, names), cursor: { active: current, anchor: cursor.anchor }, focus: null };
	}
	if (key.key === 'Escape' && selected.length > 0) return { selected: [], cursor: { active: current, anchor: null }, focus: null };
	return null;
}

/** Dragging a selected chip drags the whole selection; any other chip goes alone and becomes the selection. */
export function draggedNames(selected: string[], name: string): string[] {
	return selected.includes(name) ? selected : [name];
}

export function startDrag(event: DragEvent, names: string[]): void {
	if (!event.dataTransfer) return;
	event.dataTransfer.setData(DRAG_TYPE, JSON.stringify(names));
	event.dataTransfer.effectAllowed = 'move';
}

/** The names a drop carries, or null for a drop of anything else (text, files, a broken payload). */
export function droppedNames(event: DragEvent): string[] | null {
	const data = event.dataTransfer?.getData(DRAG_TYPE);
	if (!data) return null;
	try {
		const names: unknown = JSON.parse(data);
		return Array.isArray(names) && names.every((name) => typeof name === 'string') ? names : null;
	} catch {
		return null;
	}
}

/** Accepts a drag over a drop target only when it carries package names. */
export function allowDrop(event: DragEvent): void {
	if (event.dataTransfer?.types.includes(DRAG_TYPE)) event.preventDefault();
}
