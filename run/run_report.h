// The run report, "telmo-import-report.html": one page an accountant can print on A4, written
// with the run's output. The run (mode, file, time, archive); the reconciliation of the file's
// totals with what was written, each difference with its causes and, under an alarm, what to
// check next; for the 2-NDFL XML modes a bar chart of income by month, each month named and its
// amount written beside its bar over a scale (the statements give tax by year and rate only: the
// reconciliation holds it); the values the archive's rules replaced, by person; and the left-out
// and changed entries, alike ones (of one reason and field) shown once as a group with their
// count, sum and first lines. No number is broken across lines.
// Plain HTML in UTF-8 with an inline SVG chart: no script, no external file.
#pragma once

#include <string>

#include "run/run_account.h"

namespace telmo {

inline constexpr std::string_view kReportFileName = "telmo-import-report.html";

struct ReportHeading {
  std::string mode;     // the mode word
  std::string input;    // the input file (UTF-8)
  std::string archive;  // the archive folder (UTF-8)
  std::string time;     // when the run ended, "dd.mm.yyyy hh:mm" local time
};

// The page, in UTF-8.
std::string RunReportHtml(const ReportHeading& heading, const AccountRecord& account);

}  // namespace telmo
