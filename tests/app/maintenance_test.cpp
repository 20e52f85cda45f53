// The administrator's commands: "undo" gives back what the last run replaced, refuses when a file
// the run wrote has changed since, and has nothing to give back when no undo set is kept.
#include "app/maintenance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/paths.h"
#include "platform/platform.h"
#include "run/settings.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"
#include "tests/support/test_file_system.h"
#include "text/codepage.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::RunBuiltProgram;

// A sample input, or one of the inputs of no known layout below, in which a mode finds nothing
// and writes its output empty (a run that finds another mode's layout would write nothing).
fs::path Sample(const std::string& name) {
  static const testing::ScratchDir inputs("undo-inputs");
  static const bool written = [] {
    testing::WriteFile(inputs / "empty.xml", "<?xml version=\"1.0\"?>\r\n<File></File>\r\n");
    testing::WriteFile(inputs / "notes.txt", "Notes\r\n");
    return true;
  }();
  const fs::path sample = fs::path(TELMO_SOURCE_DIR) / "samples" / "input" / PathFromUtf8(name);
  return written && fs::exists(sample) ? sample : inputs / name;
}

// Every file below `folder` with its bytes, but the lock files (no data), the settings file
// (every start writes it) and the undo sets (each run replaces the last one's).
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (name == "telmo-undo") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory() || name == "telmo-import.lock" || name == "TELMO.INI") continue;
    contents[fs::relative(it->path(), folder).generic_string()] = testing::ReadFile(it->path());
  }
  return contents;
}

struct UndoCase {
  const char* mode;
  const char* first;    // the sample of the run before
  const char* second;   // the input of the run undone
  const char* written;  // a file the run undone writes, relative to the archive
};

class UndoTest : public ::testing::TestWithParam<UndoCase> {
 protected:
  testing::ProcessOutcome Run(const char* input) {
    return RunBuiltProgram("telmo-import", {GetParam().mode, "--input", Sample(input).string(),
                                            "--archive", archive_.dir().string()});
  }
  testing::ProcessOutcome Undo() {
    return RunBuiltProgram("telmo-import", {"undo", "--archive", archive_.dir().string()});
  }
  testing::TempArchive archive_;
};

TEST_P(UndoTest, GivesBackTheFolderAsTheRunBeforeLeftIt) {
  ASSERT_EQ(Run(GetParam().first).exit_code, 0);
  const auto before = Contents(archive_.dir());
  ASSERT_EQ(Run(GetParam().second).exit_code, 0);
  ASSERT_TRUE(Contents(archive_.dir()) != before);

  const auto undone = Undo();
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(undone.out.rfind("отменена последняя загрузка в ", 0), 0u) << undone.out;
  EXPECT_TRUE(Contents(archive_.dir()) == before);
  // The undo set is used up: a second undo has nothing to give back and changes nothing.
  const auto again = Undo();
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("нет загрузки, которую можно отменить"), std::string::npos) << again.err;
  EXPECT_TRUE(Contents(archive_.dir()) == before);
}

TEST_P(UndoTest, RefusesWhenAFileTheRunWroteHasChanged) {
  ASSERT_EQ(Run(GetParam().first).exit_code, 0);
  ASSERT_EQ(Run(GetParam().second).exit_code, 0);
  const fs::path written = archive_.File(GetParam().written);
  testing::WriteFile(written, testing::ReadFile(written) + "changed by the archive");
  const auto after = Contents(archive_.dir());

  const auto refused = Undo();
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << "one line: " << refused.err;
  EXPECT_NE(refused.err.find(written.filename().string()), std::string::npos) << refused.err;
  EXPECT_TRUE(Contents(archive_.dir()) == after);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UndoTest,
    ::testing::Values(UndoCase{"IMPORTXML", "ndfl_statements.xml", "empty.xml",
                               "Post_box/zspi0507.dbf"},
                      UndoCase{"IMPORTXML06", "ДОХОД_2НДФЛ_7701_7701234567_2006.xml",
                               "ДОХОД_2НДФЛ_7701_7701234567_2006.xml", "Tmp/IstDoh.ini"},
                      UndoCase{"KOMPAS2QUICKSALES", "kompas_export.txt", "notes.txt", "CRM.txt"}),
    [](const ::testing::TestParamInfo<UndoCase>& info) { return std::string(info.param.mode); });

