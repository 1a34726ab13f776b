// The script at the top of the one page every path is served. It asks for
// what the application needs before it can show anything, so that the browser
// does not learn of it only once the application has started, one round of
// requests later: the start-up answers from the API, first and at high
// priority (not on the user guide, which reads nothing from the API), and the
// code files of the page at the current address. The application's own
// requests take these up.

/** A page route as the build describes it: its address pattern and its code files. */
export interface PageRoute {
	pattern: RegExp;
	files: string[];
}

/** Page patterns with indices into one shared list of files, to keep the page small. */
export interface RoutePreloads {
	files: string[];
	routes: [pattern: string, files: number[]][];
}

/** Every file of every route but those the page already names. */
export function routePreloads(routes: PageRoute[], startFiles: string[]): RoutePreloads {
	const known = new Set(startFiles);
	const files: string[] = [];
	const index = new Map<string, number>();
	const indexOf = (file: string): number => {
		let at = index.get(file);
		if (at === undefined) {
			at = files.push(file) - 1;
			index.set(file, at);
		}
		return at;
	};
	return {
		files,
		routes: routes.map((route) => [route.pattern.source, route.files.filter((file) => !known.has(file)).map(indexOf)])
	};
}

const json = (value: unknown) => JSON.stringify(value).replace(/</g, '\\u003c');

/**
 * The script element. `base` is where the code files are served from; without
 * `preloads` (the development server, which has no build to read) only the
 * answers are asked for.
 */
export function startupScript(answers: string[], preloads: RoutePreloads | null, base: string): string {
	const lines = [
		'const link = (attributes) => document.head.append(Object.assign(document.createElement("link"), attributes));',
		'if (!/^\\/guide(\\/|$)/.test(location.pathname)) {',
		`	for (const href of ${json(answers)}) link({ rel: "preload", as: "fetch", crossOrigin: "anonymous", fetchPriority: "high", href });`,
		'}'
	];
	if (preloads) {
		lines.push(
			`const { files, routes } = ${json(preloads)};`,
			'const route = routes.find(([pattern]) => new RegExp(pattern).test(location.pathname));',
			`for (const at of route ? route[1] : []) link({ rel: "modulepreload", href: ${json(base)} + "/" + files[at] });`
		);
	}
	return `<script>\n\t\t\t{\n\t\t\t\t${lines.join('\n\t\t\t\t')}\n\t\t\t}\n\t\t</script>`;
}
