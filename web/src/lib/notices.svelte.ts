// Short-lived notices in the corner of the page.
export interface Notice {
	id: number;
	text: string;
}

export const notices: Notice[] = $state([]);
let nextId = 0;

export const NOTICE_MILLISECONDS = 3000;

const timers = new Map<number, ReturnType<typeof setTimeout>>();

/**
 * Shows `text` for a few seconds. A burst of actions that say the same thing
 * shows it once: a notice already on screen with that text stays, its time
 * starting again, instead of a second one stacking up.
 */
export function notify(text: string): void {
	const shown = notices.find((notice) => notice.text === text);
	const id = shown?.id ?? nextId++;
	if (shown) clearTimeout(timers.get(id));
	else notices.push({ id, text });
	timers.set(
		id,
		setTimeout(() => {
			timers.delete(id);
			const index = notices.findIndex((notice) => notice.id === id);
			if (index >= 0) notices.splice(index, 1);
		}, NOTICE_MILLISECONDS)
	);
}

export function clearNotices(): void {
	for (const timer of timers.values()) clearTimeout(timer);
	timers.clear();
	notices.splice(0);
}
