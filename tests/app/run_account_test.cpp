// The account of a run as the batch summary tells it: for each kind of loss of every mode, the
// line, what and why of the entry left out or the field and values of the value changed; a clean
// file of every mode has nothing left out or changed and its totals agree; a difference of a
// total that left-out entries hold is explained by them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_view.h"
#include "app/modes.h"
#include "tests/support/test_archive.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The code page of an input file. In these tests the text modes IMPORTNDFL02 and ANK2DBF get k866,
// while the XML modes and KOMPAS2QUICKSALES get k1251.
enum class Encoding { k866, k1251 };

// The lines joined with CR LF, in the code page the mode reads.
std::string FileText(const std::vector<std::string>& lines, Encoding encoding) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  // The whole text is converted once, after joining. A mode run on the wrong code page would read
  // other letters, so the encoding has to fit the mode.
  return encoding == Encoding::k866 ? testing::In866(text) : testing::In1251(text);
}

// Runs `mode` in batch on `lines` and returns its summary.
json Summary(const testing::TempArchive& archive, const std::string& mode,
             const std::vector<std::string>& lines, Encoding encoding) {
  // Both files lie in the archive's own directory under fixed names, so a second call with the
  // same archive would write over the input of the first. Each run in these tests has a
  // TempArchive of its own.
  const fs::path input = archive.dir() / "input.txt";
  const fs::path summary = archive.dir() / "summary.json";
  testing::WriteFile(input, FileText(lines, encoding));
  // What the run prints to std::cout is caught here to keep it out of the test's output; the text
  // itself is dropped.
  std::ostringstream out;
  // rdbuf(new) returns the buffer that was in place. It is kept because std::cout has to get it
  // back before `out` is destroyed, or later output would go to a buffer that no longer exists.
  std::streambuf* const kept = std::cout.rdbuf(out.rdbuf());
  // The mode word is looked up and dereferenced at once, so `mode` must be a word ModeFromWord
  // knows. The exit code is not used: how the run ended is read from "result" in the summary.
  RunBatch(*ModeFromWord(mode), input, archive.dir(), summary);
  std::cout.rdbuf(kept);
  // Parsing throws when the text is not JSON, so a run that leaves a broken summary fails the test
  // here and not in a later comparison.
  return json::parse(testing::ReadFile(summary));
}

// 2006 layout: one statement of `surname` with its income entries and the rest of its recipient.
std::string Statement06(const std::string& surname, const std::string& entries,
                        const std::string& recipient_more = "") {
  // The rate is 13 and both tax sums are 130 whatever the entries hold. Tests rely on this: two
  // such statements bring 260 of calculated tax to the file, and an income entry that is left out
  // does not change the tax. All of it stands on one line, so what is found in the statement is
  // told with that one line number.
  return "<Справка><НомСпр>1</НомСпр><ПолучДох><ФИО><Фамилия>" + surname +
         "</Фамилия><Имя>Иван</Имя></ФИО>" + recipient_more +
         "</ПолучДох><СведДох><Ставка>13</Ставка>" + entries +
         "<НИОблСумм>130</НИОблСумм><НУОблСумм>130</НУОблСумм></СведДох></Справка>";
}

// One income entry, used in the 2006 layout and in the older XML layout alike. Month and amount go
// in as written, with no check, so that tests can pass "13", "00", "1" or "12,5O"; the income code
// is 2000 throughout.
std::string Entry06(const std::string& month, const std::string& amount) {
  return "<ДохВыч><НомМес>" + month + "</НомМес><КодДоход>2000</КодДоход><СумДоход>" + amount +
         "</СумДоход></ДохВыч>";
}

// The older XML layout: one statement of `surname`.
std::string StatementXml(const std::string& surname, const std::string& entries,
                         const std::string& person_more = "") {
  // Unlike the 2006 statement it carries no tax sums. A test that needs one appends it to
  // `entries`, as in Entry06(...) + "<НИОблСумм>7</НИОблСумм>"; without it, two statements of one
  // person have no tax to replace. `person_more` goes inside the person's element, for example a
  // birth date.
  return "<ИнфЧаст><НомСпр>1</НомСпр><ФизЛицо><Фамилия>" + surname + "</Фамилия><Имя>Иван</Имя>" +
         person_more + "</ФизЛицо><Ставка>13</Ставка>" + entries + "</ИнфЧаст>";
}

const std::string kXmlHead = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";

// The layout 5.06: the document's opening line, and one statement on one line.
const std::string k506Head =
    "<Файл ВерсФорм=\"5.06\"><Документ КНД=\"1151078\" ОтчетГод=\"2020\"><СвНА/>";
// `number` and `correction` together decide what becomes of a statement. Two statements with the
// default number 7 and corrections "00" and "01" are an original and its replacement; correction
// "99" annuls the statement of that number; a statement that should stand by itself needs another
// number, such as "8".
std::string Statement506(const std::string& surname, const std::string& correction,
                         const std::string& month, const std::string& amount,
                         const std::string& number = "7") {
  // Both tax sums are 13 regardless of the amount, so an original with its correction holds 26 of
  // calculated tax in the file, of which 13 is written.
  return "<НДФЛ-2 НомСпр=\"" + number + "\" НомКорр=\"" + correction +
         "\"><ПолучДох><ФИО Фамилия=\"" + surname +
         "\" Имя=\"Иван\"/></ПолучДох><СведДох Ставка=\"13\"><СумИтНалПер НалИсчисл=\"13\" "
         "НалУдерж=\"13\"/><ДохВыч><СвСумДох Месяц=\"" +
         month + "\" КодДоход=\"2000\" СумДоход=\"" + amount + "\"/></ДохВыч></СведДох></НДФЛ-2>";
}

// A questionnaire line of kind `kind` for `surname`.
std::string Questionnaire(const std::string& kind, const std::string& surname,
                          const std::string& born = "15/03/1960") {
  // Fields are told apart by their place between commas, so the empty ones must stay. Only kind,
  // surname and birth date vary: lines with different surnames are different people although the
  // rest of the data is the same. The date is written with slashes.
  return "5," + kind + ",," + surname + ",ИВАН,ИВАНОВИЧ,М,," + born +
         ",СТАНДАРТНОЕ,,,,,,,,,ПАСПОРТ РОССИИ,,65,03,123456,,,,620014,СВЕРДЛОВСКАЯ ОБЛ,,"
         "ЕКАТЕРИНБУРГ Г,,ЛЕНИНА УЛ,24,,15";
}

