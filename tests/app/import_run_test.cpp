/*
 * Checks an import run from the mode word to the closing message, with FakeView standing in for
 * the window and scratch archive folders for the data. kModes holds the expected values that drive
 * most of the loops. StartImportRun writes the settings, takes the chosen file and counts its
 * lines; BeginConversion succeeds only after that, and Finish shows the count that
 * ReportAddedCount handed over. RunImportMode goes through the whole sequence at once. The last
 * tests cover how an exception becomes one line of text and then the text of a box.
 */
#include "app/import_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/folder_lock.h"
#include "platform/error.h"
#include "run/program.h"
#include "tables/workspace.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::FakeView;
using testing::ReadFile;
using testing::WriteFile;

// The modes in the order of the mode table, which is the order in which words are tested.
struct ModeCase {
  const char* word;
  const char* filter;   // UTF-8
  const char* output;   // the output folder below the archive folder; "" for the archive folder
  bool import_setting;  // the run frame writes [Import] too
};

// Compared with ImportModes() index by index, so a new mode goes at the same position in both. An
// empty filter means the dialog offers only the entry for every file.
const ModeCase kModes[] = {
    {"IMPORTNDFL02", "*.txt|*.txt", "Post_box", false},
    {"IMPORTXML", "*.xml|*.xml", "Post_box", false},
    {"IMPORTXML06", "Справки 2-НДФЛ|ДОХОД_2НДФЛ_*.xml;NO_NDFL2_*.xml;NO_NDFL6.2_*.xml", "Tmp",
     true},
    {"ANK2DBF", "Файлы анкет|*00.0??", "Post_box", false},
    {"ANKXML2DBF", "Файлы анкет|PFR-700-*.xml", "Post_box", true},
    {"SZVXML2DBF",
     "Файлы индивидуальных сведений|PFR-700-*.xml;NO_RASCHSV_*.xml;NO_PERSSVFL_*.xml;ПФР_*.xml;"
     "СФР_*.xml",
     "Post_box", true},
    {"KOMPAS2QUICKSALES", "Текстовые файлы|*.txt", "", false},
    {"SKYNET2QUICKSALES", "", "Post_box", false},
};

TEST(ModeFromWordTest, EightExactWords) {
  for (const ModeCase& c : kModes) {
    const ImportMode* mode = ModeFromWord(c.word);
    ASSERT_NE(mode, nullptr) << c.word;
    EXPECT_EQ(mode->word, c.word);
  }
  // Near misses: wrong case, a blank on either side, a shorter beginning, one character too many,
  // a leading dash. The lookup neither trims nor folds case nor accepts a prefix.
  for (const char* word : {"", "importxml", "ImportXml", "IMPORTXML ", " IMPORTXML", "IMPORT",
                           "IMPORTXML066", "KOMPAS", "-IMPORTXML"}) {
    EXPECT_EQ(ModeFromWord(word), nullptr) << "'" << word << "'";
  }
}

TEST(ModeTableTest, EveryModeOnceInItsOrderWithAConverter) {
  const std::span<const ImportMode> modes = ImportModes();
  // Must stop the test on a mismatch, because the loop indexes kModes by the size of the other
  // table.
  ASSERT_EQ(modes.size(), std::size(kModes));
  for (size_t i = 0; i < modes.size(); ++i) {
    EXPECT_EQ(modes[i].word, kModes[i].word) << i;
    EXPECT_NE(modes[i].convert, nullptr) << kModes[i].word;
    // Compares addresses, so the lookup has to return the table's own entry. A word listed twice
    // would fail here too, since a lookup can return only one of the two entries.
    EXPECT_EQ(ModeFromWord(modes[i].word), &modes[i]) << kModes[i].word;
  }
}

TEST(ModeTableTest, EveryModeHasASampleAndEverySampleAModeOfTheTable) {
  const std::vector<testing::SampleRun> samples = testing::SampleRuns();
  for (const ImportMode& mode : ImportModes()) {
    EXPECT_TRUE(
        std::any_of(samples.begin(), samples.end(),
                    [&mode](const testing::SampleRun& run) { return run.mode == mode.word; }))
        << mode.word << " has no line in samples/modes.tsv";
  }
  for (const testing::SampleRun& run : samples) {
    EXPECT_NE(ModeFromWord(run.mode), nullptr) << run.mode;
    EXPECT_TRUE(fs::is_regular_file(run.input)) << run.file;
  }
}

