// The element rule of the XML importers, which search text instead of parsing XML. An element T
// is "<T>" ... "</T>" written exactly so (case-sensitive, no attributes, no blanks in the tags).
// Its value is the text between the end of the first "<T>" and the start of the first "</T>";
// the element is present only when both tags occur, and its value is empty when the closing tag
// starts before the end of the opening tag.
//
// ElementMap and TextPart are the search the converters and their shared helpers use: a text is
// read once for its tags, and the text and any part of it are then searched without reading it
// again. FindElement and HasElement state the rule on a plain text, one search per question: the
// reference that the tests and the fuzz targets hold the map's answers to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The value of element `tag` in `text` by the rule above, given where its first opening tag
// ("<tag>") and its first closing tag begin (npos: that tag is absent).
inline std::optional<std::string_view> ElementValue(std::string_view text, std::string_view tag,
                                                    size_t open, size_t close) {
  if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
  const size_t value_start = open + tag.size() + 2;
  if (close < value_start) return text.substr(value_start, 0);
  return text.substr(value_start, close - value_start);
}

// The value of the element built as "<tag>" + `value` + "</tag>", whose closing tag is
// `close_tag`: `value` up to the first closing tag in it. A closing tag begins with '<' and ends
// with '>', so none runs across the joins or starts inside the opening tag.
std::string_view BuiltElementValue(std::string_view value, std::string_view close_tag);

// A tag name the converters know before they read any text: an element of a mapping table or a
// name a mapper asks for in every statement, made once (a static or a table built once). Each
// spelling gets one id for the run, so a map resolves a name to its own entry once and then
// answers it by an index, without hashing the name per question.
class ElementName {
 public:
  explicit ElementName(std::string name);

  const std::string& str() const { return name_; }
  operator std::string_view() const { return name_; }
  size_t size() const { return name_.size(); }
  uint32_t id() const { return id_; }
  // The name begins with '/' or holds a '>': no tag has it, and it is searched in the text.
  bool in_text() const { return in_text_; }

 private:
  std::string name_;
  uint32_t id_;
  bool in_text_;
};

// Every tag of one text, found in one reading, for the many searches made in one statement and
// in parts of it. A tag is a '<', the bytes up to the first '>' after it, and that '>'; a name
// that begins with '/' is a closing tag. Every occurrence of "<T>" and "</T>" is found for a name T
// without '<' and '>', the names the converters look for. Reading costs time linear in the text;
// a search costs a binary search among the occurrences of its name (and a hash probe when the name
// is given as text, not as an ElementName), so a text of many blocks is searched block by block in
// linear time overall. (A name that begins with '/' or holds a '>' is not a tag name of its own:
// it is searched in the text itself.)
// The names met are kept from text to text with their hash slots, and each kind of tag (a name's
// opening or closing tag) with the kind that followed it last. The statements of one file use the
// same names in much the same order, so a tag mostly costs a comparison of its bytes with the
// kind expected after the one before it, and only another tag is hashed; only a map that has met
// very many names starts its dictionary afresh.
// The text must stay unchanged and live while the map is in use.
class ElementMap {
 public:
  ElementMap() = default;
  explicit ElementMap(std::string_view text) { Reset(text); }

  // Reads `text`, keeping the memory and the names of the last ones.
  void Reset(std::string_view text);
  std::string_view text() const { return text_; }

  // The offset of the first "<tag>" (or "</tag>" when `closing`) that starts at or after `from`
  // and ends at or before `end`; npos when there is none.
  size_t First(std::string_view tag, bool closing, size_t from, size_t end) const;
  // Both at once: the first "<tag>" and the first "</tag>" so placed (npos: none).
  struct Tags {
    size_t open;
    size_t close;
  };
  Tags FirstTags(std::string_view tag, size_t from, size_t end) const;
  // The same for a known name, found by its id.
  size_t First(const ElementName& tag, bool closing, size_t from, size_t end) const;
  Tags FirstTags(const ElementName& tag, size_t from, size_t end) const;

 private:
  // A name as hashed and compared: its size, its first eight bytes and its last eight (a name of
  // up to eight bytes is all in `head`, zero-padded, and `tail` is 0). These are the whole name
  // up to 16 bytes; a longer one is compared further in long_names_.
  struct Key {
    uint64_t head;
    uint64_t tail;
    size_t size;
  };
  struct Name {
    Key key;
    uint64_t hash;
    size_t stored;    // a name of 16 bytes or more: where it begins in long_names_
    uint32_t stamp;   // the Reset whose text has this name; in other texts it is absent
    size_t first[2];  // where its opening [0] and closing [1] occurrences begin in positions_
    size_t count[2];
  };
  // A kind of tag, 2 * (index of its name) + closing, as kinds_[1 + kind]: the key of the bytes
  // between its '<' and '>' ("/T" for a closing tag), and 1 + the kind of the tag that followed
  // one of it the last time one did (0: none yet), the guess for the tag after it in the next
  // text. kinds_[0] is the start of a text: its `after` is the guess for a text's first tag.
  struct Kind {
    Key key;
    uint32_t after;
  };
  // Names kept from text to text at most; past that a Reset forgets them.
  static constexpr size_t kKeptNames = 1024;

