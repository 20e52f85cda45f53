/*
 * Turns the record of one finished run into a JSON document and writes it to a file.
 * RunSummaryJson builds the whole object: it reopens each written file to count its records or
 * lines, then AddAccount adds what the run read, left out, changed, replaced and noted, and how
 * the totals compare. The account's texts are held in code page 1251 and are converted to UTF-8 on
 * the way in. The JSON type keeps insertion order, so the order of the assignments is the order of
 * the keys in the output. WriteRunSummary serialises the result and hands it over for an atomic
 * write.
 */
#include "app/run_summary.h"

#include <cmath>
#include <system_error>

#include "files/atomic_file.h"
#include "platform/error.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "text/codepage.h"
#include "text/line_reader.h"

namespace telmo {

namespace {

namespace fs = std::filesystem;

// The path as UTF-8 with '/' separators on every system.
std::string GenericUtf8(const fs::path& path) {
  return PathToUtf8(path.generic_u8string());
}

// `file` relative to `folder`; as it is when the two share no root.
fs::path RelativeTo(const fs::path& file, const fs::path& folder) {
  std::error_code error;
  // Both paths are brought to canonical form first, so that links and dot parts don't spoil the
  // purely textual comparison below.
  const fs::path from = fs::weakly_canonical(folder, error);
  const fs::path to = fs::weakly_canonical(file, error);
  if (error) return file;
  const fs::path relative = to.lexically_relative(from);
  // The lexical result is empty when the roots differ. A file outside the folder still gets a
  // relative path: /a/c/x.dbf against /a/b gives ../c/x.dbf.
  return relative.empty() ? file : relative;
}

// Records of a table, lines of a text file (cut the way the program reads lines).
std::optional<int64_t> RecordCount(platform::FileSystem& files, const fs::path& file) {
  try {
    // The extension is lowered first, so ".DBF" is counted as a table too; every other extension
    // is counted by lines.
    if (LowerLatin(PathTo1251(file.extension())) == ".dbf") {
      // Declared before the table, so it is destroyed after the table that is opened in it.
      Workspace workspace(files);
      dbf::Table table;
      table.Open(workspace, file, /*read_only=*/true);
      return table.RecordCount();
    }
    LineReader reader;
    reader.Open(files, file);
    int64_t lines = 0;
    // The end is tested before each skip, so a file with no lines counts 0.
    for (; !reader.AtEnd(); ++lines) reader.SkipLine();
    return lines;
  } catch (const Error& error) {
    // A file that cannot be read or is damaged has no count; a misuse of the engine is a fault.
    if (error.kind() == ErrorKind::kUsage) throw;
    return std::nullopt;
  }
}

// An amount as a JSON number of roubles (exact to the kopeck), a count as an integer.
nlohmann::ordered_json TotalNumber(Amount amount, bool money) {
  // Counts are held in the same scaled units as money: a count of 3 is 3 * kScale units, and the
  // integer division gives back 3.
  if (!money) return amount.units / Amount::kScale;
  // The formatted text is parsed as a JSON number, so it has to be valid JSON or parse throws. The
  // digits are not kept as text: 1234.50 is written out as 1234.5.
  return nlohmann::ordered_json::parse(FormatAmount(amount, 2));
}

// The lines of a group or cause: the first few.
nlohmann::ordered_json Lines(const std::vector<int64_t>& lines) {
  return nlohmann::ordered_json(lines);
}

// The groups of a list of entries.
nlohmann::ordered_json Groups(const std::vector<EntryGroup>& groups, bool changed) {
  // Starts as an explicit array, so that an empty list is written as [] and not as null. The other
  // lists here do the same.
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const EntryGroup& group : groups) {
    nlohmann::ordered_json entry;
    // `changed` picks the set of keys. Groups of changed values carry field, value and stored,
    // with `what` holding the value; the others carry what, by_rule and a sum, which is null when
    // the group has none.
    if (changed) {
      entry["field"] = Utf8From1251(group.field);
      entry["value"] = Utf8From1251(group.what);
      entry["stored"] = Utf8From1251(group.stored);
    } else {
      entry["what"] = Utf8From1251(group.what);
      entry["by_rule"] = group.by_rule;
    }
    entry["why"] = Utf8From1251(group.why);
    entry["count"] = group.count;
    if (!changed) entry["sum"] = group.has_sum ? TotalNumber(group.sum, true) : nullptr;
    entry["lines"] = Lines(group.lines);
    json.push_back(std::move(entry));
  }
  return json;
}

// The causes of a total's difference that hold a part of it.
nlohmann::ordered_json Causes(const AccountTotal& total) {
  // Indexed by the numeric value of Cause, so the names must stay in the order of that enum. A
  // list that is too short would still compile and leave null names at its end.
  static constexpr const char* kNames[kCauses] = {"left_out", "left_out_by_rule", "replaced",
                                                  "not_stored", "changed"};
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (size_t i = 0; i < kCauses; ++i) {
    const CausePart& part = total.causes[i];
    // The test is on the amount alone: a cause whose amount is zero is dropped even if it has
    // entries.
    if (part.amount.units == 0) continue;
    json.push_back({{"cause", kNames[i]},
                    {"by_rule", ByRule(static_cast<Cause>(i))},
                    {"amount", TotalNumber(part.amount, total.money)},
                    {"entries", part.entries},
                    {"lines", Lines(part.lines)}});
  }
  return json;
}

void AddAccount(const AccountRecord& account, nlohmann::ordered_json& json) {
  json["read"] = {{"lines", account.lines_read},
                  {"unit", Utf8From1251(account.unit_name)},
                  {"units", account.units_read}};
  nlohmann::ordered_json left_out = nlohmann::ordered_json::array();
  for (const LeftOutEntry& entry : account.left_out.listed)
    left_out.push_back({{"line", entry.line},
                        {"what", Utf8From1251(entry.what)},
                        {"why", Utf8From1251(entry.why)}});
  // The count comes from the account and is not the length of the entries array.
  json["left_out"] = {{"count", account.left_out.count},
                      {"by_rule", account.left_out_by_rule},
                      {"entries", std::move(left_out)},
                      {"groups", Groups(account.left_out_groups, false)}};
  nlohmann::ordered_json changed = nlohmann::ordered_json::array();
  for (const ChangedValue& change : account.changed.listed)
    changed.push_back({{"line", change.line},
                       {"field", Utf8From1251(change.field)},
                       {"value", Utf8From1251(change.value)},
                       {"stored", Utf8From1251(change.stored)},
                       {"why", Utf8From1251(change.why)}});
  json["changed"] = {{"count", account.changed.count},
                     {"entries", std::move(changed)},
                     {"groups", Groups(account.changed_groups, true)}};
  nlohmann::ordered_json replaced = nlohmann::ordered_json::array();
  for (const ReplacedValue& value : account.replaced.listed)
    replaced.push_back({{"person", Utf8From1251(value.person)},
                        {"field", Utf8From1251(value.field)},
                        {"units_in_file", value.replacements + 1},
                        {"held", TotalNumber(value.held, true)},
                        {"lines", Lines(value.lines)}});
  json["replaced"] = {{"count", account.replaced.count}, {"entries", std::move(replaced)}};
  nlohmann::ordered_json noted = nlohmann::ordered_json::array();
  for (const NotedEntry& entry : account.noted.listed)
    noted.push_back({{"line", entry.line}, {"note", Utf8From1251(entry.text)}});
  nlohmann::ordered_json noted_groups = nlohmann::ordered_json::array();
  for (const EntryGroup& group : account.noted_groups)
    noted_groups.push_back(
        {{"note", Utf8From1251(group.why)}, {"count", group.count}, {"lines", Lines(group.lines)}});
  json["noted"] = {{"count", account.noted.count},
                   {"entries", std::move(noted)},
                   {"groups", std::move(noted_groups)}};
  nlohmann::ordered_json totals = nlohmann::ordered_json::array();
  // The money flag of the total decides the number form of in_file, written, unexplained and the
  // cause amounts alike, so they can be compared directly.
  for (const AccountTotal& total : account.totals)
    totals.push_back({{"name", Utf8From1251(total.name)},
                      {"in_file", TotalNumber(total.in_file, total.money)},
                      {"written", TotalNumber(total.written, total.money)},
                      {"agrees", total.Agrees()},
                      {"reconciliation", Utf8From1251(Reconciliation(total))},
                      {"causes", Causes(total)},
                      {"unexplained", TotalNumber(total.Unexplained(), total.money)},
                      {"check", Utf8From1251(NextCheck(total))}});
  json["totals"] = std::move(totals);
  nlohmann::ordered_json notes = nlohmann::ordered_json::array();
  for (const std::string& note : account.notes) notes.push_back(Utf8From1251(note));
  json["notes"] = std::move(notes);
  json["report"] = account.report_file.empty()
                       ? nlohmann::ordered_json(nullptr)
                       : nlohmann::ordered_json(Utf8From1251(account.report_file));
}

}  // namespace

