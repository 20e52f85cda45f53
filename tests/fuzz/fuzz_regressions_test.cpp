// Replays every input the fuzzers ever found a fault with (fuzz/regressions/<target>/<file>)
// through its target, so a mended fault stays mended in the plain and the sanitizer builds.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/fuzz_targets.h"
#include "tests/support/test_archive.h"

namespace telmo {
namespace {
namespace fs = std::filesystem;

TEST(FuzzRegressionsTest, KeptFindingsRunCleanly) {
  const fs::path root = fs::path(TELMO_SOURCE_DIR) / "fuzz" / "regressions";
  int replayed = 0;
  for (const auto& target_dir : fs::directory_iterator(root)) {
    if (!target_dir.is_directory()) continue;
    const std::string name = target_dir.path().filename().string();
    const fuzz::Target target = fuzz::TargetByName(name);
    ASSERT_NE(target, nullptr) << "unknown fuzz target folder " << name;
    for (const auto& file : fs::directory_iterator(target_dir.path())) {
      const std::string bytes = testing::ReadFile(file.path());
      SCOPED_TRACE(file.path().string());
      target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++replayed;
    }
  }
  RecordProperty("replayed", replayed);
}

}  // namespace
}  // namespace telmo
