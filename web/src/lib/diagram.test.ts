import { describe, expect, it } from 'vitest';
import { diagramText } from './diagram';
import { newPackage } from './definition';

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
