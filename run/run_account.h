// The account of a run: what it read, what it left out and why, which values it stored otherwise
// than the file holds them, and the file's own totals against those of what it wrote. Kept as the
// run goes, with no second pass over the input: converters tell it of each unit they read and
// each entry they leave out; the tables tell it of each text they cut or store with stand-ins
// (tables/dbf/value_changes.h), PutValue of each date or number that does not read.
//
// Cheap on the common path: counting a unit or a total is an addition, and nothing is allocated
// until something is left out or changed. Where reading
// the tables back after the run is cheap, the converter does so (AfterTablesWritten) and the
// written side is what the tables hold, not what was counted on the way. Each list keeps its first
// kListed entries and counts the rest, so a file with a loss on every line costs no more memory
// than one with a thousand; the groups of alike entries count them all. Each total's difference is
// told with its causes (Cause), so a difference the rules explain agrees and only a fault or a
// remainder no cause explains is an alarm. All texts are Windows-1251.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tables/dbf/value_changes.h"
#include "text/codepage.h"
#include "text/record_gatherer.h"
#include "text/values.h"

namespace telmo {

// Why a part of a total's difference arose. Three of the causes are the rules at work, as meant
// (ByRule): a total whose difference they explain to the kopeck agrees; the others are faults of
// the file, which stay an alarm however well they explain it.
enum class Cause : uint8_t {
  kLeftOut,        // entries left out as faults of the file: cut off, unreadable, out of place
  kLeftOutByRule,  // units the rules leave out: a statement its correction replaces, one annulled
  kReplaced,       // values a later unit of the same person replaces in the person's one record
  kNotStored,      // values the tables have no field for
  kChanged,        // values stored otherwise than the file holds them: cut, not read
};
inline constexpr size_t kCauses = 5;
constexpr bool ByRule(Cause cause) {
  return cause == Cause::kLeftOutByRule || cause == Cause::kReplaced || cause == Cause::kNotStored;
}

// A unit or an entry of the input that the run did not convert.
struct LeftOutEntry {
  int64_t line = 0;  // where it begins in the input, counted from 1
  std::string what;  // "справка", "запись о доходе за месяц «13»" ...
  std::string why;   // in words an accountant understands
};

// Something about a unit that was converted all the same, which an accountant should know.
struct NotedEntry {
  int64_t line = 0;  // where the unit begins in the input
  std::string text;  // "записана как анкета, хотя вид строки «ИТОГ»"
};

// A value stored otherwise than the file holds it.
struct ChangedValue {
  int64_t line = 0;    // where the unit holding it begins in the input
  std::string field;   // "TABLE.FIELD"
  std::string value;   // as in the file
  std::string stored;  // as stored ("" when nothing was)
  std::string why;
};

// A list that keeps its first kListed entries and counts all.
template <typename Entry>
struct CappedList {
  static constexpr size_t kListed = 1000;
  std::vector<Entry> listed;
  int64_t count = 0;

  // True when an entry added now is kept (the caller then builds it); counts it either way.
  bool Admit() { return static_cast<size_t>(count++) < kListed; }
  int64_t Unlisted() const { return count - static_cast<int64_t>(listed.size()); }
};

// Alike entries of a list: those of one reason (and, for changed values, one field), counted
// whole, however many the list keeps.
struct EntryGroup {
  static constexpr size_t kLines = 3;
  std::string why;
  std::string field;   // changed values: "TABLE.FIELD"; else ""
  std::string what;    // of the first entry: its what (left out) or its value (changed)
  std::string stored;  // changed values: the first entry's value as stored
  bool by_rule = false;
  int64_t count = 0;
  bool has_sum = false;  // its entries hold an amount of a money total
  Amount sum;
  std::vector<int64_t> lines;  // of its first kLines entries
};

// A value of the file that a later unit of the same person replaced in the tables, as the
// archive keeps one record of totals per person: the earlier units' value is in the file only.
struct ReplacedValue {
  std::string person;          // the names as the table holds them
  std::string field;           // "TABLE.FIELD"
  int64_t replacements = 0;    // units that replaced it: the file holds one more of this person
  Amount held;                 // what the record held before each, summed
  std::vector<int64_t> lines;  // where the first few replacing units begin
};

// The part of a total's difference one cause explains.
struct CausePart {
  Amount amount;
  int64_t entries = 0;         // how many entries, units or values that is
  std::vector<int64_t> lines;  // the lines of the first few of them
};

// One line of the reconciliation: a total as the file holds it and as the run wrote it.
struct AccountTotal {
  std::string name;
  bool money = false;  // an amount; else a count (in whole units of Amount)
  Amount in_file;
  Amount written;
  std::array<CausePart, kCauses> causes;  // by Cause
  const CausePart& part(Cause cause) const { return causes[static_cast<size_t>(cause)]; }

