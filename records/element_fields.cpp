#include "records/element_fields.h"

#include <algorithm>
#include <optional>

#include "platform/platform.h"
#include "records/put_element.h"
#include "text/codepage.h"
#include "text/values.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

// The offset of the first `needle` in `text` at or after `from`, or npos.
size_t FindFrom(std::string_view text, std::string_view needle, size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const size_t found = platform::FindBytes(text.substr(from), needle);
  return found == std::string_view::npos ? found : from + found;
}

}  // namespace

ElementField MapElement(const char* tag_utf8, std::string_view field, int code, bool upper) {
  return {Cp1251(tag_utf8), field, code, upper};
}

void PutElements(dbf::Table& table, std::string_view text, const ElementFields& fields) {
  ElementIndex elements(text);
  for (const ElementField& e : fields) {
    PutElement(table, elements, e.tag, e.field, e.code, e.upper);
  }
}

void PutElements(dbf::Table& table, const TextPart& text, const ElementFields& fields) {
  for (const ElementField& e : fields) PutElement(table, text, e.tag, e.field, e.code, e.upper);
}

ElementValues NameElements(std::string_view text, const ElementFields& name_fields) {
  ElementValues names;
  names.reserve(name_fields.size());
  for (const ElementField& e : name_fields) names.push_back(FindElement(text, e.tag));
  return names;
}

ElementValues NameElements(const TextPart& text, const ElementFields& name_fields) {
  ElementValues names;
  names.reserve(name_fields.size());
  for (const ElementField& e : name_fields) names.push_back(text.Find(e.tag));
  return names;
}

void PutNames(dbf::Table& table, const ElementValues& names, const ElementFields& name_fields) {
  for (size_t i = 0; i < name_fields.size() && i < names.size(); ++i) {
    const ElementField& e = name_fields[i];
    PutValue(table, names[i], e.field, e.code, e.upper);
  }
}

std::vector<std::string_view> TakeBlocks(std::string_view text, std::string_view tag,
                                         std::string* rest) {
  const ElementTags tags = TagsOf(tag);
  std::vector<std::string_view> blocks;
  if (rest != nullptr) rest->clear();
  size_t kept_from = 0;
  size_t open = FindFrom(text, tags.open, 0);
  size_t close = FindFrom(text, tags.close, 0);
  while (open != std::string_view::npos && close != std::string_view::npos) {
    if (close < open) {
      close = FindFrom(text, tags.close, close + tags.close.size());
      continue;
    }
    const size_t block_end = close + tags.close.size();
    if (rest != nullptr) rest->append(text.substr(kept_from, open - kept_from));
    blocks.push_back(text.substr(open, block_end - open));
    kept_from = block_end;
    open = FindFrom(text, tags.open, block_end);
    close = FindFrom(text, tags.close, block_end);
  }
  if (rest != nullptr) rest->append(text.substr(kept_from));
  return blocks;
}

void TakeBlocks(const TextPart& text, std::string_view tag, std::vector<TextPart>& blocks,
                std::string* rest) {
  const ElementMap& map = text.map();
  const size_t end = text.end();
  const size_t close_length = tag.size() + 3;
  blocks.clear();
  if (rest != nullptr) rest->clear();
  size_t kept_from = text.begin();
  size_t open = map.First(tag, false, kept_from, end);
  size_t close = map.First(tag, true, kept_from, end);
  while (open != std::string_view::npos && close != std::string_view::npos) {
    if (close < open) {
      close = map.First(tag, true, close + close_length, end);
      continue;
    }
    const size_t block_end = close + close_length;
    if (rest != nullptr) rest->append(map.text().substr(kept_from, open - kept_from));
    blocks.emplace_back(map, open, block_end);
    kept_from = block_end;
    open = map.First(tag, false, block_end, end);
    close = map.First(tag, true, block_end, end);
  }
  if (rest != nullptr) rest->append(map.text().substr(kept_from, end - kept_from));
}

namespace {

const std::string& MonthTag() {
  static const std::string kTag = Cp1251("НомМес");
  return kTag;
}

int MonthFrom(std::string_view digits) {
  const std::optional<int64_t> month = ParseInteger(digits);
  return month && *month >= 1 && *month <= 12 ? static_cast<int>(*month) : 0;
}

}  // namespace

int EntryMonth(std::string_view entry) {
  static const std::string kMonthTag = TagsOf(MonthTag()).open;
  const size_t at = FindFrom(entry, kMonthTag, 0);
  if (at == std::string_view::npos) return 0;
  return MonthFrom(entry.substr(at + kMonthTag.size(), 2));
}

int EntryMonth(const TextPart& entry) {
  const size_t at = entry.map().First(MonthTag(), false, entry.begin(), entry.end());
  if (at == std::string_view::npos) return 0;
  const size_t digits = at + MonthTag().size() + 2;
  return MonthFrom(entry.map().text().substr(digits, std::min<size_t>(2, entry.end() - digits)));
}

}  // namespace telmo
