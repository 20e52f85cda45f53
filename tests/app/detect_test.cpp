// "telmo-import detect": the mode of every sample input, under its own name and a neutral one;
// the look-alike layouts told apart; the 2-NDFL and 6-NDFL layouts told by their form codes
// however their attributes are written; UTF-8 files; a layout that no mode reads named; files of
// no mode; the name deciding only without markers.
#include "app/detect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "files/paths.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::In1251;
using testing::In866;

const fs::path kSamples = fs::path(TELMO_SOURCE_DIR) / "samples" / "input";

constexpr std::string_view kNdflLayout5 = "справки 2-НДФЛ в XML версии 5.x (КНД 1151078)";
constexpr std::string_view kNdfl6Report =
    "расчёт 6-НДФЛ образца 2016–2020 годов (КНД 1151099, только итоги)";

// The mode word, "unread: LAYOUT" for a layout that no mode reads, or "none".
std::string Word(const Detection& detection) {
  if (detection.mode != nullptr) return std::string(detection.mode->word);
  if (!detection.layout.empty()) return "unread: " + std::string(detection.layout);
  return "none";
}

// A 2-NDFL statement in the XML layout of 2011 and later (version `version`), UTF-8: the values
// are attributes, and the form's code is the attribute `form_code` of <Документ>.
std::string NdflLayout5(const std::string& form_code = " КНД=\"1151078\"",
                        const std::string& version = "5.06") {
  return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
         "<Файл ИдФайл=\"NO_NDFL2_7701_7701_7701234567770101001_20160301_1\" "
         "ВерсПрог=\"Зарплата 5.0\" ВерсФорм=\"" +
         version +
         "\">\r\n"
         "<Документ" +
         form_code +
         " ДатаДок=\"01.03.2016\" НомСпр=\"1\" ОтчетГод=\"2015\" Признак=\"1\">\r\n"
         "<СвНА ОКТМО=\"45382000\"><СвНАЮЛ НаимОрг=\"ООО Ромашка\" ИННЮЛ=\"7701234567\"/>"
         "</СвНА>\r\n"
         "<ПолучДох ИННФЛ=\"770112345678\" Статус=\"1\" ДатаРожд=\"12.03.1970\">"
         "<ФИО Фамилия=\"Иванов\" Имя=\"Иван\" Отчество=\"Иванович\"/></ПолучДох>\r\n"
         "<СведДох Ставка=\"13\"><ДохВыч><СвСумДох Месяц=\"01\" КодДоход=\"2000\" "
         "СумДоход=\"30000.00\"/></ДохВыч></СведДох>\r\n"
         "</Документ>\r\n</Файл>\r\n";
}

class DetectTest : public ::testing::Test {
 protected:
  // Writes `bytes` under `name` in the scratch folder and detects its mode.
  std::string Detect(const std::string& name, const std::string& bytes) {
    const fs::path file = dir_.path() / PathFromUtf8(name);
    testing::WriteFile(file, bytes);
    return Word(DetectFileMode(file));
  }

  testing::ScratchDir dir_;
};

TEST_F(DetectTest, EverySampleUnderItsOwnAndANeutralName) {
  // Every sample of samples/modes.tsv but those of a mode without markers, which converts nothing
  // and is never named.
  for (const testing::SampleRun& sample : testing::SampleRuns()) {
    if (testing::Mode(sample.mode).markers.empty()) continue;
    SCOPED_TRACE(sample.file);
    const std::string& word = sample.mode;
    const std::string bytes = testing::ReadFile(sample.input);
    EXPECT_EQ(Word(DetectFileMode(sample.input)), word);
    EXPECT_EQ(Detect("input.dat", bytes), word);
    // A look-alike's name does not outweigh the content.
    EXPECT_EQ(Detect("PFR-700-1.xml", bytes), word);
    EXPECT_EQ(Detect("other.txt", bytes), word);
  }
}

