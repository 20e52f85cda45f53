#include "records/element_fields.h"

#include <optional>

#include "records/put_element.h"
#include "text/codepage.h"
#include "text/values.h"
#include "text/xml_element.h"

namespace telmo {

ElementField MapElement(const char* tag_utf8, std::string_view field, int code, bool upper) {
  return {Cp1251(tag_utf8), field, code, upper};
}

void PutElements(dbf::Table& table, std::string_view text, const ElementFields& fields) {
  ElementIndex elements(text);
  for (const ElementField& e : fields) {
    PutElement(table, elements, e.tag, e.field, e.code, e.upper);
  }
}

std::vector<std::string> NameElements(std::string_view text, const ElementFields& name_fields) {
  std::vector<std::string> names;
  for (const ElementField& e : name_fields) {
    std::string& element = names.emplace_back();
    const std::optional<std::string_view> value = FindElement(text, e.tag);
    if (!value) continue;
    const ElementTags tags = TagsOf(e.tag);
    element.append(tags.open).append(*value).append(tags.close);
  }
  return names;
}

void PutNames(dbf::Table& table, const std::vector<std::string>& names,
              const ElementFields& name_fields) {
  for (size_t i = 0; i < name_fields.size() && i < names.size(); ++i) {
    const ElementField& e = name_fields[i];
    PutElement(table, names[i], e.tag, e.field, e.code, e.upper);
  }
}

std::vector<std::string_view> TakeBlocks(std::string_view text, std::string_view tag,
                                         std::string* rest) {
  const ElementTags tags = TagsOf(tag);
  std::vector<std::string_view> blocks;
  if (rest != nullptr) rest->clear();
  size_t kept_from = 0;
  size_t open = text.find(tags.open);
  size_t close = text.find(tags.close);
  while (open != std::string_view::npos && close != std::string_view::npos) {
    if (close < open) {
      close = text.find(tags.close, close + tags.close.size());
      continue;
    }
    const size_t block_end = close + tags.close.size();
    if (rest != nullptr) rest->append(text.substr(kept_from, open - kept_from));
    blocks.push_back(text.substr(open, block_end - open));
    kept_from = block_end;
    open = text.find(tags.open, block_end);
    close = text.find(tags.close, block_end);
  }
  if (rest != nullptr) rest->append(text.substr(kept_from));
  return blocks;
}

int EntryMonth(std::string_view entry) {
  static const std::string kMonthTag = TagsOf(Cp1251("НомМес")).open;
  const size_t at = entry.find(kMonthTag);
  if (at == std::string_view::npos) return 0;
  const std::optional<int64_t> month = ParseInteger(entry.substr(at + kMonthTag.size(), 2));
  return month && *month >= 1 && *month <= 12 ? static_cast<int>(*month) : 0;
}

}  // namespace telmo