nlohmann::ordered_json RunSummaryJson(const RunSummary& summary, platform::FileSystem& files) {
  nlohmann::ordered_json tables = nlohmann::ordered_json::array();
  // Counting opens the files, so this must run after the tables are written. A file that can't be
  // counted stays in the list with null records.
  for (const fs::path& file : summary.written) {
    const std::optional<int64_t> records = RecordCount(files, file);
    tables.push_back({{"path", GenericUtf8(RelativeTo(file, summary.archive))},
                      {"records", records ? nlohmann::ordered_json(*records) : nullptr}});
  }
  nlohmann::ordered_json json;
  json["mode"] = summary.mode;
  json["input"] = GenericUtf8(summary.input);
  json["archive"] = GenericUtf8(summary.archive);
  json["result"] = summary.error ? "error" : "ok";
  json["error"] = summary.error ? nlohmann::ordered_json(*summary.error) : nullptr;
  json["added"] = summary.added;
  // Mode, error and messages go in without conversion, unlike the account's texts, so they have to
  // be UTF-8 already.
  json["messages"] = summary.messages;
  json["recovered"] = summary.recovered;
  json["tables"] = std::move(tables);
  AddAccount(summary.account, json);
  // For example, 1.23456 becomes 1234.56, rounds to 1235 and is stored as 1.235.
  json["seconds"] = std::round(summary.seconds * 1000) / 1000;  // to the millisecond
  return json;
}

void WriteRunSummary(const RunSummary& summary, const fs::path& file, platform::FileSystem& files) {
  // Invalid UTF-8 in a path becomes U+FFFD instead of failing the summary.
  const std::string text =
      RunSummaryJson(summary, files)
          .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
      "\n";
  WriteFileAtomically(files, file, text);
}

}  // namespace telmo
