// Gathers the records of a file that is read as lines of text but holds records delimited by a
// start and an end marker ("<Справка>" ... "</Справка>" and the like), in the reading order the
// XML importers share:
//  - the first line is read into the held text; then each pass reads one line into the held text
//    when it is empty, else into the next line, and one more into the next line when that is
//    still empty; the buffer is the held text followed directly by the next line;
//  - no record open: without a start marker the buffer is dropped, except its last
//    (marker length - 1) bytes, so a start marker broken across two passes is still found; with
//    a start marker but no end marker the record is open and the held text runs from the marker;
//  - a record open: it grows by one line per pass until an end marker arrives;
//  - a complete record (start and end marker both in the buffer) goes to the callback, which
//    returns where the rest of the buffer begins; the rest is searched again at once, so several
//    records on one line are all found;
//  - when the input ends, the text still held is worked off like any other (a one-line file is
//    not lost); a record still open then is dropped.
// Time is linear in the input: the buffer is consumed by offset, never copied per record, and an
// open record is searched for its end marker only in the bytes not yet searched. Memory grows
// with the largest record.
//
// The gatherer knows the input line of every byte it holds (LineOf), and tells an Observer what it
// passes over: a record still open when the input ends, and text between two records that holds
// more than tags and blanks. Text before the first record and after the last (the file's own
// header and closing tags) is not told.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace telmo {

class RecordGatherer {
 public:
  // Called for a complete record. `buffer` is the text in hand, `start` the offset of the first
  // start marker and `end` that of the first end marker in it (either may stand before the
  // other in malformed input). Returns the offset in `buffer` where the rest begins; the
  // gatherer always moves at least one byte past `start` and `end`'s smaller one.
  using OnRecord = std::function<size_t(std::string_view buffer, size_t start, size_t end)>;

  // Told of what the gatherer passes over. Lines are counted from 1, the first line read.
  class Observer {
   public:
    virtual ~Observer() = default;
    // A record was still open when the input ended; it began at `line`, and `text` is what of
    // it was read.
    virtual void OpenAtEnd(int64_t line, std::string_view text) = 0;
    // Text other than tags and blanks stood between two records, on lines `first` to `last`.
    virtual void BetweenRecords(int64_t first, int64_t last) = 0;
  };

  RecordGatherer(std::string_view start_marker, std::string_view end_marker);
  RecordGatherer(const RecordGatherer&) = delete;
  RecordGatherer& operator=(const RecordGatherer&) = delete;

  // `observer` (null: none) must remain live while Run runs.
  void SetObserver(Observer* observer) { observer_ = observer; }
  // The input line of the byte at `offset` in the buffer handed to the callback now.
  int64_t LineOf(size_t offset) const { return LineAt(dropped_ + begin_ + offset); }

  // A marker's search, set up once: the markers begin with '<', which XML holds at every tag, so
  // a search that looks at the first byte first stops at every tag.
  using MarkerSearch = std::boyer_moore_horspool_searcher<const char*>;

  // Reads every line from `source` (AtEnd(), and AppendLine(std::string&) that appends the next
  // line to a text) and calls `on_record`.
  template <typename LineSource>
  void Run(LineSource& source, const OnRecord& on_record) {
    if (!source.AtEnd()) Read(source);
    while (!source.AtEnd()) {
      // One line into the held text when it is empty, else into the next line; one more into
      // the next line while that is still empty.
      const bool into_held = HeldEmpty();
      const bool next_empty = Read(source) == 0 || into_held;
      if (next_empty && !source.AtEnd()) Read(source);
      // Mostly an open record has only grown by a line: without its end marker there, that is all.
      if (!open_ || EndMarkerCame()) WorkOff(on_record);
    }
    WorkOff(on_record);
    if (open_ && observer_ != nullptr)
      observer_->OpenAtEnd(LineAt(dropped_ + begin_), std::string_view(buffer_).substr(begin_));
  }

 private:
  bool HeldEmpty() const { return begin_ == buffer_.size(); }
  // Reads the next line of `source` straight onto the end of the buffer; returns its length.
  template <typename LineSource>
  [[gnu::always_inline]] size_t Read(LineSource& source) {
    if (HeldEmpty() || begin_ > buffer_.size() / 2) MakeRoom();
    const size_t before = buffer_.size();
    line_starts_.push_back(dropped_ + before);
    source.AppendLine(buffer_);
    return buffer_.size() - before;
  }
  // Drops the text already worked off from the buffer. Read calls it before a line is added when
  // nothing is held, or when that text is more than half the buffer (amortised: the consumed
  // prefix is then at least as long as the rest).
  void MakeRoom();
  // For an open record: searches its bytes not searched yet for the end marker. True when found,
  // and end_searched_ then stands at it; else they are searched.
  bool EndMarkerCame() {
    const char* const held = buffer_.data() + begin_;
    const char* const last = buffer_.data() + buffer_.size();
    const char* const found = end_search_(held + end_searched_, last).first;
    if (found != last) {
      end_searched_ = static_cast<size_t>(found - held);
      return true;
    }
    // An end marker broken across two passes begins in the last (marker length - 1) bytes.
    const size_t size = static_cast<size_t>(last - held);
    end_searched_ = size > end_marker_.size() - 1 ? size - (end_marker_.size() - 1) : 0;
    return false;
  }
  void WorkOff(const OnRecord& on_record);
  // The line of the byte at absolute offset `at` (bytes counted from the input's start).
  int64_t LineAt(uint64_t at) const;
  // Looks at the bytes up to absolute offset `to`, which no record holds, for text other than
  // tags and blanks.
  void PassOver(uint64_t to);
  // A record begins: tells the observer of text between it and the record before.
  void RecordBegins();

  std::string start_marker_;
  std::string end_marker_;
  MarkerSearch start_search_;
  MarkerSearch end_search_;
  std::string buffer_;  // the text in hand is buffer_[begin_, size)
  size_t begin_ = 0;
  bool open_ = false;        // a record is open: the text in hand begins with its start marker
  size_t end_searched_ = 0;  // bytes of the open record already searched for the end marker

  // Lines: the absolute offset where each line held begins, in order; line_starts_[0] is line
  // first_line_. Absolute offsets count the bytes read since the input's start; buffer_[0] is
  // at dropped_.
  std::vector<uint64_t> line_starts_;
  int64_t first_line_ = 1;
  uint64_t dropped_ = 0;
  // What is passed over between records.
  Observer* observer_ = nullptr;
  uint64_t passed_to_ = 0;  // bytes looked at by PassOver
  bool in_tag_ = false;     // PassOver stopped inside a tag
  bool seen_record_ = false;
  int64_t text_first_ = 0;  // lines of the text found since the last record; 0: none
  int64_t text_last_ = 0;
};

}  // namespace telmo
