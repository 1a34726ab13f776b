import { describe, expect, it } from 'vitest';
import { clickSelection, draggedNames, keySelection, type Cursor } from './selection';

const names = ['a', 'b', 'c', 'd'];
const at = (active: number, anchor: number | null = null): Cursor => ({ active, anchor });

describe('selecting by clicks', () => {
	it.each([
		{ name: 'a plain click selects that chip alone', selected: ['x', 'b'], cursor: at(0), index: 2, shift: false, toggle: false, additive: false, expected: ['c'] },
		{ name: 'a plain click on the only selected chip unselects it', selected: ['c'], cursor: at(2, 2), index: 2, shift: false, toggle: false, additive: false, expected: [] },
		{ name: 'Ctrl adds one and keeps the other lists', selected: ['x', 'a'], cursor: at(0, 0), index: 3, shift: false, toggle: true, additive: false, expected: ['x', 'a', 'd'] },
		{ name: 'Ctrl takes a selected one away', selected: ['a', 'd'], cursor: at(0, 0), index: 3, shift: false, toggle: true, additive: false, expected: ['a'] },
		{ name: 'Shift selects the range from the anchor, backwards too', selected: ['x', 'd'], cursor: at(3, 3), index: 1, shift: true, toggle: false, additive: false, expected: ['x', 'b', 'c', 'd'] },
		{ name: 'Shift without an anchor acts as a plain click', selected: ['x'], cursor: at(0), index: 1, shift: true, toggle: false, additive: false, expected: ['b'] },
		{ name: 'a box adds to the selection', selected: ['x'], cursor: at(0), index: 1, shift: false, toggle: false, additive: true, expected: ['x', 'b'] }
	])('$name', ({ selected, cursor, index, shift, toggle, additive, expected }) => {
		expect(clickSelection(names, selected, cursor, index, { shift, toggle }, additive).selected).toEqual(expected);
	});

	it('a range over a list that names a package twice holds it once', () => {
		expect(clickSelection(['a', 'a', 'b'], [], at(0, 0), 2, { shift: true, toggle: false }).selected).toEqual(['a', 'b']);
	});
});

describe('selecting by keys', () => {
	it.each([
		{ name: 'right arrow moves the focus only', key: 'ArrowRight', shift: false, cursor: at(1), selected: [], focus: 2, expected: [] },
		{ name: 'right arrow stops at the end', key: 'ArrowRight', shift: false, cursor: at(3), selected: [], focus: 3, expected: [] },
		{ name: 'left arrow stops at the start', key: 'ArrowLeft', shift: false, cursor: at(0), selected: [], focus: 0, expected: [] },
		{ name: 'End jumps', key: 'End', shift: false, cursor: at(0), selected: [], focus: 3, expected: [] },
		{ name: 'Shift with an arrow starts a range at the focused chip', key: 'ArrowRight', shift: true, cursor: at(1), selected: ['x'], focus: 2, expected: ['x', 'b', 'c'] },
		{ name: 'Shift+Home selects up to the first', key: 'Home', shift: true, cursor: at(2, 2), selected: [], focus: 0, expected: ['a', 'b', 'c'] },
		{ name: 'Space selects the focused chip', key: ' ', shift: false, cursor: at(2), selected: ['x'], focus: null, expected: ['x', 'c'] },
		{ name: 'Space unselects it again', key: ' ', shift: false, cursor: at(2), selected: ['c'], focus: null, expected: [] },
		{ name: 'Escape selects nothing, in every list', key: 'Escape', shift: false, cursor: at(2), selected: ['x', 'c'], focus: null, expected: [] }
	])('$name', ({ key, shift, cursor, selected, focus, expected }) => {
		const result = keySelection(names, selected, cursor, { key, shift, toggle: false });
		expect(result?.selected).toEqual(expected);
		expect(result?.focus).toBe(focus);
	});

	it('Ctrl+A selects the whole list beside the others', () => {
		expect(keySelection(names, ['x', 'b'], at(0), { key: 'a', shift: false, toggle: true })?.selected).toEqual(['x', 'a', 'b', 'c', 'd']);
	});

	it.each([
		{ name: 'Enter stays with the chip', key: 'Enter', upDown: true, selected: ['a'] },
		{ name: 'Escape with nothing selected stays with the chip', key: 'Escape', upDown: true, selected: [] },
		{ name: 'a letter stays with the chip', key: 'a', upDown: true, selected: [] },
		{ name: 'down arrow stays with a chip that opens a menu with it', key: 'ArrowDown', upDown: false, selected: [] }
	])('$name', ({ key, upDown, selected }) => {
		expect(keySelection(names, selected, at(0), { key, shift: false, toggle: false }, upDown)).toBeNull();
	});

	it('an empty list takes no key', () => {
		expect(keySelection([], [], at(0), { key: 'ArrowRight', shift: false, toggle: false })).toBeNull();
	});

	it('a cursor left beyond a list that shrank starts from its last chip', () => {
		expect(keySelection(['a', 'b'], [], at(7), { key: 'ArrowLeft', shift: false, toggle: false })?.focus).toBe(0);
	});
});

describe('dragging', () => {
	it.each([
		{ name: 'a selected chip drags the selection', selected: ['a', 'c'], chip: 'c', expected: ['a', 'c'] },
		{ name: 'another chip goes alone', selected: ['a', 'c'], chip: 'b', expected: ['b'] }
	])('$name', ({ selected, chip, expected }) => {
		expect(draggedNames(selected, chip)).toEqual(expected);
	});
});
