/*
 * Gathers what a run left out, changed, replaced or noted into one AccountRecord, then puts its
 * figures into words. LeftOut, AddChanged, Noted and Replaced feed capped lists, and the first
 * three also fill uncapped groups of alike entries. Those that touch a total go on to Explain,
 * which credits part of its difference to a cause. Equal, Unexplained and Explained weigh the two
 * sides of a total against those causes, and Reconciliation, NextCheck and AccountSentence turn
 * the outcome into text. Both sides and all causes must therefore be in before the texts are asked
 * for; SettlePeople and NotStored belong to that closing stage.
 */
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
  // Only the last dot counts, and a name without one stays whole.
  if (const size_t dot = file.rfind('.'); dot != std::string_view::npos) file = file.substr(0, dot);
  return file;
}

std::string WhyOf(dbf::ValueChange change, std::string_view stored) {
  switch (change) {
    case dbf::ValueChange::kCut:
      return Cp1251("длиннее поля: сохранены первые ") + std::to_string(stored.size()) +
             Cp1251(" знаков");
    // The stored text tells the two cases apart: a date that does not read leaves the field empty,
    // a number leaves a written 0.
    case dbf::ValueChange::kNotRead:
      return stored.empty() ? Cp1251("не читается как дата: поле оставлено пустым")
                            : Cp1251("не читается как число или не помещается в поле: записан 0");
    case dbf::ValueChange::kReplaced866:
      return Cp1251("знаков, отмеченных «?», нет в кодировке DOS (866): в таблице стоят другие");
  }
  return {};
}

// "2 997": groups of three digits apart.
std::string Grouped(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A space goes in where the digits still to come are a multiple of three: in "2997" at i = 1,
    // with three left. The test i > 0 keeps "100000" from starting with a space.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
    text += digits[i];
  }
  return text;
}

// "1 200,00": groups of three digits apart, a comma before the kopecks.
std::string MoneyText(Amount amount) {
  const bool negative = amount.units < 0;
  // The sign is dropped in unsigned arithmetic because negating the lowest int64_t value as a
  // signed number would overflow. One rouble is 10 000 units, so 12 000 000 units are 120 000
  // kopecks, "1 200,00".
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(amount.units) : static_cast<uint64_t>(amount.units);
  // Rounded to kopecks, half away from zero.
  const uint64_t kopecks = (magnitude + 50) / 100;
  std::string text = Grouped(kopecks / 100);
  const uint64_t cents = kopecks % 100;
  text += ',';
  text += static_cast<char>('0' + cents / 10);
  text += static_cast<char>('0' + cents % 10);
  return (negative ? "-" : "") + text;
}

// "1 строка", "3 строки", "11 строк".
std::string LinesText(int64_t n) {
  // The last two digits matter because 11 to 14 take the plural form whatever their last digit: 21
  // gives "строка" and 22 "строки", but 11, 12 and 111 give "строк".
  const int64_t last = n % 10, last_two = n % 100;
  const char* word = last == 1 && last_two != 11                                  ? " строка"
                     : last >= 2 && last <= 4 && (last_two < 12 || last_two > 14) ? " строки"
                                                                                  : " строк";
  return std::to_string(n) + Cp1251(word);
}

// Amounts to the kopeck: the whole kopecks, rounded half away from zero.
int64_t Kopecks(Amount amount) {
  const int64_t units = amount.units;
  // Integer division truncates toward zero, so a negative amount is negated before the 50 is
  // added: 50 units give 1 and -50 give -1, while 49 and -49 give 0.
  return units >= 0 ? (units + 50) / 100 : -((-units + 50) / 100);
}

// The causes in the order the reconciliation names them: the rules first.
constexpr Cause kCauseOrder[] = {Cause::kLeftOutByRule, Cause::kReplaced, Cause::kNotStored,
                                 Cause::kLeftOut, Cause::kChanged};

// What a part of a difference is, before its count.
const std::string& CauseLabel(Cause cause) {
  // Indexed by the value of Cause, so the labels must stay in the order of that enum, not in that
  // of kCauseOrder.
  static const std::string labels[] = {
      Cp1251("оставлено записей: "),
      Cp1251("записей, не перенесённых по правилам: "),
      Cp1251("значений, заменённых следующими записями того же лица: "),
      Cp1251("в таблицах нет полей"),
      Cp1251("изменено значений: "),
  };
  return labels[static_cast<size_t>(cause)];
}