const std::vector<std::string> kAnkHeader = {"01,ЗГЛВ", "02,ОТПР", "03,ПОЛУ", "04,ПАЧК,АНКТ,0001"};

// The defaults give 100.00 accrued and 90.00 paid. The two differ so that a mix-up of the two
// totals would show, and tests pass other sums where the records of one file must be told apart.
std::string SzvRecord(const std::string& surname, const std::string& accrued = "100.00",
                      const std::string& paid = "90.00") {
  // The given name is ИВАН in each record, so the surname alone makes two records one person or
  // two.
  return "<ИС_СЗВ-4-1><ФИО><Фамилия>" + surname +
         "</Фамилия><Имя>ИВАН</Имя></ФИО><СуммаВзносовНаСтраховую><Начислено>" + accrued +
         "</Начислено><Уплачено>" + paid + "</Уплачено></СуммаВзносовНаСтраховую></ИС_СЗВ-4-1>";
}

// The totals of a summary by name.
std::map<std::string, json> TotalsOf(const json& summary) {
  // Looking totals up by name keeps the tests free of their order in the summary. A name met twice
  // would keep the later total.
  std::map<std::string, json> totals;
  // The values are copied into the map, so it does not depend on the summary afterwards.
  for (const json& total : summary["totals"]) totals[total["name"]] = total;
  return totals;
}

// The surname is the whole difference between two of these records: calling it twice with ИВАНОВ
// gives two questionnaires of one person.
std::string AnkXmlRecord(const std::string& surname) {
  return "<АНКЕТА_ЗЛ><ФИО><Фамилия>" + surname + "</Фамилия><Имя>ИВАН</Имя></ФИО></АНКЕТА_ЗЛ>";
}

// Ten underscores, the line that parts companies in the directory file. The round brackets matter:
// with braces the string would be the two characters of code 10 and '_'.
const std::string kSeparator(10, '_');

// One input file and the one entry its run must report, in the list of left-out entries or in that
// of changed values. `value` and `stored` are compared for changed values and keep their empty
// defaults for left-out entries.
struct Case {
  const char* name;
  const char* mode;
  Encoding encoding;
  std::vector<std::string> lines;
  const char* list;  // "left_out" or "changed"
  // Counted from 1 in the input. For a record that the end of the file cuts off it is the line
  // where the record opens, not the last line read.
  int64_t line;
  const char* what;         // left_out: the what; changed: the field, after its table
  const char* why;          // a part of the why
  const char* value = "";   // changed: as in the file
  const char* stored = "";  // changed: as stored
};

// Finds the entry of `list` at `line` with `what` (the what of a left-out entry, the field of a
// changed value without its table).
const json* FindEntry(const json& summary, const Case& c) {
  // The result points into `summary`, which must therefore outlive it. The entries are searched
  // rather than taken by position, so a file may cause other entries beside the expected one.
  for (const json& entry : summary[c.list]["entries"]) {
    if (entry["line"] != c.line) continue;
    // The whole text of `what` has to match, with its month and amount. The reason is left to the
    // caller, which looks for a part of it.
    if (std::string(c.list) == "left_out" && entry["what"] == c.what) return &entry;
    if (std::string(c.list) == "changed") {
      const std::string field = entry["field"];
      // A field comes with its table, as in "dox.SUMMA". The dot put before the name makes the
      // match end at the table's name, so "SUMMA" does not match a longer field name that merely
      // ends in these letters.
      if (field.ends_with(std::string(".") + c.what)) return &entry;
    }
  }
  // No such entry: the caller checks for null before it reads the entry and prints the whole list.
  return nullptr;
}

