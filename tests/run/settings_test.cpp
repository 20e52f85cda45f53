/*
 * Checks how IniFile reads and rewrites TELMO.INI, and how FolderLock keeps a second run out of a
 * folder. A settings test typically puts known bytes into a scratch folder, acts through an
 * IniFile and compares the bytes left behind, so a rewrite that touches more than its own key
 * shows up. Failures are provoked with permissions, a missing folder, a folder in the file's place
 * and a file-size limit, and each has to surface as an Error naming the file. Tests whose means of
 * provoking a failure do not work on the machine skip themselves.
 */
#include "run/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/folder_lock.h"
#include "platform/error.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Gives each test a scratch folder of its own, so that no test sees the settings another one
// wrote.
class SettingsTest : public ::testing::Test {
 protected:
  // Only builds the path. The file does not exist until a test or a write creates it, which the
  // tests of a missing file depend on.
  fs::path Ini() const { return scratch_ / "TELMO.INI"; }
  testing::ScratchDir scratch_;
};

TEST_F(SettingsTest, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
  IniFile ini(Ini());
  EXPECT_EQ(ini.ReadString("Main", "sPathPostBox", "default"), "default");
  EXPECT_EQ(ini.ReadInteger("Main", "OtchGod", 7), 7);
  // Reading must leave no trace: defaults are returned, not stored.
  EXPECT_FALSE(fs::exists(Ini()));
  ini.WriteString("Main", "sPathPostBox", "/arch\\Post_box\\");
  EXPECT_EQ(ReadFile(Ini()), "[Main]\r\nsPathPostBox=/arch\\Post_box\\\r\n");
  EXPECT_EQ(ini.ReadString("Main", "sPathPostBox", ""), "/arch\\Post_box\\");
}

TEST_F(SettingsTest, IntegerForms) {
  struct Case {
    const char* stored;
    int64_t expected;
  };
  // The default passed below is 99, so an expected 99 means the text was refused. The whole text
  // has to be a number: 12abc is not cut to 12. Hexadecimal is taken after 0x or 0X but not after
  // a sign, and a value beyond 32 signed bits gives the default instead of wrapping round.
  const Case cases[] = {
      {"8", 8},
      {"0x8", 8},
      {"0X1f", 31},
      {"  12  ", 12},
      {"-3", -3},
      {"+4", 4},
      {"0x", 99},
      {"abc", 99},
      {"", 99},
      {"12abc", 99},
      {"1.5", 99},
      {"0x1g", 99},
      {"-0x5", 99},
      {"99999999999", 99},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483648LL},
      {"0x7FFFFFFF", 2147483647},
  };
  // One object serves all the cases while the file is replaced underneath it, so each read has to
  // go to the file and not to a copy kept from before.
  IniFile ini(Ini());
  for (const Case& c : cases) {
    WriteFile(Ini(), std::string("[Main]\r\nOtchGod=") + c.stored + "\r\n");
    EXPECT_EQ(ini.ReadInteger("Main", "OtchGod", 99), c.expected) << "'" << c.stored << "'";
  }
}

TEST_F(SettingsTest, NamesAreComparedWithoutRegardToCase) {
  // Cyrillic letters lie outside ASCII, so comparing without regard to case has to know code page
  // 1251; folding only A to Z would miss this section and key.
  const std::string firma = Cp1251("Фирма");
  const std::string year = Cp1251("ГодДох");
  WriteFile(Ini(), "[MAIN]\r\notchgod=9\r\n[" + Cp1251("ФИРМА") + "]\r\n" + Cp1251("ГОДДОХ") +
                       "=2006\r\n");
  IniFile ini(Ini());
  EXPECT_EQ(ini.ReadInteger("Main", "OtchGod", 7), 9);
  EXPECT_EQ(ini.ReadString(firma, year, ""), "2006");
  // The write has to find the existing line despite the other case. The names in the file keep
  // their spelling and only the value changes; otherwise a second key or section would appear.
  ini.WriteString("main", "OTCHGOD", "10");
  ini.WriteString(firma, year, "2007");
  EXPECT_EQ(ReadFile(Ini()), "[MAIN]\r\notchgod=10\r\n[" + Cp1251("ФИРМА") + "]\r\n" +
                                 Cp1251("ГОДДОХ") + "=2007\r\n");
}

