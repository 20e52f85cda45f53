#include "text/xml_element.h"

namespace telmo {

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
  const size_t open = text.find(tags.open);
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = text.find(tags.close);
  if (close == std::string_view::npos) return std::nullopt;
  const size_t value_start = open + tags.open.size();
  if (close < value_start) return text.substr(value_start, 0);
  return text.substr(value_start, close - value_start);
}

bool HasElement(std::string_view text, std::string_view tag) {
  const ElementTags tags = TagsOf(tag);
  return text.find(tags.open) != std::string_view::npos &&
         text.find(tags.close) != std::string_view::npos;
}

}  // namespace telmo
