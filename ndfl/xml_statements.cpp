/*
 * Reads an XML file of statements into the year's tables. ImportXml creates and opens the tables,
 * ReadStatements cuts the input into statements and passes each to the mappers, and January's
 * person and transferred-tax tables are copied to other months at the end. A statement's values
 * are looked up once and written to both the January and the December person table, with the tax
 * only in the latter. The mappers share one XmlTables, which also remembers the income table used
 * last.
 */
#include "ndfl/xml_statements.h"

#include <string>
#include <string_view>
#include <vector>

#include "ndfl/statement_account.h"
#include "ndfl/statement_fields.h"
#include "ndfl/xml_statement_mappers.h"
#include "records/converter_start.h"
#include "records/element_fields.h"
#include "records/person_record.h"
#include "records/put_element.h"
#include "text/codepage.h"
#include "text/record_gatherer.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

const ElementFields& TransferredTaxFields() {
  static const ElementFields fields = {
      MapElement("Фамилия", kSurnameField.name, kSurnameField.stored_width),
      MapElement("Имя", kNameField.name, kNameField.stored_width),
      MapElement("Отчество", kPatronField.name, kPatronField.stored_width),
      MapElement("ОКАТО", "OKATO", 11),
      MapElement("КБК", "KBK", 20),
      MapElement("СумПерНал", "SUM_PER", kAmount),
      MapElement("Ставка", "STAVKA", 2),
  };
  return fields;
}

// The logical fields a new person record of the statements starts false.
const std::vector<dbf::FieldKey>& NewPersonFalse() {
  static const std::vector<dbf::FieldKey> kKeys = {dbf::FieldKey("L_MAIN"), dbf::FieldKey("L_SVID"),
                                                   dbf::FieldKey("SINGL_ROD"),
                                                   dbf::FieldKey("L_OLD")};
  return kKeys;
}

// The fields the statements write into a person table (`december`: December's, with the tax).
std::vector<dbf::FieldKey> PersonTableFields(bool december) {
  // This list must keep step with what PutStatementPerson writes, as it is what the person tables
  // bind on opening.
  std::vector<dbf::FieldKey> keys = NewPersonFalse();
  for (const std::vector<dbf::FieldKey>& more :
       {KeysOf(PersonFields(StatementLayout::kImportXml)), AddressFields()}) {
    keys.insert(keys.end(), more.begin(), more.end());
  }
  if (december) {
    for (const std::vector<dbf::FieldKey>& more :
         {TaxFieldsOfRates(/*later=*/false), StatementAccount::TaxReplacedFields()}) {
      keys.insert(keys.end(), more.begin(), more.end());
    }
  }
  return keys;
}

// The income table of `month` (1 to 12), opened when it is not open yet, and now the one used last.
TableComponent& IncomeTable(XmlTables& tables, std::string_view year_code, int month) {
  std::unique_ptr<TableComponent>& income = tables.income[static_cast<size_t>(month - 1)];
  // The component and its binding are made once, before the first opening; later calls for the
  // month only return it, or open it again when it is inactive.
  if (!income) {
    income = std::make_unique<TableComponent>(tables.workspace, kYearIncome, tables.folder);
    income->BindOnOpen(IncomeRecordFields(StatementLayout::kImportXml));
  }
  if (!income->Active())
    income->Activate(tables.folder,
                     Upper1251(YearTableName(kYearIncome, year_code, month)) + ".DBF");
  // PutStatementIncome posts the table of this month at its end, so each use must be noted here.
  tables.income_month = month;
  return *income;
}

