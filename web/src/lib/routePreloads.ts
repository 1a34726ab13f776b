/**
 * The application's code files a page needs before it can show anything,
 * by route, for the start-up script of the one page every path is served.
 * Without them the browser learns of a page's files only once the router has
 * started, one round of requests after the application's own files.
 */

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

/**
 * The script that asks for the files of the page at the current address;
 * `base` is where the files are served from.
 */
export function routePreloadScript(preloads: RoutePreloads, base: string): string {
	const data = JSON.stringify(preloads).replace(/</g, '\\u003c');
	return `{
				const { files, routes } = ${data};
				const route = routes.find(([pattern]) => new RegExp(pattern).test(location.pathname));
				for (const at of route ? route[1] : []) {
					const link = document.createElement('link');
					link.rel = 'modulepreload';
					link.href = ${JSON.stringify(base)} + '/' + files[at];
					document.head.append(link);
				}
			}`;
}