// Each sample run writes its output files into the folder of its mode's output place and into no
// other output folder: the place in the table is where the converter writes. (The reference
// lookups may build their own indexes in "tabl/", which is no output folder.)
TEST(ModeTableTest, EverySampleRunWritesIntoItsModesOutputFolderOnly) {
  // The output place of a file of the archive, by its path; nullopt for other folders.
  const auto place_of = [](const std::string& name) -> std::optional<OutputPlace> {
    // The order of these tests is free, as the prefixes exclude each other. A name without a slash
    // lies directly in the archive folder: "CRM.txt" gives kArchiveFolder, "Post_box/ZSPI0501.DBF"
    // gives kPostBox, "tabl/x" gives nullopt.
    if (name.starts_with("Post_box/")) return OutputPlace::kPostBox;
    if (name.starts_with("Tmp/")) return OutputPlace::kImportFolder;
    if (name.find('/') == std::string::npos || name.starts_with("telmo-undo/")) {
      return OutputPlace::kArchiveFolder;
    }
    return std::nullopt;
  };
  for (const testing::SampleRun& sample : testing::SampleRuns()) {
    SCOPED_TRACE(sample.mode + " " + sample.file);
    const ImportMode& mode = testing::Mode(sample.mode);
    testing::TempArchive archive;
    const std::map<std::string, std::string> before = testing::FilesBelow(archive.dir());
    testing::RunMode(mode, archive, sample.input);
    int written = 0;
    for (const auto& [name, bytes] : testing::FilesBelow(archive.dir())) {
      // The settings file lies in the archive folder itself, so place_of would count it as output
      // there and fail the modes that write elsewhere. Lock files are matched by their ending
      // because they can lie in a subfolder.
      if (name == "TELMO.INI" || name.ends_with(FolderLock::kFileName)) continue;
      const auto old = before.find(name);
      // Only new or changed files count as written; one rewritten with the same bytes is passed
      // over.
      if (old != before.end() && old->second == bytes) continue;
      const std::optional<OutputPlace> place = place_of(name);
      if (!place) continue;
      ++written;
      EXPECT_TRUE(*place == mode.output) << name;
    }
    // SKYNET2QUICKSALES converts nothing.
    EXPECT_EQ(written > 0, !mode.markers.empty());
  }
}

TEST(DialogFilterTest, FilterOfEachMode) {
  for (const ModeCase& c : kModes) {
    EXPECT_EQ(Utf8From1251(testing::Mode(c.word).dialog_filter), c.filter) << c.word;
  }
}

// The leading colons are needed: inside telmo, plain "testing" means telmo::testing, which holds
// the test helpers.
class ImportRunTest : public ::testing::Test {
 protected:
  ImportRunTest() : program_(LoadProgram(archive_.path())) {}

  std::string Folder() const { return PathTo1251(archive_.path()); }
  // Folder() is a code page 1251 path and the name is joined with a backslash, as in the settings;
  // Resolve turns it into a path of the file system.
  fs::path Ini() const { return Workspace().Resolve(Folder() + "\\TELMO.INI"); }
  // Each call overwrites the same input.txt, so an earlier input of the same test is gone.
  fs::path Input(std::string_view bytes) {
    const fs::path path = archive_ / "input.txt";
    WriteFile(path, bytes);
    return path;
  }

  // Must stay above program_: members are initialised in the order of declaration, and the
  // constructor loads program_ from this folder.
  testing::BareArchive archive_;
  Program program_;
  FakeView view_;
};

