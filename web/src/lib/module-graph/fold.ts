// A large package's module graph with its directories folded: a folded
// directory is one box standing for everything under it and for the module
// that shares its path (`a.rs` or `a/mod.rs` beside `a/`), and the dependencies
// between two boxes are one arrow that carries their number. The user opens
// directories one at a time; what is open shows its modules and its own
// subdirectories, folded in turn. Pure: the page keeps which directories are
// open, this answers what is then drawn.
import type { CytoscapeElements } from '../definition/types';

export type FoldedKind = 'module' | 'folded' | 'open';

export interface FoldedNode {
	id: string;
	name: string;
	/** The open directory the node is drawn in; none at the top. */
	parent?: string;
	kind: FoldedKind;
	/** How many modules the node stands for: 1 for a module. */
	modules: number;
}

export interface FoldedEdge {
	id: string;
	source: string;
	target: string;
	/** How many dependencies between modules the arrow stands for. */
	count: number;
}

export interface FoldedGraph {
	nodes: FoldedNode[];
	edges: FoldedEdge[];
}

interface Tree {
	byId: Map<string, { id: string; name: string; parent?: string }>;
	/** Directories: the nodes some node names as its parent. */
	directories: Set<string>;
	parentOf(id: string): string | undefined;
}

function tree(data: CytoscapeElements): Tree {
	const byId = new Map(data.nodes.map(({ data: node }) => [node.id, node]));
	const directories = new Set<string>();
	for (const { data: node } of data.nodes) if (node.parent !== undefined && byId.has(node.parent)) directories.add(node.parent);
	return {
		byId,
		directories,
		parentOf: (id) => {
			const parent = byId.get(id)?.parent;
			return parent !== undefined && byId.has(parent) ? parent : undefined;
		}
	};
}

/** The directories of the graph, outermost first as the elements list them. */
export function directoriesOf(data: CytoscapeElements): string[] {
	const { directories } = tree(data);
	return data.nodes.map(({ data: node }) => node.id).filter((id) => directories.has(id));
}

/**
 * What is drawn when exactly the directories in `opened` are open: every node
 * whose directories are all open, a closed directory as one box; each
 * dependency moved to the boxes that hold its ends, those inside one box left
 * out, and one edge per pair of boxes with their number. A directory inside a
 * closed one stays closed whatever `opened` says. Nodes keep the order of the
 * elements; edges come in the order of their first dependency.
 */
export function foldedGraph(data: CytoscapeElements, opened: ReadonlySet<string>): FoldedGraph {
	const { byId, directories, parentOf } = tree(data);
	// A directory's own module: the module whose path the directory's id carries (a directory that
	// shares its path with a module has that path followed by slashes as its id), beside it.
	const ownerOf = new Map<string, string>();
	for (const directory of directories) {
		const path = directory.replace(/\/+$/, '');
		if (path !== directory && byId.has(path) && !directories.has(path) && parentOf(path) === parentOf(directory)) ownerOf.set(path, directory);
	}
	const shownAs = new Map<string, string>();
	// The outermost closed directory above a node stands for it; elements list parents first.
	const representative = (id: string): string => {
		const known = shownAs.get(id);
		if (known !== undefined) return known;
		let result = id;
		const owner = ownerOf.get(id);
		const ownerShown = owner === undefined ? undefined : representative(owner);
		if (owner !== undefined && (ownerShown !== owner || !opened.has(owner))) {
			result = ownerShown!;
		} else {
			const parent = parentOf(id);
			if (parent !== undefined) {
				const above = representative(parent);
				if (above !== parent || !opened.has(parent)) result = above;
			}
		}
		shownAs.set(id, result);
		return result;
	};
	const modulesUnder = new Map<string, number>();
	for (const { data: node } of data.nodes) {
		if (directories.has(node.id)) continue;
		const owner = ownerOf.get(node.id);
		if (owner !== undefined) modulesUnder.set(owner, (modulesUnder.get(owner) ?? 0) + 1);
		for (let at = parentOf(node.id); at !== undefined; at = parentOf(at)) modulesUnder.set(at, (modulesUnder.get(at) ?? 0) + 1);
	}

	const nodes: FoldedNode[] = [];
	for (const { data: node } of data.nodes) {
		if (representative(node.id) !== node.id) continue;
		const parent = parentOf(node.id);
		const kind: FoldedKind = !directories.has(node.id) ? 'module' : opened.has(node.id) ? 'open' : 'folded';
		nodes.push({
			id: node.id,
			name: node.name,
			...(parent !== undefined ? { parent } : {}),
			kind,
			modules: kind === 'module' ? 1 : (modulesUnder.get(node.id) ?? 0)
		});
	}

	const pairs = new Map<string, FoldedEdge>();
	for (const { data: edge } of data.edges) {
		if (!byId.has(edge.source) || !byId.has(edge.target)) continue;
		const source = representative(edge.source);
		const target = representative(edge.target);
		// A module's use of itself is drawn on no module graph; uses inside a closed box are inside it.
		if (source === target) continue;
		const key = `${source}\u0000${target}`;
		const known = pairs.get(key);
		if (known) known.count++;
		else pairs.set(key, { id: `${source}\u2192${target}`, source, target, count: 1 });
	}
	return { nodes, edges: [...pairs.values()] };
}

/**
 * The directories open as the page first shows the package: none, except that
 * a picture of a single closed box tells nothing, so such a box is opened, and
 * so on down.
 */
export function firstOpened(data: CytoscapeElements): Set<string> {
	const opened = new Set<string>();
	for (;;) {
		const shown = foldedGraph(data, opened).nodes.filter((node) => node.kind !== 'open');
		if (shown.length !== 1 || shown[0].kind !== 'folded') return opened;
		opened.add(shown[0].id);
	}
}

/** Whether folding shows less than the whole graph: the package has a directory. */
export function canFold(data: CytoscapeElements): boolean {
	return directoriesOf(data).length > 0;
}

/** `opened` with the directory opened, or closed with every directory inside it. */
export function toggled(data: CytoscapeElements, opened: ReadonlySet<string>, id: string): Set<string> {
	const next = new Set(opened);
	if (!next.has(id)) {
		next.add(id);
		return next;
	}
	const { parentOf } = tree(data);
	const inside = (candidate: string) => {
		for (let at: string | undefined = candidate; at !== undefined; at = parentOf(at)) if (at === id) return true;
		return false;
	};
	for (const directory of opened) if (inside(directory)) next.delete(directory);
	return next;
}
