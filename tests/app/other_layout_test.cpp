// A file in which a mode finds nothing of its layout, and whose content shows another layout,
// changes nothing: the run names what the file is and which mode reads it on one line, exit code
// 1, and every file of the archive keeps its bytes. A file of the mode's own layout without any
// unit, and a file of no known layout, go on as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/import_run.h"
#include "files/folder_lock.h"
#include "files/paths.h"
#include "platform/error.h"
#include "run/program.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::In1251;
using testing::In866;

const fs::path kSamples = fs::path(TELMO_SOURCE_DIR) / "samples" / "input";

const std::string kNdfl02 = "ndfl02.txt";
const std::string kStatements = "ndfl_statements.xml";
const std::string kStatements06 = "ДОХОД_2НДФЛ_7701_7701234567_2006.xml";
const std::string kAnk = "ank00.001";
const std::string kAnkXml = "PFR-700-Y-2005-ORG-075-001-012345-DCK-00001-DPT-000000-DCK-00000.xml";
const std::string kSzvXml = "PFR-700-Y-2005-ORG-075-001-012345-DCK-00002-DPT-000000-DCK-00000.xml";
const std::string kKompas = "kompas_export.txt";

struct RefusalCase {
  std::string word;
  std::string own_sample;    // converted first, so that the archive holds the mode's output
  std::string other_sample;  // of another mode's layout
  std::string line;          // what the refused run says of it, after "telmo-import: "
};

const std::vector<RefusalCase>& RefusalCases() {
  static const std::vector<RefusalCase> kCases = {
      {"IMPORTNDFL02", kNdfl02, kKompas,
       kKompas +
           ": выгрузка справочника «Компас» — этот файл загружается в режиме KOMPAS2QUICKSALES"},
      {"IMPORTXML", kStatements, kStatements06,
       kStatements06 +
           ": справки 2-НДФЛ в XML образца 2006 года — этот файл загружается в режиме IMPORTXML06"},
      {"IMPORTXML06", kStatements06, kStatements,
       kStatements + ": справки 2-НДФЛ в XML — этот файл загружается в режиме IMPORTXML"},
      {"ANK2DBF", kAnk, kNdfl02,
       kNdfl02 + ": справки 2-НДФЛ в текстовом виде — этот файл загружается в режиме IMPORTNDFL02"},
      {"ANKXML2DBF", kAnkXml, kSzvXml,
       kSzvXml +
           ": индивидуальные сведения СЗВ-4 в XML — этот файл загружается в режиме SZVXML2DBF"},
      {"SZVXML2DBF", kSzvXml, kAnkXml,
       kAnkXml + ": анкеты ПФР в XML — этот файл загружается в режиме ANKXML2DBF"},
      {"KOMPAS2QUICKSALES", kKompas, kAnk,
       kAnk + ": анкеты ПФР в текстовом виде — этот файл загружается в режиме ANK2DBF"},
  };
  return kCases;
}

testing::ProcessOutcome RunBatch(const std::string& word, const fs::path& input,
                                 const fs::path& archive,
                                 const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {word, "--input", PathToUtf8(input), "--archive",
                                   PathToUtf8(archive)};
  args.insert(args.end(), more.begin(), more.end());
  return testing::RunBuiltProgram("telmo-import", args);
}

// Every mode, on the sample of another mode, after a run on its own sample: the output of that
// run, its undo set and every other file of the archive keep their bytes; the one error line
// names the layout and the mode that reads it; the summary lists no table.
TEST(OtherLayoutTest, FileOfAnotherModesLayoutChangesNoByteOfTheArchive) {
  for (const RefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.word);
    testing::TempArchive archive;
    testing::ScratchDir io;
    const testing::ProcessOutcome own =
        RunBatch(c.word, kSamples / PathFromUtf8(c.own_sample), archive.dir());
    ASSERT_EQ(own.exit_code, 0) << own.err;
    const std::map<std::string, std::string> before = testing::FilesBelow(archive.dir());

    const fs::path summary = io / "run.json";
    const testing::ProcessOutcome refused =
        RunBatch(c.word, kSamples / PathFromUtf8(c.other_sample), archive.dir(),
                 {"--summary", PathToUtf8(summary)});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "telmo-import: " + c.line + "\n");
    EXPECT_TRUE(testing::FilesBelow(archive.dir()) == before) << "the archive changed";
    const std::string account = testing::ReadFile(summary);
    EXPECT_NE(account.find("\"result\": \"error\""), std::string::npos) << account;
    EXPECT_NE(account.find("\"tables\": []"), std::string::npos) << account;
  }
}

