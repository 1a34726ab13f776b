#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::util {
class JsonWriter;
}

namespace quillmark::graph {

// Name -> names it depends on. Keys in ascending byte order; a list holds a name
// at most once when built with `add_edge`. A listed name need not be a key.
using DependencyGraph = std::map<std::string, std::vector<std::string>, std::less<>>;

// Makes `from` a key if it is none, then appends `to` unless already listed.
void add_edge(DependencyGraph& graph, std::string_view from, std::string_view to);

// The JSON form: an object of string arrays, keys in map order.
void write_json(util::JsonWriter& writer, const DependencyGraph& graph);
std::string to_json(const DependencyGraph& graph);

}  // namespace quillmark::graph
