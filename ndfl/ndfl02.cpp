#include "ndfl/ndfl02.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The fields a block writes into its person record.
struct BlockKeys {
  std::array<dbf::FieldKey, 6> cleared{dbf::FieldKey("L_MAIN"), dbf::FieldKey("REZIDENT"),
                                       dbf::FieldKey("L_SVID"), dbf::FieldKey("SINGL_ROD"),
                                       dbf::FieldKey("MAN"),    dbf::FieldKey("L_OLD")};
  std::array<dbf::FieldKey, 3> names{dbf::FieldKey(kSurnameField.name),
                                     dbf::FieldKey(kNameField.name),
                                     dbf::FieldKey(kPatronField.name)};
  dbf::FieldKey inn{"INN"};
  dbf::FieldKey resident{"REZIDENT"};
  dbf::FieldKey birth{"DAT_BORN"};
  dbf::FieldKey insurance{"NOM_PF"};
  dbf::FieldKey document_text{"DOP_PASP"};
  dbf::FieldKey document_code{"KOD_DOC"};
  dbf::FieldKey document{"PASP"};
  dbf::FieldKey address_text{"DOP_ADRS"};
  dbf::FieldKey country{"KOD_STATE"};
  // The items of the address after the country, in their order.
  std::array<dbf::FieldKey, 9> address{
      dbf::FieldKey("FACE_PI"), dbf::FieldKey("KOD_REGION"), dbf::FieldKey("DISTRICT"),
      dbf::FieldKey("TOWN"),    dbf::FieldKey("PUNKT"),      dbf::FieldKey("STREET"),
      dbf::FieldKey("HOUSE"),   dbf::FieldKey("KOR"),        dbf::FieldKey("FLAT")};
};

const BlockKeys& Keys() {
  static const BlockKeys keys;
  return keys;
}

std::vector<dbf::FieldKey> BlockFields() {
  const BlockKeys& k = Keys();
  std::vector<dbf::FieldKey> keys = AddressFields();
  keys.insert(keys.end(), k.cleared.begin(), k.cleared.end());
  keys.insert(keys.end(), k.names.begin(), k.names.end());
  keys.insert(keys.end(), k.address.begin(), k.address.end());
  keys.insert(keys.end(), {k.inn, k.resident, k.birth, k.insurance, k.document_text,
                           k.document_code, k.document, k.address_text, k.country});
  return keys;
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
  const dbf::FieldKey& key = Keys().address[0];
  const dbf::FieldDef& field = person.Field(person.FieldIndex(key));
  if (field.type != dbf::FieldType::kNumeric) {
    person.SetText(key, text);
    return;
  }
  int64_t value = ParseInteger(text).value_or(0);
  if (std::to_string(value).size() > static_cast<size_t>(field.length)) value = 0;
  person.SetInteger(key, value);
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
  const BlockKeys& k = Keys();
  person.SetText(k.names[0], Kept(person, kSurnameField, surname));
  person.SetText(k.names[1], Kept(person, kNameField, name));
  // The whole rest, commas included.
  person.SetText(k.names[2], Kept(person, kPatronField, rest));
}

void PutDocument(dbf::Table& person, std::string_view text) {
  const std::string_view document = text.substr(0, 60);
  const BlockKeys& k = Keys();
  person.SetText(k.document_text, document);
  person.SetText(k.document_code, document.substr(0, 2));
  person.SetText(k.document, Cut(document, 3, 27));
}

// The residence address: ten comma-separated items; the tenth is the whole rest of the line.
void PutAddress(dbf::Table& person, std::string_view text) {
  // The widths the items of BlockKeys::address are cut to.
  static constexpr std::array<size_t, 9> kWidths = {6, 2, 25, 25, 25, 35, 7, 2, 4};
  const BlockKeys& k = Keys();
  person.SetText(k.address_text, text.substr(0, 60));
  std::string_view rest = text;
  person.SetText(k.country, NextItem(rest).substr(0, 3));
  for (size_t i = 0; i < kWidths.size(); ++i) {
    const bool last = i + 1 == kWidths.size();
    const std::string_view item = (last ? rest : NextItem(rest)).substr(0, kWidths[i]);
    if (item.empty()) continue;
    if (i == 0) {
      SetPostalIndex(person, item);
    } else {
      person.SetText(k.address[i], item);
    }
  }
  CompleteAddress(person);
}

// Applies the one marker the line begins with; other lines are ignored. False for such a line.
bool ParseLine(dbf::Table& person, std::string_view line) {
  const Markers& m = LineMarkers();
  const BlockKeys& k = Keys();
  if (line.starts_with(m.inn)) {
    person.SetText(k.inn, Cut(line, m.inn.size(), 12));
  } else if (line.starts_with(m.status)) {
    const std::string_view status = Cut(line, m.status.size(), 1);
    if (status == "1") person.SetLogical(k.resident, true);
    if (status == "2") person.SetLogical(k.resident, false);
  } else if (line.starts_with(m.name)) {
    PutName(person, Cut(line, m.name.size()));
  } else if (line.starts_with(m.document)) {
    PutDocument(person, Cut(line, m.document.size()));
  } else if (line.starts_with(m.birth)) {
    const std::string_view text = Cut(line, m.birth.size());
    const std::optional<Date> born = ParseDate(text, '.');
    if (born) {
      person.SetDate(k.birth, *born);
    } else if (dbf::ValueChangeSink* sink = person.value_change_sink(); sink != nullptr) {
      sink->Changed(dbf::ValueChange::kNotRead, person.name(), "DAT_BORN", text, "");
    }
  } else if (line.starts_with(m.insurance)) {
    person.SetText(k.insurance, Cut(line, m.insurance.size(), 14));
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
    for (const dbf::FieldKey& field : Keys().cleared) person.SetLogical(field, false);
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
  persons.BindOnOpen(BlockFields());
  CreateJanuaryTablesOpenPerson(run, *year, persons);
  ReadPersons(run, persons);
  run.ReportAddedCount();
  persons.Deactivate();
}

}  // namespace telmo
