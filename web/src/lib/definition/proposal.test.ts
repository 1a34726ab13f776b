import { describe, expect, it } from 'vitest';
import { emptyDefinition } from './edit';
import { adoptProposal, allowEveryLowerLayer, importAll, layerCountNote, movePackages, neededRules } from './proposal';
import type { Definition, Layer, Rule } from './types';

const pairs = (rules: Rule[]) => rules.map((rule) => `${rule.from} -> ${rule.to}`);
const layer = (name: string, packages: string[]): Layer => ({ name, description: '', packages });

const graph = { app: ['svc', 'util'], svc: ['core', 'svc'], core: [], util: ['core'], loose: [] };

describe('the rules a set of layers needs', () => {
	it.each([
		{
			name: 'downward and within, in layer order',
			layers: [layer('Top', ['app']), layer('Mid', ['svc', 'util']), layer('Base', ['core'])],
			expected: ['Top -> Mid', 'Mid -> Mid', 'Mid -> Base']
		},
		{
			name: 'a package moved up needs an upward rule',
			layers: [layer('Top', ['app', 'core']), layer('Mid', ['svc', 'util'])],
			expected: ['Top -> Mid', 'Mid -> Top', 'Mid -> Mid']
		},
		{ name: 'packages in no layer need nothing', layers: [layer('Top', ['app'])], expected: [] },
		{ name: 'no layers', layers: [], expected: [] }
	])('$name', ({ layers, expected }) => {
		expect(pairs(neededRules(layers, graph))).toEqual(expected);
	});
});

describe('moving packages', () => {
	it('moves several at once out of every other layer, keeping their order', () => {
		const layers = [layer('A', ['a1', 'a2', 'a3']), layer('B', ['b1']), layer('C', ['c1', 'a2'])];
		movePackages(layers, ['a3', 'c1', 'a2'], 1);
		expect(layers.map((entry) => entry.packages)).toEqual([['a1'], ['b1', 'a3', 'c1', 'a2'], []]);
		movePackages(layers, ['b1'], 1);
		expect(layers[1].packages).toEqual(['b1', 'a3', 'c1', 'a2']);
	});
});

describe('allowing every lower layer', () => {
	it('adds only the missing rules, each layer to itself and every later one', () => {
		const def = { layers: [layer('A', []), layer('B', []), layer('C', [])], rules: [{ from: 'A', to: 'B' }, { from: 'C', to: 'A' }] };
		expect(allowEveryLowerLayer(def)).toBe(5);
		expect(pairs(def.rules)).toEqual(['A -> B', 'C -> A', 'A -> A', 'A -> C', 'B -> B', 'B -> C', 'C -> C']);
		expect(allowEveryLowerLayer(def)).toBe(0);
	});
});

describe('importing and adopting', () => {
	it('imports each missing name once with its scanned dependencies', () => {
		const def = { packages: [{ name: 'app', dependencies: [], focus: null, description: 'mine' }] };
		expect(importAll(def, graph, ['app', 'svc', 'svc', 'nope'])).toBe(2);
		expect(def.packages.map((entry) => [entry.name, entry.dependencies])).toEqual([
			['app', []],
			['svc', ['core', 'svc']],
			['nope', []]
		]);
	});

	it('replaces layers and rules, imports every member, keeps the rest', () => {
		const def: Definition = {
			...emptyDefinition(),
			layers: [layer('Old', ['app'])],
			rules: [{ from: 'Old', to: 'Old' }],
			packages: [{ name: 'app', dependencies: ['svc'], focus: 'Business', description: 'the app' }],
			planned_packages: [{ name: 'future', dependencies: [], focus: null, description: '' }],
			domains: [{ name: 'Shop', description: '', dsl: '', domain_type: 'Core', packages: ['app'] }]
		};
		const proposed = [layer(' Top ', ['app', 'loose']), layer('Mid', ['svc', 'util']), layer('Base', ['core'])];
		adoptProposal(def, proposed, graph);
		expect(def.layers.map((entry) => [entry.name, entry.packages])).toEqual([
			['Top', ['app', 'loose']],
			['Mid', ['svc', 'util']],
			['Base', ['core']]
		]);
		expect(pairs(def.rules)).toEqual(['Top -> Mid', 'Mid -> Mid', 'Mid -> Base']);
		expect(def.packages.map((entry) => entry.name)).toEqual(['app', 'svc', 'core', 'util', 'loose']);
		expect(def.packages[0].description).toBe('the app');
		expect(def.planned_packages).toHaveLength(1);
		expect(def.domains).toHaveLength(1);
		proposed[0].packages.push('changed later');
		expect(def.layers[0].packages).toEqual(['app', 'loose']);
	});
});

describe('what the page says about the number of layers', () => {
	it.each([
		[5, 5, 43, null],
		[5, 3, 43, 'The dependencies between the packages are only 3 levels deep, so 3 layers are proposed instead of 5.'],
		[4, 1, 3, 'No package depends on another, so all of them share one layer.'],
		[4, 0, 0, 'The workspace has no member packages yet: list them under members in its Cargo.toml.']
	])('asked %i, got %i of %i members', (asked, got, members, expected) => {
		expect(layerCountNote(asked, got, members)).toBe(expected);
	});
});
