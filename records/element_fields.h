// The element-to-field mapping the XML converters share: lists of elements each stored into one
// field by PutElement, the name elements of a statement cut out once, the entry blocks of a
// statement and the month of an entry. All texts are Windows-1251.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/dbf/table.h"
#include "text/xml_element.h"

namespace telmo {

// One element stored into one field by a PutElement conversion code.
struct ElementField {
  std::string tag;  // 1251
  std::string_view field;
  int code;
  bool upper = false;
};
using ElementFields = std::vector<ElementField>;

// An ElementField from the tag written in UTF-8.
ElementField MapElement(const char* tag_utf8, std::string_view field, int code, bool upper = false);

// PutElement of every element of `fields`, in order, from `text` into `table`.
void PutElements(dbf::Table& table, std::string_view text, const ElementFields& fields);

// PutElements on a part of a mapped text.
void PutElements(dbf::Table& table, const TextPart& text, const ElementFields& fields);

// The values of the elements of `name_fields` in `text` (nullopt when absent), in the order of
// the list. Every record of a statement takes its names from these instead of searching the whole
// statement again, which keeps a statement of many entries linear.
using ElementValues = std::vector<std::optional<std::string_view>>;
ElementValues NameElements(std::string_view text, const ElementFields& name_fields);
ElementValues NameElements(const TextPart& text, const ElementFields& name_fields);
// Stores each name field from its own value of `names` (NameElements of the same list) as
// PutElement stores an element's value.
void PutNames(dbf::Table& table, const ElementValues& names, const ElementFields& name_fields);

// The blocks "<tag>" ... "</tag>" of `text` from left to right: the first opening tag with a
// closing tag after it, then the same in the text after that closing tag. A closing tag standing
// before the next opening tag encloses nothing and is passed over. When `rest` is given it
// receives `text` without those blocks. Every search starts where the last one ended, so the time
// is linear in the text.
std::vector<std::string_view> TakeBlocks(std::string_view text, std::string_view tag,
                                         std::string* rest = nullptr);
// The same blocks of a part of a mapped text, each a part of the same text, into `blocks`.
void TakeBlocks(const TextPart& text, std::string_view tag, std::vector<TextPart>& blocks,
                std::string* rest = nullptr);

// The month of an entry: the two characters right after the first "<НомМес>" read as a whole
// number; 0 when the tag is missing, the characters are not a whole number or it is not 1 to 12.
int EntryMonth(std::string_view entry);
int EntryMonth(const TextPart& entry);

}  // namespace telmo
