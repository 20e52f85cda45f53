/*
 * Builds the two sides that the run's account compares: the sums the file holds, added up as the
 * converter reports each statement, income entry and tax sum, and the sums that reached the
 * tables, set by a callback after they are written. Tax takes a detour through UseRate, which
 * finds or makes the line of totals for the rate and leaves its index in tax_line_. Order matters:
 * BeginStatement sets the buffer from which IncomeEntry works out line numbers, StatementLeftOut
 * sets the line that LeftOutIncome and LeftOutTax refer to, and ReadBackAfterWriting comes last
 * because it copies the tax lines known at that moment.
 */
#include "ndfl/statement_account.h"

#include <algorithm>
#include <optional>
#include <string>

#include "records/person_record.h"
#include "tables/dbf/record_scan.h"
#include "tables/output_tables.h"
#include "text/codepage.h"
#include "text/values.h"

namespace telmo {
namespace {

// The names of a person record of totals, in the order they are listed.
const std::vector<dbf::FieldKey>& NameKeys() {
  // The order counts: OnTaxReplaced starts the person's name with the first key and appends the
  // others after it.
  static const std::vector<dbf::FieldKey> kKeys = {dbf::FieldKey(kSurnameField.name),
                                                   dbf::FieldKey(kNameField.name),
                                                   dbf::FieldKey(kPatronField.name)};
  return kKeys;
}

struct Texts {
  std::string statements = Cp1251("Справки");
  std::string income = Cp1251("Сумма доходов");
  std::string deductions = Cp1251("Сумма вычетов по доходам");
  std::string charged = Cp1251("Налог исчисленный, ");
  std::string withheld = Cp1251("Налог удержанный, ");
  std::string rate = Cp1251("ставка ");
  std::string rates = Cp1251("ставки ");
  std::string statement = Cp1251("справка");
  std::string statements_genitive = Cp1251("справок");
  ElementName month_tag{Cp1251("НомМес")};
  std::string entry_of_month = Cp1251("запись о доходе за месяц «");
  std::string entry_without_month = Cp1251("запись о доходе без месяца");
  // Opens with the quote mark that closes the one left open by entry_of_month, so it fits only
  // after a month.
  std::string sum = Cp1251("», сумма ");
  std::string why_month =
      Cp1251("месяц должен быть записан двумя цифрами от 01 до 12: запись не перенесена");
  std::string shared_fields = Cp1251(
      "Налог ставок, записанных в одни поля таблиц, сверяется одной строкой: таблицы их не "
      "различают.");
  std::string no_fields =
      Cp1251("Налог ставок, для которых в таблицах нет полей, в них не записывается.");
  std::string read_back = Cp1251(
      "«Записано» для доходов, вычетов и налога прочитано из таблиц после их записи. Налог "
      "хранится в одной записи на человека: вторая справка того же лица с налогом в тех же "
      "полях заменяет налог первой.");
};

const Texts& T() {
  static const Texts texts;
  return texts;
}

// The amount of a value found; 0 when absent or when it does not read.
Amount AmountOf(const std::optional<std::string_view>& value) {
  return value ? ParseAmount(*value).value_or(Amount{}) : Amount{};
}

void Add(Amount& to, Amount amount) {
  to.units += amount.units;
}

// A field's total and where it goes.
struct FieldTotal {
  // A view, not a copy. It is kept until the tables are read back, so the RateFields it was taken
  // from must live that long, as the static lists of rates do.
  std::string_view field;
  // The index that RunAccount::Total gave for the total.
  int total;
};

// Reads the income records and the tax fields of a run's tables back into `account`.
void ReadBack(Workspace& workspace, RunAccount& account, int income, int deductions,
              const std::vector<std::string>& income_tables, const std::string& tax_table,
              const std::vector<FieldTotal>& tax_fields) {
  Amount income_sum, deduction_sum;
  for (const std::string& name : income_tables) {
    dbf::RecordScan scan(workspace.files(), workspace.Resolve(name));
    const int summa = scan.FieldIndex("SUMMA"), deduction = scan.FieldIndex("SUM_SKID");
    const int is_income = scan.FieldIndex("YES_DOX");
    // A table without all three fields is passed over whole, so it adds to neither sum.
    if (summa < 0 || deduction < 0 || is_income < 0) continue;
    while (scan.Next()) {
      // A deduction right has a record of its own, not an income.
      if (!scan.IsTrue(is_income)) continue;
      Add(income_sum, scan.AmountOf(summa));
      Add(deduction_sum, scan.AmountOf(deduction));
    }
  }
  account.SetWritten(income, income_sum);
  account.SetWritten(deductions, deduction_sum);
  // With no stored tax to check, the tax table is not opened at all.
  if (tax_fields.empty()) return;
  dbf::RecordScan scan(workspace.files(), workspace.Resolve(tax_table));
  std::vector<int> fields;
  std::vector<Amount> sums(tax_fields.size());
  // A field the table lacks keeps its place here as a negative index, so that fields, sums and
  // tax_fields stay parallel; its sum remains zero.
  for (const FieldTotal& field : tax_fields) fields.push_back(scan.FieldIndex(field.field));
  while (scan.Next()) {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i] >= 0) Add(sums[i], scan.AmountOf(fields[i]));
  }
  for (size_t i = 0; i < tax_fields.size(); ++i) account.SetWritten(tax_fields[i].total, sums[i]);
}

}  // namespace

