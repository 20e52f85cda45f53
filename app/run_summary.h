// The run summary of a batch run ("--summary FILE"): one JSON object that tells a script what the
// run did, so that it need not read the message texts:
//   mode, input, archive   the mode word and the two paths as given
//   result                 "ok", or "error" when an error ended the run
//   error                  the line printed on standard error, or null
//   added                  the added-records counter of the closing message
//   messages               every message text shown, in order (UTF-8); the closing message holds
//                          a second line, after a line feed, when the account found anything
//   recovered              what the start found that killed runs had left in the output folders
//                          and did with it, one text per folder (UTF-8); empty when nothing
//   tables                 every table and text file the run created or replaced, in the order
//                          first written: "path" relative to the archive folder ('/' separators)
//                          and "records" (the table's record count; lines for a text file; null
//                          when the file cannot be read any more); empty after an error, whose
//                          run leaves the old files as they were
//   read                   "lines" of the input read, and the mode's units read: "unit" (UTF-8,
//                          "справки") and "units"
//   left_out               what the run did not convert: "count", "by_rule" (how many of them the
//                          rules leave out, as meant: corrections, annulments), "entries" (the
//                          first 1,000), each with "line" (where it begins in the input), "what"
//                          and "why", and "groups": all entries of one "why", each group with its
//                          first "what", "by_rule", "count", "sum" (roubles, null when its
//                          entries hold none) and its first "lines"
//   changed                values stored otherwise than the file holds them: "count", and
//                          "entries" (the first 1,000), each with "line" (where its unit begins),
//                          "field" ("TABLE.FIELD"), "value" (as in the file), "stored" and "why";
//                          "groups": all values of one field and "why", with the first one's
//                          "value" and "stored", "count" and the first "lines"
//   replaced               values of the file that a later unit of the same person replaced in the
//                          person's one record (the tax of a person's earlier statements): "count"
//                          of replacements, and "entries" (the first 1,000 persons and fields),
//                          each with "person", "field", "units_in_file" (the person's units that
//                          wrote it), "held" (roubles the record no more holds) and "lines" (of
//                          the replacing units)
//   totals                 the reconciliation: one entry per total with "name", "in_file",
//                          "written" (numbers: a count, or an amount in roubles), "agrees" (the
//                          same, or the difference explained by the rules), "reconciliation"
//                          ("сходится", "сходится с учётом: ..." or the difference and its
//                          causes), "causes" (each with "cause": left_out, left_out_by_rule,
//                          replaced, not_stored or changed, "by_rule", "amount", "entries",
//                          "lines"), "unexplained" (what no cause explains) and "check" (what to
//                          check next when it does not agree, else "")
//   report                 the run report written with the output, or null
//   seconds                the run's wall-clock time, to the millisecond
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file_system.h"
#include "run/run_account.h"

namespace telmo {

struct RunSummary {
  std::string mode;
  std::filesystem::path input;
  std::filesystem::path archive;
  std::optional<std::string> error;  // UTF-8
  int64_t added = 0;
  std::vector<std::string> messages;   // UTF-8
  std::vector<std::string> recovered;  // UTF-8
  AccountRecord account;
  std::vector<std::filesystem::path> written;  // tables (".dbf") and text files
  double seconds = 0;
};

// The summary as JSON, its keys in the order above. Record counts are read from the files now,
// so this is called after the run has closed its tables.
nlohmann::ordered_json RunSummaryJson(const RunSummary& summary,
                                      platform::FileSystem& files = platform::SystemFileSystem());

// Writes the JSON to `file` whole: to a temporary file in the same folder first, then renamed over
// `file`, so a reader finds the old file or the complete new one, never a part. Throws Error
// naming the file when it cannot be written.
void WriteRunSummary(const RunSummary& summary, const std::filesystem::path& file,
                     platform::FileSystem& files = platform::SystemFileSystem());

}  // namespace telmo
