// The theme is chosen once at start from the system preference (app.html);
// diagrams follow the same choice.
export function prefersDark(): boolean {
	return document.body.classList.contains('theme-dark');
}
