#include "text/record_gatherer.h"

#include <algorithm>

namespace telmo {
namespace {

// The first marker of `search` in `text`, or npos.
size_t Find(std::string_view text, const RecordGatherer::MarkerSearch& search) {
  const char* const found = search(text.data(), text.data() + text.size()).first;
  return found == text.data() + text.size() ? std::string_view::npos
                                            : static_cast<size_t>(found - text.data());
}

}  // namespace

RecordGatherer::RecordGatherer(std::string_view start_marker, std::string_view end_marker)
    : start_marker_(start_marker),
      end_marker_(end_marker),
      start_search_(start_marker_.data(), start_marker_.data() + start_marker_.size()),
      end_search_(end_marker_.data(), end_marker_.data() + end_marker_.size()) {}

void RecordGatherer::MakeRoom() {
  dropped_ += begin_;
  if (HeldEmpty()) {
    buffer_.clear();
  } else {
    buffer_.erase(0, begin_);
  }
  begin_ = 0;
  // Forget the lines before the one that holds the first byte kept.
  const auto held = std::upper_bound(line_starts_.begin(), line_starts_.end(), dropped_);
  if (held - line_starts_.begin() > 1) {
    first_line_ += held - 1 - line_starts_.begin();
    line_starts_.erase(line_starts_.begin(), held - 1);
  }
}

int64_t RecordGatherer::LineAt(uint64_t at) const {
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), at);
  if (after == line_starts_.begin()) return first_line_;
  return first_line_ + (after - 1 - line_starts_.begin());
}

void RecordGatherer::PassOver(uint64_t to) {
  if (observer_ == nullptr || !seen_record_) {
    passed_to_ = std::max(passed_to_, to);
    return;
  }
  for (uint64_t at = std::max(passed_to_, dropped_); at < to; ++at) {
    const char c = buffer_[static_cast<size_t>(at - dropped_)];
    if (c == '<') {
      in_tag_ = true;
    } else if (c == '>') {
      in_tag_ = false;
    } else if (!in_tag_ && static_cast<unsigned char>(c) > ' ') {
      const int64_t line = LineAt(at);
      if (text_first_ == 0) text_first_ = line;
      text_last_ = line;
    }
  }
  passed_to_ = std::max(passed_to_, to);
}

void RecordGatherer::RecordBegins() {
  if (text_first_ != 0 && observer_ != nullptr) observer_->BetweenRecords(text_first_, text_last_);
  text_first_ = 0;
  seen_record_ = true;
  in_tag_ = false;
}

void RecordGatherer::WorkOff(const OnRecord& on_record) {
  const size_t end_overlap = end_marker_.size() - 1;
  // Where the first start marker stands in buffer_, once found, so that a run of stray end
  // markers before it does not search up to it again for each of them.
  size_t known_start = std::string::npos;
  while (!HeldEmpty()) {
    const std::string_view text = std::string_view(buffer_).substr(begin_);
    size_t start = 0;
    size_t end = std::string_view::npos;
    if (!open_) {
      if (known_start == std::string::npos || known_start < begin_) {
        start = Find(text, start_search_);
        known_start = start == std::string_view::npos ? std::string::npos : begin_ + start;
      } else {
        start = known_start - begin_;
      }
      if (start == std::string_view::npos) {
        // Nothing to gather here; keep only what could be the beginning of a start marker.
        begin_ = buffer_.size() - std::min(text.size(), start_marker_.size() - 1);
        PassOver(dropped_ + begin_);
        return;
      }
      PassOver(dropped_ + begin_ + start);
      end = Find(text, end_search_);
      if (end == std::string_view::npos) {
        RecordBegins();
        open_ = true;
        begin_ += start;
        const size_t held = text.size() - start;
        end_searched_ = held > end_overlap ? held - end_overlap : 0;
        return;
      }
      if (start < end) RecordBegins();
    } else {
      if (!EndMarkerCame()) return;
      end = end_searched_;
      open_ = false;
    }
    const size_t rest = on_record(text, start, end);
    begin_ += std::min(text.size(), std::max(rest, std::min(start, end) + 1));
    passed_to_ = std::max(passed_to_, dropped_ + begin_);
    // An end marker without its '>' ("</ИС_СЗВ-4" of "</ИС_СЗВ-4-1>") leaves the rest of its tag.
    in_tag_ = end_marker_.back() != '>';
  }
}

}  // namespace telmo
