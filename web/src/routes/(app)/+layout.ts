import { error } from '@sveltejs/kit';
import { STARTUP_REQUESTS, request } from '$lib/api';
import { fillStore } from '$lib/definition/store.svelte';
import type { Definition } from '$lib/definition/types';
import type { LayoutLoad } from './$types';

// The definition is read once per load of the application, before the first
// page is shown. This layout sits below the root one so that a failure here is
// drawn by the error page inside the page frame.
export const load: LayoutLoad = async ({ fetch }) => {
	// Both at once, judged in this order; of the scan only its success matters here.
	const [architecture, dependencyGraph] = STARTUP_REQUESTS;
	const [definition, scan] = await Promise.all([
		request<Definition>(fetch, architecture),
		request(fetch, dependencyGraph, { body: 'ignore' })
	]);
	if (!definition.ok) error(500, `Failed to fetch architecture: ${definition.text}`);
	if (!scan.ok) error(500, 'Failed to scan the codebase.');
	fillStore(definition.value);
	return {};
};