TEST_F(DetectTest, LookAlikesAreToldApartByTheirMarkers) {
  const std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n";
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"questionnaire XML", xml + "<ФайлПФР>\r\n<АНКЕТА_ЗЛ>\r\n</АНКЕТА_ЗЛ>", "ANKXML2DBF"},
      {"SZV-4 XML", xml + "<ФайлПФР>\r\n<ИС_СЗВ-4-1 Тип=\"1\">\r\n</ИС_СЗВ-4-1>", "SZVXML2DBF"},
      {"SZV-4 record before a questionnaire", xml + "<ИС_СЗВ-4>\r\n<АНКЕТА_ЗЛ>", "SZVXML2DBF"},
      {"statements XML", xml + "<Файл><Документ>\r\n<ИнфЧаст><ФизЛицо>", "IMPORTXML"},
      {"2006 statements XML", xml + "<Файл><Документ>\r\n<Справка><ПолучДох>", "IMPORTXML06"},
      {"statements XML 5.06", NdflLayout5(), "IMPORTXML06"},
  };
  for (const auto& [what, text, word] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Detect("PFR-700-X.xml", In1251(text)), word);
    EXPECT_EQ(Detect("ДОХОД_2НДФЛ_1.xml", In1251(text)), word);
  }
  // The two "*.txt" layouts: a "@@@" line in code page 866, or a first line of underscores.
  EXPECT_EQ(Detect("a.txt", In866("Сведения\r\n@@@\r\nИННФЛ:1\r\n===\r\n")), "IMPORTNDFL02");
  EXPECT_EQ(Detect("a.txt", In1251("__________\r\nНазвание: ООО\r\n")), "KOMPAS2QUICKSALES");
  EXPECT_EQ(Detect("a.txt", In866("Сведения\n@@@\nИННФЛ:1\n")), "IMPORTNDFL02");  // LF only
  EXPECT_EQ(Detect("a.txt", In866("Сведения\r@@@\nИННФЛ:1\r")), "none");  // LF inside a line
  EXPECT_EQ(Detect("a.txt", In866("@@@ in the middle\r\n @@@\r\n")), "none");
  // Questionnaire text: "АНКТ" in code page 866 at positions 9 to 12 of the fourth line.
  EXPECT_EQ(Detect("x", In866("01\r\n02\r\n03\r\n04,ПАЧК,АНКТ,1\r\n5,АНКТ")), "ANK2DBF");
  EXPECT_EQ(Detect("x", In1251("01\r\n02\r\n03\r\n04,ПАЧК,АНКТ,1\r\n")), "none");
  EXPECT_EQ(Detect("x", In866("01\r\n02\r\n03\r\n04,ПАЧКИ,АНКТ\r\n")), "none");
}

TEST_F(DetectTest, MarkersOfAnEarlierKindDecideFirst) {
  // The kinds in their order: a first line of underscores, "АНКТ" in the fourth line, a "@@@"
  // line, an XML element. Each text holds two markers: the one of the earlier kind decides, also
  // when it stands later in the text; of two XML elements, the one met first.
  const std::string questionnaire = In866("02\r\n03\r\n04,ПАЧК,АНКТ,1\r\n");
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"a questionnaire after underscores", "__________\r\n" + questionnaire, "KOMPAS2QUICKSALES"},
      {"a statement line after underscores", "__________\r\n@@@\r\n", "KOMPAS2QUICKSALES"},
      {"an XML element after underscores", "__________\r\n" + In1251("<Справка>\r\n"),
       "KOMPAS2QUICKSALES"},
      {"a questionnaire after a statement line", "@@@\r\n" + questionnaire, "ANK2DBF"},
      {"a questionnaire after an XML element", In1251("<Справка>\r\n") + questionnaire, "ANK2DBF"},
      {"a statement line after an XML element", In1251("<ИнфЧаст>\r\n@@@\r\n"), "IMPORTNDFL02"},
      {"two XML elements", In1251("<АНКЕТА_ЗЛ>\r\n<ИнфЧаст>\r\n"), "ANKXML2DBF"},
  };
  for (const auto& [what, text, word] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Detect("input.dat", text), word);
  }
}

TEST_F(DetectTest, FilesOfOtherKindsFitNoMode) {
  std::mt19937 random(14);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  testing::TempArchive archive;
  const std::string table = testing::ReadFile(archive.File("tabl/DOCS.DBF"));
  for (const std::string name : {"input.dat", "ank00.001", "a.txt", "b.xml"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Detect(name, noise), "none");
    EXPECT_EQ(Detect(name, ""), "none");
    EXPECT_EQ(Detect(name, table), "none");
  }
  EXPECT_EQ(Word(DetectFileMode(archive.File("tabl/DOCS.DBF"))), "none");
}

TEST_F(DetectTest, WithoutMarkersTheDialogPatternDecides) {
  const std::string xml = In1251("<?xml version=\"1.0\"?>\r\n<Файл>\r\n</Файл>\r\n");
  const std::string text = In866("Сведения о доходах\r\n");
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"ДОХОД_2НДФЛ_7701_2006.xml", xml, "IMPORTXML06"},
      {"доход_2ндфл_7701_2006.XML", xml, "IMPORTXML06"},  // letter case does not count
      {"statements.xml", xml, "IMPORTXML"},
      {"PFR-700-Y-2005.xml", xml, "none"},  // the two pension-fund modes share the pattern
      {"statements.xml", text, "none"},     // not XML
      {"ank00.001", text, "ANK2DBF"},
      {"ank01.001", text, "none"},
      {"export.txt", text, "none"},  // the two text modes share the pattern
      {"input.dat", xml, "none"},
  };
  for (const auto& [name, bytes, word] : cases) {
    EXPECT_EQ(Detect(name, bytes), word) << name;
  }
}

