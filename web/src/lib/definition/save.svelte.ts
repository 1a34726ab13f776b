import { request } from '../api';
import { clearNotices, notify } from '../notices.svelte';
import { markSaved, saveBody, store } from './store.svelte';

export const SAVED = 'Changes have been stored successfully in the config file.';

// The text of the last refused save while its dialog is open.
export const saveFailure: { text: string | null } = $state({ text: null });

/**
 * What the Save button does. Actions that save by themselves call this too,
 * so they behave exactly like a click on it.
 */
export async function save(): Promise<boolean> {
	// What is sent is what the file will hold, whatever the user edits meanwhile.
	const sent = $state.snapshot(store);
	const answer = await request(fetch, '/architecture', {
		init: { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: saveBody(sent) },
		body: 'ignore'
	});
	if (answer.ok) {
		markSaved(sent);
		notify(SAVED);
		return true;
	}
	// A success notice still on screen would contradict the failure.
	clearNotices();
	saveFailure.text = answer.text;
	return false;
}
