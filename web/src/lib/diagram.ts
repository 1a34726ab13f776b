import type { Layer, Package } from './types';

/** The flowchart text of the layers with their packages and the package dependencies. */
export function diagramText(layers: Layer[], packages: Package[]): string {
	const lines = ['graph TD'];
	for (const layer of layers) {
		lines.push(`subgraph ${layer.name}-layer [${layer.name}]`);
		for (const name of layer.packages) lines.push(`  ${name}`);
		lines.push('end');
	}
	for (const entry of packages) {
		for (const dependency of entry.dependencies) lines.push(`${entry.name} --> ${dependency}`);
	}
	return lines.join('\n');
}