// An old table whose name differs from the new one's only in letter case ("ZSPI0501.DBF" for
// "zspi0501.dbf") comes back by one rename, over the new one where the system takes the two names
// for one: at every file change of the undo each table of the folder is there by some spelling.
TEST(UndoSetTest, AnOldTableOfAnotherLetterCaseComesBackWithoutAMomentAbsent) {
  testing::TempArchive archive;
  const fs::path post_box = archive.dir() / "Post_box";
  const auto run = [&](const char* input) {
    return RunBuiltProgram("telmo-import", {"ANK2DBF", "--input", Sample(input).string(),
                                            "--archive", archive.dir().string()});
  };
  ASSERT_EQ(run("ank00.001").exit_code, 0);
  fs::rename(post_box / "zspi0501.dbf", post_box / "ZSPI0501.DBF");
  const std::string old_table = testing::ReadFile(post_box / "ZSPI0501.DBF");
  // The run creates its table under the lower-case name.
  ASSERT_EQ(run("ank00.001").exit_code, 0);
  const bool one_name_for_both_cases = fs::exists(post_box / "ZSPI0501.dbf");

  const auto folded = [](const fs::path& name) { return Lower1251(PathTo1251(name.filename())); };
  std::set<std::string> present;  // the names of Post_box, as spelt
  for (const auto& entry : fs::directory_iterator(post_box)) {
    if (entry.is_regular_file()) present.insert(PathToUtf8(entry.path().filename()));
  }
  std::set<std::string> tables;  // folded
  for (const std::string& name : present) {
    if (name.ends_with(".dbf") || name.ends_with(".DBF")) tables.insert(folded(name));
  }
  ASSERT_TRUE(tables.contains("zspi0501.dbf"));
  const auto erase = [&](const fs::path& file) {
    if (file.parent_path() != post_box) return;
    std::erase_if(present, [&](const std::string& name) {
      return name == PathToUtf8(file.filename()) ||
             (one_name_for_both_cases && folded(name) == folded(file));
    });
  };
  testing::TestFileSystem files;
  ASSERT_EQ(RunUndo(archive.dir(), files), 0);
  for (const auto& change : files.changes()) {
    using Call = testing::TestFileSystem::Call;
    if (change.call == Call::kRename) {
      erase(change.path);
      erase(change.to);
      if (change.to.parent_path() == post_box) present.insert(PathToUtf8(change.to.filename()));
    } else if (change.call == Call::kRemove) {
      erase(change.path);
    }
    for (const std::string& table : tables) {
      EXPECT_TRUE(std::any_of(present.begin(), present.end(),
                              [&](const std::string& name) { return folded(name) == table; }))
          << table << " is absent after the change of " << change.path;
    }
  }
  EXPECT_EQ(testing::ReadFile(post_box / "ZSPI0501.DBF"), old_table);
  if (!one_name_for_both_cases) {
    EXPECT_FALSE(fs::exists(post_box / "zspi0501.dbf"));
  }
}

// FNV-1a over the bytes eight at a time, in one lane: the checksum of the stamps in undo sets
// kept before the checksum took four lanes ("telmo-import journal 1").
uint64_t OneLaneChecksum(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    hash = (hash ^ word) * 1099511628211ull;
  }
  for (; i < bytes.size(); ++i)
    hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
  return hash;
}

// An undo set is checked by the checksum form its manifest names: one kept by the earlier form is
// still given back, and the form is not taken for the other.
TEST(UndoSetTest, UndoSetsOfTheOneLaneChecksumAreStillGivenBack) {
  for (const bool rewrite_checksums : {true, false}) {
    SCOPED_TRACE(rewrite_checksums ? "one-lane checksums" : "four-lane checksums named one-lane");
    testing::TempArchive archive;
    auto run = [&](const char* input) {
      return RunBuiltProgram("telmo-import", {"IMPORTXML", "--input", Sample(input).string(),
                                              "--archive", archive.dir().string()});
    };
    ASSERT_EQ(run("ndfl_statements.xml").exit_code, 0);
    const auto before = Contents(archive.dir());
    ASSERT_EQ(run("empty.xml").exit_code, 0);

    const fs::path folder = archive.dir() / "Post_box";
    const fs::path manifest = folder / "telmo-undo" / "manifest.txt";
    std::istringstream lines(testing::ReadFile(manifest));
    std::string line;
    std::string rewritten;
    ASSERT_TRUE(std::getline(lines, line));
    ASSERT_EQ(line, "telmo-import journal 2");
    rewritten += "telmo-import journal 1\n";
    while (std::getline(lines, line)) {
      if (rewrite_checksums && (line.starts_with("entry\t") || line.starts_with("index\t"))) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
        ASSERT_GE(fields.size(), 6u) << line;
        if (!fields[2].empty()) {
          fields[5] = std::to_string(OneLaneChecksum(testing::ReadFile(folder / fields[1])));
        }
        line.clear();
        for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + field;
      }
      rewritten += line + "\n";
    }
    testing::WriteFile(manifest, rewritten);

    const auto undone =
        RunBuiltProgram("telmo-import", {"undo", "--archive", archive.dir().string()});
    if (rewrite_checksums) {
      EXPECT_EQ(undone.exit_code, 0) << undone.err;
      EXPECT_TRUE(Contents(archive.dir()) == before);
    } else {
      EXPECT_EQ(undone.exit_code, 1);
      EXPECT_NE(undone.err.find("изменился после загрузки"), std::string::npos) << undone.err;
    }
  }
}