  // The two sides are the same (amounts to the kopeck).
  bool Equal() const;
  // They differ, and the causes of the rules explain the difference to the kopeck.
  bool Explained() const;
  // Equal or explained: no alarm.
  bool Agrees() const { return Equal() || Explained(); }
  // What the file holds beyond what was written, to the kopeck, and what no cause explains.
  Amount Difference() const;
  Amount Unexplained() const;
};

// Everything the account holds, as a value the front-ends keep after the run.
struct AccountRecord {
  int64_t lines_read = 0;
  std::string unit_name;  // plural, "справки", "анкеты" ...
  int64_t units_read = 0;
  CappedList<LeftOutEntry> left_out;
  int64_t left_out_by_rule = 0;  // of left_out.count
  CappedList<ChangedValue> changed;
  // The entries of each list, grouped by reason (and field), in the order first met.
  std::vector<EntryGroup> left_out_groups;
  std::vector<EntryGroup> changed_groups;
  std::vector<EntryGroup> noted_groups;  // by the note's text (`why`)
  // Values replaced: `count` of them all; `listed`, one entry per person and field (the first
  // kListed persons and fields), each with its replacements.
  CappedList<ReplacedValue> replaced;
  CappedList<NotedEntry> noted;
  std::vector<AccountTotal> totals;
  // What the reconciliation's figures mean where that is not plain, one line each.
  std::vector<std::string> notes;
  bool has_months = false;  // the 2-NDFL XML modes: income by month
  std::array<Amount, 12> month_income{};
  std::string report_file;  // the report written with the run's output (1251), "" when none

  // Something was left out, changed or replaced, or a total differs (what is noted of units
  // converted whole is no finding: the closing message does not count it).
  bool HasFindings() const;
};

class RunAccount final : public dbf::ValueChangeSink {
 public:
  static constexpr size_t kLinesPerTotal = 5;

  // `lines_read`, the run's count of lines read so far, must remain live while this is in use.
  explicit RunAccount(const int64_t& lines_read);

  // The input line read last (1-based; 0 before the first): where a converter that works a line
  // at a time finds the line of what it leaves out.
  int64_t CurrentLine() const { return lines_read_; }
  // Values changed from now on are told at `line`, where the unit in hand begins; 0 (the start
  // value): at the line read last.
  void SetUnitLine(int64_t line) { unit_line_ = line; }
  // The text of the unit in hand (1251): the tables look for characters that code page 866 lacks
  // in the values they store only while it holds one. Until the first call they always look.
  void SetUnitText(std::string_view text_1251) {
    may_lack_866_ = !input_from_866_ && Lacks866(text_1251);
  }
  // The input is in code page 866, so every character of it has its 866 form: the tables never
  // look.
  void InputFrom866() {
    input_from_866_ = true;
    may_lack_866_ = false;
  }

  // Names the mode's unit ("справки", plural) and counts one read.
  void SetUnitName(std::string_view plural_1251) { record_.unit_name = plural_1251; }
  void CountUnit() { ++record_.units_read; }

  // The entry at `line` was not converted, for the reason `why`.
  void LeftOut(int64_t line, std::string_view what_1251, std::string_view why_1251);
  // The same for an entry that holds `amount` of total `total` (an index from Total); `cause`
  // kLeftOutByRule for a unit the rules leave out.
  void LeftOut(int64_t line, std::string_view what_1251, std::string_view why_1251, int total,
               Amount amount, Cause cause = Cause::kLeftOut);

