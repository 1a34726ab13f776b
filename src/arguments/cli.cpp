#include "arguments/cli.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "arguments/arguments.hpp"
#include "arguments/ui.hpp"
#include "arguments/validate.hpp"
#include "path/path.hpp"
#include "util/error.hpp"
#include "util/terminal_safe.hpp"

namespace quillmark::arguments {

namespace {

namespace net = boost::asio;

// The exit status, or none while the server keeps the process running.
std::optional<int> run_command(const Arguments& arguments, net::any_io_executor executor, const ui::App& app) {
  // Both commands stop here, before their usage event, when there is no Cargo.toml.
  (void)path::resolve_workspace_dir(arguments.directory);
  switch (arguments.command) {
    case Command::validate:
      return run_validate(arguments.directory);
    case Command::ui:
      run_ui(executor, app, arguments.directory);
      return std::nullopt;
  }
  return 101;
}

std::optional<int> run_guarded(const Arguments& arguments, net::any_io_executor executor, const ui::App& app) {
  try {
    return run_command(arguments, executor, app);
  } catch (const std::exception& stop) {
    // A stop's message quotes paths and names from the workspace.
    util::print_shown(stderr, "{}\n", stop.what());
    return 101;
  }
}

}  // namespace

int run_cli(std::span<const std::string> args, const ui::App& app) {
  const auto parsed = parse_arguments(args);
  if (const Exit* exit = std::get_if<Exit>(&parsed)) {
    fmt::print(stdout, "{}", exit->out);
    fmt::print(stderr, "{}", exit->err);
    return exit->status;
  }
  const Arguments& arguments = std::get<Arguments>(parsed);

  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::optional<net::io_context> runtime;
  try {
    runtime.emplace(static_cast<int>(threads));
  } catch (const std::exception&) {
    fmt::print(stderr, "Failed building the Runtime\n");
    return 101;
  }

  // The command runs as one task; the worker threads serve the server's connections
  // in `ui` and idle otherwise. `ui` leaves the runtime running until the process ends.
  int status = 101;
  net::co_spawn(
      *runtime,
      [&]() -> net::awaitable<void> {
        if (const std::optional<int> finished = run_guarded(arguments, runtime->get_executor(), app)) {
          status = *finished;
          runtime->stop();
        }
        co_return;
      },
      net::detached);
  std::vector<std::jthread> workers;
  for (unsigned i = 1; i < threads; ++i) {
    workers.emplace_back([&] { runtime->run(); });
  }
  runtime->run();
  for (std::jthread& worker : workers) worker.join();
  return status;
}

}  // namespace quillmark::arguments
