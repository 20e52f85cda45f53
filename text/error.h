// The one exception type for errors that end a run. Its message names what failed (a file, a
// table, a field) and why, in UTF-8, ready for an error box or standard error. The front-ends
// catch it; nothing else needs to.
#pragma once

#include <stdexcept>
#include <string>

namespace telmo {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& utf8_message) : std::runtime_error(utf8_message) {}
};

}  // namespace telmo
