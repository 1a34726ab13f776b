#pragma once

#include <string>
#include <string_view>

// One usage event per command run, sent to the maker's endpoint unless DEV_MODE is set.
namespace quillmark::tracking {

struct UsageEvent {
  std::string_view event;
  std::string_view icon;  // one emoji, raw UTF-8
};

inline constexpr UsageEvent k_validation_event{"Validation", "\xF0\x9F\x95\xB5"};
inline constexpr UsageEvent k_started_ui_event{"Started UI", "\xF0\x9F\x93\xBA"};

// The compact JSON body: {"channel":"runs","event":…,"notify":true,"icon":…}.
std::string event_body(const UsageEvent& event);

// One delivery attempt, bounded in time; never fails. Does nothing when DEV_MODE
// holds valid text or no endpoint is configured (build setting
// QUILLMARK_EVENT_HOST, or QUILLMARK_EVENT_URL for the run). A transport failure
// writes "Failed to send event: {error}" to standard error.
void send_event(const UsageEvent& event);

}  // namespace quillmark::tracking