TEST_F(SettingsTest, EverythingElseIsKeptByteForByte) {
  const std::string before =
      "; archive settings\r\n"
      "[Main]\r\n"
      "OtchGod = 8\r\n"
      "; the post box\r\n"
      "sPathPostBox=C:\\old\\\r\n"
      "not a key line\r\n"
      "\r\n"
      "[Other]\r\n"
      "dup=1\r\n"
      "dup=2\r\n"
      "; trailing comment\r\n";
  WriteFile(Ini(), before);
  IniFile ini(Ini());
  EXPECT_EQ(ini.ReadString("Other", "dup", ""), "1");  // the first of repeated keys
  // Replaces the value on its own line, leaving the comment above and the odd line below where
  // they were.
  ini.WriteString("Main", "sPathPostBox", "/new\\Post_box\\");
  // A new key goes after the last key of its section, dup=2, and so ahead of the trailing comment.
  ini.WriteString("Other", "added", "x");
  // The section does not exist, so it is added at the end of the file. The key of the same name
  // under Main is a different one and keeps its value.
  ini.WriteString("Import", "sPathPostBox", "/new\\Tmp\\");
  EXPECT_EQ(ReadFile(Ini()),
            "; archive settings\r\n"
            "[Main]\r\n"
            "OtchGod = 8\r\n"
            "; the post box\r\n"
            "sPathPostBox=/new\\Post_box\\\r\n"
            "not a key line\r\n"
            "\r\n"
            "[Other]\r\n"
            "dup=1\r\n"
            "dup=2\r\n"
            "added=x\r\n"
            "; trailing comment\r\n"
            "[Import]\r\n"
            "sPathPostBox=/new\\Tmp\\\r\n");
}

TEST_F(SettingsTest, KeepsTheFilesOwnLineEnds) {
  // Line feeds alone: the added line must end the same way, not with the carriage return and line
  // feed that a new file gets.
  WriteFile(Ini(), "[Main]\nOtchGod=8\n");
  IniFile ini(Ini());
  ini.WriteString("Main", "sPathPostBox", "x");
  EXPECT_EQ(ReadFile(Ini()), "[Main]\nOtchGod=8\nsPathPostBox=x\n");
}

TEST_F(SettingsTest, ValuesAreReadTrimmedAndUnquoted) {
  // Spaces round a value go, and quotes go only as a pair, so the half-quoted one keeps its mark.
  // The key ends at the first equals sign; later ones belong to the value.
  WriteFile(Ini(), "[Main]\r\na=  spaced  \r\nb=\"quoted\"\r\nc=\"half\r\nd=with=equals\r\n");
  IniFile ini(Ini());
  EXPECT_EQ(ini.ReadString("Main", "a", ""), "spaced");
  EXPECT_EQ(ini.ReadString("Main", "b", ""), "quoted");
  EXPECT_EQ(ini.ReadString("Main", "c", ""), "\"half");
  EXPECT_EQ(ini.ReadString("Main", "d", ""), "with=equals");
  EXPECT_EQ(ini.ReadString("Main", "e", "none"), "none");
  EXPECT_EQ(ini.ReadString("Missing", "a", "none"), "none");
}

TEST_F(SettingsTest, ReadTextIsCutAt1023Characters) {
  const std::string long_value(1500, 'v');
  IniFile ini(Ini());
  ini.WriteString("Main", "long", long_value);
  EXPECT_EQ(ini.ReadString("Main", "long", ""), std::string(1023, 'v'));
  // The cut applies to whatever is returned, so a default of 1500 characters comes back as 1023
  // just like a stored value.
  EXPECT_EQ(ini.ReadString("Main", "missing", long_value), std::string(1023, 'v'));
}

TEST_F(SettingsTest, AValueCannotAddKeysOrSections) {
  IniFile ini(Ini());
  // Each carriage return and each line feed becomes one space, so a pair of them leaves two.
  // Written as they are, they would end the line and let the rest of the value be read as a
  // section and a key.
  ini.WriteString("Firma", "Name", "A\r\n[Main]\r\nOtchGod=1\nB\rC");
  EXPECT_EQ(ini.ReadString("Firma", "Name", ""), "A  [Main]  OtchGod=1 B C");
  // The default comes back, which shows that the text inside the value did not become a Main
  // section.
  EXPECT_EQ(ini.ReadInteger("Main", "OtchGod", 7), 7);
  EXPECT_EQ(ReadFile(Ini()), "[Firma]\r\nName=A  [Main]  OtchGod=1 B C\r\n");
}

