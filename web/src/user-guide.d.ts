// The README's user guide as HTML, made by a plugin in vite.config.ts.
declare module 'virtual:user-guide' {
	const html: string;
	export default html;
}
