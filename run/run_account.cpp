#include "run/run_account.h"

#include <algorithm>

#include "text/codepage.h"
#include "text/text_utils.h"

namespace telmo {
namespace {

// The table's name as the archive knows it: without the temporary prefix of a file written in
// the run's output transaction, and without its extension.
std::string_view TableName(std::string_view file) {
  static constexpr std::string_view kShadowPrefix = "telmo-new~";
  if (file.starts_with(kShadowPrefix)) file.remove_prefix(kShadowPrefix.size());
  if (const size_t dot = file.rfind('.'); dot != std::string_view::npos) file = file.substr(0, dot);
  return file;
}

std::string WhyOf(dbf::ValueChange change, std::string_view stored) {
  switch (change) {
    case dbf::ValueChange::kCut:
      return Cp1251("длиннее поля: сохранены первые ") + std::to_string(stored.size()) +
             Cp1251(" знаков");
    case dbf::ValueChange::kNotRead:
      return stored.empty() ? Cp1251("не читается как дата: поле оставлено пустым")
                            : Cp1251("не читается как число или не помещается в поле: записан 0");
    case dbf::ValueChange::kReplaced866:
      return Cp1251("знаков, отмеченных «?», нет в кодировке DOS (866): в таблице стоят другие");
  }
  return {};
}

// "1 200,00": groups of three digits apart, a comma before the kopecks.
std::string MoneyText(Amount amount) {
  const bool negative = amount.units < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(amount.units) : static_cast<uint64_t>(amount.units);
  // Rounded to kopecks, half away from zero.
  const uint64_t kopecks = (magnitude + 50) / 100;
  const std::string whole = std::to_string(kopecks / 100);
  std::string text;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) text += ' ';
    text += whole[i];
  }
  const uint64_t cents = kopecks % 100;
  text += ',';
  text += static_cast<char>('0' + cents / 10);
  text += static_cast<char>('0' + cents % 10);
  return (negative ? "-" : "") + text;
}

// "1 строка", "3 строки", "11 строк".
std::string LinesText(int64_t n) {
  const int64_t last = n % 10, last_two = n % 100;
  const char* word = last == 1 && last_two != 11                                  ? " строка"
                     : last >= 2 && last <= 4 && (last_two < 12 || last_two > 14) ? " строки"
                                                                                  : " строк";
  return std::to_string(n) + Cp1251(word);
}

}  // namespace

bool AccountRecord::HasFindings() const {
  return left_out.count > 0 || changed.count > 0 ||
         std::any_of(totals.begin(), totals.end(),
                     [](const AccountTotal& total) { return !total.Agrees(); });
}

RunAccount::RunAccount(const int64_t& lines_read) : lines_read_(lines_read) {}

void RunAccount::LeftOut(int64_t line, std::string_view what_1251, std::string_view why_1251) {
  if (record_.left_out.Admit())
    record_.left_out.listed.push_back({line, std::string(what_1251), std::string(why_1251)});
}

void RunAccount::LeftOut(int64_t line, std::string_view what_1251, std::string_view why_1251,
                         int total, Amount amount) {
  LeftOut(line, what_1251, why_1251);
  Explain(total, line, amount);
}

void RunAccount::Explain(int total, int64_t line, Amount amount) {
  AccountTotal& held = record_.totals[Index(total)];
  Add(held.left_out, amount);
  ++held.left_out_entries;
  if (held.left_out_lines.size() < kLinesPerTotal) held.left_out_lines.push_back(line);
}

void RunAccount::Noted(int64_t line, std::string_view text_1251) {
  if (record_.noted.Admit()) record_.noted.listed.push_back({line, std::string(text_1251)});
}

void RunAccount::ValueChanged(std::string_view field, std::string_view value_1251,
                              std::string_view stored_1251, std::string_view why_1251) {
  if (record_.changed.Admit())
    record_.changed.listed.push_back({UnitLine(), std::string(field), std::string(value_1251),
                                      std::string(stored_1251), std::string(why_1251)});
}

void RunAccount::Changed(dbf::ValueChange change, std::string_view table, std::string_view field,
                         std::string_view value, std::string_view stored) {
  if (!record_.changed.Admit()) return;
  std::string name(TableName(table));
  name += '.';
  name += field;
  record_.changed.listed.push_back({UnitLine(), std::move(name), std::string(value),
                                    std::string(stored), WhyOf(change, stored)});
}