// "оставлено записей: 2, строки 3, 4", with the amount when `with_amount`.
std::string CauseText(const AccountTotal& total, Cause cause, bool with_amount) {
  const CausePart& part = total.part(cause);
  std::string text = CauseLabel(cause);
  // NotStored adds an amount but no entries or lines, so this cause is told by its amount alone.
  if (cause == Cause::kNotStored) {
    text += ": " + TotalText(part.amount, total.money);
    return text;
  }
  text += Grouped(static_cast<uint64_t>(part.entries));
  if (with_amount && total.money) text += Cp1251(" на сумму ") + TotalText(part.amount, true);
  if (!part.lines.empty()) {
    text += Cp1251(part.lines.size() == 1 ? ", строка " : ", строки ");
    for (size_t i = 0; i < part.lines.size(); ++i) {
      if (i > 0) text += ", ";
      text += std::to_string(part.lines[i]);
    }
    // Explain counts every entry but keeps only the first kLinesPerTotal lines; the dots show that
    // there are more.
    if (part.entries > static_cast<int64_t>(part.lines.size())) text += " ...";
  }
  return text;
}

}  // namespace

bool AccountTotal::Equal() const {
  // Both sides are rounded before they are compared, so 50 and 149 units are equal: each comes to
  // one kopeck.
  return Kopecks(in_file) == Kopecks(written);
}

Amount AccountTotal::Difference() const {
  // Subtracts the rounded sides, not the raw units, so the result is zero exactly when Equal
  // holds. Multiplying by 100 turns kopecks back into units.
  return Amount{(Kopecks(in_file) - Kopecks(written)) * 100};
}

// The causes are summed before rounding, so fractions of a kopeck add up: three parts of 40 units
// explain one kopeck, where rounding each alone would explain none. The result may be negative,
// when the causes claim more than the difference.
Amount AccountTotal::Unexplained() const {
  int64_t explained = 0;
  for (const CausePart& part : causes) explained += part.amount.units;
  return Amount{Difference().units - Kopecks(Amount{explained}) * 100};
}

bool AccountTotal::Explained() const {
  // Equal totals are not "explained", which lets Reconciliation tell the two apart; Agrees joins
  // them.
  if (Equal() || Unexplained().units != 0) return false;
  // A fault that holds a part of the difference keeps it an alarm.
  return std::none_of(std::begin(kCauseOrder), std::end(kCauseOrder), [this](Cause cause) {
    return !ByRule(cause) && part(cause).amount.units != 0;
  });
}

bool AccountRecord::HasFindings() const {
  return left_out.count > 0 || changed.count > 0 || replaced.count > 0 ||
         std::any_of(totals.begin(), totals.end(),
                     [](const AccountTotal& total) { return !total.Agrees(); });
}

// Keeps a reference, not a copy: Run passes its position_, so each line read shows here without a
// call.
RunAccount::RunAccount(const int64_t& lines_read) : lines_read_(lines_read) {}

EntryGroup& RunAccount::GroupOf(std::vector<EntryGroup>& groups, size_t& last,
                                std::string_view field, std::string_view why) {
  auto matches = [&](const EntryGroup& group) { return group.why == why && group.field == field; };
  // Alike entries often come in a row, so the group found last is tried before the linear search.
  // The bounds test covers the empty list, where `last` is still 0.
  if (last < groups.size() && matches(groups[last])) return groups[last];
  const auto found = std::find_if(groups.begin(), groups.end(), matches);
  // Taken before emplace_back, which may invalidate `found`. When nothing matched, this is the old
  // size, which is the index the new group gets.
  last = static_cast<size_t>(found - groups.begin());
  if (found != groups.end()) return *found;
  EntryGroup& added = groups.emplace_back();
  added.why = why;
  added.field = field;
  return added;
}

void RunAccount::LeftOut(int64_t line, std::string_view what_1251, std::string_view why_1251) {
  EntryGroup& group = GroupOf(record_.left_out_groups, last_left_out_group_, {}, why_1251);
  if (group.count++ == 0) group.what = what_1251;
  if (group.lines.size() < EntryGroup::kLines) group.lines.push_back(line);
  // Admit counts the entry even when the list is full; the strings are built only for one that is
  // kept.
  if (record_.left_out.Admit())
    record_.left_out.listed.push_back({line, std::string(what_1251), std::string(why_1251)});
}

