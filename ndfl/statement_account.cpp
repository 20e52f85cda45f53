#include "ndfl/statement_account.h"

#include <optional>
#include <string>

#include "ndfl/statement_fields.h"
#include "text/codepage.h"
#include "text/values.h"

namespace telmo {
namespace {

struct Texts {
  std::string statements = Cp1251("Справки");
  std::string income = Cp1251("Сумма доходов");
  std::string deductions = Cp1251("Сумма вычетов по доходам");
  std::string charged = Cp1251("Налог исчисленный, ставка ");
  std::string withheld = Cp1251("Налог удержанный, ставка ");
  std::string statement = Cp1251("справка");
  std::string statements_genitive = Cp1251("справок");
  std::string income_tag = Cp1251("СумДоход");
  std::string deduction_tag = Cp1251("СумВычет");
  std::string month_tag = Cp1251("НомМес");
  std::string charged_tag = Cp1251("НИОблСумм");
  std::string withheld_tag = Cp1251("НУОблСумм");
  std::string entry_of_month = Cp1251("запись о доходе за месяц «");
  std::string entry_without_month = Cp1251("запись о доходе без месяца");
  std::string sum = Cp1251("», сумма ");
  std::string why_month =
      Cp1251("месяц должен быть записан двумя цифрами от 01 до 12: запись не перенесена");
};

const Texts& T() {
  static const Texts texts;
  return texts;
}

// The amount of element `tag` in `text`; 0 when absent or when it does not read.
Amount AmountOf(const TextPart& text, std::string_view tag) {
  const std::optional<std::string_view> value = text.Find(tag);
  return value ? ParseAmount(*value).value_or(Amount{}) : Amount{};
}

}  // namespace

StatementAccount::StatementAccount(Run& run, RecordGatherer& gatherer,
                                   std::string_view end_tag_1251)
    : account_(run.Account()),
      gatherer_(gatherer),
      passed_over_(account_, T().statement, T().statements_genitive, end_tag_1251,
                   account_.Total(T().statements, false)),
      statements_(account_.Total(T().statements, false)),
      income_(account_.Total(T().income, true)),
      deductions_(account_.Total(T().deductions, true)) {
  account_.SetUnitName(Cp1251("справки"));
  gatherer_.SetObserver(&passed_over_);
}

int64_t StatementAccount::LineOf(std::string_view piece) const {
  return gatherer_.LineOf(static_cast<size_t>(piece.data() - buffer_.data()));
}

void StatementAccount::BeginStatement(std::string_view buffer, size_t start, size_t end) {
  buffer_ = buffer;
  account_.SetUnitLine(gatherer_.LineOf(start));
  account_.SetUnitText(buffer.substr(start, end - start));
  account_.CountUnit();
  account_.CountInFile(statements_);
  account_.CountWritten(statements_);
}

void StatementAccount::StatementLeftOut(size_t start, std::string_view what_1251,
                                        std::string_view why_1251) {
  left_out_line_ = gatherer_.LineOf(start);
  account_.CountInFile(statements_);
  account_.LeftOut(left_out_line_, what_1251, why_1251, statements_, Amount{Amount::kScale});
}

void StatementAccount::LeftOutIncome(Amount income, Amount deductions) {
  account_.AddInFile(income_, income);
  account_.AddInFile(deductions_, deductions);
  if (income.units != 0) account_.Explain(income_, left_out_line_, income);
  if (deductions.units != 0) account_.Explain(deductions_, left_out_line_, deductions);
}

void StatementAccount::LeftOutTax(int64_t rate, Amount charged, Amount withheld) {
  if (charged.units == 0 && withheld.units == 0) return;
  UseRate(rate);
  account_.AddInFile(charged_, charged);
  account_.AddInFile(withheld_, withheld);
  if (charged.units != 0) account_.Explain(charged_, left_out_line_, charged);
  if (withheld.units != 0) account_.Explain(withheld_, left_out_line_, withheld);
}

void StatementAccount::UseRate(int64_t rate) {
  if (rate == rate_) return;
  const std::string percent = std::to_string(rate) + "%";
  rate_ = rate;
  charged_ = account_.Total(T().charged + percent, true);
  withheld_ = account_.Total(T().withheld + percent, true);
}

void StatementAccount::TaxSums(const TextPart& text) {
  const int64_t rate = TaxRate(text);
  TaxSums(rate, AmountOf(text, T().charged_tag), AmountOf(text, T().withheld_tag),
          FieldsOfRate(rate) != nullptr);
}

void StatementAccount::TaxSums(int64_t rate, Amount charged, Amount withheld, bool stored) {
  if (charged.units == 0 && withheld.units == 0) return;
  // Files hold mostly one rate: its totals are looked up again only when it changes.
  UseRate(rate);
  account_.AddInFile(charged_, charged);
  account_.AddInFile(withheld_, withheld);
  // A rate without fields in the tables stores no tax.
  if (!stored) return;
  account_.AddWritten(charged_, charged);
  account_.AddWritten(withheld_, withheld);
}

void StatementAccount::IncomeEntry(const TextPart& entry, int month) {
  IncomeEntry(entry.text(), entry.Find(T().month_tag), AmountOf(entry, T().income_tag),
              AmountOf(entry, T().deduction_tag), month);
}

void StatementAccount::IncomeEntry(std::string_view piece,
                                   std::optional<std::string_view> month_text, Amount income,
                                   Amount deduction, int month) {
  account_.AddInFile(income_, income);
  account_.AddInFile(deductions_, deduction);
  if (month != 0) {
    account_.AddWritten(income_, income);
    account_.AddWritten(deductions_, deduction);
    account_.AddMonth(month, income, deduction);
    return;
  }
  std::string what =
      month_text ? T().entry_of_month + std::string(*month_text) : T().entry_without_month;
  what += (month_text ? T().sum : Cp1251(", сумма ")) + TotalText(income, true);
  const int64_t line = LineOf(piece);
  account_.LeftOut(line, what, T().why_month, income_, income);
  // The deduction of the entry is lost with it.
  if (deduction.units != 0) account_.Explain(deductions_, line, deduction);
}

}  // namespace telmo