// Goes through a table of small files, each with a single loss to look for. Every file is run in
// an archive of its own, the expected entry is found by line and name, then its reason, its values
// and the closing message are checked.
TEST(RunAccountTest, EachKindOfLossIsToldWithItsLineWhatAndWhy) {
  // Surnames are cut to 20 characters: "Константинопольскаяиван" has 23, and its last three go.
  // IMPORTXML06 stores the name in capitals, IMPORTNDFL02 in the case it was written in. An
  // unreadable birth date is stored empty by IMPORTXML and IMPORTNDFL02, but as 01.01.1901 by
  // ANK2DBF. "12,5O" ends in a letter, not a zero, so 0 is stored. The blank strings in some files
  // move later text to other line numbers, which shows that empty lines are counted.
  const std::vector<Case> cases = {
      {"statement open at the end",
       "IMPORTXML06",
       Encoding::k1251,
       {kXmlHead, "<Файл><Документ>", Statement06("Петров", Entry06("01", "100.00")),
        "<Справка><НомСпр>2</НомСпр>", "<ПолучДох><ФИО><Фамилия>Сидоров</Фамилия>"},
       "left_out",
       4,
       "справка",
       "</Справка>"},
      {"month 13",
       "IMPORTXML06",
       Encoding::k1251,
       {kXmlHead, "<Файл><Документ>", "<Справка><ПолучДох><Фамилия>Петров</Фамилия></ПолучДох>",
        "<СведДох><Ставка>13</Ставка>", Entry06("01", "100.00"), Entry06("13", "1200.00"),
        "</СведДох></Справка>", "</Документ></Файл>"},
       "left_out",
       6,
       "запись о доходе за месяц «13», сумма 1 200,00",
       "от 01 до 12"},
      {"month 13 in the layout 5.06",
       "IMPORTXML06",
       Encoding::k1251,
       {kXmlHead, k506Head, Statement506("Петров", "00", "13", "1200.00"), "</Документ></Файл>"},
       "left_out",
       3,
       "запись о доходе за месяц «13», сумма 1 200,00",
       "от 01 до 12"},
      {"a statement replaced by its correction",
       "IMPORTXML06",
       Encoding::k1251,
       {kXmlHead, k506Head, Statement506("Петров", "00", "01", "100.00"),
        Statement506("Петров", "01", "01", "120.00"), "</Документ></Файл>"},
       "left_out",
       3,
       "справка № 7 с номером корректировки 00",
       "её заменяет справка с номером корректировки 01"},
      {"an annulled statement",
       "IMPORTXML06",
       Encoding::k1251,
       {kXmlHead, k506Head, Statement506("Петров", "00", "01", "100.00"), "</Документ></Файл>", "",
        "", Statement506("Петров", "99", "01", "100.00")},
       "left_out",
       3,
       "справка № 7 с номером корректировки 00",
       "аннулирована"},
      {"one-digit month",
       "IMPORTXML",
       Encoding::k1251,
       {kXmlHead, "<Файл>", StatementXml("Петров", Entry06("1", "50.00")), "</Файл>"},
       "left_out",
       3,
       "запись о доходе за месяц «1», сумма 50,00",
       "двумя цифрами"},
      {"text between statements",
       "IMPORTXML06",
       Encoding::k1251,
       {kXmlHead, "<Файл><Документ>", Statement06("Петров", Entry06("01", "100.00")),
        "Сидоров 500 руб.", "ещё строка", Statement06("Козлов", Entry06("02", "100.00")),
        "</Документ></Файл>"},
       "left_out",
       4,
       "текст вне справок, 2 строки",
       "не прочитан"},
      {"surname of 23 letters",
       "IMPORTXML06",
       Encoding::k1251,
       {kXmlHead, "<Файл><Документ>",
        Statement06("Константинопольскаяиван", Entry06("01", "100.00")), "</Документ></Файл>"},
       "changed",
       3,
       "SURNAME",
       "первые 20 знаков",
       "Константинопольскаяиван",
       "КОНСТАНТИНОПОЛЬСКАЯИ"},
      {"birth date 31.02.2020",
       "IMPORTXML",
       Encoding::k1251,
       {kXmlHead, "<Файл>", "",
        StatementXml("Петров", Entry06("01", "50.00"), "<ДатаРожд>31.02.2020</ДатаРожд>"),
        "</Файл>"},
       "changed",
       4,
       "DAT_BORN",
       "не читается как дата",
       "31.02.2020",
       ""},
      {"amount 12,5O",
       "IMPORTXML06",
       Encoding::k1251,
       {kXmlHead, "<Файл><Документ>", Statement06("Петров", Entry06("01", "12,5O")),
        "</Документ></Файл>"},
       "changed",
       3,
       "SUMMA",
       "записан 0",
       "12,5O",
       "0"},
      {"« in a name",
       "IMPORTXML06",
       Encoding::k1251,
       {kXmlHead, "<Файл><Документ>", Statement06("Пет«ров", Entry06("01", "1.00")),
        "</Документ></Файл>"},
       "changed",
       3,
       "SURNAME",
       "866",
       "ПЕТ«РОВ",
       "ПЕТ?РОВ"},
      {"text layout: surname of 23 letters",
       "IMPORTNDFL02",
       Encoding::k866,
       {"Сведения", "@@@", "ИННФЛ:770512345678", "ФИО:Константинопольскаяиван,Иван,Петрович", "@@@",
        "==="},
       "changed",
       4,
       "SURNAME",
       "первые 20 знаков",
       "Константинопольскаяиван",
       "Константинопольскаяи"},
      {"text layout: birth date 31.02.2020",
       "IMPORTNDFL02",
       Encoding::k866,
       {"Сведения", "@@@", "ФИО:Петров,Иван,Петрович", "ДатаРожд:31.02.2020", "@@@", "==="},
       "changed",
       4,
       "DAT_BORN",
       "не читается как дата",
       "31.02.2020",
       ""},
      {"text layout: a line the block does not know",
       "IMPORTNDFL02",
       Encoding::k866,
       {"Сведения", "@@@", "ФИО:Петров,Иван,Петрович", "Примечание:уволен", "@@@", "==="},
       "left_out",
       4,
       "строка «Примечание:уволен»",
       "не читается"},
      {"questionnaire birth date 31/02/2020",
       "ANK2DBF",
       Encoding::k866,
       {kAnkHeader[0], kAnkHeader[1], kAnkHeader[2], kAnkHeader[3],
        Questionnaire("АНКТ", "ИВАНОВ", "31/02/2020")},
       "changed",
       5,
       "DAT_BORN",
       "01.01.1901",
       "31/02/2020",
       "01.01.1901"},
      {"SZV-4 record cut off by the end of the file",
       "SZVXML2DBF",
       Encoding::k1251,
       {kXmlHead, "<ФайлПФР>", SzvRecord("ИВАНОВ"), "<ИС_СЗВ-4-1>",
        "<ФИО><Фамилия>ПЕТРОВ</Фамилия>"},
       "left_out",
       4,
       "запись СЗВ-4",
       "</ИС_СЗВ-4"},
      {"questionnaire record cut off by the end of the file",
       "ANKXML2DBF",
       Encoding::k1251,
       {kXmlHead, "<ФайлПФР>", AnkXmlRecord("ИВАНОВ"), "<АНКЕТА_ЗЛ><ФИО>"},
       "left_out",
       4,
       "анкета",
       "</АНКЕТА_ЗЛ>"},
      {"directory line that goes nowhere",
       "KOMPAS2QUICKSALES",
       Encoding::k1251,
       {kSeparator, "Название: ООО \"Клевер\"", "Рейтинг: 5 звёзд", kSeparator},
       "left_out",
       3,
       "строка «Рейтинг: 5 звёзд» в сведениях о компании",
       "не переносится"},
  };
  // An ASSERT that fails leaves the whole test, so the cases after it do not run; SCOPED_TRACE
  // names the case that stopped it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempArchive archive;
    const json summary = Summary(archive, c.mode, c.lines, c.encoding);
    // Checked before the lists, because only a run that ended well has an account to compare. On
    // failure the error from the summary is printed.
    ASSERT_EQ(summary["result"], "ok") << summary["error"];
    const json* entry = FindEntry(summary, c);
    // Has to be an ASSERT: the lines below dereference the pointer.
    ASSERT_NE(entry, nullptr) << summary[c.list].dump(1);
    EXPECT_NE((*entry)["why"].get<std::string>().find(c.why), std::string::npos) << (*entry)["why"];
    // For a changed value both sides are compared in full: what the file held and what the table
    // holds now, which may be the empty string.
    if (std::string(c.list) == "changed") {
      EXPECT_EQ((*entry)["value"], std::string(c.value));
      EXPECT_EQ((*entry)["stored"], std::string(c.stored));
    }
    // The closing message says so on its second line and names the report.
    const std::string closing = summary["messages"].back();
    // The line break is what parts the message of a run with losses from that of a clean one,
    // which stays on one line.
    ASSERT_NE(closing.find('\n'), std::string::npos) << closing;
    EXPECT_NE(closing.find("telmo-import-report.html"), std::string::npos) << closing;
    // The path in the summary has to lead to a report that was really written, not just be named.
    EXPECT_TRUE(fs::exists(summary["report"].get<std::string>()));
  }
}

