#include "text/xml_element.h"

#include "platform/platform.h"
#include "text/byte_marks.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace telmo {
namespace {

// The offset of the first `needle` in `text`, or npos.
size_t FindText(std::string_view text, std::string_view needle) {
  return platform::FindBytes(text, needle);
}

// Tag names are short: they are hashed and compared a word at a time (Load8), with two loads that
// may overlap covering a name of up to 16 bytes, and without library calls.
uint32_t Load4(const char* at) {
  uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}

// The bytes [0, size) at `data`, first byte lowest, for a size of up to 8; no byte outside is read.
inline uint64_t LoadShort(const char* data, size_t size) {
  if (size >= 4) return Load4(data) | uint64_t{Load4(data + size - 4)} << (8 * (size - 4));
  if (size == 0) return 0;
  const size_t mid = size / 2;
  return uint64_t{static_cast<unsigned char>(data[0])} |
         uint64_t{static_cast<unsigned char>(data[mid])} << (8 * mid) |
         uint64_t{static_cast<unsigned char>(data[size - 1])} << (8 * (size - 1));
}

// The '<' bytes (`opens`) and the '>' bytes (`closes`) of the `size` bytes at `data`, at most 64:
// bit i for byte i. Sixteen bytes at a time where the processor has the instructions for it, and
// byte by byte after the last sixteen.
inline void MarksOf(const char* data, size_t size, uint64_t& opens, uint64_t& closes) {
  opens = closes = 0;
  size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= size; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const auto marks = [&bytes](char byte) {
      return uint64_t{
          static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte))))};
    };
    opens |= marks('<') << at;
    closes |= marks('>') << at;
  }
#endif
  for (; at < size; ++at) {
    opens |= uint64_t{data[at] == '<'} << at;
    closes |= uint64_t{data[at] == '>'} << at;
  }
}

// The id of the spelling `name` for the run: the names are few and made once, so a lock and a
// hash per name made cost nothing in the reading of texts.
uint32_t NameId(std::string_view name) {
  static std::mutex mutex;
  static std::unordered_map<std::string, uint32_t> ids;
  const std::lock_guard lock(mutex);
  return ids.try_emplace(std::string(name), static_cast<uint32_t>(ids.size())).first->second;
}

}  // namespace

ElementName::ElementName(std::string name)
    : name_(std::move(name)),
      id_(NameId(name_)),
      in_text_((!name_.empty() && name_.front() == '/') || name_.find('>') != std::string::npos) {}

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
  const size_t open = FindText(text, tags.open);
  if (open == std::string_view::npos) return std::nullopt;
  return ElementValue(text, tag, open, FindText(text, tags.close));
}

bool HasElement(std::string_view text, std::string_view tag) {
  const ElementTags tags = TagsOf(tag);
  return FindText(text, tags.open) != std::string_view::npos &&
         FindText(text, tags.close) != std::string_view::npos;
}

std::string_view BuiltElementValue(std::string_view value, std::string_view close_tag) {
  return value.substr(0, value.find(close_tag));
}

inline ElementMap::Key ElementMap::KeyOf(const char* data, size_t size) {
  if (size > 8) return {Load8(data), Load8(data + size - 8), size};
  return {LoadShort(data, size), 0, size};
}

// The slots are found by the high bits of the hash, which every byte of the name reaches.
inline uint64_t ElementMap::HashOf(const Key& key, const char* data) {
  uint64_t hash = (key.head ^ key.size) * 0x9e3779b97f4a7c15u ^ key.tail * 0xc4ceb9fe1a85ec53u;
  // The bytes between the first and the last eight of a longer name.
  for (size_t at = 8; at + 8 < key.size; at += 8) {
    hash = (hash ^ Load8(data + at)) * 0xff51afd7ed558ccdu;
  }
  return hash;
}

inline size_t ElementMap::Slot(const Key& key, uint64_t hash, const char* data) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash >> shift_;; at = (at + 1) & mask) {
    const uint32_t slot = slots_[at];
    if (slot == 0) return at;
    if (Same(names_[slot - 1], key, data)) return at;
  }
}

inline bool ElementMap::Same(const Name& known, const Key& key, const char* data) const {
  return known.key.head == key.head && known.key.tail == key.tail && known.key.size == key.size &&
         (key.size <= 16 || SameMiddle(known, data));
}

