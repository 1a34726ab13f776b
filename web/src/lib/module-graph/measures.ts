// The measures the graph library's drawing of a module graph is set up with,
// which the canvas and the by-directory layout copy so that every module graph
// looks and moves alike, whichever draws it.

/** What the library adds around the children of a directory. */
export const COMPOUND_PADDING = 10;

/** The room left around the graph when it is fitted into its box. */
export const FIT_PADDING = 30;

// The layout fits the graph into its box; a graph of a few modules would then
// be drawn huge, so the fitted zoom is capped.
export const MAX_FIT_ZOOM = 1.5;

/** How far the user can zoom out and in. */
export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 10;