  // Counts `amount` of total `total` as held by the entry left out at `line` (told by LeftOut),
  // for an entry that holds parts of several totals; or, with another `cause`, as explained by it.
  void Explain(int total, int64_t line, Amount amount, Cause cause = Cause::kLeftOut);
  // What of the difference of total `total` no cause explains yet is values the tables have no
  // field for (Cause::kNotStored): for a total whose written side is none by design.
  void NotStored(int total);
  // A value changed in field `field` (of any table) explains, by what the file holds beyond what
  // was stored, a part of total `total` (Cause::kChanged).
  void ChangesExplain(std::string_view field, int total);

  // The unit in hand replaced `held` in field `field` of table `table` in the one record of a
  // person, which the archive keeps of each person: the file holds that value, the table no more.
  // Counted into total `total` (Cause::kReplaced). `person` tells the persons apart (the number
  // of the person's record); `person_names` gives the person's names as stored (1251), asked
  // only when the person is listed anew, since a file of many recurring persons replaces values
  // on most of its statements.
  void Replaced(int total, uint64_t person, const std::function<std::string()>& person_names,
                std::string_view table, std::string_view field, Amount held);

  // The unit at `line` was converted, and `text_1251` says what about it is not as it should be.
  void Noted(int64_t line, std::string_view text_1251);

  // A value the converter itself stored otherwise than the file holds it.
  void ValueChanged(std::string_view field, std::string_view value_1251,
                    std::string_view stored_1251, std::string_view why_1251);
  // The engine's and PutValue's reports (tables/dbf/value_changes.h).
  void Changed(dbf::ValueChange change, std::string_view table, std::string_view field,
               std::string_view value, std::string_view stored) override;

  // The index of the total named `name_1251`, added (zero on both sides) at the first ask.
  int Total(std::string_view name_1251, bool money);
  void AddInFile(int total, Amount amount) { Add(record_.totals[Index(total)].in_file, amount); }
  void AddWritten(int total, Amount amount) { Add(record_.totals[Index(total)].written, amount); }
  // Names total `total` anew, when what it covers grows.
  void RenameTotal(int total, std::string name_1251) {
    record_.totals[Index(total)].name = std::move(name_1251);
  }
  // The written side as read back from the tables after the run, in place of what was counted.
  void SetWritten(int total, Amount amount) { record_.totals[Index(total)].written = amount; }
  // Counts add whole units.
  void CountInFile(int total, int64_t n = 1) { AddInFile(total, Amount{n * Amount::kScale}); }
  void CountWritten(int total, int64_t n = 1) { AddWritten(total, Amount{n * Amount::kScale}); }

  // The people: the total "Физические лица" counts the distinct persons of the file as the
  // converter's join tells them apart, and those whose records the tables hold. A converter that
  // joins no units counts them itself (CountInFile, CountWritten); one that joins them by name
  // tells each unit it leaves out with the key of its person (a hash of the names as the join
  // compares them, records/put_element.h PersonKey), and once the tables are written the number
  // of person records they hold (SettlePeople): the persons of the file are those plus the
  // persons left out that the tables lack, and each of those explains the difference by its line.
  int PeopleTotal();
  // `cause`: kLeftOutByRule when the unit left out is so by the rules.
  void PersonLeftOut(uint64_t key, int64_t line, Cause cause = Cause::kLeftOut);
  bool HasPeopleLeftOut() const { return !people_left_out_.empty(); }
  // `written` person records; `in_tables`: whether the person of a key left out has one.
  void SettlePeople(int64_t written, const std::function<bool(uint64_t key)>& in_tables);

  // Income converted for `month`, 1 to 12, for the chart of the 2-NDFL modes.
  void AddMonth(int month, Amount income);

  // A line saying what the reconciliation's figures mean (1251), shown under it once.
  void Note(std::string_view text_1251);

