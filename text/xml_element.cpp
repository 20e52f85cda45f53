#include "text/xml_element.h"

#include <string.h>

namespace telmo {
namespace {

// The offset of the first `needle` in `text`, or npos. memmem's two-way search beats
// string_view::find, which stops at every '<' of a tag-dense text.
size_t FindText(std::string_view text, std::string_view needle) {
  if (needle.empty()) return 0;
  if (text.size() < needle.size()) return std::string_view::npos;  // also keeps null data out
  const void* found = ::memmem(text.data(), text.size(), needle.data(), needle.size());
  return found == nullptr ? std::string_view::npos
                          : static_cast<size_t>(static_cast<const char*>(found) - text.data());
}

}  // namespace

ElementTags TagsOf(std::string_view tag) {
  ElementTags tags;
  tags.open.reserve(tag.size() + 2);
  tags.open.append("<").append(tag).append(">");
  tags.close.reserve(tag.size() + 3);
  tags.close.append("</").append(tag).append(">");
  return tags;
}

std::optional<std::string_view> FindElement(std::string_view text, std::string_view tag) {
  const ElementTags tags = TagsOf(tag);
  const size_t open = FindText(text, tags.open);
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = FindText(text, tags.close);
  if (close == std::string_view::npos) return std::nullopt;
  const size_t value_start = open + tags.open.size();
  if (close < value_start) return text.substr(value_start, 0);
  return text.substr(value_start, close - value_start);
}

bool HasElement(std::string_view text, std::string_view tag) {
  const ElementTags tags = TagsOf(tag);
  return FindText(text, tags.open) != std::string_view::npos &&
         FindText(text, tags.close) != std::string_view::npos;
}

}  // namespace telmo