TEST_F(ImportRunTest, PostBoxSettingsAreWrittenAndReadBackInEveryMode) {
  for (const ModeCase& c : kModes) {
    // Starts each mode from the same settings: an old path that must be replaced and an unrelated
    // key that must survive. Without this reset, the [Import] section written for IMPORTXML06
    // would still be there for ANK2DBF, which expects none.
    WriteFile(Ini(), "[Main]\r\nsPathPostBox=C:\\elsewhere\\\r\nOtchGod=8\r\n");
    FakeView view;
    // Qualified because ::testing::Test has a member named Run, which hides the class inside a
    // fixture's test.
    telmo::Run run(view, program_);
    StartImportRun(testing::Mode(c.word), run);
    // The mode's own entry, then every file.
    ASSERT_EQ(view.filters.size(), 1u);
    EXPECT_EQ(view.filters[0], *c.filter == '\0' ? std::string("Все файлы|*.*")
                                                 : std::string(c.filter) + "|Все файлы|*.*")
        << c.word;
    const IniFile ini(Ini());
    EXPECT_EQ(ini.ReadString("Main", "sPathPostBox", ""), Folder() + "\\Post_box\\") << c.word;
    EXPECT_EQ(ini.ReadInteger("Main", "OtchGod", 0), 8) << c.word;
    if (c.import_setting) {
      // Holds the Tmp folder even for modes that write to Post_box, such as ANKXML2DBF.
      EXPECT_EQ(ini.ReadString("Import", "sPathPostBox", ""), Folder() + "\\Tmp\\") << c.word;
    } else {
      // The default "absent" tells a missing key from one that is present but empty.
      EXPECT_EQ(ini.ReadString("Import", "sPathPostBox", "absent"), "absent") << c.word;
    }
    // The output folder is resolved once, here: the post-box folder of its place as just
    // written, or the archive folder.
    const std::string output = *c.output == '\0' ? Folder() : Folder() + "\\" + c.output + "\\";
    EXPECT_EQ(run.OutputFolder(), output) << c.word;
  }
}

TEST_F(ImportRunTest, CancelledDialogLeavesTheRunEmpty) {
  for (const ModeCase& c : kModes) {
    FakeView view;  // chooses nothing
    telmo::Run run(view, program_);
    StartImportRun(testing::Mode(c.word), run);
    EXPECT_FALSE(run.FileChosen()) << c.word;
    EXPECT_TRUE(run.AtEnd()) << c.word;  // no file open
    // With no file there are no lines to count, and the maximum is 100 both in the run and in the
    // view.
    EXPECT_EQ(run.ProgressMaximum(), 100) << c.word;
    EXPECT_EQ(view.maximum, 100) << c.word;
  }
}

TEST_F(ImportRunTest, CancelledRunShowsNothingWritesNoTableAndCloses) {
  for (const ModeCase& c : kModes) {
    // A fresh archive for each mode, so the listing below shows what this one run left behind.
    testing::BareArchive archive;
    Program program = LoadProgram(archive.path());
    FakeView view;
    RunImportMode(testing::Mode(c.word), view, program);
    EXPECT_TRUE(view.messages.empty()) << c.word;
    EXPECT_TRUE(view.closed) << c.word;
    EXPECT_EQ(view.state, WindowState::kMinimized) << c.word;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(archive.path())) {
      // The lock file of the settings writes holds no data.
      if (entry.path().filename() != FolderLock::kFileName) {
        files.push_back(entry.path().filename().string());
      }
    }
    // The directory iterator gives no particular order, so the names are sorted before they are
    // compared.
    std::sort(files.begin(), files.end());
    // No output folder or table may appear beside these two. The listing does not descend into
    // "main".
    EXPECT_EQ(files, (std::vector<std::string>{"TELMO.INI", "main"})) << c.word;
  }
}