// The counterpart of the losses above: input that each mode can carry over whole must give empty
// lists and totals that agree without any explanation. IMPORTXML06 comes twice, once for the 2006
// layout and once for 5.06.
TEST(RunAccountTest, CleanFilesOfEveryModeLeaveNothingOutAndTheirTotalsAgree) {
  const fs::path samples = fs::path(TELMO_SOURCE_DIR) / "samples" / "input";
  struct Clean {
    const char* mode;
    Encoding encoding;
    std::vector<std::string> lines;
    // The number of things the mode converts one by one: statements, questionnaires, SZV-4 records
    // or companies, depending on the mode.
    int64_t units;
    int64_t people = -1;  // -1: the mode counts none
  };
  // Units and people differ where a person comes twice. In the IMPORTXML file "Петров" and
  // "ПЕТРОВ" count as one person despite the case, so 3 statements give 2 people; the ANKXML2DBF
  // file does the same with two records of ИВАНОВ. The older statements hold no tax here, so the
  // repeated person causes no replaced value.
  const std::vector<Clean> files = {
      {"IMPORTNDFL02",
       Encoding::k866,
       {"Сведения", "@@@", "ИННФЛ:770512345678", "ФИО:Петров,Иван,Петрович", "ДатаРожд:12.03.1975",
        "@@@", "ФИО:Сидоров,Пётр,Ильич", "@@@", "==="},
       2,
       2},
      {"IMPORTXML",
       Encoding::k1251,
       {kXmlHead, "<Файл>", StatementXml("Петров", Entry06("01", "50.00") + Entry06("02", "50.00")),
        StatementXml("Сидоров", Entry06("03", "70.00")),
        StatementXml("ПЕТРОВ", Entry06("04", "1.00")), "</Файл>"},
       3,
       2},
      {"IMPORTXML06",
       Encoding::k1251,
       {kXmlHead, "<Файл><Документ>", Statement06("Петров", Entry06("01", "100.00")),
        Statement06("Сидоров", Entry06("12", "300.00")), "</Документ></Файл>"},
       2,
       2},
      {"IMPORTXML06",
       Encoding::k1251,
       {kXmlHead, k506Head, Statement506("Петров", "00", "01", "100.00"),
        Statement506("Сидоров", "00", "12", "300.00", "8"), "</Документ></Файл>"},
       2,
       2},
      {"ANK2DBF",
       Encoding::k866,
       {kAnkHeader[0], kAnkHeader[1], kAnkHeader[2], kAnkHeader[3], Questionnaire("АНКТ", "ИВАНОВ"),
        Questionnaire("АНКТ", "ПЕТРОВ")},
       2,
       2},
      {"ANKXML2DBF",
       Encoding::k1251,
       {kXmlHead, "<ФайлПФР>", AnkXmlRecord("ИВАНОВ"), AnkXmlRecord("ПЕТРОВ"),
        AnkXmlRecord("ИВАНОВ"), "</ФайлПФР>"},
       3,
       2},
      {"SZVXML2DBF",
       Encoding::k1251,
       {kXmlHead, "<ФайлПФР>", SzvRecord("ИВАНОВ"), SzvRecord("ПЕТРОВ"), "</ФайлПФР>"},
       2,
       2},
      // The last company has no closing line: it is converted all the same.
      {"KOMPAS2QUICKSALES",
       Encoding::k1251,
       {kSeparator, "Название: ООО \"Клевер\"", "Контакты", "Тел.: 123", kSeparator,
        "Название: ЗАО \"Вектор\""},
       2},
  };
  for (const Clean& file : files) {
    SCOPED_TRACE(file.mode);
    testing::TempArchive archive;
    const json summary = Summary(archive, file.mode, file.lines, file.encoding);
    ASSERT_EQ(summary["result"], "ok") << summary["error"];
    // The CR LF after the last line must not count as one more, empty line: the number read is the
    // length of the list.
    EXPECT_EQ(summary["read"]["lines"], file.lines.size());
    EXPECT_EQ(summary["read"]["units"], file.units);
    EXPECT_EQ(summary["left_out"]["count"], 0) << summary["left_out"].dump(1);
    EXPECT_EQ(summary["changed"]["count"], 0) << summary["changed"].dump(1);
    EXPECT_EQ(summary["noted"]["count"], 0) << summary["noted"].dump(1);
    // Without this check an empty list of totals would pass the loop below unnoticed.
    ASSERT_FALSE(summary["totals"].empty());
    for (const json& total : summary["totals"]) {
      EXPECT_TRUE(total["agrees"].get<bool>()) << total.dump();
      // Stricter than "agrees", which is also true for totals that agree only "с учётом" of
      // entries left out or replaced by the rules. A clean file has to give the bare word.
      EXPECT_EQ(total["reconciliation"], "сходится");
    }
    // The people: the same person twice is one.
    const std::map<std::string, json> totals = TotalsOf(summary);
    if (file.people >= 0) {
      // An ASSERT, since at() below throws when the name is missing.
      ASSERT_TRUE(totals.contains("Физические лица")) << summary["totals"].dump(1);
      EXPECT_EQ(totals.at("Физические лица")["in_file"], file.people);
    } else {
      // A mode that counts no people must leave the total out altogether, not show it as zero.
      EXPECT_FALSE(totals.contains("Физические лица"));
    }
    // Nothing to say: the closing message keeps its one line.
    EXPECT_EQ(summary["messages"].back().get<std::string>().find('\n'), std::string::npos);
  }
}

