// The reference lookups of the questionnaire importer (the archive's `DModOtch` module): a
// document kind written by name into its document code, through the documents table
// "tabl\DOCS.DBF" visited in the order of its index "doc_kod.ntx" (key "KOD", built when
// missing), and a region written by name into its two-digit code, through the address classifier
// "kladr\K_TOWN.DBF" (read-only) visited in the order of "k_region.ntx" when that file exists,
// else in record order.
//
// Every answer equals that of a fresh scan of the table from its first record, the first match
// winning. The object lives for one run: the first lookup of each kind opens and prepares its
// table once, reads it into memory (first match of every name kept) and closes it; later lookups
// answer from memory. A table that is missing, or lacks a field its lookup reads, gives the error
// result to the lookups that need it. A table, an index or a folder that cannot be read or
// written, or is damaged, is no answer but a failing file: its Error (kIo, kCorrupt) ends the
// run like that of any other file.
//
// The first lookup also makes sure of the work folder program path + "work\YEAR" + ReportYear
// (not for the report year 1998). When the folder cannot be created, one message says so through
// the report callback for the whole run and the lookups go on.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "run/program.h"
#include "tables/workspace.h"

namespace telmo {

// Hashes texts and views alike, so that a lookup by a view builds no text.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// One reference table as a scan sees it: the answer of the first record for every name.
template <typename Answer>
struct Scanned {
  bool usable = false;       // the table exists with the fields it is opened by, and was prepared
  bool lacks_field = false;  // a field that the scan compares is missing: no answer from a scan
  std::unordered_map<std::string, Answer, TextHash, std::equal_to<>> first_match;
};

class ReferenceLookups {
 public:
  // Shows a message of the lookups (1251 text) to the user.
  using Report = std::function<void(std::string_view text)>;

  // Tables and folders of `workspace`, which must outlive the lookups.
  ReferenceLookups(Workspace& workspace, const Program& program, Report report);
  ReferenceLookups(const ReferenceLookups&) = delete;
  ReferenceLookups& operator=(const ReferenceLookups&) = delete;

  // The document code for a document kind compared exactly as passed: "" for an empty kind, "21"
  // for "ПАСПОРТ РОССИИ", the KOD of the first record whose KOD_PENS equals the kind, "" when no
  // record does; "  " (two blanks) when the documents table is missing or lacks KOD, and for a kind
  // looked for in a table without KOD_PENS. Throws Error when the table or its index fails.
  std::string DocumentKindCode(std::string_view kind);

  // The region code for a region compared exactly as passed with NAME + " " + SOCR: 0 for an
  // empty region, 66 for "СВЕРДЛОВСКАЯ ОБЛ", the first two characters of the first matching
  // record's CODE as a number (0 when they are none), 0 when no record matches or the classifier
  // is missing or lacks a field it is read by. Throws Error when the table or its index fails.
  int RegionCode(std::string_view region);

 private:
  void MakeSureOfWorkFolder();
  void ReadDocuments();
  void ReadClassifier();

  Workspace& workspace_;
  const std::string program_path_;
  const std::string report_year_;
  Report report_;
  bool work_folder_done_ = false;
  std::optional<Scanned<std::string>> documents_;
  std::optional<Scanned<int>> classifier_;
  // Regions answered from the classifier, a slot per hash: the lines of a file name the same
  // few regions again and again, and these few answers stay in the cache where the classifier's
  // map does not.
  struct RecentRegion {
    std::string name;
    int code = 0;
    bool used = false;
  };
  std::array<RecentRegion, 64> recent_regions_;
};

}  // namespace telmo
