// The account of the 2-NDFL statement layouts in XML (IMPORTXML, IMPORTXML06 and the layouts to
// come): the statements read, their income entries by month with those left out, and the file's
// totals against those written (the statements, the sum of incomes and of deductions, the tax
// computed and withheld by rate). A converter makes one for its run, tells it of each statement
// it converts and passes IncomeEntry as IncomeRecordPlace::income_entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/run.h"
#include "text/record_gatherer.h"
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
  // The tax sums of the statement ("Ставка", "НИОблСумм", "НУОблСумм" in `text`), as written.
  void TaxSums(const TextPart& text);
  // An income entry of the statement begun last, with the month it is written for (0: left out).
  void IncomeEntry(const TextPart& entry, int month);

 private:
  int64_t LineOf(std::string_view piece) const;

  RunAccount& account_;
  RecordGatherer& gatherer_;
  GathererAccount passed_over_;
  std::string_view buffer_;  // of the statement begun last
  int statements_, income_, deductions_;
  // The totals of the rate met last.
  int64_t rate_ = -1;
  bool rate_stored_ = false;
  int charged_ = 0, withheld_ = 0;
};

}  // namespace telmo