void RunAccount::LeftOut(int64_t line, std::string_view what_1251, std::string_view why_1251,
                         int total, Amount amount, Cause cause) {
  // Must come first: it leaves last_left_out_group_ at this entry's group, which the lines below
  // use to reach it.
  LeftOut(line, what_1251, why_1251);
  Explain(total, line, amount, cause);
  EntryGroup& group = record_.left_out_groups[last_left_out_group_];
  if (record_.totals[Index(total)].money) {
    group.has_sum = true;
    Add(group.sum, amount);
  }
  if (cause == Cause::kLeftOutByRule) {
    group.by_rule = true;
    ++record_.left_out_by_rule;
  }
}

// Touches only the cause's side of the total. The caller must have the amount counted into in_file
// as well, or the cause explains a difference that is not there.
void RunAccount::Explain(int total, int64_t line, Amount amount, Cause cause) {
  CausePart& part = record_.totals[Index(total)].causes[static_cast<size_t>(cause)];
  Add(part.amount, amount);
  ++part.entries;
  if (part.lines.size() < kLinesPerTotal) part.lines.push_back(line);
}

void RunAccount::NotStored(int total) {
  AccountTotal& held = record_.totals[Index(total)];
  // Takes the whole remainder, so call it after both sides and the other causes are in; called
  // earlier, it would claim what they were still to explain.
  const Amount rest = held.Unexplained();
  if (rest.units == 0) return;
  Add(held.causes[static_cast<size_t>(Cause::kNotStored)].amount, rest);
}

void RunAccount::ChangesExplain(std::string_view field, int total) {
  // AddChanged stops at the first match, so a second total registered for the same field name gets
  // nothing.
  explaining_fields_.emplace_back(field, total);
}

void RunAccount::AddChanged(std::string field, std::string_view value, std::string_view stored,
                            std::string why) {
  const int64_t line = UnitLine();
  EntryGroup& group = GroupOf(record_.changed_groups, last_changed_group_, field, why);
  if (group.count++ == 0) {
    group.what = value;
    group.stored = stored;
  }
  if (group.lines.size() < EntryGroup::kLines) group.lines.push_back(line);
  // The part after the dot, as explaining fields are named without their table. With no dot, npos
  // + 1 wraps to 0 and the whole name is taken. This is a view into `field`, which is therefore
  // moved from only at the very end.
  const std::string_view name = std::string_view(field).substr(field.find('.') + 1);
  for (const auto& [explaining, total] : explaining_fields_) {
    if (explaining != name) continue;
    const std::optional<Amount> in_file = ParseAmount(value);
    // A file value that is no amount explains nothing, so whatever it causes stays in the
    // unexplained remainder.
    if (!in_file) break;
    // Stored text that does not parse counts as zero: an amount of 1 200 stored as an empty field
    // loses the full 1 200.
    const Amount lost{in_file->units - ParseAmount(stored).value_or(Amount{}).units};
    if (lost.units != 0) Explain(total, line, lost, Cause::kChanged);
    break;
  }
  if (record_.changed.Admit())
    record_.changed.listed.push_back(
        {line, std::move(field), std::string(value), std::string(stored), std::move(why)});
}

void RunAccount::Noted(int64_t line, std::string_view text_1251) {
  // A note has no separate reason, so its text serves as the group's `why`.
  EntryGroup& group = GroupOf(record_.noted_groups, last_noted_group_, {}, text_1251);
  ++group.count;
  if (group.lines.size() < EntryGroup::kLines) group.lines.push_back(line);
  if (record_.noted.Admit()) record_.noted.listed.push_back({line, std::string(text_1251)});
}

void RunAccount::ValueChanged(std::string_view field, std::string_view value_1251,
                              std::string_view stored_1251, std::string_view why_1251) {
  AddChanged(std::string(field), value_1251, stored_1251, std::string(why_1251));
}

void RunAccount::Changed(dbf::ValueChange change, std::string_view table, std::string_view field,
                         std::string_view value, std::string_view stored) {
  // "telmo-new~people.dbf" with field "SUM" becomes "people.SUM", the form in which AddChanged
  // looks for the dot.
  std::string name(TableName(table));
  name += '.';
  name += field;
  AddChanged(std::move(name), value, stored, WhyOf(change, stored));
}