// A questionnaire line of another kind is written as a questionnaire all the same: nothing is left
// out, the closing message keeps its one line, and the report and the summary note each such line.
TEST(RunAccountTest, QuestionnaireLinesOfAnotherKindAreNotedNotLeftOut) {
  testing::TempArchive archive;
  const json summary = Summary(archive, "ANK2DBF",
                               {kAnkHeader[0], kAnkHeader[1], kAnkHeader[2], kAnkHeader[3],
                                Questionnaire("АНКТ", "ИВАНОВ"), Questionnaire("ИТОГ", "ПЕТРОВ"),
                                Questionnaire("A1B2", "СИДОРОВ"), Questionnaire("ИТОГ", "КОЗЛОВ")},
                               Encoding::k866);
  ASSERT_EQ(summary["result"], "ok") << summary["error"];
  // The whole array is compared: one message, with no second line, and a count of 4, which means
  // that the three lines of another kind were written as well.
  EXPECT_EQ(summary["messages"], json::array({"Добавлено 4 строк"}));
  EXPECT_EQ(summary["left_out"]["count"], 0) << summary["left_out"].dump(1);
  // Every note is kept; alike notes make one group.
  EXPECT_EQ(summary["noted"], json::parse(R"({"count": 3, "entries": [
      {"line": 6, "note": "записана как анкета, хотя вид строки «ИТОГ»"},
      {"line": 7, "note": "записана как анкета, хотя вид строки «A1B2»"},
      {"line": 8, "note": "записана как анкета, хотя вид строки «ИТОГ»"}], "groups": [
      {"note": "записана как анкета, хотя вид строки «ИТОГ»", "count": 2, "lines": [6, 8]},
      {"note": "записана как анкета, хотя вид строки «A1B2»", "count": 1, "lines": [7]}]})"));
  // A note takes nothing out of the totals, so they agree as for a clean file.
  for (const json& total : summary["totals"]) EXPECT_TRUE(total["agrees"].get<bool>()) << total;
  const std::string report = testing::ReadFile(summary["report"].get<std::string>());
  // The heading counts the three notes, not the two groups they make.
  EXPECT_NE(report.find("<h2>Замечания (3)</h2>"), std::string::npos);
  EXPECT_NE(report.find("<td>7</td><td>записана как анкета, хотя вид строки «A1B2»</td>"),
            std::string::npos)
      << report;
  // The section of left-out entries stays on the page with a count of 0, so the reader sees that
  // nothing was lost.
  EXPECT_NE(report.find("<h2>Не перенесено (0)</h2>"), std::string::npos);
}

TEST(RunAccountTest, DifferencesEqualWhatTheLeftOutEntriesHold) {
  testing::TempArchive archive;
  const json summary =
      Summary(archive, "IMPORTXML06",
              {kXmlHead, "<Файл><Документ>",
               Statement06("Петров", Entry06("01", "100.00") + Entry06("13", "1200.00")),
               Statement06("Сидоров", Entry06("00", "30.50") + Entry06("02", "7.00")), "<Справка>",
               "</Документ></Файл>"},
              Encoding::k1251);
  std::map<std::string, json> totals = TotalsOf(summary);
  ASSERT_TRUE(totals.contains("Сумма доходов"));
  const json& income = totals["Сумма доходов"];
  EXPECT_DOUBLE_EQ(income["in_file"].get<double>(), 1337.5);
  EXPECT_DOUBLE_EQ(income["written"].get<double>(), 107.0);
  EXPECT_EQ(income["reconciliation"], "разница 1 230,50: оставлено записей: 2, строки 3, 4");
  const json& statements = totals["Справки"];
  EXPECT_EQ(statements["in_file"], 3);
  EXPECT_EQ(statements["written"], 2);
  EXPECT_EQ(statements["reconciliation"], "разница 1: оставлено записей: 1, строка 5");
  // Leaving out an income entry does not touch the tax of its statement. Both statements are
  // written and belong to different people, so neither tax replaces the other.
  EXPECT_EQ(totals["Налог исчисленный, ставка 13%"]["reconciliation"], "сходится");
  // The two income entries and the unclosed statement. Every one of them is named by one of the
  // differences above.
  EXPECT_EQ(summary["left_out"]["count"], 3);
}

TEST(RunAccountTest, StatementsLeftOutByCorrectionsExplainTheirDifferences) {
  testing::TempArchive archive;
  const json summary = Summary(archive, "IMPORTXML06",
                               {kXmlHead, k506Head, Statement506("Петров", "00", "01", "100.00"),
                                Statement506("Петров", "01", "01", "120.00"), "</Документ></Файл>"},
                               Encoding::k1251);
  std::map<std::string, json> totals = TotalsOf(summary);
  EXPECT_EQ(totals["Справки"]["in_file"], 2);
  EXPECT_EQ(totals["Справки"]["written"], 1);
  // Left out by the rules, as meant: the totals agree, with the statement named.
  const std::string by_rule =
      "сходится с учётом: записей, не перенесённых по правилам: 1, строка 3";
  EXPECT_EQ(totals["Справки"]["reconciliation"], by_rule);
  // The file's sum takes in both statements, 100.00 + 120.00 = 220.00, though the first was
  // replaced; the tables hold the 120.00 of the correction.
  EXPECT_DOUBLE_EQ(totals["Сумма доходов"]["in_file"].get<double>(), 220.0);
  EXPECT_DOUBLE_EQ(totals["Сумма доходов"]["written"].get<double>(), 120.0);
  EXPECT_EQ(totals["Сумма доходов"]["reconciliation"], by_rule);
  EXPECT_TRUE(totals["Сумма доходов"]["agrees"].get<bool>());
  EXPECT_EQ(totals["Налог исчисленный, ставка 13%"]["reconciliation"], by_rule);
  // The correction is of the same person: no person is left out.
  EXPECT_EQ(totals["Физические лица"]["in_file"], 1);
  EXPECT_EQ(totals["Физические лица"]["reconciliation"], "сходится");
}