// The 2-NDFL layouts 5.01 to 5.06 and the 6-NDFL report with its statements are told by the
// form's code on <Документ> (and, for 2-NDFL, the form's version on <Файл>), however the
// attributes are written: either quote style, blanks and line ends around "=", any order.
TEST_F(DetectTest, LaterLayoutsAreToldByTheirFormCodes) {
  const std::string unread = "unread: " + std::string(kNdflLayout5);
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"5.01", NdflLayout5(" КНД=\"1151078\"", "5.01"), "IMPORTXML06"},
      {"5.04", NdflLayout5(" КНД=\"1151078\"", "5.04"), "IMPORTXML06"},
      {"5.06", NdflLayout5(), "IMPORTXML06"},
      {"single quotes", NdflLayout5(" КНД='1151078'"), "IMPORTXML06"},
      {"blanks and a line end around =", NdflLayout5(" КНД \r\n =\t\"1151078\""), "IMPORTXML06"},
      {"the code after another attribute", NdflLayout5(" Признак='1' КНД=\"1151078\""),
       "IMPORTXML06"},
      {"6-NDFL with statements",
       "<Файл ВерсФорм=\"5.05\">\r\n<Документ КНД=\"1151100\" "
       "Период=\"34\">\r\n<НДФЛ6.2><СправДох НомСпр=\"1\">",
       "IMPORTXML06"},
      {"6-NDFL without a version", "<Документ\r\n  КНД='1151100'>", "IMPORTXML06"},
      {"6-NDFL report of 2016", "<Файл ВерсФорм=\"5.01\">\r\n<Документ КНД=\"1151099\">",
       "unread: " + std::string(kNdfl6Report)},
      // A 2-NDFL form of a version that no mode reads, or without its code.
      {"version 5.07", NdflLayout5(" КНД=\"1151078\"", "5.07"), unread},
      {"without a version", "<Документ КНД=\"1151078\">", unread},
      {"without the form's code", NdflLayout5(""), unread},
      // Look-alikes: another element, another attribute, a value that only begins the same, a tag
      // without attributes, a code that is text of another attribute's value.
      {"another element", "<Файл ВерсФорм=\"5.06\"><Документы КНД=\"1151100\">", "none"},
      {"another attribute", "<Документ КНД2=\"1151100\">", "none"},
      {"a longer value", "<Документ КНД=\"11511000\">", "none"},
      {"no attributes", "<Документ>КНД=\"1151100\"</Документ>", "none"},
      {"inside a value", "<Документ Имя=\"КНД='1151100'\">", "none"},
      // The markers of the element layouts come first.
      {"with a statements marker", NdflLayout5() + "<ИнфЧаст>", "IMPORTXML"},
  };
  for (const auto& [what, text, word] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Detect("input.dat", In1251(text)), word);
    EXPECT_EQ(Detect("input.dat", text), word) << "UTF-8";
  }
}

TEST_F(DetectTest, LayoutThatNoModeReadsIsNamedInsteadOfGuessedByName) {
  const std::string unread = "unread: " + std::string(kNdflLayout5);
  const std::string version5 = "<Файл ВерсФорм=\"5.06\">\r\n";
  // The text, and what is found under a name that fits "*.xml" and under one that fits one of
  // IMPORTXML06's patterns.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
      {"a version no mode reads", NdflLayout5(" КНД=\"1151078\"", "5.10"), unread, unread},
      {"the statement without the form's code", NdflLayout5(""), unread, unread},
      {"the form's code alone", "<Документ КНД=\"1151078\">", unread, unread},
      {"version 5 and attribute-style income", version5 + "<СвСумДох Месяц=\"01\"/>", unread,
       unread},
      {"version 5 and an attribute-style recipient", version5 + "<ПолучДох ИННФЛ=\"1\">", unread,
       unread},
      {"the 6-NDFL report of 2016", "<Документ КНД=\"1151099\">",
       "unread: " + std::string(kNdfl6Report), "unread: " + std::string(kNdfl6Report)},
      // One of the two weaker markers alone is not enough: the name decides as before.
      {"version 5 alone", version5 + "<ПолучДох>", "IMPORTXML", "IMPORTXML06"},
      {"attribute-style income alone", "<Файл>\r\n<СвСумДох Месяц=\"01\"/>", "IMPORTXML",
       "IMPORTXML06"},
      {"another version", "<Файл ВерсФорм=\"1.02\">\r\n<СвСумДох Месяц=\"01\"/>", "IMPORTXML",
       "IMPORTXML06"},
      {"another form's code", "<Документ КНД=\"1151001\">", "IMPORTXML", "IMPORTXML06"},
      // The markers of the layouts that modes read come first.
      {"with a statements marker", NdflLayout5("", "5.10") + "<ИнфЧаст>", "IMPORTXML", "IMPORTXML"},
      {"with a 2006 statement marker", NdflLayout5("", "5.10") + "<Справка>", "IMPORTXML06",
       "IMPORTXML06"},
  };
  for (const auto& [what, text, as_xml, as_xml06] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Detect("statements.xml", In1251(text)), as_xml);
    EXPECT_EQ(Detect("ДОХОД_2НДФЛ_7701_2016.xml", In1251(text)), as_xml06);
    EXPECT_EQ(Detect("NO_NDFL2_7701_2016.xml", In1251(text)), as_xml06);
  }
  // The markers decide under any name.
  EXPECT_EQ(Detect("input.dat", In1251(NdflLayout5("", "5.10"))), unread);
}