void ReadStatements(Run& run, XmlTables& tables, std::string_view year_code) {
  static const std::string kStatementStart = TagsOf(Cp1251(kXmlStatementElement)).open;
  static const std::string kStatementEnd = TagsOf(Cp1251(kXmlStatementElement)).close;
  static const ElementName kPerson(Cp1251("ФизЛицо"));
  RecordGatherer gatherer(kStatementStart, kStatementEnd);
  StatementAccount account(run, gatherer, kStatementEnd);
  const auto income_entry = [&account](const TextPart& entry, int month,
                                       const IncomeEntrySums& sums) {
    account.IncomeEntry(entry, month, sums);
  };
  ElementMap map;  // of the statement in hand, its memory kept from statement to statement
  gatherer.Run(run, [&](std::string_view buffer, size_t start, size_t end) -> size_t {
    const size_t block_end = end + kStatementEnd.size();
    // A closing tag with no statement open before it closes nothing.
    if (end < start) return block_end;
    run.CountLayoutUnit();
    // The account is told of the statement before the mappers run, as they report income entries
    // and replaced tax to it.
    account.BeginStatement(buffer, start, block_end);
    // The block runs from the statement's "<ФизЛицо>" (or its start when it has none) through
    // its closing tag; text outside the statement is not part of it.
    map.Reset(buffer.substr(start, block_end - start));
    const size_t size = map.text().size();
    const size_t person = map.First(kPerson, /*closing=*/false, 0, size);
    const TextPart block(map, person == std::string_view::npos ? 0 : person, size);
    const StatementLookups found = LookUp(block);
    PutStatementPerson(tables, block, found, tables.persons, /*december=*/false, run.AddedCount());
    // December comes second with the same lookups; it leaves the added count alone, and only this
    // call reports replaced tax.
    PutStatementPerson(tables, block, found, tables.december_persons, /*december=*/true,
                       run.AddedCount(), account.TaxReplaced());
    PutStatementIncome(tables, block, year_code, income_entry);
    account.TaxSums(found.tax);
    return block_end;
  });
  // The income of month M is in its own table; the tax in December's person table.
  std::vector<std::string> income_tables;
  for (int month = 1; month <= 12; ++month)
    income_tables.push_back(tables.folder +
                            Upper1251(YearTableName(kYearIncome, year_code, month)) + ".DBF");
  account.ReadBackAfterWriting(
      std::move(income_tables),
      tables.folder + Upper1251(YearTableName(kYearDecemberPersons, year_code, 12)) + ".DBF",
      tables.persons.Folder + tables.persons.TableName);
}

}  // namespace

XmlTables::XmlTables(Workspace& workspace, const std::string& output_folder)
    : workspace(workspace),
      folder(output_folder),
      persons(workspace, kYearPersons, output_folder),
      december_persons(workspace, kYearDecemberPersons, output_folder),
      transferred_tax(workspace, kYearTransferredTax, output_folder) {
  // The mappers' fields are bound as each table opens.
  persons.BindOnOpen(PersonTableFields(/*december=*/false));
  december_persons.BindOnOpen(PersonTableFields(/*december=*/true));
  transferred_tax.BindOnOpen(KeysOf(TransferredTaxFields()));
}

void PutStatementPerson(XmlTables& tables, const TextPart& block, dbf::Table& table, bool december,
                        int64_t& added_count) {
  PutStatementPerson(tables, block, LookUp(block), table, december, added_count);
}

StatementLookups LookUp(const TextPart& block) {
  return {FindNames(block), FindTaxSums(block)};
}

// A full name found again is edited instead of appended, while the transferred-tax table gets a
// record for each statement. Two statements of one name thus give one December person record and
// two transferred-tax records.
void PutStatementPerson(XmlTables& tables, const TextPart& block, const StatementLookups& found,
                        dbf::Table& table, bool december, int64_t& added_count,
                        const TaxReplacedSeen& replaced) {
  const bool found_again = SeekFullName(table, found.names);
  if (found_again) {
    table.Edit();
  } else {
    table.Append();
    // Only a new record gets these defaults; for one found again they are not reset.
    for (const dbf::FieldKey& field : NewPersonFalse()) table.SetLogical(field, false);
  }
  PutElements(table, block, PersonFields(StatementLayout::kImportXml));
  if (december) {
    tables.transferred_tax.Append();
    PutElements(tables.transferred_tax, block, TransferredTaxFields());
    tables.transferred_tax.Post();
    // Replaced tax is reported only for a record that was there before and only when a callback
    // was given; otherwise PutTaxSums gets a null pointer.
    PutTaxSums(table, found.tax, found_again && replaced ? &replaced : nullptr);
  }
  // The address is completed on the record itself, so this must follow PutElements and precede
  // Post.
  CompleteAddress(table);
  // ReadStatements brings each statement here twice, for January and for December; counting in the
  // January pass alone keeps it from being counted double.
  if (!december && ThirdFieldCounts(table)) ++added_count;
  table.Post();
}

