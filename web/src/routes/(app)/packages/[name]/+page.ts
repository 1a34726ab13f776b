import { error } from '@sveltejs/kit';
import { FETCH_FAILED, getJson } from '$lib/api';
import { loadCytoscape, prepareLayoutWorker } from '$lib/module-graph/drawing';
import { store } from '$lib/definition/store.svelte';
import type { PackageGraph, PackageMetrics } from '$lib/definition/types';
import { PACKAGE_FACTS } from '$lib/live.svelte';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ fetch, params, parent, depends }) => {
	// Asked again when the package's sources or manifests change on disk.
	depends(PACKAGE_FACTS);
	// The graph library and the layout worker load while the figures are fetched.
	loadCytoscape().catch(() => undefined);
	prepareLayoutWorker();
	// The store is filled by the layout; a name it does not hold has no page.
	await parent();
	if (!store.packages.some((entry) => entry.name === params.name)) error(404, 'Not Found');

	const name = encodeURIComponent(params.name);
	const metrics = await getJson<PackageMetrics>(fetch, `/package-metrics?package=${name}`);
	if (metrics === null) error(500, FETCH_FAILED);
	const graph = await getJson<PackageGraph>(fetch, `/packages/${name}/graph`);
	if (graph === null) error(400, FETCH_FAILED);
	return { metrics, graph };
};
