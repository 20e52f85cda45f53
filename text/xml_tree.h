// A reader of the XML layouts that keep their values in attributes (the 2-NDFL layouts from 2011
// on): one element of the file, a statement or the head of a file, read into a tree of elements
// with their attributes. Unlike the element search of the older layouts (text/xml_element.h),
// this reads XML as XML: attributes in either quote style, blanks and line ends anywhere inside
// a tag, self-closing and open/close forms alike, entities decoded, comments, processing
// instructions, CDATA and declarations passed over. Element content other than elements is not
// kept: these layouts hold none.
//
// The reader never fails. Malformed input gives the tree that its well-formed parts describe: an
// element still open where the text ends is closed there (so the head of a file, cut before its
// first statement, reads as the elements opened so far); a closing tag closes the innermost open
// element of its name and every element opened inside it, and one that names no open element is
// passed over; an attribute without '=' or a quoted value is passed over.
//
// Names and values are bytes of the text (Windows-1251 inside the program). An entity decodes to
// its 1251 character, '?' for a character 1251 lacks; an unknown entity stays as written. Tabs
// and line ends in a value read as blanks, as XML normalizes them.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/byte_marks.h"

namespace telmo {

class XmlTree {
 public:
  struct Element;

  XmlTree() = default;
  XmlTree(const XmlTree&) = delete;
  XmlTree& operator=(const XmlTree&) = delete;

  // Reads `text`, keeping the memory of the last one. The text must stay unchanged and live
  // while the tree is in use: names and most values point into it.
  void Parse(std::string_view text);

  // The first element of the text; nullptr when it has none.
  const Element* Root() const { return elements_.empty() ? nullptr : &elements_[0]; }

  // The first child of `parent` named `name` (any name when empty); nullptr when `parent` is
  // nullptr or has none.
  const Element* Child(const Element* parent, std::string_view name = {}) const;
  // The next sibling of `element` named `name` (any name when empty); nullptr when none.
  const Element* Next(const Element* element, std::string_view name = {}) const;
  // The element reached from `from` through children of the names in `path`, each the first of
  // its name; nullptr when one is missing.
  const Element* Path(const Element* from, std::initializer_list<std::string_view> path) const;

  // The value of attribute `name` of `element`; nullopt when `element` is nullptr or lacks it.
  std::optional<std::string_view> Attribute(const Element* element, std::string_view name) const;

  struct Element {
    std::string_view name;
    uint32_t first_attribute = 0;  // its attributes are attributes_[first, first + count)
    uint32_t attribute_count = 0;
    uint32_t first_child = kNone;
    uint32_t next_sibling = kNone;
  };

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct StoredAttribute {
    std::string_view name;
    // The value is text_[offset, offset + size), or decoded_[...] when `decoded`.
    uint32_t offset;
    uint32_t size;
    bool decoded;
  };

  // Whether the `size` bytes at `a` and at `b` are the same, compared a word at a time in place:
  // names are short, and a call of memcmp costs more than comparing them.
  [[gnu::always_inline]] static bool SameBytes(const char* a, const char* b, size_t size) {
    if (size >= 8) {
      for (size_t at = 0; at + 8 < size; at += 8) {
        if (Load8(a + at) != Load8(b + at)) return false;
      }
      return Load8(a + size - 8) ==
             Load8(b + size - 8);  // the last word may overlap the one before
    }
    if (size >= 4) {
      uint32_t a_head, b_head, a_tail, b_tail;
      std::memcpy(&a_head, a, 4);
      std::memcpy(&b_head, b, 4);
      std::memcpy(&a_tail, a + size - 4, 4);
      std::memcpy(&b_tail, b + size - 4, 4);
      return a_head == b_head && a_tail == b_tail;
    }
    for (size_t at = 0; at < size; ++at) {
      if (a[at] != b[at]) return false;
    }
    return true;
  }

  // Whether two names are the same: most names that differ differ in their size, first or last
  // byte, which are compared before the rest.
  [[gnu::always_inline]] static bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a.back() == b.back() &&
                                                  SameBytes(a.data(), b.data(), a.size())));
  }

  // Reads the tag that begins at the '<' at `at`; returns where the text after it begins.
  size_t ReadStartTag(size_t at);
  size_t ReadEndTag(size_t at);
  // Stores into `attribute` the value between quotes [begin, end) with its entities decoded and
  // its tabs and line ends as blanks.
  void DecodeValue(size_t begin, size_t end, StoredAttribute& attribute);
  // Adds an element named `name` as the last child of the innermost open element.
  uint32_t AddElement(std::string_view name);

  std::string_view text_;
  std::vector<Element> elements_;
  std::vector<StoredAttribute> attributes_;
  std::string decoded_;
  std::vector<uint32_t> open_;        // the elements open, outermost first
  std::vector<uint32_t> last_child_;  // per element, its last child so far (kNone: none)
};

// Looking up children and attributes is inline: the mappers ask for many of each per statement.
inline const XmlTree::Element* XmlTree::Child(const Element* parent, std::string_view name) const {
  if (parent == nullptr || parent->first_child == kNone) return nullptr;
  const Element* child = &elements_[parent->first_child];
  return name.empty() || SameName(child->name, name) ? child : Next(child, name);
}

inline const XmlTree::Element* XmlTree::Next(const Element* element, std::string_view name) const {
  while (element != nullptr && element->next_sibling != kNone) {
    element = &elements_[element->next_sibling];
    if (name.empty() || SameName(element->name, name)) return element;
  }
  return nullptr;
}

inline std::optional<std::string_view> XmlTree::Attribute(const Element* element,
                                                          std::string_view name) const {
  if (element == nullptr) return std::nullopt;
  const StoredAttribute* const first = attributes_.data() + element->first_attribute;
  for (const StoredAttribute* at = first; at != first + element->attribute_count; ++at) {
    const StoredAttribute& attribute = *at;
    if (!SameName(attribute.name, name)) continue;
    const char* source = attribute.decoded ? decoded_.data() : text_.data();
    return std::string_view(source + attribute.offset, attribute.size);
  }
  return std::nullopt;
}

// Whether `c` ends the name in a tag "<name": a blank, a line end, '/' or '>'.
bool EndsTagName(char c);

// Where the first opening tag "<name" (its name followed by a byte that EndsTagName) begins at
// or after `from` in `text`; npos when there is none.
size_t FindOpeningTag(std::string_view text, std::string_view name, size_t from = 0);

// Decodes the entity that begins at the '&' at text[at]: its 1251 character goes to `out` and the
// result is the offset after its ';'. An entity not known returns `at` and writes nothing.
size_t DecodeXmlEntity(std::string_view text, size_t at, std::string& out);

}  // namespace telmo