void RunAccount::Replaced(int total, uint64_t person,
                          const std::function<std::string()>& person_names, std::string_view table,
                          std::string_view field, Amount held) {
  const int64_t line = UnitLine();
  // Done before the early returns below, which limit the listing only: the total is explained by
  // every replacement.
  Explain(total, line, held, Cause::kReplaced);
  // Counted by replacement; listed by person and field, the first kListed of them.
  ++record_.replaced.count;
  const auto field_at = std::find(replaced_fields_.begin(), replaced_fields_.end(), field);
  const uint64_t field_number = static_cast<uint64_t>(field_at - replaced_fields_.begin());
  // A field number of 64 or more would run into the next person's keys, so such fields are counted
  // but not listed.
  if (field_number >= kReplacedFields) return;
  if (field_at == replaced_fields_.end()) replaced_fields_.emplace_back(field);
  // Person 5 with field number 2 gives 5 * 64 + 2 = 322.
  const uint64_t key = person * kReplacedFields + field_number;
  auto found = replaced_at_.find(key);
  if (found == replaced_at_.end()) {
    // A full list turns away new pairs only; a pair already listed is found above and goes on
    // gathering its replacements.
    if (record_.replaced.listed.size() >= CappedList<ReplacedValue>::kListed) return;
    // The list's size before the entry is appended is the index that entry will have.
    found = replaced_at_.emplace(key, record_.replaced.listed.size()).first;
    ReplacedValue& added = record_.replaced.listed.emplace_back();
    added.person = person_names();
    added.field = TableName(table);
    added.field += '.';
    added.field += field;
  }
  ReplacedValue& value = record_.replaced.listed[found->second];
  ++value.replacements;
  Add(value.held, held);
  if (value.lines.size() < kLinesPerTotal) value.lines.push_back(line);
}

int RunAccount::Total(std::string_view name_1251, bool money) {
  // A known name returns its old index, and `money` is then ignored. Totals are only appended, so
  // an index stays valid for the whole run, also after RenameTotal.
  for (size_t i = 0; i < record_.totals.size(); ++i)
    if (record_.totals[i].name == name_1251) return static_cast<int>(i);
  AccountTotal total;
  total.name = name_1251;
  total.money = money;
  record_.totals.push_back(std::move(total));
  return static_cast<int>(record_.totals.size() - 1);
}

