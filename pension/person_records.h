// The conversion of the later personified layouts of mode SZVXML2DBF (ERSV, PSV, the fund's
// electronic documents): one record element per person, each read by its family's reader into
// PersonValues and stored by PutPersonValues into the person table, with the run's account.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "pension/person_input.h"
#include "pension/person_values.h"
#include "run/run.h"
#include "tables/output_tables.h"

namespace telmo {

// What a family's reader makes of one record.
enum class RecordVerdict {
  kWrite,    // its person is stored
  kLeftOut,  // it is named in the account, with the reason the reader gave, and not stored
};

// A layout family of records: the element of a record (1251, local name) and what the account
// calls them (1251, feminine: "запись ...").
struct PersonRecordKind {
  std::string element;
  std::string unit;              // plural
  std::string total;             // the reconciliation's line
  std::string record;            // one
  std::string records_genitive;  // many
  std::string none;              // why a file without any record is refused (UTF-8)
};

// Reads one record: `text` runs from its start tag to its end tag. Fills `values` (views into
// `text` or into memory the reader keeps until its next call) and, for kLeftOut, `why`.
using ReadPersonRecord =
    std::function<RecordVerdict(std::string_view text, PersonValues& values, std::string& why)>;

// The end of a conversion into the person table `person`: the people are counted in it once the
// run's tables are written (ReadBackPeople; none when `any_written` is false), the record in hand
// is posted (a table still empty gets one blank record), the table closed and the count shown.
void FinishPersonTable(Run& run, TableComponent& person, bool any_written);

// Converts the records of `kind` that `input` holds. A file without any record is refused as a
// layout that no mode reads (Error::OtherLayout, `kind.none`): nothing is written. `after` (may
// be empty) runs once every record is read, for a family's own totals.
void ConvertPersonRecords(Run& run, PersonInput& input, const PersonRecordKind& kind,
                          const ReadPersonRecord& read, const std::function<void()>& after = {});

}  // namespace telmo