  static Key KeyOf(const char* data, size_t size);
  // The hash of the name `data` with `key`.
  static uint64_t HashOf(const Key& key, const char* data);
  // The index in names_ of the name `tag`: npos when none is met, or when the map cannot answer
  // for it and sets `in_text`.
  size_t Lookup(std::string_view tag, bool& in_text) const;
  // The index in names_ of the name `tag` (npos: none met), hashed once per id and dictionary.
  size_t Resolve(const ElementName& tag) const;
  // The same, when it was resolved already without hashing.
  size_t IndexOf(const ElementName& tag) const;
  // FirstTags of the name at `index` in names_ (npos: none), `size` bytes long.
  Tags FirstTags(size_t index, size_t size, size_t from, size_t end) const;
  // The first occurrence of kind `kind` of `name`, `length` bytes long, within [from, end).
  size_t First(const Name& name, int kind, size_t length, size_t from, size_t end) const;
  // The first of the `count` sorted offsets at `begin` that is `from` or more; npos: none.
  static size_t Later(const size_t* begin, size_t count, size_t from);
  // First and FirstTags for a name that cannot be looked up: by searching the text.
  size_t FirstInText(std::string_view tag, bool closing, size_t from, size_t end) const;
  // Adds a name met for the first time, whose place in slots_ is `slot`; returns its index.
  uint32_t AddName(const Key& key, uint64_t hash, const char* data, size_t slot);
  // 1 + the kind of the tag whose bytes between '<' and '>' are the `size` at `content`, with
  // `key`: its name hashed (and added when it is new). Makes it the guess for the tag after one of
  // 1 + kind `last` (AddTag).
  uint32_t Identify(const Key& key, const char* content, size_t size, uint32_t last);
  // Whether the tag bytes `content` with `key` are of 1 + kind `kind`.
  bool SameTag(uint32_t kind, const Key& key, const char* content) const;
  // Records the tag from the '<' at `start` to the '>' at `end`; `last` is 1 + the kind of the tag
  // recorded before it in this text (0: none), and becomes that of this one.
  void AddTag(size_t start, size_t end, uint32_t& last);
  // The slot of the name `data` with `key` in slots_: its own, or the free one where it belongs.
  size_t Slot(const Key& key, uint64_t hash, const char* data) const;
  // Whether the name `data` with `key` is `known`.
  bool Same(const Name& known, const Key& key, const char* data) const;
  // Whether the name `data` of a size over 16 bytes, with the key of `known`, is `known`.
  bool SameMiddle(const Name& known, const char* data) const;
  void Grow();
  void Forget();

  std::string_view text_;
  uint32_t stamp_ = 0;
  std::vector<Name> names_;      // every name met since the last Forget
  std::vector<uint32_t> slots_;  // open addressing, at most 1/4 full: 1 + index in names_, 0 free
  int shift_ = 0;                // a name's slots begin at its hash's bits above this one
  std::string long_names_;       // the bytes of the names of 16 bytes or more
  std::vector<uint32_t> used_;   // the names of this text, as indexes in names_
  std::vector<Kind> kinds_;      // 1 + 2 * names_.size() of them
  struct Found {
    size_t kind;  // 2 * name + closing
    size_t offset;
  };
  std::vector<Found> found_;       // the tags of this text in text order
  std::vector<size_t> positions_;  // the offsets of each name's tags, in order
  // By the id of an ElementName: 1 + its index in names_, or 0 with `met` 1 + the number of names
  // met when it was not among them (0: not looked up yet). Kept until Forget; written by the
  // searches, so one map is not searched from two threads at once.
  struct Resolved {
    uint32_t index = 0;
    uint32_t met = 0;
  };
  mutable std::vector<Resolved> resolved_;
};

// A part [begin, end) of a mapped text, searched as if it were a text of its own.
class TextPart {
 public:
  explicit TextPart(const ElementMap& map) : map_(&map), begin_(0), end_(map.text().size()) {}
  TextPart(const ElementMap& map, size_t begin, size_t end)
      : map_(&map), begin_(begin), end_(end) {}

  const ElementMap& map() const { return *map_; }
  size_t begin() const { return begin_; }
  size_t end() const { return end_; }
  std::string_view text() const { return map_->text().substr(begin_, end_ - begin_); }
  bool empty() const { return begin_ == end_; }
  // The part that `piece` spans. REQUIRES: `piece` is a view into the mapped text, as the values
  // that Find gives are.
  TextPart Part(std::string_view piece) const {
    const size_t at = static_cast<size_t>(piece.data() - map_->text().data());
    return TextPart(*map_, at, at + piece.size());
  }

  // FindElement(text(), tag); the view points into the mapped text.
  std::optional<std::string_view> Find(std::string_view tag) const;
  // HasElement(text(), tag).
  bool Has(std::string_view tag) const;
  // The same for a known name.
  std::optional<std::string_view> Find(const ElementName& tag) const;
  bool Has(const ElementName& tag) const;

 private:
  const ElementMap* map_;
  size_t begin_;
  size_t end_;
};

}  // namespace telmo
