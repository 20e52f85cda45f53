// The built program in window mode: the Qt window comes from the module beside the executable, and
// without a module that loads, window mode ends with one line on standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;

constexpr char kModuleFile[] = "telmo-import-window.so";

// Options for a run in window mode on Qt's offscreen platform. A window that opens waits for a
// user, so the program is ended once `reached` holds, or after half a minute, when it never does.
testing::ProcessOptions WindowModeOptions(std::function<bool()> reached) {
  testing::ProcessOptions options;
  options.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  options.kill_when = [reached = std::move(reached), give_up] {
    return reached() || std::chrono::steady_clock::now() > give_up;
  };
  return options;
}

TEST(WindowModuleTest, WindowModeOfTheBuiltProgramRunsInTheModule) {
  testing::BareArchive archive("window-module");
  const fs::path settings = archive / "TELMO.INI";
  const auto post_box_written = [&] {
    return testing::ReadFile(settings).find("Post_box") != std::string::npos;
  };
  // The run writes its post-box setting right before the file dialog: the program ends there.
  testing::ProcessOptions options = WindowModeOptions(post_box_written);
  options.environment.emplace_back("LD_DEBUG", "files");
  const testing::ProcessOutcome outcome = testing::RunBuiltProgram(
      "telmo-import", {"KOMPAS2QUICKSALES", "--archive", archive.path().string()}, options);
  EXPECT_EQ(outcome.signal, testing::kKilledSignal) << outcome.err;
  EXPECT_TRUE(post_box_written()) << outcome.err;
  // The loader's report (LD_DEBUG=files): the module was loaded, and Qt with it.
  EXPECT_NE(outcome.err.find(std::string(kModuleFile) + " [0];  dynamically loaded by"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("file=libQt6Widgets.so"), std::string::npos) << outcome.err;
}

TEST(WindowModuleTest, WindowModeWithoutAWorkingModuleEndsWithOneErrorLine) {
  struct Case {
    const char* what;
    std::optional<std::string> module_bytes;  // nullopt: no module file
  };
  const Case cases[] = {
      {"no module beside the program", std::nullopt},
      {"a module file that is no library", "not a shared object\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy of the program in a folder of its own, where it looks for its module.
    testing::ScratchDir folder("window-module-missing");
    const fs::path program = folder / "telmo-import";
    fs::copy_file(fs::path(TELMO_BINARY_DIR) / "telmo-import", program);
    if (c.module_bytes) testing::WriteFile(folder / kModuleFile, *c.module_bytes);
    const fs::path archive = folder / "archive";
    fs::create_directory(archive);
    const testing::ProcessOutcome outcome =
        testing::RunProgram(program, {"KOMPAS2QUICKSALES", "--archive", archive.string()},
                            WindowModeOptions([] { return false; }));
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with("telmo-import: нет окна: ")) << outcome.err;
    EXPECT_NE(outcome.err.find((folder / kModuleFile).string()), std::string::npos) << outcome.err;
    // Nothing of the run started: the archive's settings were neither read nor written.
    EXPECT_TRUE(fs::is_empty(archive));
  }
}

}  // namespace
}  // namespace telmo
