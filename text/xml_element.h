// The element rule of the XML importers, which search text instead of parsing XML. An element T
// is "<T>" ... "</T>" written exactly so (case-sensitive, no attributes, no blanks in the tags).
// Its value is the text between the end of the first "<T>" and the start of the first "</T>";
// the element is present only when both tags occur, and its value is empty when the closing tag
// starts before the end of the opening tag.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace telmo {

struct ElementTags {
  std::string open;   // "<T>"
  std::string close;  // "</T>"
};
ElementTags TagsOf(std::string_view tag);

// The value of element `tag` in `text`, or nullopt when it is absent. The view points into `text`.
std::optional<std::string_view> FindElement(std::string_view text, std::string_view tag);

// True when both "<tag>" and "</tag>" occur in `text`.
bool HasElement(std::string_view text, std::string_view tag);

}  // namespace telmo
