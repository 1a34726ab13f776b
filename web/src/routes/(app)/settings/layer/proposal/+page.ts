import { FETCH_FAILED, getJson } from '$lib/api';
import type { ScanResults } from '$lib/definition/types';
import type { PageLoad } from './$types';

// The scan gives every member with its dependencies: what the proposal is made of
// and what adopting it imports.
export const load: PageLoad = async ({ fetch }) => {
	const scan = await getJson<ScanResults>(fetch, '/dependency-graph');
	if (scan === null) console.error(FETCH_FAILED);
	return { graph: scan?.dependency_graph ?? {} };
};
