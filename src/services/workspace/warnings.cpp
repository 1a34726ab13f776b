/*
 * Builds the human-readable warnings and notes about a definition and about Cargo members.
 * `find_definition_problems` runs one pass per kind of problem over layers, packages, planned
 * packages, member names and rules, then appends the rule cycles found by `rule_cycles`. Both
 * public functions gather text through `Lines`, so a problem that several passes find, or that
 * repeats inside one pass, is shown once. `find_cargo_member_notes` covers the members that
 * `find_definition_problems` stays silent about, those Cargo has but `members` does not list.
 */
#include "services/workspace/warnings.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include <fmt/core.h>

#include "graph/components.hpp"
#include "scanner/workspace/manifest_details.hpp"

namespace quillmark::services {

namespace {

// Lines in the order they were first added, repeats dropped.
class Lines {
 public:
  template <class... Args>
  void add(fmt::format_string<Args...> format, Args&&... args) {
    // The text is formatted first because repeats are detected by the finished line, not by the
    // arguments.
    std::string line = fmt::format(format, std::forward<Args>(args)...);
    if (m_seen.insert(line).second) m_lines.push_back(std::move(line));
  }
  // This leaves `m_lines` moved-from while `m_seen` keeps its entries, so the object is meant to
  // be taken once, at the end.
  std::vector<std::string> take() { return std::move(m_lines); }

 private:
  std::vector<std::string> m_lines;
  std::unordered_set<std::string> m_seen;
};

// "`A` and `B`", "`A`, `B` and `C`".
std::string quoted_list(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // For three names: index 1 gets ", " since 2 is not the size, and index 2 gets " and ", giving
    // "`A`, `B` and `C`"; one name gets no separator and no names give "".
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += fmt::format("`{}`", names[i]);
  }
  return text;
}

// The set holds views into `packages`, which must outlive it.
std::unordered_set<std::string_view> names_of(const std::vector<persistence::Package>& packages) {
  std::unordered_set<std::string_view> names;
  for (const persistence::Package& package : packages) names.insert(package.name);
  return names;
}

// For each group of layers whose rules let them reach one another, its shortest cycle
// as "`A` -> `B` -> `A`". Rules from a layer to itself are left out: they allow no
// cycle between layers. Names are taken in order of first mention (layers, then
// rules) and successors in rule order, so the cycle shown is always the same one.
std::vector<std::string> rule_cycles(const persistence::ArchitectureConfig& config) {
  std::vector<std::string_view> names;
  std::unordered_map<std::string_view, std::size_t> index_of;
  // Hands out indices 0, 1, 2… by first mention, so a rule naming a layer that does not exist
  // still becomes a node.
  const auto node = [&](std::string_view name) {
    const auto [found, added] = index_of.emplace(name, names.size());
    if (added) names.push_back(name);
    return found->second;
  };
  // Layers are numbered before rules, so layer order decides which cycle and which group come
  // first.
  for (const persistence::Layer& layer : config.layers) node(layer.name);
  graph::Adjacency successors;
  for (const persistence::Rule& rule : config.rules) {
    if (rule.from == rule.to) continue;
    const std::size_t from = node(rule.from);
    const std::size_t to = node(rule.to);
    // Resized inside the loop because `from` or `to` may be a node just added, beyond the current
    // size.
    successors.resize(names.size());
    auto& next = successors[from];
    // Repeated rules between two layers add one edge only.
    if (std::find(next.begin(), next.end(), to) == next.end()) next.push_back(to);
  }
  // Covers trailing layers that no rule names, so every node has a successor list for the
  // component search.
  successors.resize(names.size());
  const graph::Components components = graph::strongly_connected_components(successors);

  // Shortest cycle through `start` inside its component, by breadth-first search.
  const auto shortest_cycle = [&](std::size_t start) {
    // Edges leaving the component are skipped: no cycle through `start` can use them.
    const std::size_t group = components.of_node[start];
    std::unordered_map<std::size_t, std::size_t> parent;
    std::vector<std::size_t> queue{start};
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::size_t at = queue[head];
      for (const std::size_t next : successors[at]) {
        if (components.of_node[next] != group) continue;
        if (next == start) {
          // For A -> B -> C -> A from A: `parent` has B from A and C from B; reaching A from C
          // gives {A, C, B, A}, and reversing the inner part gives {A, B, C, A}.
          std::vector<std::size_t> path{start};
          // `start` is never put in `parent`, and the walk stops on reaching it; self-rules were
          // dropped, so `at` cannot be `start` on the first step back.
          for (std::size_t step = at; step != start; step = parent[step]) path.push_back(step);
          path.push_back(start);
          std::reverse(path.begin() + 1, path.end() - 1);
          return path;
        }
        // Only the first visit records a parent, which keeps each path in the tree a shortest one.
        if (parent.emplace(next, at).second) queue.push_back(next);
      }
    }
    // Empty when `start` lies on no cycle, for example a layer alone in its component.
    return std::vector<std::size_t>{};
  };

  std::vector<std::vector<std::size_t>> best(components.count);
  std::vector<std::size_t> group_order;  // groups in order of their first name
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t group = components.of_node[i];
    std::vector<std::size_t> cycle = shortest_cycle(i);
    if (cycle.empty()) continue;
    if (best[group].empty()) group_order.push_back(group);
    // The strict `<` keeps the cycle of the earliest-mentioned start among those of equal length.
    if (best[group].empty() || cycle.size() < best[group].size()) best[group] = std::move(cycle);
  }
  std::vector<std::string> lines;
  for (const std::size_t group : group_order) {
    std::string text;
    // The separator is left out only before the first name, giving "`A` -> `B` -> `A`".
    for (const std::size_t step : best[group]) text += fmt::format("{}`{}`", text.empty() ? "" : " -> ", names[step]);
    lines.push_back("warning: the rules allow a cycle of layers: " + text);
  }
  return lines;
}

}  // namespace