// Members are initialised in the order the class declares them, so passed_over_ comes before
// statements_ and has to ask for the statements total itself instead of using that member.
StatementAccount::StatementAccount(Run& run, RecordGatherer& gatherer,
                                   std::string_view end_tag_1251)
    : workspace_(run.workspace()),
      account_(run.Account()),
      gatherer_(gatherer),
      passed_over_(account_, T().statement, T().statements_genitive, end_tag_1251,
                   account_.Total(T().statements, false)),
      statements_(account_.Total(T().statements, false)),
      income_(account_.Total(T().income, true)),
      deductions_(account_.Total(T().deductions, true)) {
  account_.PeopleTotal();
  account_.SetUnitName(Cp1251("справки"));
  account_.ChangesExplain("SUMMA", income_);
  account_.ChangesExplain("SUM_SKID", deductions_);
  // The gatherer is given a pointer into this object, and tax_replaced_ below captures this, so
  // the object must stay where it was built.
  gatherer_.SetObserver(&passed_over_);
  tax_replaced_ = [this](const dbf::Table& record, std::string_view field, Amount held) {
    OnTaxReplaced(record, field, held);
  };
}

std::vector<dbf::FieldKey> StatementAccount::TaxReplacedFields() {
  return NameKeys();
}

// Finds the total by the field's name, not by a rate: DOX_MES_YD leads to the withheld total of
// the line shared by 13 and 30. Lines without fields are skipped, and a field that belongs to no
// line is not reported.
void StatementAccount::OnTaxReplaced(const dbf::Table& record, std::string_view field,
                                     Amount held) {
  for (const TaxLine& line : tax_lines_) {
    if (line.charged_field.empty()) continue;
    const int total = field == line.charged_field    ? line.charged
                      : field == line.withheld_field ? line.withheld
                                                     : -1;
    if (total < 0) continue;
    // Handed over as a callable, so the name is put together only when it is asked for. It refers
    // to the record itself and reads whatever row that stands on when called.
    const auto names = [&record] {
      const std::vector<dbf::FieldKey>& parts = NameKeys();
      std::string person = record.GetText(parts[0]);
      for (size_t part = 1; part < parts.size(); ++part) {
        const std::string name = record.GetText(parts[part]);
        // An empty part is skipped together with its space, so a person without a patronymic gets
        // no trailing blank.
        if (!name.empty()) person += " " + name;
      }
      return person;
    };
    // The person's one record of totals tells the persons apart.
    account_.Replaced(total, static_cast<uint64_t>(record.RecNo()), names, record.name(), field,
                      held);
    return;
  }
}

// The distance between the two pointers is the offset the gatherer expects, so the piece must be a
// view into the buffer given to the last BeginStatement, never a copy of its text.
int64_t StatementAccount::LineOf(std::string_view piece) const {
  return gatherer_.LineOf(static_cast<size_t>(piece.data() - buffer_.data()));
}