// A unit left out shows in the people only when its person has no other unit written, and in the
// contributions of SZV-4 records by what the left-out record holds.
TEST(RunAccountTest, PeopleAndContributionsLeftOutAreExplainedByTheirLines) {
  // One total as it should come out. Counts and sums of money share the double fields; the numbers
  // in the summary are read as double for the comparison.
  struct Expected {
    const char* total;
    double in_file;
    double written;
    const char* reconciliation;
  };
  // A file together with only those totals that matter for its case; the other totals of the run
  // are not looked at.
  struct LeftOut {
    const char* name;
    const char* mode;
    std::vector<std::string> lines;
    std::vector<Expected> totals;
  };
  const std::vector<LeftOut> cases = {
      {"an annulled statement of a person found nowhere else",
       "IMPORTXML06",
       {kXmlHead, k506Head, Statement506("Петров", "00", "01", "100.00"),
        Statement506("Сидоров", "00", "02", "50.00", "8"),
        Statement506("Сидоров", "99", "02", "50.00", "8"), "</Документ></Файл>"},
       {{"Физические лица", 2, 1,
         "сходится с учётом: записей, не перенесённых по правилам: 1, строка 4"},
        {"Справки", 3, 1,
         "сходится с учётом: записей, не перенесённых по правилам: 2, строки 4, 5"}}},
      {"a statement cut off by the end of the file",
       "IMPORTXML",
       {kXmlHead, "<Файл>", StatementXml("Петров", Entry06("01", "50.00")), "<ИнфЧаст>",
        "<ФизЛицо><Фамилия>Сидоров</Фамилия>"},
       // Its person is not read: only whole statements are the file's units.
       {{"Физические лица", 1, 1, "сходится"},
        {"Справки", 2, 1, "разница 1: оставлено записей: 1, строка 4"}}},
      {"an SZV-4 record cut off by the end of the file",
       "SZVXML2DBF",
       {kXmlHead, "<ФайлПФР>", SzvRecord("ИВАНОВ", "100.00", "90.00"),
        SzvRecord("ПЕТРОВ", "200.50", "0"), "<ИС_СЗВ-4-1><ФИО><Фамилия>СИДОРОВ</Фамилия>",
        "<СуммаВзносовНаСтраховую><Начислено>33.25</Начислено><Уплачено>30</Уплачено>"
        "</СуммаВзносовНаСтраховую>"},
       {{"Физические лица", 3, 2, "разница 1: оставлено записей: 1, строка 5"},
        {"Записи СЗВ-4", 3, 2, "разница 1: оставлено записей: 1, строка 5"},
        {"Взносы на страховую часть, начислено", 333.75, 300.5,
         "разница 33,25: оставлено записей: 1, строка 5"},
        {"Взносы на страховую часть, уплачено", 120, 90,
         "разница 30,00: оставлено записей: 1, строка 5"}}},
      {"an SZV-4 record of a person written by another record",
       "SZVXML2DBF",
       {kXmlHead, "<ФайлПФР>", SzvRecord("ИВАНОВ"),
        "<ИС_СЗВ-4-1><ФИО><Фамилия>ИВАНОВ</Фамилия>"
        "<Имя>ИВАН</Имя></ФИО>"},
       {{"Физические лица", 1, 1, "сходится"},
        {"Взносы на страховую часть, начислено", 100, 100, "сходится"}}},
  };
  for (const LeftOut& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempArchive archive;
    // The encoding is fixed here because all the modes in this table read XML in windows-1251. A
    // case for a text mode would need a field for it, as in Case above.
    const json summary = Summary(archive, c.mode, c.lines, Encoding::k1251);
    ASSERT_EQ(summary["result"], "ok") << summary["error"];
    const std::map<std::string, json> totals = TotalsOf(summary);
    for (const Expected& expected : c.totals) {
      SCOPED_TRACE(expected.total);
      // Stops before at() would throw, and prints the totals there are, which helps when a total's
      // name has changed.
      ASSERT_TRUE(totals.contains(expected.total)) << summary["totals"].dump(1);
      const json& total = totals.at(expected.total);
      EXPECT_DOUBLE_EQ(total["in_file"].get<double>(), expected.in_file);
      EXPECT_DOUBLE_EQ(total["written"].get<double>(), expected.written);
      EXPECT_EQ(total["reconciliation"], expected.reconciliation);
    }
  }
}

// The written sums of the 2-NDFL XML modes are what the tables hold after the run: a second
// statement of one person replaces the tax of the first in the person's one record of totals, and
// an amount is stored to the kopeck; rates that share the tables' fields share one line.
TEST(RunAccountTest, WrittenSumsAreReadBackFromTheTables) {
  testing::TempArchive archive;
  const json summary =
      Summary(archive, "IMPORTXML06",
              {kXmlHead, "<Файл><Документ>", Statement06("Петров", Entry06("01", "100.005")),
               Statement06("Петров", Entry06("02", "200.00")),
               "<Справка><НомСпр>3</НомСпр><ПолучДох><ФИО><Фамилия>Смит</Фамилия></ФИО></ПолучДох>"
               "<СведДох><Ставка>30</Ставка>" +
                   Entry06("03", "10.00") +
                   "<НИОблСумм>3</НИОблСумм><НУОблСумм>3</НУОблСумм></СведДох></Справка>",
               "</Документ></Файл>"},
              Encoding::k1251);
  ASSERT_EQ(summary["result"], "ok") << summary["error"];
  const std::map<std::string, json> totals = TotalsOf(summary);
  // 310.005 in the file, 310.01 in the table: the same to the kopeck.
  const json& income = totals.at("Сумма доходов");
  // 100.005 + 200.00 + 10.00 is 310.005 before rounding. Both sides are given to the kopeck, so
  // the half kopeck makes no difference to explain.
  EXPECT_DOUBLE_EQ(income["in_file"].get<double>(), 310.01);
  EXPECT_DOUBLE_EQ(income["written"].get<double>(), 310.01);
  EXPECT_TRUE(income["agrees"].get<bool>());
  EXPECT_EQ(income["reconciliation"], "сходится");
  // The rates that share one line are listed in its name, so the name depends on the rates in the
  // file: with 13 alone it would be "ставка 13%".
  ASSERT_TRUE(totals.contains("Налог исчисленный, ставки 13%, 30%")) << summary["totals"].dump(1);
  const json& charged = totals.at("Налог исчисленный, ставки 13%, 30%");
  // 130 + 130 + 3 = 263 in the file. The table keeps the second 130 of Петров and the 3 of Смит,
  // 133, and the missing 130 is the value that was replaced. The line named in the explanation is
  // 4, that of the statement which did the replacing.
  EXPECT_DOUBLE_EQ(charged["in_file"].get<double>(), 263.0);
  EXPECT_DOUBLE_EQ(charged["written"].get<double>(), 133.0);
  // The first statement's tax, which the person's one record does not keep, explains it.
  EXPECT_EQ(
      charged["reconciliation"],
      "сходится с учётом: значений, заменённых следующими записями того же лица: 1, строка 4");
  // One statement was overtaken but two values were lost with it, the calculated and the withheld
  // tax, and each is counted.
  ASSERT_EQ(summary["replaced"]["count"], 2) << summary["replaced"].dump(1);
  EXPECT_EQ(totals.at("Физические лица")["in_file"], 2);
  // Replacing a tax value does not leave out the statement: all three are written, and so is their
  // income.
  EXPECT_EQ(totals.at("Справки")["reconciliation"], "сходится");
  EXPECT_FALSE(summary["notes"].empty());
}

// The second line of the closing message without the report's path ("" when there is none).
std::string ClosingFindings(const json& summary) {
  // The closing message is the last one in the list.
  const std::string closing = summary["messages"].back();
  const size_t second = closing.find('\n');
  // One line only: the run had nothing to report. Tests expect "" for such a run.
  if (second == std::string::npos) return "";
  const std::string findings = closing.substr(second + 1);
  // Keeps what stands before the pointer to the report, for example "Не перенесено по правилам:
  // 1". The path after it changes with each temporary archive and cannot be compared. If the
  // phrase is missing, find gives npos and the whole line is returned.
  return findings.substr(0, findings.find("; подробно в отчёте"));
}

