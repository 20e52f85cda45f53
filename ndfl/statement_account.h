// The account of the 2-NDFL statement layouts in XML (IMPORTXML, IMPORTXML06 and the layouts to
// come): the statements read, their people, their income entries by month with those left out,
// and the file's totals against those written (the statements, the people, the sum of incomes and
// of deductions, the tax computed and withheld by rate). A converter makes one for its run, tells
// it of each statement it converts and passes IncomeEntry as IncomeRecordPlace::income_entry.
//
// The sums written are read back from the tables once they are written (ReadBackAfterWriting):
// income and deductions from the income records, the tax from the fields of each rate in the
// table that holds one record per person. Rates that share fields (13 and 30, and the later
// resident rates) share one line of the reconciliation, since the table cannot tell them apart.
// What the file holds beyond that has its causes told: statements the corrections leave out, the
// tax of a person's earlier statements that a later one replaces in the person's record
// (TaxReplaced), the tax of rates the tables have no fields for, and sums that do not fit their
// field.
// The chart's income by month is that of the entries converted, as the file gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ndfl/statement_fields.h"
#include "records/put_element.h"
#include "run/run.h"
#include "text/record_gatherer.h"
#include "text/values.h"
#include "text/xml_element.h"

namespace telmo {

class StatementAccount {
 public:
  // `run` and `gatherer` must remain live while this is in use; the account watches what the
  // gatherer passes over (statements open at the end, text between statements).
  StatementAccount(Run& run, RecordGatherer& gatherer, std::string_view end_tag_1251);

  // A statement is converted: `buffer` and `start` as the gatherer handed them to its callback,
  // `end` where the statement's text ends in `buffer`. Its changed values are told at its first
  // line from now on.
  void BeginStatement(std::string_view buffer, size_t start, size_t end);
  // A statement that is not converted (a correction replaces it, or it is annulled): counted as
  // in the file, not as written, and listed with `what` and `why` at its first line; `names`, its
  // person's.
  void StatementLeftOut(size_t start, std::string_view what_1251, std::string_view why_1251,
                        const FullNameValues& names);
  // Sums of the statement left out last: in the file, not written, explained by its line.
  // `fields`: those of the rate in the tables (nullptr: none).
  void LeftOutIncome(Amount income, Amount deductions);
  void LeftOutTax(int64_t rate, const RateFields* fields, Amount charged, Amount withheld);
  // The tax sums of the statement (FindTaxSums), as in the file.
  void TaxSums(const TaxSumsText& sums);
  // The tax computed and withheld of one rate of the statement begun last; `fields`: those of the
  // rate in the tables (nullptr: the tables store no tax of this rate).
  void TaxSums(int64_t rate, const RateFields* fields, Amount charged, Amount withheld);
  // An income entry of the statement begun last, with the month it is written for (0: left out)
  // and its sums as the file writes them.
  void IncomeEntry(const TextPart& entry, int month, const IncomeEntrySums& sums);
  // The same from its values: `piece` is any text of the entry in the statement's buffer (for its
  // line), `month_text` the month as written (nullopt: none).
  void IncomeEntry(std::string_view piece, std::optional<std::string_view> month_text,
                   Amount income, Amount deduction, int month);

  // Once all statements are converted: the written side of income, deductions and tax is read
  // back after the run has written and closed its tables (before they are put in place), from
  // the income records (YES_DOX true: SUMMA, SUM_SKID) of the tables
  // `income_tables_1251` and from the rate fields of `tax_table_1251`; the people from the person
  // table `person_table_1251` (ReadBackPeople).
  void ReadBackAfterWriting(std::vector<std::string> income_tables_1251, std::string tax_table_1251,
                            std::string person_table_1251);

  // For the mapper of the record of totals of the statement begun last: tells the account of the
  // tax of the person's earlier statements that this one replaces.
  const TaxReplacedSeen& TaxReplaced() const { return tax_replaced_; }
  // The fields TaxReplaced reads of the record it is told of, for binding when its table opens.
  static std::vector<dbf::FieldKey> TaxReplacedFields();

 private:
  // The totals of tax computed and withheld of the rates that go to one pair of fields (or of a
  // rate without fields).
  struct TaxLine {
    std::string_view charged_field;  // "" for a rate without fields
    std::string_view withheld_field;
    std::vector<int64_t> rates;
    int charged = 0, withheld = 0;
  };

  int64_t LineOf(std::string_view piece) const;
  // The tax line of `rate`, looked up again only when the rate changes.
  void UseRate(int64_t rate, const RateFields* fields);
  void NameTaxLine(const TaxLine& line);
  void OnTaxReplaced(const dbf::Table& record, std::string_view field, Amount held);

  Workspace& workspace_;  // the run's, where its tables are read back
  RunAccount& account_;
  RecordGatherer& gatherer_;
  GathererAccount passed_over_;
  std::string_view buffer_;  // of the statement begun last
  int64_t converted_ = 0;    // statements
  int statements_, income_, deductions_;
  std::vector<TaxLine> tax_lines_;
  int64_t rate_ = -1;  // met last, with its line
  size_t tax_line_ = 0;
  int64_t left_out_line_ = 0;  // of the statement left out last
  TaxReplacedSeen tax_replaced_;
};

}  // namespace telmo
