import { FETCH_FAILED, getJson } from '$lib/api';
import type { ScanResults } from '$lib/definition/types';
import type { PageLoad } from './$types';

// A failed scan leaves the page with an empty list; the console says why.
export const load: PageLoad = async ({ fetch }) => {
	const scan = await getJson<ScanResults>(fetch, '/dependency-graph');
	if (scan === null) console.error(FETCH_FAILED);
	return { graph: scan?.dependency_graph ?? {} };
};