// Entries of month `month` of `amount` each, one a line.
std::vector<std::string> Entries06(int count, const std::string& month, const std::string& amount) {
  // The same entry `count` times, each as a separate element and so on its own line of the file.
  // `count` must not be negative, since the cast would turn it into a huge size.
  return std::vector<std::string>(static_cast<size_t>(count), Entry06(month, amount));
}

// Every difference is told with its causes: the rules at work (statements left out by corrections
// and annulments, the tax of a person's earlier statement that the person's one record of totals
// does not keep) make a total agree "с учётом" and count in no "не сходится"; a fault of the file
// (a statement cut off, an unreadable month, a sum that does not fit its field) stays an alarm,
// with what to check next. Alike entries are one group of the report and the summary.
TEST(RunAccountTest, DifferencesAreAttributedToTheirCauses) {
  struct Expected {
    std::string total;
    std::string reconciliation;
    // Decides two checks. Left empty, the total must agree and have no advice; filled in, the
    // total must not agree and must give exactly this advice.
    std::string check = "";  // what to check next
  };
  // Hides the Case of the tests above within this function. Here a file is described by its
  // closing message, its totals and the parts its report must or must not hold.
  struct Case {
    const char* name;
    const char* mode;
    std::vector<std::string> lines;
    // Empty when the closing message has to stay on one line.
    const char* findings;  // the closing message's second line, up to the report's path
    std::vector<Expected> totals;
    std::vector<const char*> report;  // parts of the report page
    std::vector<const char*> not_in_report = {};
  };
  // Each case appends its own count and lines, as in by_rule + "1, строка 3".
  const std::string by_rule = "сходится с учётом: записей, не перенесённых по правилам: ";
  const std::string replaced =
      "сходится с учётом: значений, заменённых следующими записями того же лица: 1, строка 4";
  std::vector<std::string> month13 = {kXmlHead, "<Файл><Документ>",
                                      "<Справка><ПолучДох><ФИО><Фамилия>Петров</Фамилия></ФИО>"
                                      "</ПолучДох><СведДох><Ставка>13</Ставка>",
                                      Entry06("01", "5.00")};
  for (const std::string& entry : Entries06(3000, "13", "1.00")) month13.push_back(entry);
  // The statement has to be closed, or it would be left out whole as cut off by the end of the
  // file and its entries would not be judged one by one.
  month13.insert(month13.end(), {"</СведДох></Справка>", "</Документ></Файл>"});
  const std::vector<Case> cases = {
      {"a clean file",
       "IMPORTXML06",
       {kXmlHead, k506Head, Statement506("Петров", "00", "01", "100.00"),
        Statement506("Сидоров", "00", "12", "300.00", "8"), "</Документ></Файл>"},
       "",
       {{"Справки", "сходится"}, {"Налог исчисленный, ставка 13%", "сходится"}},
       {},
       {"class=\"differs\"", "Что проверить"}},
      {"a correction",
       "IMPORTXML06",
       {kXmlHead, k506Head, Statement506("Петров", "00", "01", "100.00"),
        Statement506("Петров", "01", "01", "120.00"), "</Документ></Файл>"},
       "Не перенесено по правилам: 1",
       {{"Справки", (by_rule + "1, строка 3")},
        {"Сумма доходов", (by_rule + "1, строка 3")},
        {"Налог удержанный, ставка 13%", (by_rule + "1, строка 3")},
        {"Физические лица", "сходится"}},
       {"<tr class=\"explained\"><td>Сумма доходов</td>", "справка № 7 с номером корректировки 00",
        "(по правилам)"},
       {"class=\"differs\""}},
      {"an annulment of a person found nowhere else",
       "IMPORTXML06",
       {kXmlHead, k506Head, Statement506("Петров", "00", "01", "100.00"),
        Statement506("Сидоров", "00", "02", "50.00", "8"),
        Statement506("Сидоров", "99", "02", "50.00", "8"), "</Документ></Файл>"},
       "Не перенесено по правилам: 2",
       {{"Справки", (by_rule + "2, строки 4, 5")}, {"Физические лица", (by_rule + "1, строка 4")}},
       {"справка аннулирована"},
       {"class=\"differs\""}},
      {"a person with two statements, 2006 layout",
       "IMPORTXML06",
       {kXmlHead, "<Файл><Документ>", Statement06("Петров", Entry06("01", "100.00")),
        Statement06("Петров", Entry06("02", "200.00")), "</Документ></Файл>"},
       "Заменено по правилам: 2",
       {{"Налог исчисленный, ставка 13%", replaced},
        {"Налог удержанный, ставка 13%", replaced},
        {"Сумма доходов", "сходится"}},
       {"Заменено по правилам архива (2)", "<td>ПЕТРОВ ИВАН</td>", "<td class=\"num\">2</td>",
        "<td class=\"num\">130,00</td>"},
       {"class=\"differs\""}},
      {"a person with two statements, layout 5.06",
       "IMPORTXML06",
       {kXmlHead, k506Head, Statement506("Петров", "00", "01", "100.00"),
        Statement506("Петров", "00", "02", "50.00", "8"), "</Документ></Файл>"},
       "Заменено по правилам: 2",
       {{"Налог исчисленный, ставка 13%", replaced}},
       {"<td>ПЕТРОВ ИВАН</td>"}},
      {"a person with two statements, older XML layout",
       "IMPORTXML",
       {kXmlHead, "<Файл>", "",
        StatementXml("Петров", Entry06("01", "50.00") + "<НИОблСумм>7</НИОблСумм>"),
        StatementXml("Петров", Entry06("02", "50.00") + "<НИОблСумм>6.5</НИОблСумм>"), "</Файл>"},
       "Заменено по правилам: 1",
       {{"Налог исчисленный, ставка 13%",
         "сходится с учётом: значений, заменённых следующими записями того же лица: 1, строка 5"}},
       {"<td class=\"num\">7,00</td>"}},
      {"tax of a rate the tables have no fields for",
       "IMPORTXML06",
       {kXmlHead, "<Файл><Документ>",
        "<Справка><НомСпр>1</НомСпр><ПолучДох><ФИО><Фамилия>Петров</Фамилия></ФИО></ПолучДох>"
        "<СведДох><Ставка>15</Ставка>" +
            Entry06("01", "100.00") +
            "<НИОблСумм>15</НИОблСумм><НУОблСумм>15</НУОблСумм></СведДох></Справка>",
        "</Документ></Файл>"},
       "",
       {{"Налог исчисленный, ставка 15%", "сходится с учётом: в таблицах нет полей: 15,00"}},
       {"<tr class=\"explained\"><td>Налог исчисленный, ставка 15%</td>"}},
      {"3,000 entries of month 13",
       "IMPORTXML06",
       month13,
       "Не перенесено записей: 3000, не сходится итогов: 1",
       {{"Сумма доходов", "разница 3 000,00: оставлено записей: 3 000, строки 5, 6, 7, 8, 9 ...",
         "Сверьте с файлом записи, которые не перенесены: строки 5, 6, 7, 8, 9 … и ещё 2 995."}},
       {"<td>5, 6, 7 … и ещё 2&nbsp;997</td>", "<td class=\"num\">3&nbsp;000</td>",
        "<td class=\"num\">3&nbsp;000,00</td>", "Что проверить: Сверьте"}},
      {"a statement cut off by the end of the file, beside a correction",
       "IMPORTXML06",
       {kXmlHead, k506Head, Statement506("Петров", "00", "01", "100.00"),
        Statement506("Петров", "01", "01", "120.00"), "<НДФЛ-2 НомСпр=\"9\" НомКорр=\"00\">"},
       "Не перенесено записей: 1, не перенесено по правилам: 1, не сходится итогов: 1",
       {{"Справки",
         "разница 2: записей, не перенесённых по правилам: 1, строка 3; оставлено записей: 1, "
         "строка 5",
         "Сверьте с файлом записи, которые не перенесены: строка 5."},
        {"Сумма доходов", (by_rule + "1, строка 3")}},
       {"<tr class=\"differs\"><td>Справки</td>"}},
      {"a sum that does not fit its field",
       "IMPORTXML06",
       {kXmlHead, "<Файл><Документ>",
        Statement06("Петров", Entry06("01", "100.00") + Entry06("02", "123456789012345.00")),
        "</Документ></Файл>"},
       "Изменено значений: 1, не сходится итогов: 1",
       {{"Сумма доходов", "разница 123 456 789 012 345,00: изменено значений: 1, строка 3",
         "Сверьте значения, изменённые при переносе: строка 3."}},
       {"dox.SUMMA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempArchive archive;
    const json summary = Summary(archive, c.mode, c.lines, Encoding::k1251);
    ASSERT_EQ(summary["result"], "ok") << summary["error"];
    // Compared whole, so a kind of finding that should not be there fails the case as much as a
    // missing one.
    EXPECT_EQ(ClosingFindings(summary), c.findings);
    const std::map<std::string, json> totals = TotalsOf(summary);
    for (const Expected& expected : c.totals) {
      SCOPED_TRACE(expected.total);
      ASSERT_TRUE(totals.contains(expected.total)) << summary["totals"].dump(1);
      const json& total = totals.at(expected.total);
      EXPECT_EQ(total["reconciliation"], expected.reconciliation) << total.dump(1);
      // A total that agrees only by the rules still counts as agreeing; the ones with advice are
      // the alarms.
      EXPECT_EQ(total["agrees"].get<bool>(), expected.check.empty());
      EXPECT_EQ(total["check"], expected.check);
    }
    const std::string page = testing::ReadFile(summary["report"].get<std::string>());
    // These parts are looked for as HTML, so the markup and the &nbsp; between the digits belong
    // to the expected text.
    for (const char* part : c.report) EXPECT_NE(page.find(part), std::string::npos) << part;
    // Mostly class="differs", the mark of an alarm row: a page whose differences all come from the
    // rules must not show one.
    for (const char* part : c.not_in_report) EXPECT_EQ(page.find(part), std::string::npos) << part;
  }
}

// The summary keeps every entry as before and adds the groups: 3,000 alike entries are one group
// with their count, sum and first lines, which the report shows once.
TEST(RunAccountTest, AlikeEntriesAreOneGroup) {
  std::vector<std::string> lines = {kXmlHead, "<Файл><Документ>",
                                    "<Справка><ПолучДох><ФИО><Фамилия>Петров</Фамилия></ФИО>"
                                    "</ПолучДох><СведДох><Ставка>13</Ставка>"};
  for (const std::string& entry : Entries06(3000, "13", "1.50")) lines.push_back(entry);
  // One more entry with another month and amount but the same fault, to show that entries are
  // grouped by their reason and not by their text.
  lines.insert(lines.end(), {Entry06("00", "2.00"), "</СведДох></Справка>", "</Документ></Файл>"});
  testing::TempArchive archive;
  const json summary = Summary(archive, "IMPORTXML06", lines, Encoding::k1251);
  const json& left_out = summary["left_out"];
  // The count covers all the entries, while the list below stops at 1000. Code that reads the
  // summary must take the number from here and not from the length of the list.
  EXPECT_EQ(left_out["count"], 3001);
  // Unreadable months are faults of the file, so none of these entries counts as left out by the
  // rules.
  EXPECT_EQ(left_out["by_rule"], 0);
  EXPECT_EQ(left_out["entries"].size(), 1000u);
  EXPECT_EQ(left_out["entries"][0]["what"], "запись о доходе за месяц «13», сумма 1,50");
  // One reason: one group, whatever the month written.
  ASSERT_EQ(left_out["groups"].size(), 1u) << left_out["groups"].dump(1);
  const json& group = left_out["groups"][0];
  EXPECT_EQ(group["count"], 3001);
  // 3000 × 1.50 + 2.00 = 4502.00: the sum is taken over the whole group, not over the 1000 entries
  // that are listed.
  EXPECT_DOUBLE_EQ(group["sum"].get<double>(), 4502.0);
  // A group keeps its first three lines; the count tells how many there are in all.
  EXPECT_EQ(group["lines"], json::array({4, 5, 6}));
  // The group is described by its first entry, so this text does not mention the month 00 that is
  // also in it.
  EXPECT_EQ(group["what"], "запись о доходе за месяц «13», сумма 1,50");
  EXPECT_FALSE(group["by_rule"].get<bool>());

  const std::string page = testing::ReadFile(summary["report"].get<std::string>());
  const std::string why = "месяц должен быть записан двумя цифрами";
  // The first and the last position are the same when the reason is not repeated on the page,
  // however many entries share it.
  EXPECT_EQ(page.find(why), page.rfind(why)) << "the reason is shown once";
  EXPECT_NE(page.find("<h2>Не перенесено (3&nbsp;001)</h2>"), std::string::npos);
  // Three lines are named and the rest counted: 3001 - 3 = 2998.
  EXPECT_NE(page.find("4, 5, 6 … и ещё 2&nbsp;998"), std::string::npos);
}

}  // namespace
}  // namespace telmo