TEST_F(ImportRunTest, LinesAreCountedAndTheFileReopened) {
  // The rules behind the counts: Ctrl-Z ends the text, a last line needs no line end, and an empty
  // line counts. LF ends a line only if no CR stands before Ctrl-Z. So "a\nb\r\nc\n" has two
  // lines, "a\nb" and "c\n", while "a\nb\n" followed by Ctrl-Z and CR LF is still an LF file with
  // two lines.
  struct Case {
    const char* name;
    std::string bytes;
    int64_t count;
    std::string first_line;
  };
  // The Ctrl-Z literal is split before "c" because a hex escape takes in every hex digit that
  // follows, and "\x1ac" would be read as one character.
  const Case cases[] = {
      {"crlf", "a\r\nb\r\nc\r\n", 3, "a"},
      {"no final crlf", "a\r\nb\r\nc", 3, "a"},
      {"ctrl-z after the last line",
       "a\r\nb\r\n\x1a"
       "c\r\nd\r\n",
       2, "a"},
      {"lf only", "a\nb\nc\n", 3, "a"},
      {"lf only without a final lf", "a\n\nb", 3, "a"},
      {"lf inside a file with cr", "a\nb\r\nc\n", 2, "a\nb"},
      {"lf only, a cr after ctrl-z does not count", "a\nb\n\x1a\r\n", 2, "a"},
      {"empty", "", 0, ""},
  };
  for (const Case& c : cases) {
    FakeView view;
    view.chosen = Input(c.bytes);
    telmo::Run run(view, program_);
    StartImportRun(testing::Mode("SKYNET2QUICKSALES"), run);
    EXPECT_TRUE(run.FileChosen()) << c.name;
    EXPECT_EQ(run.ProgressMaximum(), c.count) << c.name;
    EXPECT_EQ(view.maximum, c.count) << c.name;
    EXPECT_TRUE(view.visible) << c.name;
    // The converter starts at the first line.
    EXPECT_EQ(run.AtEnd(), c.count == 0) << c.name;
    if (c.count > 0) {
      std::string line;
      run.ReadLine(line);
      EXPECT_EQ(line, c.first_line) << c.name;
      // Counting leaves the position at zero; reading a line moves it on by one.
      EXPECT_EQ(run.ProgressPosition(), 1) << c.name;
    }
  }
}

TEST(LineEndTest, LfOnlyFilesImportLikeTheirCrLfTwins) {
  struct Case {
    const char* word;
    const char* sample;
    const char* output;  // relative to the archive
  };
  const Case cases[] = {
      {"IMPORTNDFL02", "ndfl02.txt", "Post_box/ZSPI0501.DBF"},
      {"ANK2DBF", "ank00.001", "Post_box/ZSPI0501.DBF"},
      {"KOMPAS2QUICKSALES", "kompas_export.txt", "CRM.txt"},
  };
  // What a run left in its output: the table's records without the random UNIC, or the text.
  const auto output = [](const testing::TempArchive& archive, const char* name) {
    const fs::path file = archive.File(name);
    if (file.extension() != ".DBF") return ReadFile(file);
    std::string records;
    for (testing::Record record : testing::ReadTable(file)) {
      // UNIC is random and differs between two runs of the same input, so it is dropped before the
      // tables are compared.
      record.erase("UNIC");
      for (const auto& [field, value] : record) records += field + "=" + value + ";";
      records += "\n";
    }
    return records;
  };
  for (const Case& c : cases) {
    const std::string crlf = ReadFile(fs::path(TELMO_SOURCE_DIR) / "samples/input" / c.sample);
    // A sample without CR LF would make both inputs identical and the comparison empty.
    ASSERT_NE(crlf.find("\r\n"), std::string::npos) << c.sample;
    std::string lf_only = crlf;
    std::erase(lf_only, '\r');

    // Separate archives keep the second run from meeting the tables and settings of the first.
    testing::TempArchive with_crlf;
    testing::TempArchive with_lf;
    const fs::path crlf_input = with_crlf.dir() / c.sample;
    const fs::path lf_input = with_lf.dir() / c.sample;
    WriteFile(crlf_input, crlf);
    WriteFile(lf_input, lf_only);
    const std::vector<std::string> messages =
        testing::RunMode(testing::Mode(c.word), with_crlf, crlf_input);
    ASSERT_FALSE(messages.empty()) << c.sample;
    // Two runs that both added nothing would also agree, so the first must have added rows.
    EXPECT_NE(messages.back(), "Добавлено 0 строк") << c.sample;
    // The closing message's second line names the report in each run's own archive.
    EXPECT_EQ(testing::FirstLines(testing::RunMode(testing::Mode(c.word), with_lf, lf_input)),
              testing::FirstLines(messages))
        << c.sample;
    EXPECT_EQ(output(with_lf, c.output), output(with_crlf, c.output)) << c.sample;
  }
}

TEST_F(ImportRunTest, MissingInputFileIsAnErrorNamingIt) {
  view_.chosen = archive_ / "missing.txt";
  telmo::Run run(view_, program_);
  // Caught by hand because the text of the error is checked, not just its type.
  try {
    StartImportRun(testing::Mode("KOMPAS2QUICKSALES"), run);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("missing.txt"), std::string::npos) << error.what();
  }
  // The settings were written before the file was opened.
  EXPECT_EQ(IniFile(Ini()).ReadString("Main", "sPathPostBox", ""), Folder() + "\\Post_box\\");
}

