// The record mappers of mode IMPORTXML. A statement block is the text of one statement from its
// "<ФизЛицо>" through the end of "</ИнфЧаст>" (Windows-1251), a part of the statement's mapped
// text; element values are found in it by the element rule of text/xml_element.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ndfl/statement_fields.h"
#include "records/put_element.h"
#include "tables/dbf/table.h"
#include "tables/output_tables.h"
#include "text/xml_element.h"

namespace telmo {

// The tables of mode IMPORTXML, each on the component kind that prepares it.
struct XmlTables {
  // `workspace` and `output_folder` must remain live while the tables are in use.
  XmlTables(Workspace& workspace, const std::string& output_folder);

  Workspace& workspace;
  const std::string& folder;        // where the tables of every month lie (1251)
  TableComponent persons;           // ZSPI, month 01
  TableComponent december_persons;  // ZSPI, month 12
  TableComponent transferred_tax;   // ZPER, month 01
  // ZDOX of each month (index month - 1), opened where first used and open until the end of the
  // run, so that statements whose entries go from month to month do not reopen them each time.
  std::array<std::unique_ptr<TableComponent>, 12> income;
  int income_month = 1;  // the month whose income table was used last
};

// Joins the person of `block` in `table` (tables.persons or tables.december_persons, found on its
// full-name index by SeekFullName) or appends it, and writes the
// person fields and the address completion. For December (`december`) also appends the
// statement's transferred-tax record to tables.transferred_tax and writes the tax sums by rate
// into the person record; otherwise adds 1 to `added_count` when the record's third field is not
// empty. The person record is posted.
void PutStatementPerson(XmlTables& tables, const TextPart& block, dbf::Table& table, bool december,
                        int64_t& added_count);
// What the driver looks up once in a statement's block for both person tables and the run's
// account: the names (FindNames) and the tax (FindTaxSums).
struct StatementLookups {
  FullNameValues names;
  TaxSumsText tax;
};
StatementLookups LookUp(const TextPart& block);
// The same with the block's values looked up already; `replaced`, when given, is told of the tax
// of a December record found again that the statement's replaces.
void PutStatementPerson(XmlTables& tables, const TextPart& block, const StatementLookups& found,
                        dbf::Table& table, bool december, int64_t& added_count,
                        const TaxReplacedSeen& replaced = {});

// Appends one income-table record per income entry ("<ДохВыч>") to the income table of the
// entry's month (entries without a month from 1 to 12 are skipped) and one per deduction-right
// entry ("<ПравоВыч>") outside the income entries to the table of month 01: tables.folder +
// "ZDOX" + `year_code` + month, opened when not open yet. Ends by posting the current record of
// the income table used last (a table without records thereby gets one blank record).
// `income_entry`, when given, is told of each income entry (IncomeRecordPlace::income_entry).
void PutStatementIncome(XmlTables& tables, const TextPart& block, std::string_view year_code,
                        const IncomeEntrySeen& income_entry = {});

}  // namespace telmo
