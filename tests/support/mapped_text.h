// A text in code page 1251 together with the map of its tags, for the tests that hand a text to
// code searching a TextPart.
#pragma once

#include <string>
#include <utility>

#include "text/xml_element.h"

namespace telmo::testing {

class MappedText {
 public:
  explicit MappedText(std::string text_1251) : text_(std::move(text_1251)), map_(text_) {}
  // The map points into text_.
  MappedText(const MappedText&) = delete;
  MappedText& operator=(const MappedText&) = delete;

  // The whole text.
  operator TextPart() const { return TextPart(map_); }

 private:
  std::string text_;
  ElementMap map_;
};

}  // namespace telmo::testing
