import { prefersDark } from '../theme';

// The last drawn pictures of the architecture diagrams, found by what they
// show, so that a page shown again shows its picture at once instead of
// drawing it again (seconds on a large definition, most of it measuring
// labels). The last picture of each diagram also outlives a reload.

const KEPT = 8;
const STORAGE_PREFIX = 'quillmark.drawing.';
const drawings = new Map<string, string>();

function keyOf(id: string, text: string): string {
	return `${id}\n${prefersDark() ? 'dark' : 'light'}\n${text}`;
}

/** The picture last drawn for `text` in the diagram `id`, if it was kept. */
export function keptDrawing(id: string, text: string): string | undefined {
	const key = keyOf(id, text);
	const found = drawings.get(key);
	if (found !== undefined) return found;
	try {
		const stored = JSON.parse(localStorage.getItem(STORAGE_PREFIX + id) ?? 'null');
		if (stored && stored.key === key && typeof stored.svg === 'string') {
			drawings.set(key, stored.svg);
			return stored.svg;
		}
	} catch {
		// Storage refused or unreadable: the picture is drawn again.
	}
	return undefined;
}

export function keepDrawing(id: string, text: string, svg: string): void {
	const key = keyOf(id, text);
	drawings.delete(key);
	drawings.set(key, svg);
	while (drawings.size > KEPT) drawings.delete(drawings.keys().next().value as string);
	try {
		localStorage.setItem(STORAGE_PREFIX + id, JSON.stringify({ key, svg }));
	} catch {
		// Over the storage quota: kept for this visit only.
	}
}