bool ElementMap::SameMiddle(const Name& known, const char* data) const {
  return std::memcmp(long_names_.data() + known.stored + 8, data + 8, known.key.size - 16) == 0;
}

uint32_t ElementMap::AddName(const Key& key, uint64_t hash, const char* data, size_t slot) {
  if ((names_.size() + 1) * 4 > slots_.size()) {
    Grow();
    slot = Slot(key, hash, data);
  }
  size_t stored = 0;
  if (key.size >= 16) {  // a closing tag of 16 bytes or more is compared further too
    stored = long_names_.size();
    long_names_.append(data, key.size);
  }
  names_.push_back({key, hash, stored, 0, {0, 0}, {0, 0}});
  std::string closing = "/";
  closing.append(data, key.size);
  kinds_.push_back({key, 0});
  kinds_.push_back({KeyOf(closing.data(), closing.size()), 0});
  slots_[slot] = static_cast<uint32_t>(names_.size());
  return static_cast<uint32_t>(names_.size() - 1);
}

void ElementMap::Grow() {
  slots_.assign(slots_.size() * 2, 0);
  --shift_;
  const size_t mask = slots_.size() - 1;
  for (size_t i = 0; i < names_.size(); ++i) {
    size_t at = names_[i].hash >> shift_;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<uint32_t>(i + 1);
  }
}

void ElementMap::Forget() {
  names_.clear();
  long_names_.clear();
  slots_.assign(64, 0);
  shift_ = 64 - 6;
  kinds_.assign(1, Kind{});
  resolved_.clear();
}

[[gnu::noinline]] uint32_t ElementMap::Identify(const Key& key, const char* content, size_t size,
                                                uint32_t last) {
  const bool closing = size != 0 && *content == '/';
  const char* const name = content + closing;
  const Key name_key = closing ? KeyOf(name, size - 1) : key;
  const uint64_t hash = HashOf(name_key, name);
  const size_t slot = Slot(name_key, hash, name);
  const uint32_t index = slots_[slot] != 0 ? slots_[slot] - 1 : AddName(name_key, hash, name, slot);
  const uint32_t kind = 2 * index + closing + 1;
  kinds_[last].after = kind;
  return kind;
}

inline bool ElementMap::SameTag(uint32_t kind, const Key& key, const char* content) const {
  const Key& known = kinds_[kind].key;
  if (known.head != key.head || known.tail != key.tail || known.size != key.size) return false;
  if (key.size <= 16) return true;
  // The bytes between the first and the last eight, a word at a time (names are short, and a call
  // of memcmp costs more); those of a closing tag are one byte earlier in its name, after the '/'.
  const char* const name = long_names_.data() + names_[(kind - 1) / 2].stored;
  const size_t closing = (kind - 1) % 2;
  for (size_t at = 8; at + 8 < key.size; at += 8) {
    if (Load8(name + at - closing) != Load8(content + at)) return false;
  }
  return true;
}

[[gnu::always_inline]] inline void ElementMap::AddTag(size_t start, size_t end, uint32_t& last) {
  const char* const content = text_.data() + start + 1;
  const size_t size = end - start - 1;
  // When the eight bytes from the '<' on are in the text, the tag's bytes are those below `size`.
  const Key key =
      size <= 8 && start + 9 <= text_.size()
          ? Key{size == 0 ? 0 : Load8(content) & (~uint64_t{0} >> (64 - 8 * size)), 0, size}
          : KeyOf(content, size);
  // The statements of a file write their tags in much the same order, so the tag that followed
  // the last one before is checked first, and only another is hashed.
  uint32_t kind = kinds_[last].after;
  if (kind == 0 || !SameTag(kind, key, content)) [[unlikely]]
    kind = Identify(key, content, size, last);
  last = kind;
  const uint32_t index = (kind - 1) / 2;
  const size_t closing = (kind - 1) % 2;
  Name& name = names_[index];
  if (name.stamp != stamp_) {
    name.stamp = stamp_;
    name.count[0] = name.count[1] = 0;
    used_.push_back(index);
  }
  ++name.count[closing];
  found_.push_back({kind - 1, start});
}

