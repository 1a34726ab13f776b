/*
 * Checks that saving a configuration survives a hard kill at any moment. A forked child saves a
 * one-layer and a forty-layer configuration in turn, in an endless loop, and the parent kills it
 * after a random delay. After each kill, the definition file must equal one of the two
 * pretty-printed forms byte for byte and must still load.
 */
#include "persistence/persistence.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "temp_dir.hpp"

namespace quillmark::persistence {
namespace {

using quillmark::testing::read_all;
using quillmark::testing::TempDir;

// Each layer carries a 2000-character body, so forty layers make a document far longer than one
// layer does, and a save that stopped partway would leave a mismatch.
ArchitectureConfig config_with(int layers) {
  ArchitectureConfig config;
  for (int i = 0; i < layers; ++i)
    config.layers.push_back({"Layer " + std::to_string(i), std::string(2000, 'x'), {"p"}});
  return config;
}

// A process killed at any moment of a save leaves the old or the new document, whole.
TEST(PersistenceFaults, KilledSavesLeaveAWholeDocument) {
  TempDir dir;
  dir.write("Cargo.toml", "[workspace]\n");
  const std::string small = write_config_pretty(config_with(1));
  const std::string large = write_config_pretty(config_with(40));
  ASSERT_TRUE(save_config(dir.path(), config_with(1)));

  // A fixed seed makes the kill delays the same on every run: from 500 to 5499 microseconds.
  std::mt19937 random(12345);
  for (int round = 0; round < 25; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) {
        // Exit code 3 marks a failed save, which the WIFSIGNALED check below tells apart from the
        // kill.
        if (!save_config(dir.path(), config_with(i % 2 == 0 ? 40 : 1))) ::_exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 5000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process failed on its own";
    const std::string contents = read_all(dir.path() / k_definition_file_name);
    ASSERT_TRUE(contents == small || contents == large) << "round " << round << ": " << contents.size() << " bytes";
    ASSERT_TRUE(load_config(dir.path()));
  }
}

}  // namespace
}  // namespace quillmark::persistence
