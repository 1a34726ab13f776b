/*
 * Checks each dependency of the definition against its layer rules, and runs that check end to end
 * for a workspace. `run_validation` takes the definition lock, loads the definition, scans the
 * workspace and refreshes the dependency lists through `sync_package_deps`, then calls
 * `find_rule_violations` and stores what it found, in that order. `validate_rules` is the same run
 * with only the violations kept.
 */
#include "services/workspace/rule_validation.hpp"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "persistence/persistence.hpp"
#include "services/workspace/update_package_deps_in_config.hpp"
#include "util/name_pair.hpp"

namespace quillmark::services {

namespace {

using LayerPair = util::NamePair;
using LayerPairHash = util::NamePairHash;

}  // namespace

std::vector<persistence::RuleViolation> find_rule_violations(const persistence::ArchitectureConfig& config) {
  // A package listed in several layers belongs to the last of them.
  std::unordered_map<std::string_view, std::string_view> layer_of;
  for (const persistence::Layer& layer : config.layers) {
    // `insert_or_assign` overwrites earlier entries, so for a package listed in layers X then Y
    // the map ends on Y; `find_definition_problems` names that same last layer in its warning.
    for (const std::string& package : layer.packages) layer_of.insert_or_assign(package, layer.name);
  }
  std::unordered_set<LayerPair, LayerPairHash> allowed_pairs;
  for (const persistence::Rule& rule : config.rules) allowed_pairs.insert({rule.from, rule.to});

  std::vector<persistence::RuleViolation> violations;
  for (const persistence::Package& package : config.packages) {
    const auto from_layer = layer_of.find(package.name);
    // Packages in no layer are skipped here and are reported by `find_definition_problems`
    // instead.
    if (from_layer == layer_of.end()) continue;
    for (const std::string& dependency : package.dependencies) {
      const auto to_layer = layer_of.find(dependency);
      // A dependency outside every layer, such as a package absent from all layers, is never a
      // violation.
      if (to_layer == layer_of.end()) continue;
      // A dependency inside one layer also needs a rule (A, A); without it every such dependency
      // is reported.
      if (allowed_pairs.contains({from_layer->second, to_layer->second})) continue;
      // The layer names are copied into strings because the violations outlive `config`'s views.
      violations.push_back({package.name, std::string(from_layer->second), dependency, std::string(to_layer->second)});
    }
  }
  return violations;
}

Result<ValidationRun> run_validation(const std::filesystem::path& workspace_dir) {
  // One load, sync, check and store: no save from elsewhere comes between, and the
  // file sees the same two writes (the sync, then the violations) as ever.
  const persistence::DefinitionLock lock;
  ValidationRun run{workspace_dir, {}, {}, {}};
  QM_TRY_ASSIGN(run.config, persistence::load_config(workspace_dir));
  run.workspace = scanner::discover_workspace(workspace_dir);
  // The sync comes before the check so that violations are judged on the dependencies just
  // scanned, not on stale lists.
  QM_TRY(sync_package_deps(workspace_dir, run.config, run.workspace.members));
  run.violations = find_rule_violations(run.config);
  persistence::store_rule_violations(workspace_dir, run.config, run.violations);
  return run;
}

Result<std::vector<persistence::RuleViolation>> validate_rules(const std::filesystem::path& workspace_dir) {
  QM_TRY_ASSIGN(ValidationRun run, run_validation(workspace_dir));
  return std::move(run.violations);
}

}  // namespace quillmark::services
