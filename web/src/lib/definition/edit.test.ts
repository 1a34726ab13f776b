import { describe, expect, it } from 'vitest';
import {
	addDomain,
	addRule,
	applyCleanArchitecture,
	applyHorizontalLayers,
	assignPackage,
	deleteLayer,
	deletePackage,
	emptyDefinition,
	newLayer,
	newPackage,
	packagesWithoutLayer,
	renameLayer,
	toggleName,
	unintegratedPackages
} from './edit';
import type { Definition, Rule } from './types';

function definition(parts: Partial<Definition>): Definition {
	return { ...emptyDefinition(), ...parts };
}

const pairs = (rules: Rule[]) => rules.map((rule) => `${rule.from} -> ${rule.to}`);

describe('new records', () => {
	it('carry their keys in the order of the definition file', () => {
		expect(Object.keys(newLayer('A', 'd'))).toEqual(['name', 'description', 'packages']);
		expect(Object.keys(newPackage('p', ['q']))).toEqual(['name', 'dependencies', 'responsibility', 'focus', 'description']);
		const def = emptyDefinition();
		addDomain(def, 'Billing', 'money', 'Core');
		expect(Object.keys(def.domains[0])).toEqual(['name', 'description', 'domain_type', 'dsl', 'packages']);
		expect(def.domains[0]).toEqual({ name: 'Billing', description: 'money', domain_type: 'Core', dsl: '', packages: [] });
	});
});

describe('addRule', () => {
	it('appends a new pair and refuses a repeated one', () => {
		const def = definition({ rules: [{ from: 'A', to: 'B' }] });
		expect(addRule(def, 'B', 'A')).toBe(true);
		expect(addRule(def, 'A', 'B')).toBe(false);
		expect(pairs(def.rules)).toEqual(['A -> B', 'B -> A']);
	});
});

describe('addDomain', () => {
	it('refuses a repeated name and changes nothing', () => {
		const def = emptyDefinition();
		expect(addDomain(def, 'Billing', 'first', 'Core')).toBe(true);
		expect(addDomain(def, 'Billing', 'second', 'Generic')).toBe(false);
		expect(def.domains.map((domain) => domain.description)).toEqual(['first']);
	});
});

describe('renameLayer', () => {
	it('trims the name and lets rules in both directions follow', () => {
		const def = definition({
			layers: [newLayer('Core', ''), newLayer('App', '')],
			rules: [
				{ from: 'Core', to: 'Core' },
				{ from: 'App', to: 'Core' },
				{ from: 'Core', to: 'App' },
				{ from: 'App', to: 'App' }
			]
		});
		expect(renameLayer(def, def.layers[0], ' Domain ')).toBe(true);
		expect(def.layers.map((layer) => layer.name)).toEqual(['Domain', 'App']);
		expect(pairs(def.rules)).toEqual(['Domain -> Domain', 'App -> Domain', 'Domain -> App', 'App -> App']);
	});

	it('reports no change when only blanks were added', () => {
		const def = definition({ layers: [newLayer('Core', '')], rules: [{ from: 'Core', to: 'Core' }] });
		expect(renameLayer(def, def.layers[0], '  Core\t')).toBe(false);
		expect(def.layers[0].name).toBe('Core');
	});
});

describe('deleteLayer', () => {
	it('removes the first layer of that name and every rule that mentions it', () => {
		const def = definition({
			layers: [newLayer('A', 'first'), newLayer('B', ''), newLayer('A', 'second')],
			rules: [
				{ from: 'A', to: 'B' },
				{ from: 'B', to: 'B' },
				{ from: 'B', to: 'A' },
				{ from: 'A', to: 'A' }
			]
		});
		deleteLayer(def, 'A');
		expect(def.layers.map((layer) => `${layer.name}/${layer.description}`)).toEqual(['B/', 'A/second']);
		expect(pairs(def.rules)).toEqual(['B -> B']);
	});
});

describe('packagesWithoutLayer', () => {
	it('lists imported and planned names outside every layer, in locale order, repeats kept', () => {
		const def = definition({
			layers: [{ name: 'L', description: '', packages: ['assigned'] }],
			packages: [newPackage('zeta', []), newPackage('assigned', []), newPackage('Alpha', []), newPackage('both', [])],
			planned_packages: [newPackage('both', []), newPackage('beta', [])]
		});
		expect(packagesWithoutLayer(def)).toEqual(['Alpha', 'beta', 'both', 'both', 'zeta']);
	});
});