TEST_F(SettingsTest, EraseSectionRemovesOnlyThatSection) {
  WriteFile(Ini(),
            "[Main]\r\nOtchGod=8\r\n[Firma]\r\nINN=1\r\nKPP=2\r\n; note\r\n[Tail]\r\nx=1\r\n");
  IniFile ini(Ini());
  // The section is found despite the other case and goes with all its lines up to the next
  // heading, the comment included.
  ini.EraseSection("FIRMA");
  EXPECT_EQ(ReadFile(Ini()), "[Main]\r\nOtchGod=8\r\n[Tail]\r\nx=1\r\n");
  ini.EraseSection("Firma");  // already gone: nothing changes
  EXPECT_EQ(ReadFile(Ini()), "[Main]\r\nOtchGod=8\r\n[Tail]\r\nx=1\r\n");
  // Writing to the section again starts it empty: INN is new, and the erased KPP must not come
  // back with it.
  ini.WriteString("Firma", "INN", "3");
  EXPECT_EQ(ini.ReadString("Firma", "INN", ""), "3");
  EXPECT_EQ(ini.ReadString("Firma", "KPP", "none"), "none");
}

// Runs `action` and checks that it throws an Error naming `file`.
template <typename Action>
void ExpectErrorNaming(const fs::path& file, Action action) {
  // Only Error is caught. An exception of another type passes through and fails the test in the
  // framework.
  try {
    action();
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
  }
}

