import { error } from '@sveltejs/kit';
import { request } from '$lib/api';
import { fillStore } from '$lib/store.svelte';
import type { Definition } from '$lib/types';
import type { LayoutLoad } from './$types';

// The definition is read once per load of the application, before the first
// page is shown. This layout sits below the root one so that a failure here is
// drawn by the error page inside the page frame.
export const load: LayoutLoad = async ({ fetch }) => {
	const definition = await request<Definition>(fetch, '/architecture');
	if (!definition.ok) error(500, `Failed to fetch architecture: ${definition.text}`);
	// Only whether the scan succeeds matters here; its graph is not needed yet.
	const scan = await request(fetch, '/dependency-graph', { body: 'ignore' });
	if (!scan.ok) error(500, 'Failed to scan the codebase.');
	fillStore(definition.value);
	return {};
};
