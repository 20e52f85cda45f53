// The reconciliation of an ERSV file's section 3 (the insured persons) with its own section 1
// (the payer's totals), month by month of the last three months of the period: the payments to
// the persons and the pension-insurance contributions accrued on the base within the limit. The
// tax service refuses a calculation whose sections differ, so the account shows each pair as
// "сходится" or the difference.
#pragma once

#include <array>
#include <string_view>

#include "run/run_account.h"
#include "text/values.h"
#include "text/xml_tree.h"

namespace telmo {

class ErsvReconciliation {
 public:
  // Adds the monthly sums of one person record of section 3 ("ПерсСвСтрахЛиц", the root of
  // `tree`) that the run writes.
  void AddPerson(const XmlTree& tree, const XmlTree::Element* record);
  // Tells `account` each month's pair: section 1's totals as in the file, read from the text
  // `section1` (one or more "ОбязПлатСВ" elements), against the sums of the persons added.
  void Settle(RunAccount& account, std::string_view section1) const;

 private:
  std::array<Amount, 3> payments_{};       // "СумВыпл" by month of the last three
  std::array<Amount, 3> contributions_{};  // "НачислСВ"
};

// The month of the last three months of the period, 1 to 3, of a month as section 3 writes it:
// 1 to 3 (format 5.08), or the calendar month 01 to 12 (5.01); 0 when it reads as neither.
int MonthOfThree(std::string_view month);

}  // namespace telmo