int RunAccount::Total(std::string_view name_1251, bool money) {
  for (size_t i = 0; i < record_.totals.size(); ++i)
    if (record_.totals[i].name == name_1251) return static_cast<int>(i);
  AccountTotal total;
  total.name = name_1251;
  total.money = money;
  record_.totals.push_back(std::move(total));
  return static_cast<int>(record_.totals.size() - 1);
}

void RunAccount::AddMonth(int month, Amount income) {
  if (month < 1 || month > 12) return;
  record_.has_months = true;
  Add(record_.month_income[static_cast<size_t>(month - 1)], income);
}

void RunAccount::Note(std::string_view text_1251) {
  if (std::find(record_.notes.begin(), record_.notes.end(), text_1251) == record_.notes.end())
    record_.notes.emplace_back(text_1251);
}

int RunAccount::PeopleTotal() {
  if (people_ < 0) people_ = Total(Cp1251("Физические лица"), false);
  return people_;
}

void RunAccount::PersonLeftOut(uint64_t key, int64_t line) {
  PeopleTotal();
  people_left_out_.try_emplace(key, line);
}

void RunAccount::SettlePeople(int64_t written, const std::function<bool(uint64_t key)>& in_tables) {
  const int people = PeopleTotal();
  std::vector<int64_t> lines;
  for (const auto& [key, line] : people_left_out_)
    if (!in_tables(key)) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  CountWritten(people, written);
  CountInFile(people, written + static_cast<int64_t>(lines.size()));
  for (const int64_t line : lines) Explain(people, line, Amount{Amount::kScale});
}

GathererAccount::GathererAccount(RunAccount& account, std::string_view record_1251,
                                 std::string_view records_genitive_1251,
                                 std::string_view end_tag_1251, int records_total)
    : account_(account),
      record_(record_1251),
      records_genitive_(records_genitive_1251),
      end_tag_(end_tag_1251),
      records_total_(records_total) {}

void GathererAccount::OpenAtEnd(int64_t line, std::string_view text) {
  const std::string why = Cp1251("файл кончился раньше, чем её закрыл тег ") + end_tag_ +
                          Cp1251(": незаконченная запись не переносится");
  if (records_total_ < 0) {
    account_.LeftOut(line, record_, why);
  } else {
    account_.CountInFile(records_total_);
    account_.LeftOut(line, record_, why, records_total_, Amount{Amount::kScale});
  }
  if (open_at_end_) open_at_end_(line, text);
}

void GathererAccount::BetweenRecords(int64_t first, int64_t last) {
  const int64_t lines = last - first + 1;
  account_.LeftOut(first, Cp1251("текст вне ") + records_genitive_ + ", " + LinesText(lines),
                   Cp1251("не входит ни в одну из ") + records_genitive_ + Cp1251(": не прочитан"));
}

std::string TotalText(Amount amount, bool money) {
  return money ? MoneyText(amount) : std::to_string(amount.units / Amount::kScale);
}

std::string Reconciliation(const AccountTotal& total) {
  if (total.Agrees()) return Cp1251("сходится");
  const Amount difference{total.in_file.units - total.written.units};
  std::string text = Cp1251("разница ") + TotalText(difference, total.money);
  if (total.left_out_entries == 0 || total.left_out != difference) return text;
  text += ": " + Cp1251("оставлено записей: ") + std::to_string(total.left_out_entries);
  text += Cp1251(total.left_out_lines.size() == 1 ? ", строка " : ", строки ");
  for (size_t i = 0; i < total.left_out_lines.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(total.left_out_lines[i]);
  }
  if (total.left_out_entries > static_cast<int64_t>(total.left_out_lines.size())) text += " ...";
  return text;
}

std::string AccountSentence(const AccountRecord& account) {
  if (!account.HasFindings()) return {};
  std::string text;
  auto part = [&text](const std::string& piece) {
    if (!text.empty()) text += ", ";
    text += piece;
  };
  if (account.left_out.count > 0)
    part(Cp1251("не перенесено записей: ") + std::to_string(account.left_out.count));
  if (account.changed.count > 0)
    part(Cp1251("изменено значений: ") + std::to_string(account.changed.count));
  const auto differing = std::count_if(account.totals.begin(), account.totals.end(),
                                       [](const AccountTotal& total) { return !total.Agrees(); });
  if (differing > 0) part(Cp1251("не сходится итогов: ") + std::to_string(differing));
  text[0] = Upper1251(text[0]);
  if (!account.report_file.empty()) text += Cp1251("; подробно в отчёте ") + account.report_file;
  return text + ".";
}

}  // namespace telmo
