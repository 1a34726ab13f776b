#pragma once

#include <string>
#include <string_view>

#include "persistence/config.hpp"

namespace quillmark::services {

// The flowchart text (Mermaid syntax) of the layers alone, as the overview page draws
// its "Layers only" view: one node per layer in definition order, kept top to bottom
// by invisible links between neighbours, and one arrow per layer pair that package
// dependencies connect, labelled with their number; the arrows no rule allows are
// drawn in `error_colour`. Judged as the validation judges: a package listed in
// several layers belongs to the last, dependencies on packages in no layer are not
// counted. Layer names are shown, never interpreted (quotes, markup, backticks and
// control characters escaped).
std::string layer_view_text(const persistence::ArchitectureConfig& config, std::string_view error_colour);

}  // namespace quillmark::services