TEST_F(ImportRunTest, SkyNetCountsTheFileAndDoesNothingElse) {
  view_.chosen = Input("one\r\ntwo\r\n");
  RunImportMode(testing::Mode("SKYNET2QUICKSALES"), view_, program_);
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(view_.maximum, 2);
  // The lines were counted for the maximum, but none was read as part of a conversion.
  EXPECT_EQ(view_.position, 0);
  EXPECT_FALSE(Workspace().Exists(Folder() + "\\CRM.txt"));
}

TEST_F(ImportRunTest, BeginConversionAndReportAddedCount) {
  view_.chosen = Input("x\r\n");
  telmo::Run run(view_, program_);
  // Before StartImportRun the call is refused and leaves the window hidden.
  EXPECT_FALSE(run.BeginConversion());  // no file chosen yet
  EXPECT_FALSE(view_.visible);
  StartImportRun(testing::Mode("KOMPAS2QUICKSALES"), run);
  // The window state, the visibility and the count are set to values BeginConversion has to
  // change, so the checks after it cannot pass on leftovers.
  view_.SetWindowState(WindowState::kMinimized);
  view_.SetVisible(false);
  // Kept for its address alone. BeginConversion gives the run another settings object, though on
  // the same TELMO.INI.
  IniFile* shared_before = &run.Settings();
  run.AddedCount() = 5;
  EXPECT_TRUE(run.BeginConversion());
  EXPECT_EQ(view_.state, WindowState::kNormal);
  EXPECT_TRUE(view_.visible);
  EXPECT_EQ(run.AddedCount(), 0);
  EXPECT_NE(&run.Settings(), shared_before);
  EXPECT_EQ(run.Settings().path(), Ini());
  run.AddedCount() = 12;
  run.ReportAddedCount();
  EXPECT_TRUE(view_.messages.empty());  // the count is told once the output is in place
  run.Finish();
  EXPECT_EQ(view_.messages, std::vector<std::string>{"Добавлено 12 строк"});
}

// A line break becomes a space, an empty text gets a general wording, and bad_alloc has its own
// text because its what() differs between standard libraries.
TEST(ErrorTextTest, OneLineForEveryKindOfError) {
  EXPECT_EQ(ErrorText(Error::Io("не удаётся открыть файл 'x.txt': нет такого файла или папки")),
            "не удаётся открыть файл 'x.txt': нет такого файла или папки");
  EXPECT_EQ(ErrorText(std::bad_alloc()), "не хватает памяти");
  EXPECT_EQ(ErrorText(std::runtime_error("two\nlines")), "two lines");
  EXPECT_EQ(ErrorText(std::runtime_error("")), "неизвестная ошибка");
}

// An error shown alone in a box begins with a capital; the rest of it is kept as it is.
TEST(ErrorTextTest, BoxTextBeginsWithACapital) {
  // The Cyrillic rows cover the different byte steps in UTF-8. "п" (D0 BF) becomes "П" (D0 9F)
  // with the same lead byte, but "р" (D1 80) becomes "Р" (D0 A0), so the lead byte changes too.
  // "ё" (D1 91) to "Ё" (D0 81) lies outside the alphabet's run, and "я" is its last letter. Texts
  // that start with a capital or a quote, and the empty text, stay unchanged.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {{"папка '/a' — не архив TELMO", "Папка '/a' — не архив TELMO"},
               {"не хватает памяти", "Не хватает памяти"},
               {"ёлка", "Ёлка"},
               {"рыба", "Рыба"},
               {"яма", "Яма"},
               {"file", "File"},
               {"Нет файла структуры", "Нет файла структуры"},
               {"'x' нет", "'x' нет"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(BoxText(c.text), c.shown) << c.text;
}

TEST(ErrorTextTest, WindowModeShowsTheErrorAsABoxText) {
  // Static, so the lambda that receives the text can write to it without a capture.
  static std::string shown;
  const int status = RunShowingError([] { throw Error::Io("папка 'x' — не архив TELMO"); },
                                     [](const std::string& text) { shown = text; });
  // The exception does not leave RunShowingError; it comes back as status 1, and the text reaches
  // the callback already capitalised.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(shown, "Папка 'x' — не архив TELMO");
}

}  // namespace
}  // namespace telmo
