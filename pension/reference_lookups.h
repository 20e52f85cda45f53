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

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/program.h"
#include "tables/workspace.h"

namespace telmo {

// The answers of a reference table by name, the first one added for each name kept. The names lie
// back to back in one text and the slots of an open-addressing table hold each name's place, hash
// and answer, so that a lookup reads one slot and one name: a classifier of many rows answers
// lines that name its regions in any order without a walk over scattered nodes.
template <typename Answer>
class FirstMatches {
 public:
  // Adds `answer` for `name` unless `name` has one already.
  void TryAdd(std::string_view name, Answer answer) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const uint64_t hash = std::hash<std::string_view>{}(name);
    Slot& slot = slots_[Probe(name, hash)];
    if (slot.used) return;
    slot = {true, static_cast<uint32_t>(hash), static_cast<uint32_t>(names_.size()),
            static_cast<uint32_t>(name.size()), std::move(answer)};
    names_.append(name);
    ++count_;
  }

  // The answer for `name`, nullptr when it has none.
  const Answer* Find(std::string_view name) const {
    if (count_ == 0) return nullptr;
    const Slot& slot = slots_[Probe(name, std::hash<std::string_view>{}(name))];
    return slot.used ? &slot.answer : nullptr;
  }

 private:
  struct Slot {
    bool used = false;
    uint32_t hash = 0;  // the low bits of the name's hash
    uint32_t at = 0;    // where the name begins in names_
    uint32_t size = 0;
    Answer answer{};
  };

  // The slot of `name`: the one holding it, or the empty one where it belongs.
  size_t Probe(std::string_view name, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = static_cast<size_t>(hash) & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (!slot.used) return at;
      if (slot.hash == static_cast<uint32_t>(hash) &&
          std::string_view(names_).substr(slot.at, slot.size) == name)
        return at;
    }
  }

  // Doubles the slots (16 at first) and places every name anew.
  void Grow() {
    std::vector<Slot> old =
        std::exchange(slots_, std::vector<Slot>(std::max<size_t>(16, slots_.size() * 2)));
    const size_t mask = slots_.size() - 1;
    for (Slot& slot : old) {
      if (!slot.used) continue;
      size_t at = slot.hash & mask;
      while (slots_[at].used) at = (at + 1) & mask;
      slots_[at] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;  // a power of two of them, at most half used
  std::string names_;
  size_t count_ = 0;
};

// One reference table as a scan sees it: the answer of the first record for every name.
template <typename Answer>
struct Scanned {
  bool usable = false;       // the table exists with the fields it is opened by, and was prepared
  bool lacks_field = false;  // a field that the scan compares is missing: no answer from a scan
  FirstMatches<Answer> first_match;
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
};

}  // namespace telmo
