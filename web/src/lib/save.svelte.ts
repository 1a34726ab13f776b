import { apiUrl } from './api';
import { notify } from './notices.svelte';
import { saveBody, store } from './store.svelte';

export const SAVED = 'Changes have been stored successfully in the config file.';

// The text of the last refused save while its dialog is open.
export const saveFailure: { text: string | null } = $state({ text: null });

/**
 * What the Save button does. Actions that save by themselves call this too,
 * so they behave exactly like a click on it.
 */
export async function save(): Promise<boolean> {
	let text: string;
	try {
		const response = await fetch(apiUrl('/architecture'), {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			body: saveBody(store)
		});
		if (response.ok) {
			notify(SAVED);
			return true;
		}
		text = await response.text();
	} catch (error) {
		text = error instanceof Error ? error.message : String(error);
	}
	saveFailure.text = text;
	return false;
}
