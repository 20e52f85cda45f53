#include "ndfl/xml_statements.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ndfl/xml_statement_mappers.h"
#include "text/codepage.h"
#include "text/paths.h"
#include "text/put_element.h"
#include "text/record_gatherer.h"
#include "text/text_utils.h"
#include "text/values.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

// One element stored into one field by a PutElement conversion code.
struct ElementField {
  std::string tag;  // 1251
  const char* field;
  int code;
};

std::vector<ElementField> Mapping(
    std::initializer_list<std::tuple<const char*, const char*, int>> rows) {
  std::vector<ElementField> mapping;
  for (const auto& [tag_utf8, field, code] : rows)
    mapping.push_back({Cp1251(tag_utf8), field, code});
  return mapping;
}

void PutElements(dbf::Table& table, std::string_view text, const std::vector<ElementField>& map) {
  ElementIndex elements(text);
  for (const ElementField& e : map) PutElement(table, elements, e.tag, e.field, e.code, false);
}

const std::vector<ElementField>& PersonFields() {
  static const std::vector<ElementField> fields = Mapping({
      {"ИННФЛ", "INN", 12},
      {"Статус", "REZIDENT", kLogicalUnless2},
      {"Пол", "MAN", kLogicalUnless2},
      {"Фамилия", "SURNAME", 20},
      {"Имя", "NAME", 13},
      {"Отчество", "PATRON", 15},
      {"КодУдЛичн", "KOD_DOC", 2},
      {"СерНом", "PASP", 60},
      {"ДатаРожд", "DAT_BORN", kDateDmy},
      {"Гражданство", "GRAJD", 3},
      {"КодСтр", "KOD_STATE", 3},
      {"АдрТекст", "DOP_ADRS", 60},
      {"Индекс", "FACE_PI", kWholeNumber},
      {"КодРегион", "KOD_REGION", 2},
      {"Район", "DISTRICT", 25},
      {"Город", "TOWN", 25},
      {"НасПункт", "PUNKT", 25},
      {"Улица", "STREET", 35},
      {"Дом", "HOUSE", 7},
      {"Корп", "KOR", 2},
      {"Квартира", "FLAT", 4},
  });
  return fields;
}

const std::vector<ElementField>& TransferredTaxFields() {
  static const std::vector<ElementField> fields = Mapping({
      {"Фамилия", "SURNAME", 20},
      {"Имя", "NAME", 13},
      {"Отчество", "PATRON", 15},
      {"ОКАТО", "OKATO", 11},
      {"КБК", "KBK", 20},
      {"СумПерНал", "SUM_PER", kAmount},
      {"Ставка", "STAVKA", 2},
  });
  return fields;
}

// The names of an income-table record come from the statement block.
const std::vector<ElementField>& IncomeNameFields() {
  static const std::vector<ElementField> fields = Mapping({
      {"Фамилия", "SURNAME", 20},
      {"Имя", "NAME", 13},
      {"Отчество", "PATRON", 15},
  });
  return fields;
}

// Each name element of `block` alone, written out as the element rule finds it there (empty
// when absent). Every income record of a statement takes its names from these short texts
// instead of searching the whole block again, which keeps a statement of many entries linear.
std::vector<std::string> NameElements(std::string_view block) {
  std::vector<std::string> names;
  for (const ElementField& e : IncomeNameFields()) {
    std::string& element = names.emplace_back();
    const std::optional<std::string_view> value = FindElement(block, e.tag);
    if (!value) continue;
    const ElementTags tags = TagsOf(e.tag);
    element.append(tags.open).append(*value).append(tags.close);
  }
  return names;
}

void PutNames(dbf::Table& income, const std::vector<std::string>& names) {
  const std::vector<ElementField>& fields = IncomeNameFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    PutElement(income, names[i], fields[i].tag, fields[i].field, fields[i].code, false);
  }
}

// The rest of an income-table record comes from the entry itself.
const std::vector<ElementField>& IncomeEntryFields() {
  static const std::vector<ElementField> fields = Mapping({
      {"НомМес", "MES", 2},
      {"КодДоход", "KOD", 4},
      {"СумДоход", "SUMMA", kAmount},
      {"КодВычет", "KOD_SKID", 4},
      {"СумВычет", "SUM_SKID", kAmount},
  });
  return fields;
}

const std::vector<ElementField>& DeductionRightFields() {
  static const std::vector<ElementField> fields = Mapping({
      {"КодВыч", "KOD", 4},
      {"СумВычет", "SUMMA", kAmount},
  });
  return fields;
}