void PutStatementIncome(XmlTables& tables, const TextPart& block, std::string_view year_code,
                        const IncomeEntrySeen& income_entry) {
  // A deduction right goes to the table of month 01.
  PutIncomeRecords(block, StatementLayout::kImportXml,
                   {[&](int month) -> dbf::Table& {
                      // An entry of month 5 goes to income[4]; month 0, a deduction right, goes to
                      // month 01 and makes that the table used last.
                      return IncomeTable(tables, year_code, month == 0 ? 1 : month);
                    },
                    {},
                    income_entry});
  // income_month outlives the statement: after one that ended in month 7, a statement without
  // entries edits and posts the table of month 7 again. Before any use it is 1.
  TableComponent& income = IncomeTable(tables, year_code, tables.income_month);
  income.Edit();
  income.Post();
}

// Creating, reading, closing and copying must keep this order: the mappers need open tables, and
// the copies are made from files, so January's tables are posted and closed before they are
// copied.
void ImportXml(Run& run) {
  const std::optional<std::string> year_code = BeginYearTables(run);
  if (!year_code) return;
  const std::string& year = *year_code;
  const std::string& dir = run.OutputFolder();

  std::vector<NewTable> new_tables;
  for (const TableFamily* family : {&kYearIncome, &kYearTransferredTax}) {
    for (int month = 1; month <= 12; ++month) {
      new_tables.push_back(TableOf(*family, YearTableName(*family, year, month)));
    }
  }
  // Only January and December are created here, as the person tables of months 02 to 11 come from
  // the copies below. With the 24 tables above this makes 26.
  for (int month : {1, 12})
    new_tables.push_back(TableOf(kYearPersons, YearTableName(kYearPersons, year, month)));

  XmlTables tables(run.workspace(), dir);
  auto open = [&](TableComponent& table, const TableFamily& family, int month) {
    table.Activate(dir, Upper1251(YearTableName(family, year, month)) + ".DBF");
  };
  CreateTablesOpenPerson(run, new_tables, YearTableName(kYearPersons, year, 1), tables.persons);
  open(tables.december_persons, kYearDecemberPersons, 12);
  // This opens month 01 even if no statement has income for it; the other months open on first
  // use.
  IncomeTable(tables, year, 1);
  open(tables.transferred_tax, kYearTransferredTax, 1);
  ReadStatements(run, tables, year);
  for (TableComponent* table :
       {&tables.persons, &tables.december_persons, &tables.transferred_tax}) {
    table->Edit();
    table->Post();
    table->Deactivate();
  }

  // Every month of the year gets its own person and transferred-tax tables: copies of January's.
  // A copy that fails to read or write ends the run, leaving no half-copied table.
  auto copy_january = [&](const TableFamily& family, int month) {
    const std::string copy = dir + YearTableName(family, year, month) + ".dbf";
    if (run.workspace().CopyFileOver(dir + YearTableName(family, year, 1) + ".dbf", copy,
                                     OutputKind::kTable))
      run.NoteWritten(copy);
  };
  for (int month = 2; month <= 11; ++month) copy_january(kYearPersons, month);
  // These copies run through month 12 and take the place of the tables created above, while the
  // person copies stop at 11 because December's person table has content of its own, the tax.
  for (int month = 2; month <= 12; ++month) copy_january(kYearTransferredTax, month);
  run.ReportAddedCount();
  // A month that no entry went to has no component.
  for (const std::unique_ptr<TableComponent>& income : tables.income) {
    if (income) income->Deactivate();
  }
}

}  // namespace telmo
