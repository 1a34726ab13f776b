/*
 * Renders the layers of a definition as Mermaid flowchart text. Layers get indices in first-seen
 * order, each package maps to the last layer listing it, and every dependency between two layered
 * packages adds to one arrow per ordered layer pair, created in the order first met. Invisible
 * links are written before the arrows, so the link numbers given to `linkStyle` start after them.
 */
#include "services/workspace/layer_diagram.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "util/terminal_safe.hpp"

namespace quillmark::services {

namespace {

// Indices are layer indices; `count` is how many package dependencies run between them.
struct Arrow {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t count = 0;
  bool allowed = false;
};

// Quotes and markup would end the label early, and a backtick would end the Markdown
// code block the text is often put in.
std::string escape_label(std::string_view name) {
  std::string out;
  for (const char c : util::terminal_safe(name)) {
    // Each such character becomes an entity of its code, so '"' becomes "#34;"; '#' is escaped as
    // well because it starts an entity.
    if (c == '#' || c == '"' || c == '<' || c == '>' || c == '&' || c == '`') {
      out += fmt::format("#{};", static_cast<int>(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string layer_view_text(const persistence::ArchitectureConfig& config, std::string_view error_colour) {
  std::vector<std::string_view> layers;
  std::unordered_map<std::string_view, std::size_t> layer_index;
  std::unordered_map<std::string_view, std::size_t> layer_of;
  for (const persistence::Layer& layer : config.layers) {
    // A repeated layer name reuses the first index, so its packages join that node.
    const auto [found, added] = layer_index.try_emplace(layer.name, layers.size());
    if (added) layers.push_back(layer.name);
    // Later assignments overwrite, which gives a package listed in several layers to the last.
    for (const std::string& name : layer.packages) layer_of[name] = found->second;
  }
  std::map<std::pair<std::string_view, std::string_view>, bool> rules;
  // Only the presence of a key is used; the stored value is never read.
  for (const persistence::Rule& rule : config.rules) rules[{rule.from, rule.to}] = true;

  std::vector<Arrow> arrows;
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> arrow_at;
  for (const persistence::Package& package : config.packages) {
    const auto from = layer_of.find(package.name);
    if (from == layer_of.end()) continue;
    for (const std::string& dependency : package.dependencies) {
      const auto to = layer_of.find(dependency);
      if (to == layer_of.end()) continue;
      const auto [at, added] = arrow_at.try_emplace({from->second, to->second}, arrows.size());
      if (added) {
        // A pair of a layer with itself is allowed only when a rule names that layer as both ends.
        const bool allowed = rules.contains({layers[from->second], layers[to->second]});
        arrows.push_back({from->second, to->second, 0, allowed});
      }
      ++arrows[at->second].count;
    }
  }

  std::string text = "---\nconfig:\n  layout: dagre\n---\ngraph TD";
  for (std::size_t i = 0; i < layers.size(); ++i) text += fmt::format("\n  L{}[\"{}\"]", i, escape_label(layers[i]));
  std::size_t link = 0;
  // Link numbers follow write order: with three layers, links 0 and 1 are invisible and the first
  // arrow is link 2.
  for (std::size_t i = 1; i < layers.size(); ++i, ++link) text += fmt::format("\n  L{} ~~~ L{}", i - 1, i);
  std::vector<std::size_t> forbidden;
  for (const Arrow& arrow : arrows) {
    text += fmt::format("\n  L{} -->|{}| L{}", arrow.from, arrow.count, arrow.to);
    if (!arrow.allowed) forbidden.push_back(link);
    ++link;
  }
  if (!forbidden.empty()) {
    text += fmt::format("\n  linkStyle {} stroke:{},color:{},stroke-width:2px", fmt::join(forbidden, ","), error_colour,
                        error_colour);
  }
  return text;
}

}  // namespace quillmark::services
