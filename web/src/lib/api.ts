// The REST API lives on the loopback interface of the machine that runs the
// browser, at a fixed port, whatever address the page itself was loaded from.
export const API_BASE = 'http://127.0.0.1:5065/api';

export function apiUrl(path: string): string {
	return `${API_BASE}${path}`;
}

/** What the application reads before it shows its first page, in this order. */
export const STARTUP_REQUESTS = ['/architecture', '/dependency-graph'] as const;

export type Fetch = typeof fetch;

export const FETCH_FAILED = 'Failed to fetch data from the API';

/** What a request gave: the answer of a success, or the text that says why it failed. */
export type Answer<T> = { ok: true; value: T } | { ok: false; text: string };

/** The text of a thrown failure, for people to read. */
export function errorText(error: unknown): string {
	return error instanceof Error ? error.message : String(error);
}

/**
 * The one way the application talks to the server. A success's body is read
 * as JSON unless `body` is 'ignore'; a refused request carries the answer's
 * text, a request that never got an answer the browser's reason.
 */
export async function request<T>(
	fetcher: Fetch,
	path: string,
	{ init, body = 'json' }: { init?: RequestInit; body?: 'json' | 'ignore' } = {}
): Promise<Answer<T>> {
	try {
		const response = await fetcher(apiUrl(path), init);
		if (!response.ok) return { ok: false, text: await response.text() };
		return { ok: true, value: (body === 'json' ? await response.json() : undefined) as T };
	} catch (error) {
		return { ok: false, text: errorText(error) };
	}
}

/** GET of a JSON answer; null on any failure, for callers that report failures their own way. */
export async function getJson<T>(fetcher: Fetch, path: string): Promise<T | null> {
	const answer = await request<T>(fetcher, path);
	return answer.ok ? answer.value : null;
}
