// A package of a chosen number of modules in nested directories, for the
// module graph tests and the package page benchmark. The same size always gives
// the same package, so that figures from different runs compare.

/** Small deterministic pseudo-random numbers (mulberry32). */
function random(seed) {
	let state = seed >>> 0;
	return () => {
		state = (state + 0x6d2b79f5) >>> 0;
		let t = state;
		t = Math.imul(t ^ (t >>> 15), t | 1);
		t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
		return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
	};
}

/**
 * The crate `{ dependencies: [], files }` (the form makeWorkspace takes) with
 * exactly `modules` module files: `src/lib.rs` and files in directories up to
 * four levels deep, each directory with a `mod.rs` (so its module shares its
 * path with the directory) and up to three subdirectories. Every module but
 * lib uses one to three others, mostly in its own directory and its parent's,
 * so that the graph has layers as real packages do; `maxUses` makes it denser.
 */
export function generatedCrate(modules, seed = modules, maxUses = 3) {
	const next = random(seed);
	const pick = (list) => list[Math.floor(next() * list.length)];
	const paths = ['lib'];
	const directories = [];
	let pending = [[]];
	while (paths.length < modules && pending.length > 0) {
		const parent = pending.shift();
		const subdirectories = parent.length < 4 ? 1 + Math.floor(next() * 3) : 0;
		for (let d = 0; d < subdirectories && paths.length < modules; d++) {
			const directory = [...parent, `${['core', 'io', 'model', 'net', 'util', 'view'][d + parent.length]}_${directories.length}`];
			directories.push(directory);
			paths.push(directory.join('::'));
			const files = 4 + Math.floor(next() * 10);
			for (let f = 0; f < files && paths.length < modules; f++) paths.push([...directory, `item_${f}`].join('::'));
			pending.push(directory);
		}
		// Wide trees run out of parents before the count is reached: start over at the top.
		if (pending.length === 0 && paths.length < modules) pending = [[]];
	}

	const isDirectory = new Set(directories.map((directory) => directory.join('::')));
	const files = {};
	for (const path of paths) {
		const segments = path.split('::');
		const here = segments.slice(0, -1).join('::');
		const near = paths.filter((other) => other !== path && (other.startsWith(here) || segments.length === 1));
		const uses = new Set();
		const count = path === 'lib' ? 0 : 1 + Math.floor(next() * maxUses);
		for (let u = 0; u < count; u++) uses.add(next() < 0.75 && near.length > 0 ? pick(near) : pick(paths));
		uses.delete(path);
		const body = [...uses].map((used) => `use crate::${used}::Item;\n`).join('') + '\npub struct Item;\n';
		const file = path === 'lib' ? 'src/lib.rs' : isDirectory.has(path) ? `src/${segments.join('/')}/mod.rs` : `src/${segments.join('/')}.rs`;
		files[file] = body;
	}
	return { dependencies: [], files };
}
