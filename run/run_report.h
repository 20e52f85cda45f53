// The run report, "telmo-import-report.html": one page an accountant can print, written with the
// run's output. The run (mode, file, time, archive), the reconciliation of the file's totals with
// what was written, the left-out and changed lists (the first CappedList::kListed of each, with
// the count of the rest) and, for the 2-NDFL XML modes, a bar chart of income by month (the
// statements give tax by year and rate only: the reconciliation holds it).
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
