import { apiUrl } from './api';

// The one connection to the server's stream of workspace changes, shared by
// every page: pages register what they ask again when something changed, and
// the status line reads `live`.

export type ChangeKind = 'manifests' | 'definition' | 'baseline' | 'sources';
export interface Change {
	revision: string;
	changed: ChangeKind[];
}

// What a package page's data depends on, to load it again after a change.
export const PACKAGE_FACTS = 'quillmark:package-facts';

export const ALL_KINDS: ChangeKind[] = ['manifests', 'definition', 'baseline', 'sources'];

export const live: {
	/** 'off' before the first connection and where the browser has no event streams. */
	state: 'off' | 'following' | 'reconnecting';
	/** When the page last followed a change (ms since the epoch), or null. */
	followedAt: number | null;
	/** When the connection came back after a loss, or null. */
	backAt: number | null;
} = $state({ state: 'off', followedAt: null, backAt: null });

type Listener = (change: Change) => void | Promise<void>;
const listeners = new Set<Listener>();
let source: EventSource | null = null;
let retryTimer: ReturnType<typeof setTimeout> | null = null;
let retryDelay = 2000;
let everOpen = false;
let lost = false;

/** Calls `listener` on every change; returns what stops it. */
export function onChange(listener: Listener): () => void {
	listeners.add(listener);
	return () => {
		listeners.delete(listener);
	};
}

async function tell(change: Change): Promise<void> {
	await Promise.all([...listeners].map(async (listener) => listener(change)));
	live.followedAt = Date.now();
}

function connect(): void {
	retryTimer = null;
	const stream = new EventSource(apiUrl('/events'));
	source = stream;
	stream.addEventListener('change', (event) => {
		let change: Change;
		try {
			change = JSON.parse((event as MessageEvent<string>).data);
		} catch {
			return;
		}
		if (!Array.isArray(change.changed)) return;
		void tell(change);
	});
	stream.onopen = () => {
		retryDelay = 2000;
		live.state = 'following';
		if (lost) {
			// Whatever happened while the server was gone was never told: ask again for all of it.
			lost = false;
			live.backAt = Date.now();
			void tell({ revision: '', changed: ALL_KINDS });
		}
		everOpen = true;
	};
	stream.onerror = () => {
		if (everOpen) lost = true;
		live.state = 'reconnecting';
		// The browser retries by itself unless the answer was a refusal.
		if (stream.readyState === EventSource.CLOSED) {
			stream.close();
			if (source === stream) source = null;
			retryTimer = setTimeout(connect, retryDelay);
			retryDelay = Math.min(retryDelay * 2, 30000);
		}
	};
}

/** Opens the connection once for the whole application. */
export function startFollowing(): void {
	if (source || retryTimer || typeof EventSource === 'undefined') return;
	connect();
}