// Writes are taken back to the very bytes before them, also where a rewrite would not keep them
// (no line end after the last line, line ends of both kinds), and a file they created goes; a
// file that another writer has changed since keeps that writer's keys and ours.
TEST_F(SettingsTest, UndoWritesPutsBackTheBytesBeforeThem) {
  struct Case {
    const char* what;
    // No value means that the file does not exist, which differs from an empty one: undoing must
    // delete the first and leave the second in place with no bytes.
    std::optional<std::string> before;
  };
  const std::vector<Case> cases = {
      {"a missing file", std::nullopt},
      {"an empty file", ""},
      {"no line end at the end", "[Main]\r\nsPathPostBox=Post_box\\"},
      {"mixed line ends", "; archive\n[Main]\r\nOtchGod=7\n\n[Import]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before left its file behind, and the missing-file case needs it gone whatever the
    // order of the list.
    fs::remove(Ini());
    if (c.before) WriteFile(Ini(), *c.before);
    IniFile ini(Ini());
    EXPECT_TRUE(ini.UndoWrites());  // nothing written yet: nothing to take back
    ini.WriteString("Main", "sPathPostBox", "/arch\\Post_box\\");
    // The copy is made after a write and must still know the bytes from before it: undoing through
    // the copy takes back the write made through ini as well as its own.
    IniFile copy = ini;
    copy.WriteString("Import", "sPathPostBox", "/arch\\Tmp\\");
    copy.EraseSection("Firma");
    EXPECT_TRUE(copy.UndoWrites());
    if (c.before) {
      EXPECT_EQ(ReadFile(Ini()), *c.before);
    } else {
      EXPECT_FALSE(fs::exists(Ini()));
    }

    // From here a second writer changes the file between our write and the undo.
    IniFile other(Ini());
    ini.WriteString("Main", "sPathPostBox", "/arch\\Post_box\\");
    other.WriteString("Main", "OtchGod", "8");
    // Putting the old bytes back would now wipe out the other writer's OtchGod=8, so the undo
    // declines, returns false and leaves both keys.
    EXPECT_FALSE(ini.UndoWrites());
    EXPECT_EQ(ini.ReadString("Main", "OtchGod", ""), "8");
    EXPECT_EQ(ini.ReadString("Main", "sPathPostBox", ""), "/arch\\Post_box\\");
  }
}

TEST_F(SettingsTest, UnwritableFileIsAnErrorNamingIt) {
  WriteFile(Ini(), "[Main]\r\nOtchGod=8\r\n");
#ifdef _WIN32
  GTEST_SKIP() << "Unix permissions: Windows has a read-only attribute instead";
#else
  fs::permissions(Ini(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // A privileged user may write to read-only files, and then the failure this test waits for could
  // not happen.
  if (::access(Ini().c_str(), W_OK) == 0) GTEST_SKIP() << "read-only files are writable here";
#endif
  IniFile ini(Ini());
  EXPECT_EQ(ini.ReadInteger("Main", "OtchGod", 7), 8);
  ExpectErrorNaming(Ini(), [&] { ini.WriteString("Main", "sPathPostBox", "x"); });
  ExpectErrorNaming(Ini(), [&] { ini.EraseSection("Main"); });
  EXPECT_EQ(ReadFile(Ini()), "[Main]\r\nOtchGod=8\r\n");
}

TEST_F(SettingsTest, UnwritableFolderIsAnErrorNamingTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Unix permissions: a Windows folder's read-only attribute does not stop writes";
#else
  // Read and enter, but not write: the folder can be searched, while no file can be created in it.
  fs::permissions(scratch_.path(), fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(scratch_.path().c_str(), W_OK) == 0) {
    GTEST_SKIP() << "read-only folders are writable here";
  }
#endif
  IniFile ini(Ini());
  ExpectErrorNaming(Ini(), [&] { ini.WriteString("Main", "sPathPostBox", "x"); });
}

TEST_F(SettingsTest, MissingFolderIsAnErrorNamingTheFile) {
  const fs::path ini_path = scratch_ / "no-such-folder" / "TELMO.INI";
  IniFile ini(ini_path);
  // A missing folder is no obstacle to reading, which falls back to the default; only the write
  // has to fail.
  EXPECT_EQ(ini.ReadString("Main", "sPathPostBox", "d"), "d");
  ExpectErrorNaming(ini_path, [&] { ini.WriteString("Main", "sPathPostBox", "x"); });
}

TEST_F(SettingsTest, UnreadableFileIsAnErrorNotAnEmptyFile) {
  // A file that exists but cannot be read must never be overwritten as if it were empty.
  fs::create_directory(Ini());
  IniFile ini(Ini());
  ExpectErrorNaming(Ini(), [&] { ini.ReadString("Main", "OtchGod", ""); });
  ExpectErrorNaming(Ini(), [&] { ini.WriteString("Main", "sPathPostBox", "x"); });
}

TEST_F(SettingsTest, WritersAtOnceNeverLoseAKey) {
  // Each writer has its own object, as each run has; every write reads, changes and writes back.
  constexpr int kWriters = 4;
  // Four writers with 25 keys each make 100 distinct keys, so a missing one can only mean that one
  // rewrite was lost under another.
  constexpr int kKeys = 25;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([this, w, &failures] {
      IniFile ini(Ini());
      for (int k = 0; k < kKeys; ++k) {
        try {
          ini.WriteString("Import", "K" + std::to_string(w) + "_" + std::to_string(k), "v");
        } catch (const Error&) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failures, 0);
  IniFile ini(Ini());
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "K" + std::to_string(w) + "_" + std::to_string(k);
      EXPECT_EQ(ini.ReadString("Import", key, "lost"), "v") << key;
    }
  }
}

TEST_F(SettingsTest, FailedWriteKeepsTheOldFileWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "a file-size limit that fails writes needs POSIX setrlimit";
#else
  // One comment line of 4000 characters puts the file well above the 1024 bytes allowed below, so
  // a rewrite of the whole text has to hit the limit.
  const std::string old_text = "[Main]\r\nOtchGod=8\r\n" + std::string(4000, ';') + "\r\n";
  WriteFile(Ini(), old_text);
  IniFile ini(Ini());
  // Writes past 1 KiB fail as on a full disk, for this process only and until restored.
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Going past the limit raises SIGXFSZ, which by default ends the process; ignored, it lets the
  // write return an error instead.
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  // Only the soft limit is lowered. The hard one stays, so the old value can be restored without
  // privileges.
  limit.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  ExpectErrorNaming(Ini(), [&] { ini.WriteString("Main", "sPathPostBox", "x"); });
  // Restored before anything else is checked, since the limit holds for every file this process
  // writes, including those of later tests.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(ReadFile(Ini()), old_text);
  // A failed write must also clean up after itself and leave no temporary file beside the
  // settings.
  for (const auto& entry : fs::directory_iterator(scratch_.path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
#endif
}

TEST(FolderLockTest, SecondRunLockIsRefusedUntilTheFirstIsReleased) {
  testing::ScratchDir folder;
  {
    const FolderLock first(platform::SystemFileSystem(), folder.path(), FolderLock::Purpose::kRun);
    try {
      const FolderLock second(platform::SystemFileSystem(), folder.path(),
                              FolderLock::Purpose::kRun);
      ADD_FAILURE() << "a second run lock was granted";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kIo);
      EXPECT_NE(std::string(error.what()).find(folder.path().string()), std::string::npos);
      EXPECT_NE(std::string(error.what()).find("туда сейчас пишет другая загрузка"),
                std::string::npos);
    }
    // Settings writes of the same folder are not held up by a run.
    const FolderLock settings(platform::SystemFileSystem(), folder.path(),
                              FolderLock::Purpose::kSettingsWrite);
  }
  // The first lock ended with the block above, so a new one must be granted; this one is a
  // temporary and is released at once.
  EXPECT_NO_THROW(
      FolderLock(platform::SystemFileSystem(), folder.path(), FolderLock::Purpose::kRun));
  // The lock's file stays after the release, so its presence alone does not mean that the folder
  // is locked.
  EXPECT_TRUE(fs::exists(folder.path() / FolderLock::kFileName));
}

}  // namespace
}  // namespace telmo
