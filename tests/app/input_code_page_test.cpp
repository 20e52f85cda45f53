// The code page of an input, told by its bytes: the XML modes read a file whose bytes are UTF-8
// with Cyrillic letters as UTF-8, whatever its declaration says, and write the tables of its 1251
// twin byte for byte; the text modes read bytes as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/import_run.h"
#include "run/program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"
#include "files/folder_lock.h"
#include "files/paths.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::FakeView;
using testing::ReadFile;

const fs::path kSamples = fs::path(TELMO_SOURCE_DIR) / "samples" / "input";

// Runs `word` on `input` in `archive` with the same UNIC values every time; returns the messages
// and puts the run's output files into `output`: the tables, indexes and "IstDoh.ini", each DBF
// without the date of its last update.
std::vector<std::string> Convert(std::string_view word, const testing::TempArchive& archive,
                                 const fs::path& input,
                                 std::map<std::string, std::string>& output) {
  Program program = LoadProgram(archive.dir());
  program.random.seed(2006);
  FakeView view;
  view.chosen = input;
  RunImportMode(testing::Mode(word), view, program);
  output.clear();
  for (auto& [name, bytes] : testing::FilesBelow(archive.dir())) {
    const bool written = name.starts_with("Post_box/") || name.starts_with("Tmp/");
    // The run report names the input file and the time of its run.
    if (!written || name.find("telmo-undo/") != std::string::npos ||
        name.ends_with(FolderLock::kFileName) || name.ends_with("telmo-import-report.html")) {
      continue;
    }
    if (name.ends_with(".dbf") || name.ends_with(".DBF")) bytes.replace(1, 3, 3, '\0');
    output[name] = bytes;
  }
  return view.messages;
}

TEST(InputCodePageTest, Utf8FileDeclaring1251GivesTheTablesOfIts1251Twin) {
  testing::ScratchDir io;
  // The sample inputs of samples/modes.tsv of every mode that reads UTF-8.
  for (const testing::SampleRun& sample : testing::SampleRuns()) {
    if (testing::Mode(sample.mode).input_code_page != InputCodePage::kUtf8Or1251) continue;
    const std::string& word = sample.mode;
    SCOPED_TRACE(sample.file);
    const std::string cp1251 = ReadFile(sample.input);
    // A sample of a layout written in UTF-8 itself (the fund's electronic documents) has no
    // 1251 twin.
    if (Lower1251(cp1251).find("encoding=\"utf-8\"") != std::string::npos) continue;
    ASSERT_NE(Lower1251(cp1251).find("encoding=\"windows-1251\""), std::string::npos);
    const fs::path original = io / "original.xml";
    const fs::path utf8 = io / "utf8.xml";
    const fs::path marked = io / "marked.xml";
    testing::WriteFile(original, cp1251);
    testing::WriteFile(utf8, Utf8From1251(cp1251));
    testing::WriteFile(marked, "\xEF\xBB\xBF" + Utf8From1251(cp1251));

    testing::TempArchive archive;
    std::map<std::string, std::string> expected;
    std::map<std::string, std::string> output;
    const std::vector<std::string> messages = Convert(word, archive, original, expected);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0], "Добавлено 0 строк");
    for (const fs::path& input : {utf8, marked}) {
      EXPECT_EQ(Convert(word, archive, input, output), messages) << input;
      EXPECT_EQ(output, expected) << input;
    }
  }
}

// A file of a text mode is read as bytes, even when they happen to be UTF-8: the questionnaire
// text layout is in code page 866, so a UTF-8 file is not taken for one.
TEST(InputCodePageTest, TextModesReadBytesAsTheyAre) {
  testing::ScratchDir io;
  const fs::path input = io / "ank00.001";
  const std::string cp866 = ReadFile(kSamples / "ank00.001");
  testing::WriteFile(input, Utf8From1251(Win1251From866(cp866)));
  testing::TempArchive archive;
  std::map<std::string, std::string> output;
  EXPECT_EQ(Convert("ANK2DBF", archive, input, output),
            std::vector<std::string>{"Этот файл не содержит анкет"});
}

}  // namespace
}  // namespace telmo