void ElementMap::Reset(std::string_view text) {
  text_ = text;
  if (slots_.empty() || names_.size() > kKeptNames) Forget();
  if (++stamp_ == 0) {  // the stamps of the names met have wrapped around: none is of this text
    for (Name& name : names_) name.stamp = 0;
    stamp_ = 1;
  }
  used_.clear();
  found_.clear();
  // A tag runs from a '<' to the first '>' after it. The text is read in windows of 64 bytes,
  // each with the marks of the next one, where the '>' of a tag that runs across the end of a
  // window mostly is.
  const char* const data = text.data();
  const size_t size = text.size();
  uint32_t last = 0;
  uint64_t opens = 0;
  uint64_t closes = 0;
  MarksOf(data, std::min<size_t>(size, 64), opens, closes);
  // The first '>' from where one was last looked for beyond the next window on (npos: none looked
  // for): a later search from a place up to it ends there, so each byte is searched once.
  size_t far_close = std::string_view::npos;
  for (size_t base = 0; base < size; base += 64) {
    const size_t next_base = base + 64;
    uint64_t next_opens = 0;
    uint64_t next_closes = 0;
    if (next_base < size) {
      MarksOf(data + next_base, std::min<size_t>(size - next_base, 64), next_opens, next_closes);
    }
    for (; opens != 0; opens &= opens - 1) {
      const int at = std::countr_zero(opens);
      const uint64_t after = closes & (~uint64_t{0} << at);
      size_t close;
      if (after != 0) [[likely]] {
        close = base + static_cast<size_t>(std::countr_zero(after));
      } else if (next_closes != 0) {
        close = next_base + static_cast<size_t>(std::countr_zero(next_closes));
      } else {
        if (far_close == std::string_view::npos || far_close < next_base + 64)
          far_close = text.find('>', next_base + 64);
        close = far_close;
        if (close == std::string_view::npos) break;  // no '<' from here on has a '>' after it
      }
      AddTag(base + static_cast<size_t>(at), close, last);
    }
    if (opens != 0) break;
    opens = next_opens;
    closes = next_closes;
  }
  // Each name's opening and then closing tags side by side, each run in text order.
  size_t next = 0;
  for (const uint32_t index : used_) {
    Name& name = names_[index];
    for (int kind = 0; kind < 2; ++kind) {
      name.first[kind] = next;
      next += name.count[kind];
      name.count[kind] = 0;
    }
  }
  // Only the first `next` are of this text; the vector keeps its size, as it keeps its memory.
  if (positions_.size() < next) positions_.resize(next);
  for (const Found& tag : found_) {
    Name& name = names_[tag.kind / 2];
    const size_t kind = tag.kind % 2;
    positions_[name.first[kind] + name.count[kind]++] = tag.offset;
  }
}

inline size_t ElementMap::Lookup(std::string_view tag, bool& in_text) const {
  // A name that begins with '/' is found by the map as the closing tag of another name, and no
  // tag name holds a '>': those names are searched in the text, as FindElement does.
  if (!tag.empty() && tag.front() == '/') {
    in_text = true;
    return std::string_view::npos;
  }
  if (slots_.empty()) return std::string_view::npos;
  const Key key = KeyOf(tag.data(), tag.size());
  const uint32_t slot = slots_[Slot(key, HashOf(key, tag.data()), tag.data())];
  if (slot == 0) {
    in_text = tag.size() <= 16 ? (ByteMarks(key.head, '>') | ByteMarks(key.tail, '>')) != 0
                               : tag.find('>') != std::string_view::npos;
    return std::string_view::npos;
  }
  return slot - 1;
}

[[gnu::noinline]] size_t ElementMap::Resolve(const ElementName& tag) const {
  if (tag.id() >= resolved_.size()) resolved_.resize(tag.id() + 1);
  Resolved& resolved = resolved_[tag.id()];
  if (resolved.index != 0) return resolved.index - 1;
  if (resolved.met == names_.size() + 1) return std::string_view::npos;
  bool in_text = false;
  const size_t index = Lookup(tag, in_text);
  if (index != std::string_view::npos) {
    resolved.index = static_cast<uint32_t>(index + 1);
  } else if (!slots_.empty()) {
    resolved.met = static_cast<uint32_t>(names_.size() + 1);
  }
  return index;
}

