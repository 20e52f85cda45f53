#include "ndfl/xml_statements.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ndfl/xml_statement_mappers.h"
#include "records/element_fields.h"
#include "records/person_record.h"
#include "records/put_element.h"
#include "records/year_code.h"
#include "text/codepage.h"
#include "text/paths.h"
#include "text/record_gatherer.h"
#include "text/text_utils.h"
#include "text/values.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

const ElementFields& PersonFields() {
  static const ElementFields fields = {
      MapElement("ИННФЛ", "INN", 12),
      MapElement("Статус", "REZIDENT", kLogicalUnless2),
      MapElement("Пол", "MAN", kLogicalUnless2),
      MapElement("Фамилия", "SURNAME", 20),
      MapElement("Имя", "NAME", 13),
      MapElement("Отчество", "PATRON", 15),
      MapElement("КодУдЛичн", "KOD_DOC", 2),
      MapElement("СерНом", "PASP", 60),
      MapElement("ДатаРожд", "DAT_BORN", kDateDmy),
      MapElement("Гражданство", "GRAJD", 3),
      MapElement("КодСтр", "KOD_STATE", 3),
      MapElement("АдрТекст", "DOP_ADRS", 60),
      MapElement("Индекс", "FACE_PI", kWholeNumber),
      MapElement("КодРегион", "KOD_REGION", 2),
      MapElement("Район", "DISTRICT", 25),
      MapElement("Город", "TOWN", 25),
      MapElement("НасПункт", "PUNKT", 25),
      MapElement("Улица", "STREET", 35),
      MapElement("Дом", "HOUSE", 7),
      MapElement("Корп", "KOR", 2),
      MapElement("Квартира", "FLAT", 4),
  };
  return fields;
}

const ElementFields& TransferredTaxFields() {
  static const ElementFields fields = {
      MapElement("Фамилия", "SURNAME", 20), MapElement("Имя", "NAME", 13),
      MapElement("Отчество", "PATRON", 15), MapElement("ОКАТО", "OKATO", 11),
      MapElement("КБК", "KBK", 20),         MapElement("СумПерНал", "SUM_PER", kAmount),
      MapElement("Ставка", "STAVKA", 2),
  };
  return fields;
}

// The names of an income-table record come from the statement block.
const ElementFields& IncomeNameFields() {
  static const ElementFields fields = {
      MapElement("Фамилия", "SURNAME", 20),
      MapElement("Имя", "NAME", 13),
      MapElement("Отчество", "PATRON", 15),
  };
  return fields;
}

// The rest of an income-table record comes from the entry itself.
const ElementFields& IncomeEntryFields() {
  static const ElementFields fields = {
      MapElement("НомМес", "MES", 2),
      MapElement("КодДоход", "KOD", 4),
      MapElement("СумДоход", "SUMMA", kAmount),
      MapElement("КодВычет", "KOD_SKID", 4),
      MapElement("СумВычет", "SUM_SKID", kAmount),
  };
  return fields;
}

const ElementFields& DeductionRightFields() {
  static const ElementFields fields = {
      MapElement("КодВыч", "KOD", 4),
      MapElement("СумВычет", "SUMMA", kAmount),
  };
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

// Points tables.income at the income table of `month` (1 to 12), unless it is open on it already:
// reopening the same table would give the same records, only slower.
void PointIncomeTable(XmlTables& tables, std::string_view year_code, int month) {
  const std::string table_name =
      "ZDOX" + std::string(year_code) + PadLeft(std::to_string(month), 2, '0') + ".DBF";
  TableComponent& income = tables.income;
  if (income.Active() && income.TableName == table_name && income.Folder == tables.folder) {
    return;
  }
  income.Deactivate();
  income.Activate(tables.folder, table_name);
}

void ReadStatements(Run& run, XmlTables& tables, std::string_view year_code) {
  static const std::string kStatementStart = Cp1251("<ИнфЧаст>");
  static const std::string kStatementEnd = Cp1251("</ИнфЧаст>");
  static const std::string kPerson = Cp1251("<ФизЛицо>");
  RecordGatherer gatherer(kStatementStart, kStatementEnd);
  gatherer.Run(run, [&](std::string_view buffer, size_t start, size_t end) -> size_t {
    const size_t block_end = end + kStatementEnd.size();
    // A closing tag with no statement open before it closes nothing.
    if (end < start) return block_end;
    // The block runs from the statement's "<ФизЛицо>" (or its start when it has none) through
    // its closing tag; text outside the statement is not part of it.
    const std::string_view statement = buffer.substr(start, block_end - start);
    const size_t person = statement.find(kPerson);
    const std::string_view block = statement.substr(person == std::string_view::npos ? 0 : person);
    PutStatementPerson(tables, block, tables.persons, /*december=*/false, run.AddedCount());
    PutStatementPerson(tables, block, tables.december_persons, /*december=*/true, run.AddedCount());
    PutStatementIncome(tables, block, year_code);
    return block_end;
  });
}

}  // namespace