// The tax sums of a statement by its rate: where "НИОблСумм" and "НУОблСумм" go.
void PutTaxSums(dbf::Table& person, std::string_view block) {
  static const std::string kRate = Cp1251("Ставка");
  static const std::string kCharged = Cp1251("НИОблСумм");
  static const std::string kWithheld = Cp1251("НУОблСумм");
  const std::optional<std::string_view> rate_text = FindElement(block, kRate);
  const int64_t rate = rate_text ? ParseInteger(*rate_text).value_or(0) : 0;
  const char* charged = nullptr;
  const char* withheld = nullptr;
  if (rate == 9) {
    charged = "NAD_MES_IS";
    withheld = "NAD_MES_YD";
  } else if (rate == 13 || rate == 30) {
    charged = "DOX_MES_IS";
    withheld = "DOX_MES_YD";
  } else if (rate == 35) {
    charged = "PRI_MES_IS";
    withheld = "PRI_MES_YD";
  } else {
    return;
  }
  PutElement(person, block, kCharged, charged, kAmount, false);
  PutElement(person, block, kWithheld, withheld, kAmount, false);
}

// Points ApTDox at the income table of `month` (1 to 12), unless it is open on it already:
// reopening the same table would give the same records, only slower.
void PointIncomeTable(FormTxt2Dbf& form, std::string_view year_code, int month) {
  const std::string table_name =
      "ZDOX" + std::string(year_code) + PadLeft(std::to_string(month), 2, '0') + ".DBF";
  TableComponent& income = form.ApTDox;
  if (income.Active() && income.TableName == table_name && income.Folder == form.PostBoxDir) {
    return;
  }
  income.Deactivate();
  form.OpenTable(income, form.PostBoxDir, table_name);
}

// Calls `take(entry)` for each element "<tag>" ... "</tag>" of `block` in order: the first
// opening tag with a closing tag after it, then the same in the text after that closing tag.
template <typename Take>
void ForEachEntry(std::string_view block, std::string_view tag, Take take) {
  const ElementTags tags = TagsOf(tag);
  size_t from = 0;
  while (true) {
    const size_t open = block.find(tags.open, from);
    if (open == std::string_view::npos) return;
    const size_t close = block.find(tags.close, open + tags.open.size());
    if (close == std::string_view::npos) return;
    const size_t end = close + tags.close.size();
    take(block.substr(open, end - open));
    from = end;
  }
}

// The month of an income entry: the two characters after "<НомМес>" read as a whole number;
// 0 when the entry has no month or it does not read.
int EntryMonth(std::string_view entry) {
  static const std::string kMonthTag = "<" + Cp1251("НомМес") + ">";
  const size_t at = entry.find(kMonthTag);
  if (at == std::string_view::npos) return 0;
  const std::optional<int64_t> month = ParseInteger(entry.substr(at + kMonthTag.size(), 2));
  return month && *month >= 1 && *month <= 12 ? static_cast<int>(*month) : 0;
}

void ReadStatements(FormTxt2Dbf& form, std::string_view year_code) {
  static const std::string kStatementStart = Cp1251("<ИнфЧаст>");
  static const std::string kStatementEnd = Cp1251("</ИнфЧаст>");
  static const std::string kPerson = Cp1251("<ФизЛицо>");
  RecordGatherer gatherer(kStatementStart, kStatementEnd);
  gatherer.Run(form, [&](std::string_view buffer, size_t start, size_t end) -> size_t {
    const size_t block_end = end + kStatementEnd.size();
    // A closing tag with no statement open before it closes nothing.
    if (end < start) return block_end;
    // The block runs from the statement's "<ФизЛицо>" (or its start when it has none) through
    // its closing tag; text outside the statement is not part of it.
    const std::string_view statement = buffer.substr(start, block_end - start);
    const size_t person = statement.find(kPerson);
    const std::string_view block = statement.substr(person == std::string_view::npos ? 0 : person);
    PutStatementPerson(form, block, form.ApTSpis1, /*december=*/false);
    PutStatementPerson(form, block, form.ApTSpis12, /*december=*/true);
    PutStatementIncome(form, block, year_code);
    return block_end;
  });
}

}  // namespace