describe('assignPackage', () => {
	it('moves a package from its layer into the chosen one', () => {
		const def = definition({
			layers: [
				{ name: 'A', description: '', packages: ['core', 'x'] },
				{ name: 'B', description: '', packages: ['y'] },
				{ name: 'C', description: '', packages: ['core'] }
			]
		});
		assignPackage(def, 'core', 1);
		expect(def.layers.map((layer) => layer.packages)).toEqual([['x'], ['y', 'core'], []]);
	});
});

describe('applyHorizontalLayers', () => {
	it('stacks n layers with a rule down and a rule inside for all but the last', () => {
		const def = emptyDefinition();
		applyHorizontalLayers(def, 3);
		expect(def.layers).toEqual([
			newLayer('Layer 1', 'This is layer 1'),
			newLayer('Layer 2', 'This is layer 2'),
			newLayer('Layer 3', 'This is layer 3')
		]);
		expect(pairs(def.rules)).toEqual(['Layer 1 -> Layer 2', 'Layer 1 -> Layer 1', 'Layer 2 -> Layer 3', 'Layer 2 -> Layer 2']);

		applyHorizontalLayers(def, 3);
		expect(def.layers).toHaveLength(3);
		expect(def.rules).toHaveLength(4);
	});

	it('extends an existing stack without repeating what is there', () => {
		const def = emptyDefinition();
		applyHorizontalLayers(def, 2);
		applyHorizontalLayers(def, 3);
		expect(def.layers.map((layer) => layer.name)).toEqual(['Layer 1', 'Layer 2', 'Layer 3']);
		expect(pairs(def.rules)).toEqual(['Layer 1 -> Layer 2', 'Layer 1 -> Layer 1', 'Layer 2 -> Layer 3', 'Layer 2 -> Layer 2']);
	});

	it.each([0, -2, null, undefined, Number.NaN])('does nothing for %s', (n) => {
		const def = emptyDefinition();
		applyHorizontalLayers(def, n);
		expect(def).toEqual(emptyDefinition());
	});

	it('gives a single layer no rule', () => {
		const def = emptyDefinition();
		applyHorizontalLayers(def, 1);
		expect(def.layers.map((layer) => layer.name)).toEqual(['Layer 1']);
		expect(def.rules).toEqual([]);
	});
});

describe('applyCleanArchitecture', () => {
	it('adds the four rings and the rules from each outer ring inwards', () => {
		const def = definition({ layers: [newLayer('Use Cases', 'mine')] });
		applyCleanArchitecture(def);
		expect(def.layers.map((layer) => `${layer.name}: ${layer.description}`)).toEqual([
			'Use Cases: mine',
			'Entities: Enterprise Business Rules',
			'Interface Adapters: Interface Adapters for external systems',
			'Frameworks & Drivers: Frameworks and Drivers'
		]);
		expect(pairs(def.rules)).toEqual([
			'Use Cases -> Entities',
			'Use Cases -> Use Cases',
			'Interface Adapters -> Use Cases',
			'Interface Adapters -> Interface Adapters',
			'Frameworks & Drivers -> Interface Adapters',
			'Frameworks & Drivers -> Frameworks & Drivers'
		]);
		applyCleanArchitecture(def);
		expect(def.layers).toHaveLength(4);
		expect(def.rules).toHaveLength(6);
	});
});

describe('deletePackage', () => {
	it('removes every entry of the name and the name from every layer', () => {
		const def = definition({
			packages: [newPackage('core', []), newPackage('app', ['core']), newPackage('core', [])],
			layers: [
				{ name: 'A', description: '', packages: ['core', 'app'] },
				{ name: 'B', description: '', packages: ['core'] }
			]
		});
		deletePackage(def, 'core');
		expect(def.packages.map((entry) => entry.name)).toEqual(['app']);
		expect(def.layers.map((layer) => layer.packages)).toEqual([['app'], []]);
	});
});

describe('toggleName', () => {
	it('keeps names in the order they were chosen', () => {
		let list: string[] = [];
		list = toggleName(list, 'b', true);
		list = toggleName(list, 'a', true);
		list = toggleName(list, 'c', true);
		list = toggleName(list, 'a', false);
		expect(list).toEqual(['b', 'c']);
	});
});

describe('unintegratedPackages', () => {
	const graph = { 'app-core': ['util'], 'Shop-API': [], util: [] };
	const def = definition({ packages: [newPackage('util', [])] });
	it.each([
		['', ['app-core', 'Shop-API']],
		['CORE', ['app-core']],
		['api', ['Shop-API']],
		['util', []]
	])('search %j keeps %j', (search, names) => {
		expect(unintegratedPackages(graph, def, search)).toEqual(names);
	});
});
