// The REST API lives on the loopback interface of the machine that runs the
// browser, at a fixed port, whatever address the page itself was loaded from.
export const API_BASE = 'http://127.0.0.1:5065/api';

export function apiUrl(path: string): string {
	return `${API_BASE}${path}`;
}

export type Fetch = typeof fetch;

/**
 * GET of a JSON answer; null when the request fails or the answer is not a
 * success, so that each caller can report the failure its own way.
 */
export async function getJson<T>(fetcher: Fetch, path: string): Promise<T | null> {
	try {
		const response = await fetcher(apiUrl(path));
		if (!response.ok) return null;
		return (await response.json()) as T;
	} catch {
		return null;
	}
}

export const FETCH_FAILED = 'Failed to fetch data from the API';
