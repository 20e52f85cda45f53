// The first lines of a run's input read ahead, to tell a file's layout from its head, then handed
// on exactly as read, followed by the rest of the input: the reader after them sees the whole input
// as if nothing had been read before it.
#pragma once

#include <string>
#include <vector>

#include "run/run.h"

namespace telmo {

class LinesAhead {
 public:
  // `run` must remain live while this is in use.
  explicit LinesAhead(Run& run) : run_(run) {}

  // Reads one more line ahead and returns it. REQUIRES: the input is not at its end, and no line
  // was handed on yet.
  const std::string& ReadAhead() {
    std::string& line = ahead_.emplace_back();
    run_.ReadLine(line);
    return line;
  }
  const std::vector<std::string>& lines() const { return ahead_; }

  bool InputAtEnd() { return run_.AtEnd(); }
  bool AtEnd() { return next_ == ahead_.size() && run_.AtEnd(); }
  // Appends the next line to `text`: the lines read ahead first, then the input's own.
  void AppendLine(std::string& text) {
    if (next_ < ahead_.size()) {
      // Handed over whole where it can be, not copied: a head line may be the whole file.
      if (text.empty()) {
        text.swap(ahead_[next_]);
      } else {
        text += ahead_[next_];
      }
      // A line handed on is needed no more.
      std::string().swap(ahead_[next_]);
      ++next_;
    } else {
      run_.AppendLine(text);
    }
  }

 private:
  Run& run_;
  std::vector<std::string> ahead_;
  size_t next_ = 0;
};

}  // namespace telmo
