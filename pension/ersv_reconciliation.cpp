/*
 * Adds up the payments and pension contributions of section 3 by month and sets them beside the
 * totals of section 1. AddPerson gathers the sums of each written person in the two member arrays,
 * and Settle reads section 1 into arrays of its own and hands both sides to the account. Settle
 * sees just the persons added before it, so it belongs after the last AddPerson.
 */
#include "pension/ersv_reconciliation.h"

#include <string>

#include "text/codepage.h"

namespace telmo {
namespace {

void Add(Amount& to, std::optional<std::string_view> value) {
  // An absent attribute adds nothing, and text that gives no amount counts as zero.
  if (value) to.units += ParseAmount(*value).value_or(Amount{}).units;
}

}  // namespace

// One formula serves both spellings, since 1 to 3 map to themselves: "02" gives (2 - 1) % 3 + 1 =
// 2, and "10" gives 9 % 3 + 1 = 1, the first month of its quarter.
int MonthOfThree(std::string_view month) {
  // Two digits at most keep `value` below 100, so it cannot overflow.
  if (month.empty() || month.size() > 2) return 0;
  int value = 0;
  for (char c : month) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 12) return 0;
  return (value - 1) % 3 + 1;
}

void ErsvReconciliation::AddPerson(const XmlTree& tree, const XmlTree::Element* record) {
  static const std::string kPayments = Cp1251("СвВыплСВОПС");
  static const std::string kPayment = Cp1251("СвВыпл");
  static const std::string kByMonth = Cp1251("СвВыплМК");
  static const std::string kMonth = Cp1251("Месяц");
  static const std::string kSum = Cp1251("СумВыпл");
  static const std::string kAccrued = Cp1251("НачислСВ");
  for (const XmlTree::Element* payments = tree.Child(record, kPayments); payments != nullptr;
       payments = tree.Next(payments, kPayments)) {
    for (const XmlTree::Element* payment = tree.Child(payments, kPayment); payment != nullptr;
         payment = tree.Next(payment, kPayment)) {
      for (const XmlTree::Element* month = tree.Child(payment, kByMonth); month != nullptr;
           month = tree.Next(month, kByMonth)) {
        const int which = MonthOfThree(tree.Attribute(month, kMonth).value_or(""));
        // An absent or unreadable month gives 0, which would index the arrays at -1.
        if (which == 0) continue;
        Add(payments_[which - 1], tree.Attribute(month, kSum));
        Add(contributions_[which - 1], tree.Attribute(month, kAccrued));
      }
    }
  }
}

void ErsvReconciliation::Settle(RunAccount& account, std::string_view section1) const {
  static const std::string kTariff = Cp1251("РасчСВ_ОПС_ОМС");
  // Subsection 1.1: the pension-insurance calculation of format 5.01, the single-tariff one of
  // 5.08.
  static const std::string kPension[] = {Cp1251("РасчСВ_ОПС"), Cp1251("РасчСВ_ОПСОМС")};
  static const std::string kPayments = Cp1251("ВыплНачислФЛ");
  static const std::string kAccrued = Cp1251("НачислСВНеПрев");
  static const std::string kMonthSums[] = {Cp1251("Сум1Посл3М"), Cp1251("Сум2Посл3М"),
                                           Cp1251("Сум3Посл3М")};
  XmlTree tree;
  tree.Parse(section1);
  std::array<Amount, 3> payments{};
  std::array<Amount, 3> contributions{};
  // The text may hold several payer elements side by side, so every top element is visited and
  // their tariffs are summed together.
  for (const XmlTree::Element* block = tree.Child(tree.Root()); block != nullptr;
       block = tree.Next(block)) {
    for (const XmlTree::Element* tariff = tree.Child(block, kTariff); tariff != nullptr;
         tariff = tree.Next(tariff, kTariff)) {
      // Both names are tried without asking for the format; what is found under either goes into
      // the same sums.
      for (const std::string& name : kPension) {
        const XmlTree::Element* pension = tree.Child(tariff, name);
        for (size_t month = 0; month < 3; ++month) {
          Add(payments[month], tree.Attribute(tree.Child(pension, kPayments), kMonthSums[month]));
          Add(contributions[month],
              tree.Attribute(tree.Child(pension, kAccrued), kMonthSums[month]));
        }
      }
    }
  }
  for (size_t month = 0; month < 3; ++month) {
    const std::string which = std::to_string(month + 1) + Cp1251("-й месяц");
    const int paid = account.Total(Cp1251("Выплаты физическим лицам, ") + which, true);
    // Section 1 is the "in file" side and the persons' sums are the "written" side; swapping them
    // would turn the sign of a difference.
    account.AddInFile(paid, payments[month]);
    account.AddWritten(paid, payments_[month]);
    const int accrued = account.Total(Cp1251("Взносы на ОПС в пределах базы, ") + which, true);
    account.AddInFile(accrued, contributions[month]);
    account.AddWritten(accrued, contributions_[month]);
  }
  account.Note(Cp1251(
      "Выплаты и взносы РСВ: «В файле» — итоги раздела 1 (подраздел 1.1, все тарифы) за каждый "
      "из последних трёх месяцев периода, «Записано» — суммы раздела 3 по лицам, сведения о "
      "которых записаны; расчёт, у которого они расходятся, налоговая не примет."));
}

}  // namespace telmo
