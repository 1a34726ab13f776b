import { error } from '@sveltejs/kit';
import { apiUrl } from '$lib/api';
import { fillStore } from '$lib/store.svelte';
import type { Definition } from '$lib/types';
import type { LayoutLoad } from './$types';

// The definition is read once per load of the application, before the first
// page is shown. This layout sits below the root one so that a failure here is
// drawn by the error page inside the page frame.
async function fetchDefinition(fetcher: typeof fetch): Promise<Definition> {
	let text: string;
	try {
		const response = await fetcher(apiUrl('/architecture'));
		if (response.ok) return (await response.json()) as Definition;
		text = await response.text();
	} catch (cause) {
		text = cause instanceof Error ? cause.message : String(cause);
	}
	error(500, `Failed to fetch architecture: ${text}`);
}

async function checkScan(fetcher: typeof fetch): Promise<void> {
	let ok = false;
	try {
		ok = (await fetcher(apiUrl('/dependency-graph'))).ok;
	} catch {
		ok = false;
	}
	if (!ok) error(500, 'Failed to scan the codebase.');
}

export const load: LayoutLoad = async ({ fetch }) => {
	const definition = await fetchDefinition(fetch);
	await checkScan(fetch);
	fillStore(definition);
	return {};
};
