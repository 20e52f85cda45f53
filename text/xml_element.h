// The element rule of the XML importers, which search text instead of parsing XML. An element T
// is "<T>" ... "</T>" written exactly so (case-sensitive, no attributes, no blanks in the tags).
// Its value is the text between the end of the first "<T>" and the start of the first "</T>";
// the element is present only when both tags occur, and its value is empty when the closing tag
// starts before the end of the opening tag.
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

// Finds many elements in one text, each with the answer of FindElement, reading the text once.
// The text is read on from where the last search stopped, and every tag met on the way is
// remembered with its first position, so that a later search for it reads nothing; a search
// reads further only when the tag it wants was not met yet. A statement's elements come in the
// order in which the converters ask for them, so most searches read a few tags on.
// The text must stay unchanged and live while the index is in use.
class ElementIndex {
 public:
  explicit ElementIndex(std::string_view text) { Reset(text); }

  // Starts over on `text`, keeping the memory of the last one.
  void Reset(std::string_view text);
  std::string_view text() const { return text_; }

  // FindElement(text(), tag).
  std::optional<std::string_view> Find(std::string_view tag);

 private:
  // The first opening and closing tag of one name (npos: not met yet); a name without data is a
  // free slot of the table (a name met in the text always points into it).
  struct Tag {
    std::string_view name;
    size_t open;
    size_t close;
  };
  // Reads on to the next '<' and records the tag there; false at the end of the text.
  bool ReadTag();
  // The slot of `name`: its own, or the free one where it belongs.
  Tag& Slot(std::string_view name);
  void Grow();

  std::string_view text_;
  size_t read_ = 0;     // every '<' before this offset has been recorded
  size_t tag_end_ = 0;  // the first '>' at or after read_ (npos when there is none)
  // Open addressing by a hash of the name, at most half full; `used_` lists the filled slots.
  std::vector<Tag> slots_;
  std::vector<size_t> used_;
};

// Every tag of one text, found in one reading, for the many searches made in one statement and
// in parts of it. A tag is a '<', the bytes up to the first '>' after it, and that '>'; a name
// that begins with '/' is a closing tag. Every occurrence of "<T>" and "</T>" is found for a name T
// without '<' and '>', the names the converters look for. Reading costs time linear in the text;
// a search costs a hash probe and a binary search among the occurrences of its name, so a text of
// many blocks is searched block by block in linear time overall.
// The text must stay unchanged and live while the map is in use.
class ElementMap {
 public:
  ElementMap() = default;
  explicit ElementMap(std::string_view text) { Reset(text); }

  // Reads `text`, keeping the memory of the last one.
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

 private:
  struct Name {
    std::string_view name;
    uint64_t hash;
    size_t first[2];  // where its opening [0] and closing [1] occurrences begin in positions_
    size_t count[2];
  };
  // The first occurrence of kind `kind` of `name`, `length` bytes long, within [from, end).
  size_t First(const Name& name, int kind, size_t length, size_t from, size_t end) const;
  // Records the tag from the '<' at `start` to the '>' at `end`.
  void AddTag(size_t start, size_t end);
  // The slot of `name` in slots_: its own, or the free one where it belongs.
  size_t Slot(std::string_view name, uint64_t hash) const;
  void Grow();

  std::string_view text_;
  std::vector<Name> names_;
  std::vector<uint32_t> slots_;  // open addressing, at most half full: 1 + index in names_, 0 free
  std::vector<std::pair<size_t, size_t>> found_;  // (2 * name + closing, offset) in text order
  std::vector<size_t> positions_;                 // the offsets of each name's tags, in order
  std::vector<size_t> waiting_;                   // '<' not followed by a '>' yet, while reading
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

  // FindElement(text(), tag); the view points into the mapped text.
  std::optional<std::string_view> Find(std::string_view tag) const;
  // HasElement(text(), tag).
  bool Has(std::string_view tag) const;

 private:
  const ElementMap* map_;
  size_t begin_;
  size_t end_;
};

}  // namespace telmo