// In an archive where no run has written yet, a refused run leaves no table, index, undo set or
// text file behind either, and the settings file as it was.
TEST(OtherLayoutTest, RefusedFirstRunCreatesNoOutputFile) {
  for (const RefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.word);
    testing::TempArchive archive;
    const std::map<std::string, std::string> before = testing::FilesBelow(archive.dir());
    const testing::ProcessOutcome refused =
        RunBatch(c.word, kSamples / PathFromUtf8(c.other_sample), archive.dir());
    EXPECT_EQ(refused.exit_code, 1);
    std::vector<std::string> added;
    for (const auto& [name, bytes] : testing::FilesBelow(archive.dir())) {
      // The lock files hold no data and stay, as another run may hold them.
      if (name.ends_with(FolderLock::kFileName)) continue;
      const auto old = before.find(name);
      if (old == before.end() || old->second != bytes) added.push_back(name);
    }
    EXPECT_EQ(added, std::vector<std::string>{});
  }
}

// The layouts that no mode reads are named so, and IMPORTXML names IMPORTXML06 for a statement
// file of the layout of 2011 and later.
TEST(OtherLayoutTest, LaterLayoutsAreNamedByTheRunToo) {
  testing::ScratchDir io;
  const fs::path report = io / "NO_NDFL6_7701_2016.xml";
  testing::WriteFile(report, In1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                                    "<Файл ВерсФорм=\"5.01\">\r\n<Документ КНД='1151099'>\r\n"
                                    "</Документ>\r\n</Файл>\r\n"));
  const fs::path statements = io / "NO_NDFL2_7701_2020.xml";
  testing::WriteFile(statements,
                     "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                     "<Файл ВерсФорм=\"5.06\">\r\n<Документ КНД=\"1151078\" ОтчетГод=\"2020\">\r\n"
                     "<НДФЛ-2 НомСпр=\"1\"><ПолучДох ИННФЛ=\"770112345678\">"
                     "<ФИО Фамилия=\"Иванов\" Имя=\"Иван\"/></ПолучДох></НДФЛ-2>\r\n"
                     "</Документ>\r\n</Файл>\r\n");  // UTF-8, declaring 1251
  const std::vector<std::tuple<std::string, fs::path, std::string>> cases = {
      {"IMPORTXML06", report,
       "NO_NDFL6_7701_2016.xml: расчёт 6-НДФЛ образца 2016–2020 годов (КНД 1151099, только "
       "итоги) — такие файлы не загружает ни один режим"},
      {"IMPORTXML", report,
       "NO_NDFL6_7701_2016.xml: расчёт 6-НДФЛ образца 2016–2020 годов (КНД 1151099, только "
       "итоги) — такие файлы не загружает ни один режим"},
      {"IMPORTXML", statements,
       "NO_NDFL2_7701_2020.xml: справки 2-НДФЛ в XML версии 5.0x (КНД 1151078) — этот файл "
       "загружается в режиме "
       "IMPORTXML06"},
      {"SZVXML2DBF", statements,
       "NO_NDFL2_7701_2020.xml: справки 2-НДФЛ в XML версии 5.0x (КНД 1151078) — этот файл "
       "загружается в режиме "
       "IMPORTXML06"},
  };
  for (const auto& [word, input, line] : cases) {
    SCOPED_TRACE(word + " " + PathToUtf8(input.filename()));
    testing::TempArchive archive;
    const testing::ProcessOutcome refused = RunBatch(word, input, archive.dir());
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "telmo-import: " + line + "\n");
  }
}

