// How mode IMPORTXML06 reads its input: which layout a file holds, the input lines with the head of
// the file read ahead, and which statements of a file with corrections are converted.
//
// IMPORTXML06 reads the 2006 layout ("<Справка>" statements, values in elements) and the layouts
// from 2011 on, which keep the same data in attributes: 2-NDFL 5.01 to 5.05 (one "<Документ>" per
// statement), 2-NDFL 5.06 (one "<Документ>" holding the tax agent and many "<НДФЛ-2>") and
// appendix 1 of the 6-NDFL report ("<СправДох>" statements in "<НДФЛ6.2>"). What the file holds
// decides, never its name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "run/lines_ahead.h"
#include "run/run.h"

namespace telmo {

enum class Xml06Layout {
  k2006,            // "<Справка>" statements, and any file not of a later layout
  kNdfl2Documents,  // 2-NDFL 5.01 to 5.05: a "<Документ КНД="1151078" НомСпр=...>" each
  kNdfl2Statements,  // 2-NDFL 5.06: "<НДФЛ-2>" statements in one "<Документ КНД="1151078">"
  kNdfl6Statements,  // the 6-NDFL report from 2021 ("<Документ КНД="1151100">"), "<СправДох>"
  kNdfl6Totals,  // the 6-NDFL report of 2016 to 2020 (KND 1151099): totals, no statements
};

// The layout of a file whose head (its text up to and including the opening tag of its first
// "<Документ", or its first "<Справка>") is `head`: by the "КНД" attribute of "<Документ", and
// for 2-NDFL by whether the document carries a statement number ("НомСпр") itself.
Xml06Layout LayoutOfHead(std::string_view head);

// The element of one statement of a later layout ("Документ", "НДФЛ-2", "СправДох"; 1251).
// REQUIRES: a layout with statements other than k2006.
const std::string& StatementElement(Xml06Layout layout);

// The input of a run as the statement gatherer reads it (AtEnd, AppendLine), with the first lines
// read ahead to tell the layout. The lines read ahead are handed on first, exactly as read, so
// the gatherer sees the whole file as if nothing had been read before it.
class InputLines {
 public:
  // `run` must remain live while this is in use.
  explicit InputLines(Run& run) : lines_(run) {}

  // Reads ahead until the head tells the layout (the opening tag of the first "<Документ" is
  // complete, or a "<Справка>" came), 64 KiB are read, or the input ends. Returns the head: the
  // lines read ahead, each followed by '\n'.
  std::string ReadHead();

  // From now on each line is handed on followed by '\n', as a line end inside a tag separates
  // what stands around it; and the text handed on is kept (context()) until it holds `marker`.
  void EndLinesKeepingTextUntil(std::string marker);
  // The text handed on since EndLinesKeepingTextUntil, up to and including the line with the
  // marker (at most 4 MiB of it).
  std::string_view context() const { return context_; }

  bool AtEnd() { return lines_.AtEnd(); }
  void AppendLine(std::string& text) {
    const size_t before = text.size();
    lines_.AppendLine(text);
    if (end_lines_) text += '\n';
    if (keeping_) Keep(text, before);
  }

 private:
  // Adds what `text` holds from `from` on to the context, until it holds the marker.
  void Keep(const std::string& text, size_t from);

  LinesAhead lines_;
  bool end_lines_ = false;
  std::string marker_;
  bool keeping_ = false;
  std::string context_;
};

// Which statements of a file of a later layout are converted, by their number ("НомСпр") and
// correction number ("НомКорр": 00 the first statement, 01 to 98 corrections, 99 annuls). Of the
// statements of one number only the one with the highest correction number is converted, the last
// of equal ones; none when that number is 99. A statement without a number stands for itself.
class StatementChoice {
 public:
  // Counts every statement of the file, in file order: reads the opening tag of each statement
  // element of `layout` through a second reading of the input.
  void CountStatements(Run& run, Xml06Layout layout);
  // Counts one statement (for CountStatements and tests).
  void Count(std::string_view number, std::string_view correction);

  enum class Verdict { kConvert, kAnnulled, kReplaced };
  struct Decision {
    Verdict verdict;
    int64_t chosen_correction;  // the correction number converted for this statement's number
  };
  // Decides for the next statement in file order. REQUIRES: every statement was counted first.
  Decision Take(std::string_view number, std::string_view correction);

 private:
  struct Number;
  using Entry = std::pair<const std::string, Number>;
  struct Number {
    int64_t highest = -1;      // the highest correction number
    int32_t with_highest = 0;  // statements that have it
    int32_t taken = 0;         // of those, taken so far
    // The entry counted right after this one was last counted (nullptr: none). Statements are
    // taken in the order they were counted, so Take follows these links and seldom hashes a
    // number; the link fits the node's size as it was, adding no memory.
    Entry* next = nullptr;
  };
  static int64_t CorrectionOf(std::string_view correction);
  // The entry of `number`, or nullptr when it was not counted.
  Entry* Counted(std::string_view number);

  std::unordered_map<std::string, Number> numbers_;
  // The first entry counted, the one counted last and the one taken last.
  Entry* first_counted_ = nullptr;
  Entry* last_counted_ = nullptr;
  Entry* last_taken_ = nullptr;
};

}  // namespace telmo
