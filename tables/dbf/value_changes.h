// The engine's report of values it stores otherwise than it was given them: a text cut to its
// field's width, a text holding characters that code page 866 lacks (stored as close ones). A
// run hands a sink to its TableFiles (dbf_file.h); every table opened for writing in that
// TableFiles tells it. Without a sink nothing is reported and nothing is spent.
#pragma once

#include <string_view>

namespace telmo::dbf {

enum class ValueChange {
  kCut,          // a text longer than its field, or than the width the program keeps of it
  kNotRead,      // a date or a number that does not read, stored as 0 or not stored
  kReplaced866,  // characters that code page 866 lacks, stored as close ones
};

class ValueChangeSink {
 public:
  virtual ~ValueChangeSink() = default;
  // False while the text being converted holds no character that code page 866 lacks: the
  // tables need not look for one in the values they store then.
  bool may_lack_866() const { return may_lack_866_; }
  // `value` (1251, as the program had it) went to `field` of `table` as `stored` (1251).
  virtual void Changed(ValueChange change, std::string_view table, std::string_view field,
                       std::string_view value, std::string_view stored) = 0;

 protected:
  bool may_lack_866_ = true;
};

}  // namespace telmo::dbf
