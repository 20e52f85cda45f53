#include "text/xml_tree.h"

#include <array>
#include <bit>
#include <cstring>

#include "text/byte_marks.h"
#include "text/codepage.h"

namespace telmo {
namespace {

// The classes of a byte that the reader asks about, one table lookup per byte of the text.
enum CharClass : uint8_t {
  kSpace = 1,         // a blank or a line end
  kNameEnd = 2,       // a name ends here: a blank, '/', '>', '=' or '<' (the last only in
                      // malformed text)
  kValueSpecial = 4,  // a value holding it is decoded: '&', a tab or a line end
};

constexpr std::array<uint8_t, 256> kCharClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (const unsigned char c : {' ', '\t', '\r', '\n'}) classes[c] |= kSpace | kNameEnd;
  for (const unsigned char c : {'/', '>', '=', '<'}) classes[c] |= kNameEnd;
  for (const unsigned char c : {'&', '\t', '\r', '\n'}) classes[c] |= kValueSpecial;
  return classes;
}();

bool Is(char c, CharClass kind) {
  return (kCharClasses[static_cast<unsigned char>(c)] & kind) != 0;
}

bool IsSpace(char c) {
  return Is(c, kSpace);
}

bool EndsName(char c) {
  return Is(c, kNameEnd);
}

// Where the name that begins at `at` in `text` ends: at its first byte that ends a name, or at the
// end of the text. Every such byte is below 0x40, so eight bytes without one (the letters of most
// names) are passed over at once.
[[gnu::always_inline]] inline size_t NameEnd(std::string_view text, size_t at) {
  for (; at + 8 <= text.size(); ++at) {
    const uint64_t word = Load8(text.data() + at);
    // The high bit of each byte whose two high bits are clear.
    const uint64_t low = ~(word | (word << 1)) & 0x8080808080808080u;
    if (low == 0) {
      at += 7;
      continue;
    }
    at += static_cast<size_t>(std::countr_zero(low) / 8);
    if (EndsName(text[at])) return at;
  }
  while (at < text.size() && !EndsName(text[at])) ++at;
  return at;
}

// The bytes [begin, end) of `text`, which lie inside it (no check, as substr would make, per name).
std::string_view Span(std::string_view text, size_t begin, size_t end) {
  return {text.data() + begin, end - begin};
}

// Where `end_mark` ends after `from`, or the end of `text` when it does not occur.
size_t After(std::string_view text, size_t from, std::string_view end_mark) {
  const size_t at = text.find(end_mark, from);
  return at == std::string_view::npos ? text.size() : at + end_mark.size();
}

}  // namespace

bool EndsTagName(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

size_t FindOpeningTag(std::string_view text, std::string_view name, size_t from) {
  const std::string tag = "<" + std::string(name);
  for (size_t at = text.find(tag, from); at != std::string_view::npos;
       at = text.find(tag, at + 1)) {
    const size_t after = at + tag.size();
    if (after < text.size() && EndsTagName(text[after])) return at;
  }
  return std::string_view::npos;
}

// Nothing is appended until the whole entity has been accepted, so a caller that gets `at` back
// can still copy the '&' as it stands.
size_t DecodeXmlEntity(std::string_view text, size_t at, std::string& out) {
  const size_t semicolon = text.find(';', at + 1);
  // The longest entity read is "&#x10FFFF;".
  if (semicolon == std::string_view::npos || semicolon - at > 10) return at;
  const std::string_view name = text.substr(at + 1, semicolon - at - 1);
  static constexpr struct {
    std::string_view name;
    char value;
  } kNamed[] = {{"quot", '"'}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}};
  for (const auto& entity : kNamed) {
    if (name == entity.name) {
      out += entity.value;
      return semicolon + 1;
    }
  }
  if (name.size() < 2 || name[0] != '#') return at;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  // "#x41" leaves the digits "41", read in base 16 as 65; "#65" leaves "65", read in base 10 to
  // the same code.
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return at;
  uint32_t code = 0;
  for (const char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return at;
    }
    code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    // Checked after each digit, so `code` is at most 0x10FFFF before the next multiplication and
    // cannot overflow 32 bits.
    if (code > 0x10FFFF) return at;
  }
  out += Win1251FromUnicode(code);
  return semicolon + 1;
}

void XmlTree::Parse(std::string_view text) {
  text_ = text;
  elements_.clear();
  attributes_.clear();
  decoded_.clear();
  open_.clear();
  last_child_.clear();
  size_t at = 0;
  while (true) {
    // Tags mostly follow one another, with at most line ends and indentation between them.
    size_t lt = at;
    while (lt < text.size() && IsSpace(text[lt])) ++lt;
    if (lt < text.size() && text[lt] != '<') lt = text.find('<', lt);
    if (lt == std::string_view::npos || lt + 1 >= text.size()) break;
    const char next = text[lt + 1];
    if (next == '/') {
      at = ReadEndTag(lt);
    } else if (next == '?') {
      at = After(text, lt + 2, "?>");
    } else if (next == '!') {
      if (text.compare(lt, 4, "<!--") == 0) {
        at = After(text, lt + 4, "-->");
      } else if (text.compare(lt, 9, "<![CDATA[") == 0) {
        at = After(text, lt + 9, "]]>");
      } else {
        at = After(text, lt + 2, ">");
      }
    } else {
      at = ReadStartTag(lt);
    }
  }
}