void PutStatementPerson(FormTxt2Dbf& form, std::string_view block, dbf::Table& table,
                        bool december) {
  if (SeekFullName(table, block, /*upper=*/false)) {
    table.Edit();
  } else {
    table.Append();
    for (const char* field : {"L_MAIN", "L_SVID", "SINGL_ROD", "L_OLD"}) {
      table.SetLogical(field, false);
    }
  }
  PutElements(table, block, PersonFields());
  if (december) {
    form.ApTPer.Append();
    PutElements(form.ApTPer, block, TransferredTaxFields());
    form.ApTPer.Post();
    PutTaxSums(table, block);
  }
  CompleteAddress(table);
  if (!december && ThirdFieldCounts(table)) ++form.AddedCount;
  table.Post();
}

void PutStatementIncome(FormTxt2Dbf& form, std::string_view block, std::string_view year_code) {
  static const std::string kIncome = Cp1251("ДохВыч");
  static const std::string kDeductionRight = Cp1251("ПравоВыч");
  TableComponent& income = form.ApTDox;
  const std::vector<std::string> names = NameElements(block);
  // The block without its income entries: deduction rights are looked for only there, so a
  // deduction right written inside an income entry is no entry of its own.
  std::string without_income;
  size_t kept_from = 0;
  ForEachEntry(block, kIncome, [&](std::string_view entry) {
    const size_t entry_at = static_cast<size_t>(entry.data() - block.data());
    without_income.append(block.substr(kept_from, entry_at - kept_from));
    kept_from = entry_at + entry.size();
    const int month = EntryMonth(entry);
    if (month == 0) return;
    PointIncomeTable(form, year_code, month);
    income.Append();
    income.SetLogical("YES_DOX", true);
    PutNames(income, names);
    PutElements(income, entry, IncomeEntryFields());
    income.Post();
  });
  without_income.append(block.substr(kept_from));
  ForEachEntry(without_income, kDeductionRight, [&](std::string_view entry) {
    PointIncomeTable(form, year_code, 1);
    income.Append();
    income.SetLogical("YES_DOX", false);
    PutNames(income, names);
    PutElements(income, entry, DeductionRightFields());
    income.Post();
  });
  income.Edit();
  income.Post();
}

void ImportXml(FormTxt2Dbf& form) {
  if (!form.CommonStart(/*writes_tables=*/true)) return;
  form.UseYearTablesFolder();
  const std::string year = form.TablesYearCode();
  const std::string& dir = form.PostBoxDir;

  static const std::string kCannotCreate = Cp1251("Не могу создать таблицу ");
  auto month_text = [](int month) { return PadLeft(std::to_string(month), 2, '0'); };
  auto create = [&](const char* stem, const char* structure, int month) {
    const std::string name = stem + year + month_text(month);
    return form.CreateTable(dir, name, structure, kCannotCreate + name + ".dbf!");
  };
  bool income_tables_created = true;
  bool person_tables_created = true;
  for (int month = 1; month <= 12; ++month) {
    income_tables_created &= create("zdox", "Fdox____.str", month);
  }
  for (int month = 1; month <= 12; ++month) {
    income_tables_created &= create("zper", "Fper____.str", month);
  }
  for (int month : {1, 12}) person_tables_created &= create("zspi", "Fspi____.str", month);

  if (income_tables_created && person_tables_created) {
    form.OpenTable(form.ApTSpis1, dir, "ZSPI" + year + "01.DBF");
    form.OpenTable(form.ApTSpis12, dir, "ZSPI" + year + "12.DBF");
    form.OpenTable(form.ApTDox, dir, "ZDOX" + year + "01.DBF");
    form.OpenTable(form.ApTPer, dir, "ZPER" + year + "01.DBF");
    if (form.ApTSpis1.Active()) {
      ReadStatements(form, year);
      for (TableComponent* table : {&form.ApTSpis1, &form.ApTSpis12, &form.ApTPer}) {
        table->Edit();
        table->Post();
        table->Deactivate();
      }
    }
  }

  // Every month of the year gets its own person and transferred-tax tables: copies of January's.
  // A January table that is missing leaves the months without theirs and the run goes on; a copy
  // that fails to read or write ends the run, leaving no half-copied table.
  auto copy_january = [&](const char* stem, int month) {
    const std::string copy = dir + stem + year + month_text(month) + ".dbf";
    if (CopyFileOver(dir + stem + year + "01.dbf", copy)) form.NoteWritten(copy);
  };
  for (int month = 2; month <= 11; ++month) copy_january("zspi", month);
  for (int month = 2; month <= 12; ++month) copy_january("zper", month);
  form.CommonEnd();
}

}  // namespace telmo
