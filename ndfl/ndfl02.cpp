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

// Whether `line` begins with `marker`; most lines differ from a marker at its first byte.
bool Begins(std::string_view line, std::string_view marker) {
  return !line.empty() && line[0] == marker[0] && line.starts_with(marker);
}

// The fields of the person table that the lines fill, found by name once, before the first
// block: a table that lacks one fails there (Error naming the field and the table).
struct PersonFields {
  explicit PersonFields(const dbf::Table& person)
      : inn(person.FieldIndex("INN")),
        surname(person.FieldIndex(kSurnameField.name)),
        name(person.FieldIndex(kNameField.name)),
        patron(person.FieldIndex(kPatronField.name)),
        document(person.FieldIndex("DOP_PASP")),
        document_kind(person.FieldIndex("KOD_DOC")),
        passport(person.FieldIndex("PASP")),
        insurance(person.FieldIndex("NOM_PF")),
        address(person.FieldIndex("DOP_ADRS")),
        state(person.FieldIndex("KOD_STATE")),
        postal_index(person.FieldIndex("FACE_PI")),
        postal_index_numeric(person.Field(postal_index).type == dbf::FieldType::kNumeric),
        postal_index_length(person.Field(postal_index).length),
        address_items{person.FieldIndex("KOD_REGION"), person.FieldIndex("DISTRICT"),
                      person.FieldIndex("TOWN"),       person.FieldIndex("PUNKT"),
                      person.FieldIndex("STREET"),     person.FieldIndex("HOUSE"),
                      person.FieldIndex("KOR"),        person.FieldIndex("FLAT")} {}

  int inn, surname, name, patron, document, document_kind, passport, insurance, address, state;
  int postal_index;
  bool postal_index_numeric;
  int postal_index_length;
  // The address items after the postal index, in the order of the line.
  std::array<int, 8> address_items;
};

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
void SetPostalIndex(dbf::Table& person, const PersonFields& fields, std::string_view text) {
  if (!fields.postal_index_numeric) {
    person.SetText(fields.postal_index, text);
    return;
  }
  int64_t value = ParseInteger(text).value_or(0);
  if (std::to_string(value).size() > static_cast<size_t>(fields.postal_index_length)) value = 0;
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

void PutName(dbf::Table& person, const PersonFields& fields, std::string_view text) {
  std::string_view rest = text;
  const std::string_view surname = NextItem(rest);
  const std::string_view name = NextItem(rest);
  person.SetText(fields.surname, Kept(person, kSurnameField, surname));
  person.SetText(fields.name, Kept(person, kNameField, name));
  // The whole rest, commas included.
  person.SetText(fields.patron, Kept(person, kPatronField, rest));
}

void PutDocument(dbf::Table& person, const PersonFields& fields, std::string_view text) {
  const std::string_view document = text.substr(0, 60);
  person.SetText(fields.document, document);
  person.SetText(fields.document_kind, document.substr(0, 2));
  person.SetText(fields.passport, Cut(document, 3, 27));
}

// The residence address: ten comma-separated items; the tenth is the whole rest of the line.
void PutAddress(dbf::Table& person, const PersonFields& fields, std::string_view text) {
  // The widths the items are cut to: the postal index, then the items of `address_items`.
  static constexpr std::array<size_t, 9> kWidths = {6, 2, 25, 25, 25, 35, 7, 2, 4};
  person.SetText(fields.address, text.substr(0, 60));
  std::string_view rest = text;
  person.SetText(fields.state, NextItem(rest).substr(0, 3));
  for (size_t i = 0; i < kWidths.size(); ++i) {
    const bool last = i + 1 == kWidths.size();
    const std::string_view item = (last ? rest : NextItem(rest)).substr(0, kWidths[i]);
    if (item.empty()) continue;
    if (i == 0) {
      SetPostalIndex(person, fields, item);
    } else {
      person.SetText(fields.address_items[i - 1], item);
    }
  }
  CompleteAddress(person);
}

// Applies the one marker the line begins with; other lines are ignored. False for such a line.
bool ParseLine(dbf::Table& person, const PersonFields& fields, std::string_view line) {
  const Markers& m = LineMarkers();
  if (Begins(line, m.inn)) {
    person.SetText(fields.inn, Cut(line, m.inn.size(), 12));
  } else if (Begins(line, m.status)) {
    const std::string_view status = Cut(line, m.status.size(), 1);
    if (status == "1") person.SetLogical("REZIDENT", true);
    if (status == "2") person.SetLogical("REZIDENT", false);
  } else if (Begins(line, m.name)) {
    PutName(person, fields, Cut(line, m.name.size()));
  } else if (Begins(line, m.document)) {
    PutDocument(person, fields, Cut(line, m.document.size()));
  } else if (Begins(line, m.birth)) {
    const std::string_view text = Cut(line, m.birth.size());
    const std::optional<Date> born = ParseDate(text, '.');
    if (born) {
      person.SetDate("DAT_BORN", *born);
    } else if (dbf::ValueChangeSink* sink = person.value_change_sink(); sink != nullptr) {
      sink->Changed(dbf::ValueChange::kNotRead, person.name(), "DAT_BORN", text, "");
    }
  } else if (Begins(line, m.insurance)) {
    person.SetText(fields.insurance, Cut(line, m.insurance.size(), 14));
  } else if (Begins(line, m.address)) {
    PutAddress(person, fields, Cut(line, m.address.size()));
  } else {
    return false;
  }
  return true;
}

// What the lines of the blocks are read into, and with.
struct BlockReading {
  RunAccount& account;
  int income_total;
  dbf::Table& person;
  PersonFields fields;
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
  } else if (!ParseLine(reading.person, reading.fields, line) && !line.empty()) {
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
  BlockReading reading{
      account, account.Total(Texts().income_total, true), person, PersonFields(person), {}};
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
