/*
 * Copies the command-line words into strings and returns the CLI runner's exit status.
 */
#include <string>
#include <vector>

#include "arguments/cli.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return quillmark::arguments::run_cli(args, quillmark::ui::App{quillmark::ui::embedded_files()});
}
