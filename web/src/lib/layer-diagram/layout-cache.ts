import type { ElkNode } from 'elkjs/lib/elk-api.js';

// Layouts already made, kept in the browser between visits. A layout depends
// only on its input, and the overview draws the same definition again and
// again; the first layout of a visit is the slowest of all (its code starts
// cold), and a kept one is read in milliseconds.
const DATABASE = 'quillmark-layouts';
const STORE = 'layouts';
const KEPT = 20;

interface Entry {
	key: string;
	input: string;
	output: ElkNode;
	used: number;
}

function done<T>(request: IDBRequest<T>): Promise<T> {
	return new Promise((resolve, reject) => {
		request.onsuccess = () => resolve(request.result);
		request.onerror = () => reject(request.error);
	});
}

let database: Promise<IDBDatabase> | null = null;

function open(): Promise<IDBDatabase> {
	database ??= new Promise((resolve, reject) => {
		const request = indexedDB.open(DATABASE, 1);
		request.onupgradeneeded = () => {
			request.result.createObjectStore(STORE, { keyPath: 'key' }).createIndex('used', 'used');
		};
		request.onsuccess = () => {
			const db = request.result;
			// Another tab, or the user clearing the site's data, may need the
			// database to itself: let go of it and open it again when next needed.
			db.onversionchange = () => {
				db.close();
				database = null;
			};
			resolve(db);
		};
		request.onerror = () => reject(request.error);
	});
	return database;
}

async function digest(input: string): Promise<string> {
	const hash = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(input));
	return Array.from(new Uint8Array(hash), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** Keeps the entry and drops the least recently used beyond the last few. */
async function keep(db: IDBDatabase, entry: Entry): Promise<void> {
	const store = db.transaction(STORE, 'readwrite').objectStore(STORE);
	await done(store.put(entry));
	let surplus = (await done(store.count())) - KEPT;
	if (surplus <= 0) return;
	const cursors = store.index('used').openCursor();
	await new Promise<void>((resolve, reject) => {
		cursors.onerror = () => reject(cursors.error);
		cursors.onsuccess = () => {
			const cursor = cursors.result;
			if (!cursor || surplus-- <= 0) return resolve();
			cursor.delete();
			cursor.continue();
		};
	});
}

/**
 * The layout kept for `input`, else `compute()`'s, kept for the next time.
 * Without storage (a private window, an address the browser does not trust)
 * every layout is computed; a fault of the storage never fails a drawing.
 */
export async function cachedLayout(input: string, compute: () => Promise<ElkNode>): Promise<ElkNode> {
	let db: IDBDatabase;
	let key: string;
	try {
		[db, key] = await Promise.all([open(), digest(input)]);
		const entry: Entry | undefined = await done(db.transaction(STORE).objectStore(STORE).get(key));
		if (entry?.input === input) {
			performance.mark('layout-kept');
			void keep(db, { ...entry, used: Date.now() }).catch(() => undefined);
			return entry.output;
		}
	} catch {
		return compute();
	}
	const output = await compute();
	void keep(db, { key, input, output, used: Date.now() }).catch(() => undefined);
	return output;
}