// A UTF-8 file is read as the XML modes read it, whatever its declaration says: their markers
// are found in its text converted to 1251. A UTF-8 sequence cut by the 64 KiB limit does not
// make the file 1251.
TEST_F(DetectTest, Utf8FilesAreReadAsTheXmlModesReadThem) {
  const std::string declared = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n";
  for (const auto& [text, word] : std::vector<std::pair<std::string, std::string>>{
           {declared + "<Файл><Справка><ПолучДох>", "IMPORTXML06"},
           {"\xEF\xBB\xBF" + declared + "<ФайлПФР>\r\n<АНКЕТА_ЗЛ>", "ANKXML2DBF"},
           {declared + "<ИС_СЗВ-4 Тип=\"1\">", "SZVXML2DBF"},
           {declared + "<Файл><ИнфЧаст><ФизЛицо>", "IMPORTXML"},
       }) {
    EXPECT_EQ(Detect("input.dat", text), word);
    // Cut by the limit inside a letter: still UTF-8 (the filler holds a Cyrillic letter).
    const std::string head = "Ж" + text + "<!--";
    std::string filler(kDetectReadLimit - head.size() - 1, ' ');
    EXPECT_EQ(Detect("input.dat", head + filler + "Ж-->"), word) << "cut";
    // A 1251 letter after it makes the file 1251, where the UTF-8 marker is not found.
    EXPECT_EQ(Detect("input.dat", text + In1251("ж")), "none");
  }
}

TEST_F(DetectTest, ReadsOnlyTheFirst64KiB) {
  const std::string filler(kDetectReadLimit - 4, ' ');
  EXPECT_EQ(Detect("input.dat", filler + In1251("<Справка>")), "none");
  EXPECT_EQ(Detect("input.dat", filler.substr(8) + In1251("<Справка>")), "IMPORTXML06");
  // Nothing after a Ctrl-Z is read by the converters, so it does not count either.
  EXPECT_EQ(Detect("input.dat", "\x1a" + In1251("<Справка>")), "none");
  const std::string code = In1251("<Документ КНД=\"1151078\">");
  EXPECT_EQ(Detect("input.dat", filler + code), "none");
  EXPECT_EQ(Detect("input.dat", filler.substr(code.size()) + code),
            "unread: " + std::string(kNdflLayout5));
}

TEST_F(DetectTest, CommandPrintsTheWordOrOneErrorLine) {
  const fs::path sample = kSamples / "ank00.001";
  auto outcome = testing::RunBuiltProgram("telmo-import", {"detect", sample.string()});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, "ANK2DBF\n");
  EXPECT_EQ(outcome.err, "");

  // Mode words are compared exactly: "Detect" is an unknown word, which does nothing.
  outcome = testing::RunBuiltProgram("telmo-import", {"Detect", sample.string()});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out + outcome.err, "");

  // A layout that no mode reads: its name on the one error line.
  const fs::path report = dir_.path() / "NO_NDFL6_7701_2016.xml";
  testing::WriteFile(report, In1251("<Файл ВерсФорм=\"5.01\"><Документ КНД=\"1151099\">"));
  outcome = testing::RunBuiltProgram("telmo-import", {"detect", report.string()});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "telmo-import: " + report.string() + ": " + std::string(kNdfl6Report) +
                             " — такие файлы не загружает ни один режим\n");

  const fs::path empty = dir_.path() / "empty.txt";
  testing::WriteFile(empty, "");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"detect", empty.string()},
        std::vector<std::string>{"detect", (dir_.path() / "missing.xml").string()},
        std::vector<std::string>{"detect", dir_.path().string()},
        std::vector<std::string>{"detect"}}) {
    outcome = testing::RunBuiltProgram("telmo-import", args);
    EXPECT_EQ(outcome.exit_code, 1) << args.back();
    EXPECT_EQ(outcome.out, "");
    ASSERT_FALSE(outcome.err.empty());
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  }
}

}  // namespace
}  // namespace telmo
