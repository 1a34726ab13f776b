import { describe, expect, it } from 'vitest';
import { diagramText, forbiddenLinkIds, layerGraph, layerViewText } from './diagram-text';
import { newPackage } from '../definition/edit';

describe('diagramText', () => {
	it('is the header alone for an empty definition', () => {
		expect(diagramText([], [])).toBe('graph TD');
	});

	it('lists layers with their packages, then every dependency in order', () => {
		const layers = [
			{ name: 'Domain', description: 'inner', packages: ['core', 'model'] },
			{ name: 'Empty', description: '', packages: [] },
			{ name: 'App', description: '', packages: ['app-cli'] }
		];
		const packages = [newPackage('app-cli', ['core', 'model']), newPackage('core', []), newPackage('model', ['core'])];
		expect(diagramText(layers, packages)).toBe(
			[
				'graph TD',
				'subgraph Domain-layer [Domain]',
				'  core',
				'  model',
				'end',
				'subgraph Empty-layer [Empty]',
				'end',
				'subgraph App-layer [App]',
				'  app-cli',
				'end',
				'app-cli --> core',
				'app-cli --> model',
				'model --> core'
			].join('\n')
		);
	});
});

describe('layerGraph', () => {
	const layers = [
		{ name: 'Web', description: '', packages: ['web'] },
		{ name: 'Service', description: '', packages: ['svc-a', 'svc-b', 'shared'] },
		{ name: 'Core', description: '', packages: ['core', 'shared'] }
	];
	const packages = [
		newPackage('web', ['svc-a', 'svc-b', 'core', 'outside']),
		newPackage('svc-a', ['core', 'shared', 'svc-b']),
		newPackage('svc-b', ['core']),
		newPackage('core', []),
		newPackage('shared', ['core']),
		newPackage('outside', ['core'])
	];
	const rules = [
		{ from: 'Web', to: 'Service' },
		{ from: 'Service', to: 'Core' }
	];

	it('counts the package dependencies of each layer pair and judges them as the validation does', () => {
		// `shared` belongs to Core, its last layer; `outside` is in no layer.
		expect(layerGraph({ layers, packages, rules })).toEqual({
			layers: ['Web', 'Service', 'Core'],
			arrows: [
				{ from: 'Web', to: 'Service', count: 2, allowed: true },
				{ from: 'Web', to: 'Core', count: 1, allowed: false },
				{ from: 'Service', to: 'Core', count: 3, allowed: true },
				{ from: 'Service', to: 'Service', count: 1, allowed: false },
				{ from: 'Core', to: 'Core', count: 1, allowed: false }
			]
		});
	});

	it('names the forbidden links of the package diagram as the renderer names them', () => {
		expect(forbiddenLinkIds({ layers, packages, rules })).toEqual(['L_web_core_0', 'L_svc-a_svc-b_0', 'L_shared_core_0']);
		// The same two packages linked again: the renderer skips a number.
		const twice = [newPackage('web', ['core', 'core', 'core']), newPackage('core', [])];
		expect(forbiddenLinkIds({ layers, packages: twice, rules })).toEqual(['L_web_core_0', 'L_web_core_2', 'L_web_core_3']);
	});

	it('keeps a layer name used twice as one layer', () => {
		const twice = [...layers, { name: 'Web', description: '', packages: [] }];
		expect(layerGraph({ layers: twice, packages: [], rules: [] }).layers).toEqual(['Web', 'Service', 'Core']);
	});
});

describe('layerViewText', () => {
	it('orders the layers with invisible links and colours the forbidden arrows', () => {
		const graph = {
			layers: ['Web', 'Core "x"'],
			arrows: [
				{ from: 'Web', to: 'Core "x"', count: 4, allowed: true },
				{ from: 'Core "x"', to: 'Web', count: 1, allowed: false }
			]
		};
		expect(layerViewText(graph, 'red')).toBe(
			['---', 'config:', '  layout: dagre', '---', 'graph TD', '  L0["Web"]', '  L1["Core #34;x#34;"]', '  L0 ~~~ L1', '  L0 -->|4| L1', '  L1 -->|1| L0', '  linkStyle 2 stroke:red,color:red,stroke-width:2px'].join('\n')
		);
		graph.arrows[1].allowed = true;
		expect(layerViewText(graph, 'red')).not.toContain('linkStyle');
	});
});