[[gnu::always_inline]] inline size_t ElementMap::First(const Name& name, int kind, size_t length,
                                                       size_t from, size_t end) const {
  const size_t count = name.count[kind];
  if (count == 0) return std::string_view::npos;
  const size_t* const begin = positions_.data() + name.first[kind];
  const size_t at = *begin >= from ? *begin : Later(begin, count, from);
  return at != std::string_view::npos && at + length <= end ? at : std::string_view::npos;
}

// Kept out of line: most names are asked for from before their first occurrence.
[[gnu::noinline]] size_t ElementMap::Later(const size_t* begin, size_t count, size_t from) {
  const size_t* const at = std::lower_bound(begin + 1, begin + count, from);
  return at == begin + count ? std::string_view::npos : *at;
}

size_t ElementMap::FirstInText(std::string_view tag, bool closing, size_t from, size_t end) const {
  end = std::min(end, text_.size());
  if (from >= end) return std::string_view::npos;
  const ElementTags tags = TagsOf(tag);
  const size_t at = FindText(text_.substr(from, end - from), closing ? tags.close : tags.open);
  return at == std::string_view::npos ? at : from + at;
}

[[gnu::always_inline]] inline ElementMap::Tags ElementMap::FirstTags(size_t index, size_t size,
                                                                     size_t from,
                                                                     size_t end) const {
  if (index == std::string_view::npos) return {std::string_view::npos, std::string_view::npos};
  const Name& name = names_[index];
  if (name.stamp != stamp_) return {std::string_view::npos, std::string_view::npos};
  return {First(name, 0, size + 2, from, end), First(name, 1, size + 3, from, end)};
}

ElementMap::Tags ElementMap::FirstTags(std::string_view tag, size_t from, size_t end) const {
  bool in_text = false;
  const size_t index = Lookup(tag, in_text);
  if (in_text) return {FirstInText(tag, false, from, end), FirstInText(tag, true, from, end)};
  return FirstTags(index, tag.size(), from, end);
}

[[gnu::always_inline]] inline size_t ElementMap::IndexOf(const ElementName& tag) const {
  const size_t id = tag.id();
  if (id < resolved_.size() && resolved_[id].index != 0) [[likely]]
    return resolved_[id].index - 1;
  if (id < resolved_.size() && resolved_[id].met == names_.size() + 1)
    return std::string_view::npos;
  return Resolve(tag);
}

[[gnu::always_inline]] inline ElementMap::Tags ElementMap::FirstTags(const ElementName& tag,
                                                                     size_t from,
                                                                     size_t end) const {
  if (tag.in_text()) [[unlikely]]
    return {FirstInText(tag, false, from, end), FirstInText(tag, true, from, end)};
  return FirstTags(IndexOf(tag), tag.size(), from, end);
}

size_t ElementMap::First(std::string_view tag, bool closing, size_t from, size_t end) const {
  const Tags tags = FirstTags(tag, from, end);
  return closing ? tags.close : tags.open;
}

size_t ElementMap::First(const ElementName& tag, bool closing, size_t from, size_t end) const {
  if (tag.in_text()) [[unlikely]]
    return FirstInText(tag, closing, from, end);
  const size_t index = IndexOf(tag);
  if (index == std::string_view::npos || names_[index].stamp != stamp_)
    return std::string_view::npos;
  return First(names_[index], closing, tag.size() + 2 + closing, from, end);
}

std::optional<std::string_view> TextPart::Find(std::string_view tag) const {
  const ElementMap::Tags tags = map_->FirstTags(tag, begin_, end_);
  return ElementValue(map_->text(), tag, tags.open, tags.close);
}

bool TextPart::Has(std::string_view tag) const {
  const ElementMap::Tags tags = map_->FirstTags(tag, begin_, end_);
  return tags.open != std::string_view::npos && tags.close != std::string_view::npos;
}

std::optional<std::string_view> TextPart::Find(const ElementName& tag) const {
  const ElementMap::Tags tags = map_->FirstTags(tag, begin_, end_);
  return ElementValue(map_->text(), tag, tags.open, tags.close);
}

bool TextPart::Has(const ElementName& tag) const {
  const ElementMap::Tags tags = map_->FirstTags(tag, begin_, end_);
  return tags.open != std::string_view::npos && tags.close != std::string_view::npos;
}

}  // namespace telmo
