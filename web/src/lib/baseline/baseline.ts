import { request, type Answer, type Fetch } from '../api';
import type { RuleViolation } from '../definition/types';

/** A violation the team accepts for now, keyed by its two packages whatever their layers. */
export interface AcceptedViolation {
	from: string;
	to: string;
	reason: string;
}

/** What GET /api/baseline answers: the file's entries and those no stored violation matches. */
export interface BaselineState {
	accepted: AcceptedViolation[];
	stale: AcceptedViolation[];
}

export const BASELINE_FILE = 'architecture-baseline.json';

// Package names may hold any character, so the key keeps the two apart unambiguously.
export function pairKey(from: string, to: string): string {
	return JSON.stringify([from, to]);
}

/** The entry that accepts `violation`, if any. */
export function acceptingEntry(accepted: AcceptedViolation[], violation: RuleViolation): AcceptedViolation | undefined {
	return accepted.find((entry) => entry.from === violation.from_package && entry.to === violation.to_package);
}

/** How many of `violations` (repeats counted) an entry accepts. */
export function countAccepted(accepted: AcceptedViolation[], violations: RuleViolation[]): number {
	const keys = new Set(accepted.map((entry) => pairKey(entry.from, entry.to)));
	return violations.filter((v) => keys.has(pairKey(v.from_package, v.to_package))).length;
}

/**
 * The entries with `violations` accepted for `reason`: pairs already accepted keep
 * their entry (and reason), each new pair is added once.
 */
export function withAccepted(accepted: AcceptedViolation[], violations: RuleViolation[], reason: string): AcceptedViolation[] {
	const keys = new Set(accepted.map((entry) => pairKey(entry.from, entry.to)));
	const next = [...accepted];
	for (const violation of violations) {
		const key = pairKey(violation.from_package, violation.to_package);
		if (keys.has(key)) continue;
		keys.add(key);
		next.push({ from: violation.from_package, to: violation.to_package, reason });
	}
	return next;
}

/** The entries without those for the pairs of `removed`. */
export function withoutEntries(accepted: AcceptedViolation[], removed: { from: string; to: string }[]): AcceptedViolation[] {
	const keys = new Set(removed.map((entry) => pairKey(entry.from, entry.to)));
	return accepted.filter((entry) => !keys.has(pairKey(entry.from, entry.to)));
}

export async function loadBaseline(fetcher: Fetch): Promise<Answer<BaselineState>> {
	return request<BaselineState>(fetcher, '/baseline');
}

/**
 * Reads the file again, applies `change` to what it holds now and stores the result,
 * so that another tab's change made since this page loaded is built on, not undone.
 * Answers the state after the change.
 */
export async function changeBaseline(
	fetcher: Fetch,
	change: (accepted: AcceptedViolation[]) => AcceptedViolation[]
): Promise<Answer<BaselineState>> {
	const current = await loadBaseline(fetcher);
	if (!current.ok) return current;
	const stored = await request<{ accepted: AcceptedViolation[] }>(fetcher, '/baseline', {
		init: {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			body: JSON.stringify({ accepted: change(current.value.accepted) })
		}
	});
	if (!stored.ok) return stored;
	return loadBaseline(fetcher);
}
