// The element rule of the XML importers, which search text instead of parsing XML. An element T
// is "<T>" ... "</T>" written exactly so (case-sensitive, no attributes, no blanks in the tags).
// Its value is the text between the end of the first "<T>" and the start of the first "</T>";
// the element is present only when both tags occur, and its value is empty when the closing tag
// starts before the end of the opening tag.
#pragma once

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

}  // namespace telmo
