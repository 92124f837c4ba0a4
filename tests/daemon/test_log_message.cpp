/*
 * Checks that log_message adds a newline to each message it appends, leaves no descriptor open,
 * and creates nothing when the path cannot be opened or an argument is null.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "scratch_dir.h"
#include "log_message.h"

namespace {

// The count includes the descriptor the iterator itself holds on the directory, so only the
// difference between two counts means anything.
int openDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace

TEST(LogMessage, AppendsOneLinePerCallAndHoldsNoFile) {
  ScratchDir dir;
  const int before = openDescriptorCount();
  log_message("qel.log", "first");
  EXPECT_EQ(fileText("qel.log"), "first\n");
  log_message("qel.log", "");
  log_message("qel.log", "ends in newline\n");
  log_message("qel.log", "last");
  EXPECT_EQ(fileText("qel.log"), "first\n\nends in newline\n\nlast\n");
  EXPECT_EQ(openDescriptorCount(), before);
}

TEST(LogMessage, UnopenableFileLosesTheMessageQuietly) {
  ScratchDir dir;
  std::filesystem::create_directory("a-directory");
  log_message("missing-dir/qel.log", "lost");
  log_message("a-directory", "lost");
  log_message(nullptr, "lost");
  log_message("qel.log", nullptr);
  EXPECT_FALSE(std::filesystem::exists("missing-dir"));
  EXPECT_TRUE(std::filesystem::is_empty("a-directory"));
  EXPECT_FALSE(std::filesystem::exists("qel.log"));
}
