#include "text/xml_element.h"

#include "text/platform.h"

namespace telmo {
namespace {

// The offset of the first `needle` in `text`, or npos.
size_t FindText(std::string_view text, std::string_view needle) {
  return platform::FindBytes(text, needle);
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