// On a file system without hard links the undo set holds synced copies of the old files: the
// folder ends as after the run, and undo gives back the folder as the run before left it.
TEST(UndoSetTest, WithoutHardLinksTheUndoSetHoldsCopies) {
  testing::TempArchive archive;
  // The test build's file system answers every link as FAT does.
  testing::ProcessOptions no_links;
  no_links.environment = {{"TELMO_TEST_FAIL", "link::1+:ENOTSUP"}};
  const auto run = [&](const char* input, const testing::ProcessOptions& options) {
    return RunBuiltProgram(
        "telmo-import-test",
        {"IMPORTXML", "--input", Sample(input).string(), "--archive", archive.dir().string()},
        options);
  };
  ASSERT_EQ(run("ndfl_statements.xml", {}).exit_code, 0);
  const auto before = Contents(archive.dir());
  const fs::path post_box = archive.dir() / "Post_box";
  const std::string table = testing::ReadFile(post_box / "zspi0507.dbf");
  const auto outcome = run("empty.xml", no_links);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  ASSERT_TRUE(Contents(archive.dir()) != before);
  // A link that fails would have ended the run before the renames; the copy holds the old bytes.
  EXPECT_EQ(testing::ReadFile(post_box / "telmo-undo" / "zspi0507.dbf"), table);
  for (const auto& entry : fs::directory_iterator(post_box / "telmo-undo")) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
  const auto undone =
      RunBuiltProgram("telmo-import-test", {"undo", "--archive", archive.dir().string()}, no_links);
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_TRUE(Contents(archive.dir()) == before);
}

TEST(UndoSetTest, NoUndoSetIsKeptWhenSwitchedOff) {
  testing::TempArchive archive;
  IniFile(archive.File("TELMO.INI")).WriteString("telmo-import", "KeepUndo", "0");
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(
        RunBuiltProgram("telmo-import", {"IMPORTNDFL02", "--input", Sample("ndfl02.txt").string(),
                                         "--archive", archive.dir().string()})
            .exit_code,
        0);
  }
  EXPECT_FALSE(fs::exists(archive.dir() / "Post_box" / "telmo-undo"));
  const auto undone =
      RunBuiltProgram("telmo-import", {"undo", "--archive", archive.dir().string()});
  EXPECT_EQ(undone.exit_code, 1);
  EXPECT_NE(undone.err.find("нет загрузки, которую можно отменить"), std::string::npos)
      << undone.err;
}

// What killed writers left ("NAME.PID.tmp" of a process that no longer runs) goes: beside the
// settings file at every start that writes, in the undo sets at recover. A file of a process that
// still runs, and every file of another name, stays.
TEST(LeftoversTest, OnlyTemporaryFilesOfProcessesThatNoLongerRunAreRemoved) {
  testing::TempArchive archive;
  const auto run = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--archive", archive.dir().string()});
    const auto outcome = RunBuiltProgram("telmo-import", arguments);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  };
  run({"IMPORTXML", "--input", Sample("ndfl_statements.xml").string()});
  // No system gives a process this id (Linux's ids stay below 2^22, Windows' are multiples of 4
  // far below it).
  const std::string gone = ".999999997.tmp";
  const std::string running = "." + std::to_string(platform::CurrentProcessId()) + ".tmp";
  const fs::path undo_set = archive.dir() / "Post_box" / "telmo-undo";
  ASSERT_TRUE(fs::is_directory(undo_set));
  const std::vector<fs::path> removed = {
      archive.dir() / ("TELMO.INI" + gone), archive.dir() / ("telmo.ini" + gone),
      undo_set / ("manifest.txt" + gone), undo_set / ("zspi0507.dbf" + gone)};
  const std::vector<fs::path> kept = {
      archive.dir() / ("TELMO.INI" + running), archive.dir() / "TELMO.INI.tmp",
      archive.dir() / "TELMO.INI.12a.tmp", undo_set / ("manifest.txt" + running),
      undo_set / "manifest.txt.tmp"};
  // Of another file: the start leaves it, recover takes it as a leftover of the folder where
  // KOMPAS2QUICKSALES writes.
  const fs::path other = archive.dir() / ("CRM.txt" + gone);
  for (const fs::path& file : removed) testing::WriteFile(file, "half");
  for (const fs::path& file : kept) testing::WriteFile(file, "half");
  testing::WriteFile(other, "half");
  // A start that writes clears the settings file's folder of its own leftovers.
  run({"IMPORTXML", "--input", Sample("ndfl_statements.xml").string()});
  EXPECT_FALSE(fs::exists(removed[0]));
  EXPECT_FALSE(fs::exists(removed[1]));
  EXPECT_TRUE(fs::exists(other));
  for (const fs::path& file : kept) {
    if (file.parent_path() == archive.dir()) {
      EXPECT_TRUE(fs::exists(file)) << file;
    }
  }
  // The run replaced the undo set; recover clears the new one.
  for (const fs::path& file : removed) testing::WriteFile(file, "half");
  for (const fs::path& file : kept) testing::WriteFile(file, "half");
  run({"recover"});
  for (const fs::path& file : removed) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_FALSE(fs::exists(other));
}

}  // namespace
}  // namespace telmo
