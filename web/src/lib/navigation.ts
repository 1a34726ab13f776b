export interface MenuEntry {
	label: string;
	href: string;
}

export interface MenuGroup {
	title: string;
	entries: MenuEntry[];
}

export const MENU_GROUPS: MenuGroup[] = [
	{
		title: 'Insights',
		entries: [
			{ label: 'Workspace Overview', href: '/' },
			{ label: 'Rule Violations', href: '/rules' },
			{ label: 'Packages', href: '/packages' }
		]
	},
	{
		title: 'Settings',
		entries: [
			{ label: 'Layer', href: '/settings/layer' },
			{ label: 'Domains', href: '/domains' },
			{ label: 'Import Packages', href: '/settings/packages' }
		]
	}
];

// `/` would otherwise be a prefix of every path, so it is active only on itself.
export function isActive(href: string, pathname: string): boolean {
	return href === '/' ? pathname === '/' : pathname.startsWith(href);
}