XmlTables::XmlTables(const std::string& output_folder)
    : folder(output_folder),
      persons(kPersonTable, output_folder),
      december_persons(kDecemberPersonTable, output_folder),
      income(kPlainTable, output_folder),
      transferred_tax(kPlainTable, output_folder) {}

void PutStatementPerson(XmlTables& tables, std::string_view block, dbf::Table& table, bool december,
                        int64_t& added_count) {
  if (SeekFullName(table, block)) {
    table.Edit();
  } else {
    table.Append();
    for (const char* field : {"L_MAIN", "L_SVID", "SINGL_ROD", "L_OLD"}) {
      table.SetLogical(field, false);
    }
  }
  PutElements(table, block, PersonFields());
  if (december) {
    tables.transferred_tax.Append();
    PutElements(tables.transferred_tax, block, TransferredTaxFields());
    tables.transferred_tax.Post();
    PutTaxSums(table, block);
  }
  CompleteAddress(table);
  if (!december && ThirdFieldCounts(table)) ++added_count;
  table.Post();
}

void PutStatementIncome(XmlTables& tables, std::string_view block, std::string_view year_code) {
  static const std::string kIncome = Cp1251("ДохВыч");
  static const std::string kDeductionRight = Cp1251("ПравоВыч");
  TableComponent& income = tables.income;
  const ElementValues names = NameElements(block, IncomeNameFields());
  // The block without its income entries: deduction rights are looked for only there, so a
  // deduction right written inside an income entry is no entry of its own.
  std::string without_income;
  for (const std::string_view entry : TakeBlocks(block, kIncome, &without_income)) {
    const int month = EntryMonth(entry);
    if (month == 0) continue;
    PointIncomeTable(tables, year_code, month);
    income.Append();
    income.SetLogical("YES_DOX", true);
    PutNames(income, names, IncomeNameFields());
    PutElements(income, entry, IncomeEntryFields());
    income.Post();
  }
  for (const std::string_view entry : TakeBlocks(without_income, kDeductionRight)) {
    PointIncomeTable(tables, year_code, 1);
    income.Append();
    income.SetLogical("YES_DOX", false);
    PutNames(income, names, IncomeNameFields());
    PutElements(income, entry, DeductionRightFields());
    income.Post();
  }
  income.Edit();
  income.Post();
}

void ImportXml(Run& run) {
  if (!run.BeginConversion()) return;
  run.UseYearTablesFolder();
  const std::string year = TablesYearCode(run.Settings());
  const std::string& dir = run.PostBoxDir();

  static const std::string kCannotCreate = Cp1251("Не могу создать таблицу ");
  auto month_text = [](int month) { return PadLeft(std::to_string(month), 2, '0'); };
  auto create = [&](const char* stem, const char* structure, int month) {
    const std::string name = stem + year + month_text(month);
    return run.CreateTable(dir, name, structure, kCannotCreate + name + ".dbf!");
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

  XmlTables tables(dir);
  if (income_tables_created && person_tables_created) {
    tables.persons.Activate(dir, "ZSPI" + year + "01.DBF");
    tables.december_persons.Activate(dir, "ZSPI" + year + "12.DBF");
    tables.income.Activate(dir, "ZDOX" + year + "01.DBF");
    tables.transferred_tax.Activate(dir, "ZPER" + year + "01.DBF");
    if (tables.persons.Active()) {
      ReadStatements(run, tables, year);
      for (TableComponent* table :
           {&tables.persons, &tables.december_persons, &tables.transferred_tax}) {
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
    if (CopyFileOver(dir + stem + year + "01.dbf", copy)) run.NoteWritten(copy);
  };
  for (int month = 2; month <= 11; ++month) copy_january("zspi", month);
  for (int month = 2; month <= 12; ++month) copy_january("zper", month);
  run.ReportAddedCount();
  tables.income.Deactivate();
}

}  // namespace telmo