// Keeps only a view of the buffer, which must stay valid while entries of this statement are
// reported. The statement counts as written at once; unlike the money totals, this one is not read
// back from the tables.
void StatementAccount::BeginStatement(std::string_view buffer, size_t start, size_t end) {
  buffer_ = buffer;
  account_.SetUnitLine(gatherer_.LineOf(start));
  account_.SetUnitText(buffer.substr(start, end - start));
  account_.CountUnit();
  account_.CountInFile(statements_);
  account_.CountWritten(statements_);
  ++converted_;
}

void StatementAccount::StatementLeftOut(size_t start, std::string_view what_1251,
                                        std::string_view why_1251, const FullNameValues& names) {
  left_out_line_ = gatherer_.LineOf(start);
  account_.CountInFile(statements_);
  // One statement weighs one whole unit in its total, hence kScale and not 1.
  account_.LeftOut(left_out_line_, what_1251, why_1251, statements_, Amount{Amount::kScale},
                   Cause::kLeftOutByRule);
  account_.PersonLeftOut(StoredPersonKey(names), left_out_line_, Cause::kLeftOutByRule);
}

// Each sum is added to the file's side and explained by the same amount, so the gap it opens
// against the tables is accounted for in full. A zero sum opens no gap and gets no explanation.
void StatementAccount::LeftOutIncome(Amount income, Amount deductions) {
  account_.AddInFile(income_, income);
  account_.AddInFile(deductions_, deductions);
  if (income.units != 0) account_.Explain(income_, left_out_line_, income, Cause::kLeftOutByRule);
  if (deductions.units != 0)
    account_.Explain(deductions_, left_out_line_, deductions, Cause::kLeftOutByRule);
}

void StatementAccount::LeftOutTax(int64_t rate, const RateFields* fields, Amount charged,
                                  Amount withheld) {
  // The same test as in TaxSums, and needed here too: for two zeros TaxSums returns before
  // choosing a line, so tax_line_ would still point to another rate's line, or to none if the list
  // is empty.
  if (charged.units == 0 && withheld.units == 0) return;
  TaxSums(rate, fields, charged, withheld);
  const TaxLine& line = tax_lines_[tax_line_];
  if (charged.units != 0)
    account_.Explain(line.charged, left_out_line_, charged, Cause::kLeftOutByRule);
  if (withheld.units != 0)
    account_.Explain(line.withheld, left_out_line_, withheld, Cause::kLeftOutByRule);
}

// Rebuilds both names from the full list of rates: 13 alone gives "ставка 13%", 13 and 30 give
// "ставки 13%, 30%". The totals keep their indexes, so sums already added stay with them.
void StatementAccount::NameTaxLine(const TaxLine& line) {
  std::string rates = line.rates.size() == 1 ? T().rate : T().rates;
  for (size_t i = 0; i < line.rates.size(); ++i)
    rates += (i > 0 ? ", " : "") + std::to_string(line.rates[i]) + "%";
  account_.RenameTotal(line.charged, T().charged + rates);
  account_.RenameTotal(line.withheld, T().withheld + rates);
}

// A rate with fields is matched by its charged field, so 30 after 13 joins the line of DOX_MES_IS;
// a rate without fields matches only a line of its own. A repeated rate returns before its fields
// are looked at, so a rate must come with the same fields throughout the run.
void StatementAccount::UseRate(int64_t rate, const RateFields* fields) {
  // Files hold mostly one rate: its line is looked up again only when it changes.
  if (rate == rate_) return;
  rate_ = rate;
  const std::string_view charged = fields != nullptr ? fields->charged.name() : std::string_view();
  auto line = std::find_if(tax_lines_.begin(), tax_lines_.end(), [&](const TaxLine& line) {
    return line.charged_field == charged && (fields != nullptr || line.rates.front() == rate);
  });
  if (line == tax_lines_.end()) {
    TaxLine added{
        charged, fields != nullptr ? fields->withheld.name() : std::string_view(), {rate}};
    added.charged = account_.Total(T().charged + T().rate + std::to_string(rate) + "%", true);
    added.withheld = account_.Total(T().withheld + T().rate + std::to_string(rate) + "%", true);
    line = tax_lines_.insert(tax_lines_.end(), added);
    if (fields == nullptr) {
      account_.Note(T().no_fields);
    } else {
      account_.ChangesExplain(added.charged_field, added.charged);
      account_.ChangesExplain(added.withheld_field, added.withheld);
    }
  } else if (std::find(line->rates.begin(), line->rates.end(), rate) == line->rates.end()) {
    // Inserts in ascending order whatever order the file has: 15 arriving after 13 and 30 gives
    // 13, 15, 30.
    line->rates.insert(std::upper_bound(line->rates.begin(), line->rates.end(), rate), rate);
    NameTaxLine(*line);
    account_.Note(T().shared_fields);
  }
  // Stored as an index because a later insertion can move the lines in memory.
  tax_line_ = static_cast<size_t>(line - tax_lines_.begin());
}

