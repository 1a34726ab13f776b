let shown: Promise<void> | null = null;

/**
 * Resolves once the browser has painted the page's first content. Heavy
 * drawing code waits for it, so that it never competes with the page's own
 * files and first frame; asking after the paint (rather than counting frames)
 * holds however long the first frame takes to reach the screen.
 */
export function afterFirstContent(): Promise<void> {
	shown ??= new Promise((resolve) => {
		if (!PerformanceObserver.supportedEntryTypes?.includes('paint')) {
			requestAnimationFrame(() => setTimeout(resolve));
			return;
		}
		const observer = new PerformanceObserver((list) => {
			if (list.getEntriesByName('first-contentful-paint').length === 0) return;
			observer.disconnect();
			resolve();
		});
		observer.observe({ type: 'paint', buffered: true });
	});
	return shown;
}