// What does not name another layout goes on as before: a file of the mode's own layout without
// any unit of it gives "Добавлено 0 строк" and the mode's (empty) output, and a file of no known
// layout the mode's own message.
TEST(OtherLayoutTest, OwnLayoutWithoutUnitsAndUnknownFilesGoOnAsBefore) {
  testing::ScratchDir io;
  struct Case {
    std::string word;
    std::string name;
    std::string bytes;
    std::string out;
    std::string output_file;  // written by the run
  };
  const std::vector<Case> cases = {
      {"IMPORTXML06", "a.xml", In1251("<Файл>\r\n<Справка>\r\n<ПолучДох>\r\n</Файл>\r\n"),
       "Добавлено 0 строк\n", "Tmp/sps.dbf"},
      // A file of the layout 5.06 whose one statement has no recipient adds no person.
      {"IMPORTXML06", "NO_NDFL2_1.xml",
       In1251("<Файл ВерсФорм=\"5.06\"><Документ КНД=\"1151078\"><НДФЛ-2 НомСпр=\"1\">"
              "</НДФЛ-2></Документ></Файл>"),
       "Добавлено 0 строк\n", "Tmp/sps.dbf"},
      {"ANK2DBF", "ank00.001", In866("01\r\n02\r\n03\r\n04,ПАЧК,АНКТ,1\r\n"), "Добавлено 0 строк\n",
       "Post_box/zspi0501.dbf"},
      {"ANK2DBF", "ank00.001", In866("Не анкеты\r\n"), "Этот файл не содержит анкет\n",
       "Post_box/zspi0501.dbf"},
      {"KOMPAS2QUICKSALES", "export.txt", "__________\r\n", "Добавлено 0 строк\n", "CRM.txt"},
      {"KOMPAS2QUICKSALES", "export.txt", In1251("Название\r\n"),
       "Этот файл не содержит данных из программы \"Компас\"\n", "CRM.txt"},
      {"IMPORTXML", "a.xml", "<a/>\r\n", "Добавлено 0 строк\n", "Post_box/zspi0501.dbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word + " " + c.out);
    testing::TempArchive archive;
    const fs::path input = io.path() / PathFromUtf8(c.name);
    testing::WriteFile(input, c.bytes);
    const testing::ProcessOutcome outcome = RunBatch(c.word, input, archive.dir());
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    // The first line: a second one may tell what the run left out (a statement left open).
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n') + 1), c.out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(fs::exists(archive.File(c.output_file))) << c.output_file;
  }
}

// In window mode the refusal is the one box the run shows: the converter's own word that the file
// is not of its layout is not shown beside it.
TEST(OtherLayoutTest, WindowShowsOneBox) {
  static std::vector<std::string> error_boxes;
  for (const auto& [word, sample] : std::vector<std::pair<std::string, std::string>>{
           {"ANK2DBF", kStatements06}, {"KOMPAS2QUICKSALES", kStatements06}, {"IMPORTXML", kAnk}}) {
    SCOPED_TRACE(word);
    error_boxes.clear();
    testing::TempArchive archive;
    Program program = LoadProgram(archive.dir());
    testing::FakeView view;
    view.chosen = kSamples / PathFromUtf8(sample);
    const int exit_code =
        RunShowingError([&] { RunImportMode(testing::Mode(word), view, program); },
                        [](const std::string& text) { error_boxes.push_back(text); });
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(view.messages, std::vector<std::string>{});
    ASSERT_EQ(error_boxes.size(), 1u);
    EXPECT_NE(error_boxes[0].find(" — этот файл загружается в режиме "), std::string::npos)
        << error_boxes[0];
  }
}

// The refusal is an error of its own kind, so that a caller can tell it from a failing file.
TEST(OtherLayoutTest, RefusalIsAnErrorOfItsOwnKind) {
  testing::TempArchive archive;
  Program program = LoadProgram(archive.dir());
  testing::FakeView view;
  view.chosen = kSamples / PathFromUtf8(kAnkXml);
  try {
    RunImportMode(testing::Mode("IMPORTXML06"), view, program);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kOtherLayout);
  }
}

}  // namespace
}  // namespace telmo