// Takes the fields from the shorter list of rates (9, 13, 30, 35), so a rate such as 15 is counted
// here as one without fields. A sum that is absent or unreadable counts as zero.
void StatementAccount::TaxSums(const TaxSumsText& sums) {
  TaxSums(sums.rate, FieldsOfRate(sums.rate), AmountOf(sums.charged), AmountOf(sums.withheld));
}

// A rate whose sums are both zero makes no line, so it does not show up among the totals.
void StatementAccount::TaxSums(int64_t rate, const RateFields* fields, Amount charged,
                               Amount withheld) {
  if (charged.units == 0 && withheld.units == 0) return;
  UseRate(rate, fields);
  const TaxLine& line = tax_lines_[tax_line_];
  account_.AddInFile(line.charged, charged);
  account_.AddInFile(line.withheld, withheld);
}

void StatementAccount::IncomeEntry(const TextPart& entry, int month, const IncomeEntrySums& sums) {
  // The month as written is wanted only for an entry left out.
  IncomeEntry(entry.text(), month == 0 ? entry.Find(T().month_tag) : std::nullopt,
              AmountOf(sums.income), AmountOf(sums.deduction), month);
}

void StatementAccount::IncomeEntry(std::string_view piece,
                                   std::optional<std::string_view> month_text, Amount income,
                                   Amount deduction, int month) {
  // Both sums go to the file's side before the month is looked at, so an entry left out still
  // counts as in the file and its loss can be explained below.
  account_.AddInFile(income_, income);
  account_.AddInFile(deductions_, deduction);
  if (month != 0) {
    account_.AddMonth(month, income);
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

// Call it after the last TaxSums or LeftOutTax: the fields and totals are copied from the tax
// lines now, and a rate met later would not be read back.
void StatementAccount::ReadBackAfterWriting(std::vector<std::string> income_tables_1251,
                                            std::string tax_table_1251,
                                            std::string person_table_1251) {
  std::vector<FieldTotal> tax_fields;
  std::vector<int> not_stored;
  for (const TaxLine& line : tax_lines_) {
    // There is no field to sum for such a rate, so its two totals are reported as not stored
    // instead of being read back.
    if (line.charged_field.empty()) {
      not_stored.insert(not_stored.end(), {line.charged, line.withheld});
      continue;
    }
    tax_fields.push_back({line.charged_field, line.charged});
    tax_fields.push_back({line.withheld_field, line.withheld});
  }
  account_.Note(T().read_back);
  // The callback holds copies of the indexes and names, and references to the run's workspace and
  // account, but not this object, so it needs only the run to be alive when it is called.
  account_.AfterTablesWritten(
      [&workspace = workspace_, &account = account_, income = income_, deductions = deductions_,
       income_tables = std::move(income_tables_1251), tax_table = std::move(tax_table_1251),
       tax_fields = std::move(tax_fields), not_stored = std::move(not_stored),
       person_table = std::move(person_table_1251), any_written = converted_ > 0] {
        ReadBack(workspace, account, income, deductions, income_tables, tax_table, tax_fields);
        for (const int total : not_stored) account.NotStored(total);
        ReadBackPeople(workspace, account, person_table, any_written);
      });
}

}  // namespace telmo