  // Work to do once the run's tables are written and closed, before they are put in place: the
  // converter reads back what it wrote (Run::Finish calls it). One per run: a later one replaces
  // it.
  void AfterTablesWritten(std::function<void()> read_back) { read_back_ = std::move(read_back); }
  void ReadBack() {
    if (read_back_) std::exchange(read_back_, nullptr)();
  }

  void SetReportFile(std::string path_1251) { record_.report_file = std::move(path_1251); }
  // What the account holds now.
  const AccountRecord& record() {
    record_.lines_read = lines_read_;
    return record_;
  }

 private:
  static size_t Index(int total) { return static_cast<size_t>(total); }
  // The group of `groups` with `field` and `why`, added when there is none; `last` the one found
  // last, looked at first.
  static EntryGroup& GroupOf(std::vector<EntryGroup>& groups, size_t& last, std::string_view field,
                             std::string_view why);
  void AddChanged(std::string field, std::string_view value, std::string_view stored,
                  std::string why);
  static void Add(Amount& to, Amount amount) { to.units += amount.units; }
  int64_t UnitLine() const { return unit_line_ != 0 ? unit_line_ : lines_read_; }

  const int64_t& lines_read_;
  int64_t unit_line_ = 0;
  bool input_from_866_ = false;
  AccountRecord record_;
  int people_ = -1;  // the total of the people, once asked
  // The first line a person was left out at, and why.
  std::map<uint64_t, std::pair<int64_t, Cause>> people_left_out_;
  size_t last_left_out_group_ = 0, last_changed_group_ = 0, last_noted_group_ = 0;
  // Fields whose changed values explain a total, and the total.
  std::vector<std::pair<std::string, int>> explaining_fields_;
  // Where each person and field of the replaced values listed is, its index in the list, by
  // person * kReplacedFields + the field's number in replaced_fields_.
  static constexpr uint64_t kReplacedFields = 64;
  std::vector<std::string> replaced_fields_;
  std::unordered_map<uint64_t, size_t> replaced_at_;
  std::function<void()> read_back_;
};

// Tells an account what a RecordGatherer passes over: a record still open at the end of the
// input (counted into the total `records_total` too, when it is not -1), and text between
// records. `record_1251` names one record ("справка"), `records_genitive_1251` many ("справок"),
// `end_tag_1251` the tag that closes one ("</Справка>"). `account` must remain live while this
// is in use.
class GathererAccount final : public RecordGatherer::Observer {
 public:
  GathererAccount(RunAccount& account, std::string_view record_1251,
                  std::string_view records_genitive_1251, std::string_view end_tag_1251,
                  int records_total = -1);
  // Also calls `open_at_end` with the line and the text of a record open at the end, for the
  // totals it holds a part of.
  void OnOpenAtEnd(std::function<void(int64_t line, std::string_view text)> open_at_end) {
    open_at_end_ = std::move(open_at_end);
  }
  void OpenAtEnd(int64_t line, std::string_view text) override;
  void BetweenRecords(int64_t first, int64_t last) override;

 private:
  RunAccount& account_;
  std::string record_;
  std::string records_genitive_;
  std::string end_tag_;
  int records_total_;
  std::function<void(int64_t line, std::string_view text)> open_at_end_;
};

// The second line of the closing message when the account has findings, one sentence saying how
// much was left out or changed, which totals differ and where the report is; "" when none.
std::string AccountSentence(const AccountRecord& account);

// "1 200,00" for an amount, "12" for a count.
std::string TotalText(Amount amount, bool money);

// What a difference of a total comes to: "сходится"; "сходится с учётом: " and the causes of the
// rules that explain it; or "разница 1 200,00" followed by the causes (what they are and where)
// and what of it none explains.
std::string Reconciliation(const AccountTotal& total);

// Under a total that does not agree: what the accountant checks next, one sentence; "" when it
// agrees.
std::string NextCheck(const AccountTotal& total);

// "6, 7, 8 … и ещё 2 997": the first lines of `count` entries.
std::string LinesOf(const std::vector<int64_t>& lines, int64_t count);

}  // namespace telmo