std::vector<std::string> find_definition_problems(const persistence::ArchitectureConfig& config,
                                                  const std::unordered_set<std::string>& member_names,
                                                  std::span<const scanner::UncheckedMember> unchecked) {
  // Passes below can produce the same line, for example a name both in a layer and in `packages`
  // that is no member, and `Lines` keeps one copy.
  Lines lines;
  if (config.layers.empty()) lines.add("warning: no layers are declared, so no dependency was checked");

  const std::unordered_set<std::string_view> packages = names_of(config.packages);
  const std::unordered_set<std::string_view> planned = names_of(config.planned_packages);
  // A planned package is not expected to be checked, until it exists.
  const auto is_planned_only = [&](const std::string& name) {
    // Once a planned package exists as a member it is judged like any other package.
    return planned.contains(name) && !member_names.contains(name);
  };

  for (const persistence::Layer& layer : config.layers) {
    for (const std::string& name : layer.packages) {
      if (packages.contains(name) || is_planned_only(name)) continue;
      lines.add("warning: `{}` is in layer `{}` but not in `packages`, so its dependencies are not checked", name,
                layer.name);
    }
  }

  // Each name with the layers that list it, in order; a layer listing it twice counts once.
  std::vector<std::string_view> layered;
  std::unordered_map<std::string_view, std::vector<const persistence::Layer*>> layers_of;
  for (const persistence::Layer& layer : config.layers) {
    for (const std::string& name : layer.packages) {
      // Looking up creates the empty entry; a layer's names are visited one after another, so
      // comparing with `back()` is enough to count a layer once.
      auto& listed_in = layers_of[name];
      if (listed_in.empty()) layered.push_back(name);
      if (listed_in.empty() || listed_in.back() != &layer) listed_in.push_back(&layer);
    }
  }
  // With no layers the first warning already covers every package, so each package is not named
  // again.
  if (!config.layers.empty()) {
    for (const persistence::Package& package : config.packages) {
      if (layers_of.contains(package.name)) continue;
      lines.add("warning: `{}` is in `packages` but in no layer, so its dependencies are not checked", package.name);
    }
  }
  for (const std::string_view name : layered) {
    std::vector<std::string_view> layer_names;
    for (const persistence::Layer* layer : layers_of[name]) layer_names.push_back(layer->name);
    // Two layers of one name leave no doubt about the layer it is judged in.
    if (std::all_of(layer_names.begin(), layer_names.end(), [&](auto n) { return n == layer_names.front(); })) continue;
    // The last layer is named because `find_rule_violations` keeps the last layer a package is
    // listed in.
    lines.add("warning: `{}` is in layers {}; it is judged as part of `{}`", name, quoted_list(layer_names),
              layer_names.back());
  }

  const auto check_is_member = [&](const std::string& name) {
    if (member_names.contains(name) || planned.contains(name)) return;
    // A package Cargo has but the check skips is no stranger: say why it is skipped.
    const auto cargo_member = std::find_if(unchecked.begin(), unchecked.end(),
                                           [&](const scanner::UncheckedMember& m) { return m.name == name; });
    if (cargo_member == unchecked.end()) {
      lines.add("warning: `{}` is not a package of this workspace", name);
    } else if (cargo_member->reason == scanner::UncheckedMember::Reason::no_src) {
      lines.add("warning: `{}` ({}) has no `src` directory, so it is not checked", name, cargo_member->relative);
    }
  };
  for (const persistence::Layer& layer : config.layers) {
    for (const std::string& name : layer.packages) check_is_member(name);
  }
  // A name both in a layer and in `packages` yields the same line twice, and `Lines` drops the
  // repeat.
  for (const persistence::Package& package : config.packages) check_is_member(package.name);

  std::unordered_map<std::string_view, int> layer_name_count;
  for (const persistence::Layer& layer : config.layers) ++layer_name_count[layer.name];
  for (const persistence::Rule& rule : config.rules) {
    // For a rule `x` -> `x` with no layer `x`, both passes yield the same line, which is shown
    // once.
    for (const std::string& name : {rule.from, rule.to}) {
      if (layer_name_count.contains(name)) continue;
      lines.add("warning: the rule `{}` -> `{}` names no layer `{}`", rule.from, rule.to, name);
    }
  }
  for (const persistence::Layer& layer : config.layers) {
    const int count = layer_name_count[layer.name];
    // Each layer of a repeated name gives the same line, so it appears once per name.
    if (count > 1) lines.add("warning: the layer name `{}` is used {} times", layer.name, count);
  }
  // Each cycle text goes through "{}" because `add` takes only a format fixed at compile time.
  for (const std::string& cycle : rule_cycles(config)) lines.add("{}", cycle);
  return lines.take();
}

std::vector<std::string> find_cargo_member_notes(const scanner::CargoMembers& cargo_members) {
  Lines lines;
  for (const scanner::UncheckedMember& member : cargo_members.unchecked) {
    if (member.reason != scanner::UncheckedMember::Reason::not_listed) continue;
    lines.add("note: `{}` ({}) is a member for Cargo but not for this check: add it to `members` to check it",
              member.name, member.relative);
  }
  for (const std::string& path : cargo_members.too_large) {
    // The shift turns bytes into whole MiB, rounding down: a limit of 4194304 bytes would show as
    // 4.
    lines.add("note: `{}` holds more than {} MiB, so it was not read", path, scanner::k_max_manifest_size >> 20);
  }
  return lines.take();
}

}  // namespace quillmark::services
