#include "ndfl/ndfl02.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "records/converter_start.h"
#include "records/person_record.h"
#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/text_utils.h"
#include "text/values.h"

namespace telmo {
namespace {

struct Markers {
  std::string block{kNdfl02StatementLine};
  std::string data_end = "===";
  std::string inn = Cp1251("ИННФЛ:");
  std::string status = Cp1251("СтатусФЛ:");
  std::string name = Cp1251("ФИО:");
  std::string document = Cp1251("УдЛичн:");
  std::string birth = Cp1251("ДатаРожд:");
  std::string insurance = Cp1251("НомСтрСвид:");
  std::string address = Cp1251("АдрМЖ:");
  // Lines of the file that this mode does not read.
  std::string income = Cp1251("Доход:");
  std::string deduction = Cp1251("Вычет:");
};

// What the account is told of the lines of a file.
struct AccountTexts {
  std::string unit = Cp1251("справки");
  std::string statements = Cp1251("Справки");
  std::string income_total = Cp1251("Сумма доходов");
  std::string income_line = Cp1251("строка дохода «");
  std::string deduction_line = Cp1251("строка вычета «");
  std::string other_line = Cp1251("строка «");
  std::string line_end = Cp1251("»");
  std::string why_income =
      Cp1251("доходы из текстовых справок не переносятся: таблица доходов года остаётся пустой");
  std::string why_deduction = Cp1251("вычеты из текстовых справок не переносятся");
  std::string why_other = Cp1251("строка такого вида в сведениях о лице не читается");
};

const AccountTexts& Texts() {
  static const AccountTexts texts;
  return texts;
}

const Markers& LineMarkers() {
  static const Markers markers;
  return markers;
}

// The text from `pos` (0-based) on, empty when the line is shorter; at most `count` characters.
std::string_view Cut(std::string_view text, size_t pos, size_t count = std::string_view::npos) {
  return pos < text.size() ? text.substr(pos, count) : std::string_view();
}

// Takes the item up to the next comma (the comma is skipped) off the front of `rest`.
std::string_view NextItem(std::string_view& rest) {
  // Items are a few characters: a plain loop finds the comma sooner than a general search.
  size_t comma = 0;
  while (comma < rest.size() && rest[comma] != ',') ++comma;
  const std::string_view item = rest.substr(0, comma);
  rest = comma == rest.size() ? std::string_view() : rest.substr(comma + 1);
  return item;
}

// The postal index comes as text; a numeric field takes it as a number, and a text that is not
// one (or does not fit the field) is stored as 0 instead of ending the run.
void SetPostalIndex(dbf::Table& person, std::string_view text) {
  const dbf::FieldDef& field = person.Field(person.FieldIndex("FACE_PI"));
  if (field.type != dbf::FieldType::kNumeric) {
    person.SetText("FACE_PI", text);
    return;
  }
  int64_t value = ParseInteger(text).value_or(0);
  if (std::to_string(value).size() > static_cast<size_t>(field.length)) value = 0;
  person.SetInteger("FACE_PI", value);
}

// The first characters of `value` that `field` stores; a cut that drops more than blanks is told
// to the table's sink.
std::string_view Kept(dbf::Table& table, const PersonField& field, std::string_view value) {
  const std::string_view kept = value.substr(0, static_cast<size_t>(field.stored_width));
  dbf::ValueChangeSink* sink = table.value_change_sink();
  if (sink != nullptr && value.find_first_not_of(' ', kept.size()) != std::string_view::npos)
    sink->Changed(dbf::ValueChange::kCut, table.name(), field.name, value, kept);
  return kept;
}

void PutName(dbf::Table& person, std::string_view text) {
  std::string_view rest = text;
  const std::string_view surname = NextItem(rest);
  const std::string_view name = NextItem(rest);
  person.SetText(kSurnameField.name, Kept(person, kSurnameField, surname));
  person.SetText(kNameField.name, Kept(person, kNameField, name));
  // The whole rest, commas included.
  person.SetText(kPatronField.name, Kept(person, kPatronField, rest));
}

void PutDocument(dbf::Table& person, std::string_view text) {
  const std::string_view document = text.substr(0, 60);
  person.SetText("DOP_PASP", document);
  person.SetText("KOD_DOC", document.substr(0, 2));
  person.SetText("PASP", Cut(document, 3, 27));
}

// The residence address: ten comma-separated items; the tenth is the whole rest of the line.
void PutAddress(dbf::Table& person, std::string_view text) {
  struct Item {
    const char* field;
    size_t width;
  };
  static constexpr std::array<Item, 9> kItems = {{{"FACE_PI", 6},
                                                  {"KOD_REGION", 2},
                                                  {"DISTRICT", 25},
                                                  {"TOWN", 25},
                                                  {"PUNKT", 25},
                                                  {"STREET", 35},
                                                  {"HOUSE", 7},
                                                  {"KOR", 2},
                                                  {"FLAT", 4}}};
  person.SetText("DOP_ADRS", text.substr(0, 60));
  std::string_view rest = text;
  person.SetText("KOD_STATE", NextItem(rest).substr(0, 3));
  for (size_t i = 0; i < kItems.size(); ++i) {
    const bool last = i + 1 == kItems.size();
    const std::string_view item = (last ? rest : NextItem(rest)).substr(0, kItems[i].width);
    if (item.empty()) continue;
    if (i == 0) {
      SetPostalIndex(person, item);
    } else {
      person.SetText(kItems[i].field, item);
    }
  }
  CompleteAddress(person);
}

// Applies the one marker the line begins with; other lines are ignored. False for such a line.
bool ParseLine(dbf::Table& person, std::string_view line) {
  const Markers& m = LineMarkers();
  if (line.starts_with(m.inn)) {
    person.SetText("INN", Cut(line, m.inn.size(), 12));
  } else if (line.starts_with(m.status)) {
    const std::string_view status = Cut(line, m.status.size(), 1);
    if (status == "1") person.SetLogical("REZIDENT", true);
    if (status == "2") person.SetLogical("REZIDENT", false);
  } else if (line.starts_with(m.name)) {
    PutName(person, Cut(line, m.name.size()));
  } else if (line.starts_with(m.document)) {
    PutDocument(person, Cut(line, m.document.size()));
  } else if (line.starts_with(m.birth)) {
    const std::string_view text = Cut(line, m.birth.size());
    const std::optional<Date> born = ParseDate(text, '.');
    if (born) {
      person.SetDate("DAT_BORN", *born);
    } else if (dbf::ValueChangeSink* sink = person.value_change_sink(); sink != nullptr) {
      sink->Changed(dbf::ValueChange::kNotRead, person.name(), "DAT_BORN", text, "");
    }
  } else if (line.starts_with(m.insurance)) {
    person.SetText("NOM_PF", Cut(line, m.insurance.size(), 14));
  } else if (line.starts_with(m.address)) {
    PutAddress(person, Cut(line, m.address.size()));
  } else {
    return false;
  }
  return true;
}

// Whether `line` begins with `marker`; most lines differ from a marker at its first byte.
bool Begins(std::string_view line, std::string_view marker) {
  return !line.empty() && line[0] == marker[0] && line.starts_with(marker);
}

// What the lines of the blocks are read into, and with.
struct BlockReading {
  RunAccount& account;
  int income_total;
  dbf::Table& person;
  std::string what;  // the account's words for a line not read, its memory kept for the next
};

// Reads a line of a person block: parses it, and tells the account of a line it does not read
// (an empty one aside) and of the income it holds.
void ParseBlockLine(BlockReading& reading, std::string_view line, int64_t line_number) {
  RunAccount& account = reading.account;
  account.SetUnitLine(line_number);
  const Markers& m = LineMarkers();
  const AccountTexts& t = Texts();
  std::string& what = reading.what;
  const std::string_view quoted = line.substr(0, 60);
  // No marker begins another, so a line that holds income or a deduction is told first: these
  // are most of the lines.
  if (Begins(line, m.income)) {
    // "Доход:MM,code,amount".
    std::string_view rest = Cut(line, m.income.size());
    NextItem(rest);
    NextItem(rest);
    const Amount amount = ParseAmount(rest).value_or(Amount{});
    account.AddInFile(reading.income_total, amount);
    what.assign(t.income_line).append(quoted).append(t.line_end);
    account.LeftOut(line_number, what, t.why_income, reading.income_total, amount);
  } else if (Begins(line, m.deduction)) {
    what.assign(t.deduction_line).append(quoted).append(t.line_end);
    account.LeftOut(line_number, what, t.why_deduction);
  } else if (!ParseLine(reading.person, line) && !line.empty()) {
    what.assign(t.other_line).append(quoted).append(t.line_end);
    account.LeftOut(line_number, what, t.why_other);
  }
}

void ReadConverted(Run& run, std::string& line) {
  run.ReadLine(line);
  DosToWinInPlace(line);
}

void ReadPersons(Run& run, dbf::Table& person) {
  const Markers& m = LineMarkers();
  RunAccount& account = run.Account();
  account.InputFrom866();
  account.SetUnitName(Texts().unit);
  const int statements = account.Total(Texts().statements, false);
  const int people = account.PeopleTotal();
  BlockReading reading{account, account.Total(Texts().income_total, true), person, {}};
  std::string line;

  // The header runs up to the first "@@@".
  ReadConverted(run, line);
  while (line != m.block && !run.AtEnd()) ReadConverted(run, line);

  while (line != m.data_end && !run.AtEnd()) {
    ReadConverted(run, line);
    if (line == m.data_end) break;
    run.CountLayoutUnit();
    account.CountUnit();
    account.CountInFile(statements);
    account.CountWritten(statements);
    // Every block is a person record of its own.
    account.CountInFile(people);
    account.CountWritten(people);
    if (ThirdFieldCounts(person)) ++run.AddedCount();
    person.Append();
    for (const char* field : {"L_MAIN", "REZIDENT", "L_SVID", "SINGL_ROD", "MAN", "L_OLD"}) {
      person.SetLogical(field, false);
    }
    while (line != m.block && !run.AtEnd()) {
      ParseBlockLine(reading, line, run.CurrentLine());
      ReadConverted(run, line);
    }
    // A file that ends inside a block: its last line is data too.
    if (line != m.block) ParseBlockLine(reading, line, run.CurrentLine());
  }
  person.Edit();
  person.Post();
}

}  // namespace

void ImportNdfl02(Run& run) {
  const std::optional<std::string> year = BeginYearTables(run);
  if (!year) return;
  TableComponent persons(run.workspace(), kYearPersons, run.OutputFolder());
  CreateJanuaryTablesOpenPerson(run, *year, persons);
  ReadPersons(run, persons);
  run.ReportAddedCount();
  persons.Deactivate();
}

}  // namespace telmo
