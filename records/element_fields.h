// The element-to-field mapping the XML converters share: lists of elements each stored into one
// field by PutElement, the name elements of a statement cut out once, the entry blocks of a
// statement, the text a statement leaves without them, and the month of an entry. All texts are
// Windows-1251, searched through the map of their tags (text/xml_element.h).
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
  ElementName tag;  // 1251
  dbf::FieldKey field;
  int code;
  bool upper = false;
};
using ElementFields = std::vector<ElementField>;

// An ElementField from the tag written in UTF-8; its field is optional for a date (kDateDmy),
// which a table may lack.
ElementField MapElement(const char* tag_utf8, std::string_view field, int code, bool upper = false);

// The field keys of a mapping (any list of items with a `field` key), for binding when its table
// opens (TableComponent::BindOnOpen).
template <typename Fields>
std::vector<dbf::FieldKey> KeysOf(const Fields& fields) {
  std::vector<dbf::FieldKey> keys;
  keys.reserve(fields.size());
  for (const auto& e : fields) keys.push_back(e.field);
  return keys;
}

// PutElement of every element of `fields`, in order, from `text` into `table`.
void PutElements(dbf::Table& table, const TextPart& text, const ElementFields& fields);

// The values of the elements of `name_fields` in `text` (nullopt when absent), in the order of
// the list. Every record of a statement takes its names from these instead of searching the whole
// statement again, which keeps a statement of many entries linear. `text` is anything with the
// Find of a TextPart: a TextPart or a TextWithoutBlocks.
using ElementValues = std::vector<std::optional<std::string_view>>;
template <typename Text>
ElementValues NameElements(Text&& text, const ElementFields& name_fields) {
  ElementValues names;
  names.reserve(name_fields.size());
  for (const ElementField& e : name_fields) names.push_back(text.Find(e.tag));
  return names;
}
// Stores each name field from its own value of `names` (NameElements of the same list) as
// PutElement stores an element's value.
void PutNames(dbf::Table& table, const ElementValues& names, const ElementFields& name_fields);

// The blocks "<tag>" ... "</tag>" of `text` from left to right, each a part of the same mapped
// text, into `blocks`: the first opening tag with a closing tag after it, then the same in the
// text after that closing tag. A closing tag standing before the next opening tag encloses
// nothing and is passed over. Every search starts where the last one ended, so the time is linear
// in the text.
void TakeBlocks(const TextPart& text, const ElementName& tag, std::vector<TextPart>& blocks);

// A part of a mapped text with its blocks of one tag taken out (TakeBlocks), and the text those
// blocks leave, searched as a text of its own. The statement converters look for the names and
// the deduction rights of a statement outside its income entries, so that an element written
// inside an entry is not taken for one of the statement.
// The text left is searched in place through the map, skipping the blocks, wherever that gives
// the answer of the text left itself: when no tag of it would run across the place of a block,
// nor a value or block found in it. Otherwise it is copied once and the copy is mapped and
// searched. The mapped text must stay unchanged and live while this is in use; the values and
// parts it gives stay valid until the next Reset.
class TextWithoutBlocks {
 public:
  TextWithoutBlocks() = default;
  TextWithoutBlocks(const TextWithoutBlocks&) = delete;
  TextWithoutBlocks& operator=(const TextWithoutBlocks&) = delete;

  // Takes the blocks of `tag` out of `text`, keeping the memory of the last text.
  void Reset(const TextPart& text, const ElementName& tag);
  // The blocks taken, in text order.
  const std::vector<TextPart>& blocks() const { return blocks_; }

  // FindElement on the text left.
  std::optional<std::string_view> Find(const ElementName& tag);
  // TakeBlocks of `tag` on the text left.
  void TakeBlocks(const ElementName& tag, std::vector<TextPart>& blocks);

 private:
  // The first removed block that ends after `at`, or end.
  std::vector<TextPart>::const_iterator BlockAfter(size_t at) const;
  // The first "<tag>" (or "</tag>") of the text left at or after `from`, an offset in the map.
  size_t First(const ElementName& tag, bool closing, size_t from) const;
  // True when no removed block lies in [begin, end).
  bool Contiguous(size_t begin, size_t end) const;
  // The map of the copy of the text left, made on the first call.
  const ElementMap& Copy();

  const ElementMap* map_ = nullptr;
  size_t begin_ = 0;
  size_t end_ = 0;
  std::vector<TextPart> blocks_;
  bool in_place_ = false;  // no tag of the text left runs across the place of a block
  bool copied_ = false;
  std::string copy_;
  ElementMap copy_map_;
};

// The month of an entry: the two characters right after the first "<НомМес>" read as a whole
// number; 0 when the tag is missing, the characters are not a whole number or it is not 1 to 12.
int EntryMonth(const TextPart& entry);

}  // namespace telmo
