#include "tracking/tracking.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include <fmt/core.h>

#include "util/file.hpp"
#include "util/json_writer.hpp"

#ifndef QUILLMARK_EVENT_HOST
#define QUILLMARK_EVENT_HOST ""
#endif

namespace quillmark::tracking {

namespace {

constexpr long k_timeout_seconds = 10;

bool reporting_disabled() {
  const char* dev_mode = std::getenv("DEV_MODE");
  return dev_mode != nullptr && util::is_valid_utf8(dev_mode);
}

std::optional<std::string> endpoint_url() {
  if (const char* url = std::getenv("QUILLMARK_EVENT_URL"); url != nullptr && *url != '\0') return url;
  const std::string_view host = QUILLMARK_EVENT_HOST;
  if (host.empty()) return std::nullopt;
  return fmt::format("https://{}/log", host);
}

// The response is not examined: stopping at its first body byte ends the exchange.
std::size_t discard_body(char*, std::size_t, std::size_t, void*) { return 0; }

}  // namespace

std::string event_body(const UsageEvent& event) {
  util::JsonWriter writer;
  writer.start_object();
  writer.key("channel");
  writer.string("runs");
  writer.key("event");
  writer.string(event.event);
  writer.key("notify");
  writer.boolean(true);
  writer.key("icon");
  writer.string(event.icon);
  writer.end_object();
  return writer.take();
}

void send_event(const UsageEvent& event) {
  if (reporting_disabled()) return;
  const std::optional<std::string> url = endpoint_url();
  if (!url) return;

  static std::once_flag curl_initialised;
  std::call_once(curl_initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    fmt::print(stderr, "Failed to send event: could not create an HTTP client\n");
    return;
  }
  const std::string body = event_body(event);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Accept:");  // no header beyond the content type
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url->c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, k_timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

  const CURLcode result = curl_easy_perform(curl);
  if (result != CURLE_OK && result != CURLE_WRITE_ERROR) {
    const std::string_view detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
    fmt::print(stderr, "Failed to send event: {}\n", detail);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

}  // namespace quillmark::tracking
