import { error } from '@sveltejs/kit';
import { FETCH_FAILED, getJson } from '$lib/api';
import type { Metrics, ScanResults } from '$lib/definition/types';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ fetch }) => {
	const [scan, metrics] = await Promise.all([
		getJson<ScanResults>(fetch, '/dependency-graph'),
		getJson<Metrics>(fetch, '/architecture-metrics')
	]);
	if (scan === null || metrics === null) error(500, FETCH_FAILED);
	return { coupling: metrics.coupling };
};
