import { FETCH_FAILED, getJson } from '$lib/api';
import type { RuleViolation } from '$lib/definition/types';
import type { PageLoad } from './$types';

// Runs the validation on the server, which also stores its result.
export const load: PageLoad = async ({ fetch }) => {
	const violations = await getJson<RuleViolation[]>(fetch, '/validations');
	if (violations === null) {
		console.error(FETCH_FAILED);
		// An unexpected failure: the error page shows 500 "Internal Error".
		throw new Error(FETCH_FAILED);
	}
	return { violations };
};
