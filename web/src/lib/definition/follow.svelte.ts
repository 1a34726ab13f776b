import { getJson, request } from '../api';
import type { Change } from '../live.svelte';
import { differsFromSaved, fillStore, hasUnsavedEdits, markSaved, takeWorkspaceFacts } from './store.svelte';
import type { Definition } from './types';

// What the application does for every page when the workspace changed: the
// definition in memory follows the file, except what the user has not saved.

/** A newer definition on disk under unsaved edits, until the user chooses. */
export const diskChange: { fresh: Definition | null } = $state({ fresh: null });

let running: Promise<void> | null = null;
let again: Change | null = null;

/** Asks the server again after `change`; one at a time, the last change folded into one more run. */
export function followDefinition(change: Change): Promise<void> {
	if (running) {
		again = again ? { revision: change.revision, changed: [...new Set([...again.changed, ...change.changed])] } : change;
		return running;
	}
	running = refresh(change).finally(() => {
		running = null;
		if (again) {
			const next = again;
			again = null;
			void followDefinition(next);
		}
	});
	return running;
}

async function refresh(change: Change): Promise<void> {
	if (!change.changed.some((kind) => kind === 'manifests' || kind === 'definition')) return;
	// The validation brings the dependencies and violations in the file up to date.
	await request(fetch, '/validations', { body: 'ignore' });
	const fresh = await getJson<Definition>(fetch, '/architecture');
	if (!fresh) return;
	if (!hasUnsavedEdits()) {
		fillStore(fresh);
		diskChange.fresh = null;
		return;
	}
	takeWorkspaceFacts(fresh);
	if (differsFromSaved(fresh)) diskChange.fresh = fresh;
}

/** The user's answer to the notice: the file's definition, dropping the unsaved edits. */
export function reloadFromDisk(): void {
	if (diskChange.fresh) fillStore(diskChange.fresh);
	diskChange.fresh = null;
}

/** The user's answer to the notice: their edits stay; a save will write them over the file. */
export function keepEdits(): void {
	// Asked once per version of the file: later changes compare with this one.
	if (diskChange.fresh) markSaved(diskChange.fresh);
	diskChange.fresh = null;
}
