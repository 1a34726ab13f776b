// The architecture definition as the REST API sends and accepts it.

export type PackageFocus = 'Technical' | 'Business';
export type DomainType = 'Core' | 'Supporting' | 'Generic';

export interface Layer {
	name: string;
	description: string;
	packages: string[];
}

export interface Package {
	name: string;
	dependencies: string[];
	// Sent along for packages made here; the server does not store it.
	responsibility?: string;
	focus: PackageFocus | null;
	description: string;
}

export interface Rule {
	from: string;
	to: string;
}

export interface Domain {
	name: string;
	description: string;
	domain_type: DomainType;
	dsl: string;
	packages: string[];
}

export interface RuleViolation {
	from_package: string;
	from_layer: string;
	to_package: string;
	to_layer: string;
}

export interface Definition {
	layers: Layer[];
	packages: Package[];
	rules: Rule[];
	planned_packages: Package[];
	domains: Domain[];
	rule_violations: RuleViolation[];
}

export type DependencyGraph = Record<string, string[]>;

export interface ScanResults {
	dependency_graph: DependencyGraph;
}

export interface CouplingMetrics {
	package: string;
	fan_in: number;
	fan_out: number;
	instability: number;
}

export interface Metrics {
	coupling: CouplingMetrics[];
}

export interface PackageMetrics {
	loc: number;
	coupling_metrics: CouplingMetrics;
}

export interface CytoscapeElements {
	nodes: { data: { id: string; name: string; parent?: string } }[];
	edges: { data: { id: string; source: string; target: string } }[];
}

export interface PackageGraph {
	module_amount: number;
	deps_amount: number;
	cytoscape_data: CytoscapeElements;
}

/** Where a violating dependency is declared and used in the causing package. */
export interface Evidence extends RuleViolation {
	manifest: { path: string; line: number; column: number; text: string } | null;
	uses: { path: string; line: number; column: number; text: string }[];
	uses_total: number;
	/** No direct use was found, but the package invokes other crates' macros, which may use it. */
	macros_may_use: boolean;
	/** Source files too large to search, so a use may hide in them. */
	passed_over: string[];
	/** The run's bound on source reading was reached before every file was searched. */
	search_stopped: boolean;
}
