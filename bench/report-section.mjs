// The report sections that browser benchmarks write: each between its own
// marker lines, replacing what was there, so that bench/run keeps them.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';

/** Puts `text` (which starts with `begin` and ends with `end`) into the report at `path`. */
export function writeReportSection(path, begin, end, text) {
	const old = existsSync(path) ? readFileSync(path, 'utf8') : '';
	const start = old.indexOf(begin);
	const stop = old.indexOf(end);
	const next = start >= 0 && stop > start ? old.slice(0, start) + text + old.slice(stop + end.length) : `${old.trimEnd()}\n\n${text}\n`;
	writeFileSync(path, next);
}