[[gnu::always_inline]] inline uint32_t XmlTree::AddElement(std::string_view name) {
  const auto index = static_cast<uint32_t>(elements_.size());
  Element element;
  element.name = name;
  element.first_attribute = static_cast<uint32_t>(attributes_.size());
  elements_.push_back(element);
  last_child_.push_back(kNone);
  if (!open_.empty()) {
    const uint32_t parent = open_.back();
    if (last_child_[parent] == kNone) {
      elements_[parent].first_child = index;
    } else {
      elements_[last_child_[parent]].next_sibling = index;
    }
    last_child_[parent] = index;
  } else if (index > 0) {
    // A second top-level element follows the first as its sibling.
    uint32_t last = 0;
    while (elements_[last].next_sibling != kNone) last = elements_[last].next_sibling;
    elements_[last].next_sibling = index;
  }
  return index;
}

size_t XmlTree::ReadStartTag(size_t lt) {
  const std::string_view text = text_;
  size_t at = NameEnd(text, lt + 1);
  if (at == lt + 1) return lt + 1;  // "<" followed by no name: not a tag
  const uint32_t index = AddElement(Span(text, lt + 1, at));
  while (true) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    if (at >= text.size()) break;  // the text ends inside the tag: the element stays open
    const char c = text[at];
    if (c == '>') {
      open_.push_back(index);
      return at + 1;
    }
    if (c == '/' && at + 1 < text.size() && text[at + 1] == '>') return at + 2;
    if (c == '<') break;  // a tag left unended; the next one begins here
    const size_t name_begin = at;
    at = NameEnd(text, at);
    const std::string_view name = Span(text, name_begin, at);
    // Most attributes are written name="value", with nothing around the '='.
    if (name.empty() || at + 1 >= text.size() || text[at] != '=' ||
        (text[at + 1] != '"' && text[at + 1] != '\'')) {
      while (at < text.size() && IsSpace(text[at])) ++at;
      if (name.empty() || at >= text.size() || text[at] != '=') {
        if (name.empty()) ++at;  // a stray '/' or '='
        continue;
      }
      ++at;
      while (at < text.size() && IsSpace(text[at])) ++at;
      if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) continue;
    } else {
      ++at;
    }
    // The value runs to the next quote of its kind; most values are short and plain.
    const char quote = text[at];
    size_t close = at + 1;
    uint8_t classes = 0;
    while (close < text.size() && text[close] != quote) {
      classes |= kCharClasses[static_cast<unsigned char>(text[close])];
      ++close;
    }
    if (close >= text.size()) break;
    StoredAttribute attribute{name, static_cast<uint32_t>(at + 1),
                              static_cast<uint32_t>(close - at - 1), false};
    if ((classes & kValueSpecial) != 0) DecodeValue(at + 1, close, attribute);
    attributes_.push_back(attribute);
    ++elements_[index].attribute_count;
    at = close + 1;
  }
  open_.push_back(index);
  return at;
}

void XmlTree::DecodeValue(size_t begin, size_t end, StoredAttribute& attribute) {
  const std::string_view value = text_.substr(begin, end - begin);
  attribute.decoded = true;
  attribute.offset = static_cast<uint32_t>(decoded_.size());
  for (size_t i = 0; i < value.size();) {
    const char c = value[i];
    if (c == '&') {
      const size_t after = DecodeXmlEntity(value, i, decoded_);
      if (after != i) {
        i = after;
        continue;
      }
    }
    decoded_ += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
    ++i;
  }
  attribute.size = static_cast<uint32_t>(decoded_.size() - attribute.offset);
}

[[gnu::always_inline]] inline size_t XmlTree::ReadEndTag(size_t lt) {
  const std::string_view text = text_;
  const size_t at = NameEnd(text, lt + 2);
  const std::string_view name = Span(text, lt + 2, at);
  const size_t gt = at < text.size() && text[at] == '>' ? at : text.find('>', at);
  for (size_t depth = open_.size(); depth > 0; --depth) {
    if (SameName(elements_[open_[depth - 1]].name, name)) {
      open_.resize(depth - 1);
      break;
    }
  }
  return gt == std::string_view::npos ? text.size() : gt + 1;
}

const XmlTree::Element* XmlTree::Path(const Element* from,
                                      std::initializer_list<std::string_view> path) const {
  // Child passes nullptr on, so one missing step makes the whole result nullptr; an empty path
  // gives `from` itself.
  for (const std::string_view name : path) from = Child(from, name);
  return from;
}

}  // namespace telmo
