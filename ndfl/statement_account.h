// The account of the 2-NDFL statement layouts in XML (IMPORTXML, IMPORTXML06 and the layouts to
// come): the statements read, their income entries by month with those left out, and the file's
// totals against those written (the statements, the sum of incomes and of deductions, the tax
// computed and withheld by rate). A converter makes one for its run, tells it of each statement
// it converts and passes IncomeEntry as IncomeRecordPlace::income_entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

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
  // in the file, not as written, and listed with `what` and `why` at its first line.
  void StatementLeftOut(size_t start, std::string_view what_1251, std::string_view why_1251);
  // Sums of the statement left out last: in the file, not written, explained by its line.
  void LeftOutIncome(Amount income, Amount deductions);
  void LeftOutTax(int64_t rate, Amount charged, Amount withheld);
  // The tax sums of the statement ("Ставка", "НИОблСумм", "НУОблСумм" in `text`), as written.
  void TaxSums(const TextPart& text);
  // The tax computed and withheld of one rate of the statement begun last; `stored`: the tables
  // have fields for the rate.
  void TaxSums(int64_t rate, Amount charged, Amount withheld, bool stored);
  // An income entry of the statement begun last, with the month it is written for (0: left out).
  void IncomeEntry(const TextPart& entry, int month);
  // The same from its values: `piece` is any text of the entry in the statement's buffer (for its
  // line), `month_text` the month as written (nullopt: none).
  void IncomeEntry(std::string_view piece, std::optional<std::string_view> month_text,
                   Amount income, Amount deduction, int month);

 private:
  int64_t LineOf(std::string_view piece) const;
  // The totals of tax computed and withheld at `rate`, looked up again only when it changes.
  void UseRate(int64_t rate);

  RunAccount& account_;
  RecordGatherer& gatherer_;
  GathererAccount passed_over_;
  std::string_view buffer_;  // of the statement begun last
  int statements_, income_, deductions_;
  // The totals of the rate met last.
  int64_t rate_ = -1;
  int charged_ = 0, withheld_ = 0;
  int64_t left_out_line_ = 0;  // of the statement left out last
};

}  // namespace telmo
