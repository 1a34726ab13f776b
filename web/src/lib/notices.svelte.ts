// Short-lived notices in the corner of the page.
export interface Notice {
	id: number;
	text: string;
}

export const notices: Notice[] = $state([]);
let nextId = 0;

export const NOTICE_MILLISECONDS = 3000;

export function notify(text: string): void {
	const id = nextId++;
	notices.push({ id, text });
	setTimeout(() => {
		const index = notices.findIndex((notice) => notice.id === id);
		if (index >= 0) notices.splice(index, 1);
	}, NOTICE_MILLISECONDS);
}

export function clearNotices(): void {
	notices.splice(0);
}
