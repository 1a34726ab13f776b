/*
 * Sends one usage event as a JSON POST, loading libcurl by name at run time rather than linking
 * it. `send_event` first checks `DEV_MODE` and the endpoint, then asks `curl_library` for the
 * functions, which are bound once per process and then shared. A load failure is recorded in the
 * shared `Curl` and printed on each send; transfer errors are printed to standard error and never
 * returned.
 */
#include "tracking/tracking.hpp"

// The library is loaded only when an event is sent (see `Curl`): plain declarations.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <optional>

#include <fmt/core.h>

#include "util/json_writer.hpp"
#include "util/utf8.hpp"

#ifndef QUILLMARK_EVENT_HOST
#define QUILLMARK_EVENT_HOST ""
#endif

namespace quillmark::tracking {

namespace {

constexpr long k_timeout_seconds = 10;

bool reporting_disabled() {
  const char* dev_mode = std::getenv("DEV_MODE");
  // A `DEV_MODE` value that is not valid UTF-8 does not turn reporting off.
  return dev_mode != nullptr && util::is_valid_utf8(dev_mode);
}

std::optional<std::string> endpoint_url() {
  // The run's `QUILLMARK_EVENT_URL` takes precedence over the build's host; an empty value counts
  // as unset.
  if (const char* url = std::getenv("QUILLMARK_EVENT_URL"); url != nullptr && *url != '\0') return url;
  const std::string_view host = QUILLMARK_EVENT_HOST;
  // No host from the build and no URL for the run: nothing is sent.
  if (host.empty()) return std::nullopt;
  return fmt::format("https://{}/log", host);
}

// The response is not examined: stopping at its first body byte ends the exchange.
std::size_t discard_body(char*, std::size_t, std::size_t, void*) { return 0; }

// libcurl and the dozens of libraries behind it are loaded on the first event only:
// linking them would cost every run their loading time, and most runs send nothing.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  std::string load_error;
};

template <class Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

const Curl& curl_library() {
  // A function-local static, so the loading runs once, on the first call, even when several
  // threads send at once.
  static const Curl curl = [] {
    Curl loaded;
    // `RTLD_LOCAL` keeps libcurl's symbols out of the global lookup; `RTLD_NOW` resolves them all
    // at load time.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      loaded.load_error = ::dlerror();
      return loaded;
    }
    const bool complete = bind(library, "curl_global_init", loaded.global_init) &&
                          bind(library, "curl_easy_init", loaded.easy_init) &&
                          bind(library, "curl_easy_setopt", loaded.easy_setopt) &&
                          bind(library, "curl_easy_perform", loaded.easy_perform) &&
                          bind(library, "curl_easy_strerror", loaded.easy_strerror) &&
                          bind(library, "curl_easy_cleanup", loaded.easy_cleanup) &&
                          bind(library, "curl_slist_append", loaded.slist_append) &&
                          bind(library, "curl_slist_free_all", loaded.slist_free_all);
    if (!complete) {
      loaded.load_error = "libcurl.so.4 lacks a function the program needs";
      // Clearing `easy_init` lets `send_event` detect both kinds of load failure with one check.
      loaded.easy_init = nullptr;
      return loaded;
    }
    // Run only after every function is bound, and once per process.
    loaded.global_init(CURL_GLOBAL_DEFAULT);
    return loaded;
  }();
  return curl;
}

}  // namespace

std::string event_body(const UsageEvent& event) {
  util::JsonWriter writer;
  // The keys are written in a fixed order, so the same event always gives the same body.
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

  const Curl& curl = curl_library();
  if (curl.easy_init == nullptr) {
    fmt::print(stderr, "Failed to send event: {}\n", curl.load_error);
    return;
  }
  CURL* handle = curl.easy_init();
  if (handle == nullptr) {
    fmt::print(stderr, "Failed to send event: could not create an HTTP client\n");
    return;
  }
  const std::string body = event_body(event);
  curl_slist* headers = curl.slist_append(nullptr, "Content-Type: application/json");
  // An empty value makes libcurl drop its default `Accept` header.
  headers = curl.slist_append(headers, "Accept:");  // no header beyond the content type
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl.easy_setopt(handle, CURLOPT_URL, url->c_str());
  curl.easy_setopt(handle, CURLOPT_POST, 1L);
  // libcurl does not copy the data given here, so `body` must stay alive until `easy_perform`
  // returns, which it does in this scope.
  curl.easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
  curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  // Up to 10 redirects are followed, all within the same 10-second limit set below.
  curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl.easy_setopt(handle, CURLOPT_TIMEOUT, k_timeout_seconds);
  // Keeps libcurl from using signals for its timeouts, so other threads of the program are not
  // disturbed.
  curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard_body);
  // The buffer must outlive the transfer; it stays empty if libcurl writes no detail, and
  // `easy_strerror` is used then.
  curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);

  const CURLcode result = curl.easy_perform(handle);
  if (result != CURLE_OK && result != CURLE_WRITE_ERROR) {
    const std::string_view detail = error_buffer[0] != '\0' ? error_buffer : curl.easy_strerror(result);
    fmt::print(stderr, "Failed to send event: {}\n", detail);
  }
  // Freed on every path after the transfer, whether it succeeded or failed.
  curl.slist_free_all(headers);
  curl.easy_cleanup(handle);
}

}  // namespace quillmark::tracking