void RunAccount::AddMonth(int month, Amount income) {
  // A month outside 1 to 12 is dropped, as it would index outside the array.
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

void RunAccount::PersonLeftOut(uint64_t key, int64_t line, Cause cause) {
  PeopleTotal();
  // The first unit left out decides the line and the cause; later ones with the same key change
  // nothing.
  people_left_out_.try_emplace(key, line, cause);
}

void RunAccount::SettlePeople(int64_t written, const std::function<bool(uint64_t key)>& in_tables) {
  const int people = PeopleTotal();
  std::vector<std::pair<int64_t, Cause>> missing;
  // A person left out in one unit may have been written from another, and is then not missing.
  for (const auto& [key, left_out] : people_left_out_)
    if (!in_tables(key)) missing.push_back(left_out);
  // The map is ordered by key, so sorting by line is what makes Explain keep the earliest lines.
  std::sort(missing.begin(), missing.end());
  // Adds to both sides, so it must run once. With 10 records written and three persons left out,
  // one of them in the tables, the file side gets 12 and the written side 10, and the loop
  // explains the difference of 2.
  CountWritten(people, written);
  CountInFile(people, written + static_cast<int64_t>(missing.size()));
  for (const auto& [line, cause] : missing) Explain(people, line, Amount{Amount::kScale}, cause);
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
    // Raises the file side by one record, which the LeftOut below then explains by the same one;
    // without it the cause would have no difference to match.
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
  if (money) return MoneyText(amount);
  const int64_t count = amount.units / Amount::kScale;
  return count < 0 ? "-" + Grouped(0 - static_cast<uint64_t>(count))
                   : Grouped(static_cast<uint64_t>(count));
}

std::string Reconciliation(const AccountTotal& total) {
  if (total.Equal()) return Cp1251("сходится");
  std::vector<Cause> named;
  for (const Cause cause : kCauseOrder) {
    // A cause whose parts cancel out to zero is not named, even when it has entries.
    const CausePart& part = total.part(cause);
    if (part.amount.units != 0) named.push_back(cause);
  }
  const Amount unexplained = total.Unexplained();
  // Amounts beside their causes only where several share the difference.
  const bool with_amounts = named.size() > 1 || (!named.empty() && unexplained.units != 0);
  std::string causes;
  for (const Cause cause : named) {
    if (!causes.empty()) causes += "; ";
    causes += CauseText(total, cause, with_amounts);
  }
  // Explained is false when a fault holds an amount, so the causes listed here are those of the
  // rules alone.
  if (total.Explained()) return Cp1251("сходится с учётом: ") + causes;
  std::string text = Cp1251("разница ") + TotalText(total.Difference(), total.money);
  if (!causes.empty()) text += ": " + causes;
  // With no cause named the whole difference is unexplained, and repeating it would add nothing.
  if (!causes.empty() && unexplained.units != 0)
    text += Cp1251("; не объяснено ") + TotalText(unexplained, total.money);
  return text;
}

std::string NextCheck(const AccountTotal& total) {
  if (total.Agrees()) return {};
  std::string text;
  auto lines_of = [](const CausePart& part) {
    // The number of entries picks the singular or plural, not the number of lines kept; LinesOf
    // then tells how many were not kept.
    return Cp1251(part.entries == 1 ? "строка " : "строки ") + LinesOf(part.lines, part.entries);
  };
  const CausePart& left_out = total.part(Cause::kLeftOut);
  const CausePart& changed = total.part(Cause::kChanged);
  if (left_out.amount.units != 0)
    text += Cp1251("сверьте с файлом записи, которые не перенесены: ") + lines_of(left_out);
  if (changed.amount.units != 0) {
    if (!text.empty()) text += "; ";
    text += Cp1251("сверьте значения, изменённые при переносе: ") + lines_of(changed);
  }
  const Amount unexplained = total.Unexplained();
  if (unexplained.units != 0) {
    if (!text.empty()) text += "; ";
    text += Cp1251("остаток ") + TotalText(unexplained, total.money) +
            Cp1251(
                " не объясняют ни оставленные записи, ни изменённые или заменённые значения: "
                "сверьте этот итог в файле с таблицами архива");
  }
  // Guards text[0] below, which needs a character to replace. In 1251 a letter is one byte, so
  // raising that byte is enough.
  if (text.empty()) return {};
  text[0] = Upper1251(text[0]);
  return text + ".";
}

std::string LinesOf(const std::vector<int64_t>& lines, int64_t count) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(lines[i]);
  }
  const int64_t rest = count - static_cast<int64_t>(lines.size());
  if (rest > 0) text += Cp1251(" … и ещё ") + Grouped(static_cast<uint64_t>(rest));
  return text;
}

std::string AccountSentence(const AccountRecord& account) {
  if (!account.HasFindings()) return {};
  std::string text;
  auto part = [&text](const std::string& piece) {
    if (!text.empty()) text += ", ";
    text += piece;
  };
  // left_out.count includes the units left out by the rules, so they are taken off here and told
  // as a part of their own.
  const int64_t faults = account.left_out.count - account.left_out_by_rule;
  if (faults > 0) part(Cp1251("не перенесено записей: ") + std::to_string(faults));
  if (account.left_out_by_rule > 0)
    part(Cp1251("не перенесено по правилам: ") + std::to_string(account.left_out_by_rule));
  if (account.replaced.count > 0)
    part(Cp1251("заменено по правилам: ") + std::to_string(account.replaced.count));
  if (account.changed.count > 0)
    part(Cp1251("изменено значений: ") + std::to_string(account.changed.count));
  const auto differing = std::count_if(account.totals.begin(), account.totals.end(),
                                       [](const AccountTotal& total) { return !total.Agrees(); });
  if (differing > 0) part(Cp1251("не сходится итогов: ") + std::to_string(differing));
  // The text is not empty here: HasFindings was true, and each of its conditions adds at least one
  // part above.
  text[0] = Upper1251(text[0]);
  if (!account.report_file.empty()) text += Cp1251("; подробно в отчёте ") + account.report_file;
  return text + ".";
}

}  // namespace telmo
