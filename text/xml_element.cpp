#include "text/xml_element.h"

#include "platform/platform.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace telmo {
namespace {

// The offset of the first `needle` in `text`, or npos.
size_t FindText(std::string_view text, std::string_view needle) {
  return platform::FindBytes(text, needle);
}

// Tag names are short: they are hashed and compared a word at a time, with two loads that may
// overlap covering a name of up to 16 bytes, and without library calls.
uint64_t Load8(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

uint32_t Load4(const char* at) {
  uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}

// The high bit of every byte of `word` that equals `byte`, and no other bit. Words are loaded
// in memory order with the first byte lowest, which the bit scans of Reset rely on.
static_assert(std::endian::native == std::endian::little);
uint64_t ByteMarks(uint64_t word, char byte) {
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fu;
  const uint64_t x = word ^ (0x0101010101010101u * static_cast<unsigned char>(byte));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

bool SameBytes(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n >= 8) {
    for (size_t at = 0; at + 8 < n; at += 8) {
      if (Load8(x + at) != Load8(y + at)) return false;
    }
    return Load8(x + n - 8) == Load8(y + n - 8);
  }
  if (n >= 4) return Load4(x) == Load4(y) && Load4(x + n - 4) == Load4(y + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

uint64_t NameHash(std::string_view name) {
  const size_t n = name.size();
  const char* data = name.data();
  uint64_t hash = n * 0x9e3779b97f4a7c15u;
  auto mix = [&hash](uint64_t word) {
    hash = (hash ^ word) * 0xff51afd7ed558ccdu;
    hash ^= hash >> 32;
  };
  if (n >= 8) {
    for (size_t at = 0; at + 8 < n; at += 8) mix(Load8(data + at));
    mix(Load8(data + n - 8));
  } else if (n >= 4) {
    mix(uint64_t{Load4(data)} << 32 | Load4(data + n - 4));
  } else {
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i) word = word << 8 | static_cast<unsigned char>(data[i]);
    mix(word);
  }
  hash *= 0xc4ceb9fe1a85ec53u;
  return hash ^ (hash >> 29);
}

}  // namespace

ElementTags TagsOf(std::string_view tag) {
  ElementTags tags;
  tags.open.reserve(tag.size() + 2);
  tags.open.append("<").append(tag).append(">");
  tags.close.reserve(tag.size() + 3);
  tags.close.append("</").append(tag).append(">");
  return tags;
}

std::optional<std::string_view> ElementValue(std::string_view text, std::string_view tag,
                                             size_t open, size_t close) {
  if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
  const size_t value_start = open + tag.size() + 2;
  if (close < value_start) return text.substr(value_start, 0);
  return text.substr(value_start, close - value_start);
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

void ElementMap::Reset(std::string_view text) {
  text_ = text;
  names_.clear();
  found_.clear();
  if (slots_.empty()) {
    slots_.resize(64);
  } else {
    std::fill(slots_.begin(), slots_.end(), 0);
  }
  // The text is read eight bytes at a time for its '<' and '>' bytes. A tag runs from a '<' to
  // the first '>' after it; that '>' serves every '<' before it, so the '<' not yet served wait
  // in `open`.
  std::vector<size_t>& open = waiting_;
  open.clear();
  const char* const data = text.data();
  const size_t size = text.size();
  auto at_byte = [&](size_t at) {
    if (data[at] == '<') {
      open.push_back(at);
      return;
    }
    for (const size_t start : open) AddTag(start, at);
    open.clear();
  };
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t marks = ByteMarks(Load8(data + at), '<') | ByteMarks(Load8(data + at), '>');
    while (marks != 0) {
      at_byte(at + static_cast<size_t>(std::countr_zero(marks)) / 8);
      marks &= marks - 1;
    }
  }
  for (; at < size; ++at) {
    if (data[at] == '<' || data[at] == '>') at_byte(at);
  }
  // Each name's opening and then closing tags side by side, each run in text order.
  size_t next = 0;
  for (Name& name : names_) {
    for (int kind = 0; kind < 2; ++kind) {
      name.first[kind] = next;
      next += name.count[kind];
      name.count[kind] = 0;
    }
  }
  positions_.resize(next);
  for (const auto& [kind, offset] : found_) {
    Name& name = names_[kind / 2];
    positions_[name.first[kind % 2] + name.count[kind % 2]++] = offset;
  }
}

void ElementMap::AddTag(size_t start, size_t end) {
  std::string_view name = text_.substr(start + 1, end - start - 1);
  const bool closing = !name.empty() && name.front() == '/';
  if (closing) name.remove_prefix(1);
  const uint64_t hash = NameHash(name);
  size_t slot = Slot(name, hash);
  if (slots_[slot] == 0) {
    if ((names_.size() + 1) * 2 > slots_.size()) {
      Grow();
      slot = Slot(name, hash);
    }
    names_.push_back({name, hash, {0, 0}, {0, 0}});
    slots_[slot] = static_cast<uint32_t>(names_.size());
  }
  const size_t index = slots_[slot] - 1;
  ++names_[index].count[closing];
  found_.emplace_back(2 * index + (closing ? 1 : 0), start);
}

size_t ElementMap::Slot(std::string_view name, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint32_t slot = slots_[at];
    if (slot == 0) return at;
    const Name& known = names_[slot - 1];
    if (known.hash == hash && SameBytes(known.name, name)) return at;
  }
}

void ElementMap::Grow() {
  slots_.assign(slots_.size() * 2, 0);
  for (size_t i = 0; i < names_.size(); ++i) {
    slots_[Slot(names_[i].name, names_[i].hash)] = static_cast<uint32_t>(i + 1);
  }
}

ElementMap::Tags ElementMap::FirstTags(std::string_view tag, size_t from, size_t end) const {
  Tags tags{std::string_view::npos, std::string_view::npos};
  if (slots_.empty()) return tags;
  const uint32_t slot = slots_[Slot(tag, NameHash(tag))];
  if (slot == 0) return tags;
  const Name& name = names_[slot - 1];
  tags.open = First(name, 0, tag.size() + 2, from, end);
  tags.close = First(name, 1, tag.size() + 3, from, end);
  return tags;
}

size_t ElementMap::First(const Name& name, int kind, size_t length, size_t from, size_t end) const {
  const auto begin = positions_.begin() + static_cast<std::ptrdiff_t>(name.first[kind]);
  const auto stop = begin + static_cast<std::ptrdiff_t>(name.count[kind]);
  const auto at = std::lower_bound(begin, stop, from);
  if (at == stop) return std::string_view::npos;
  return *at + length <= end ? *at : std::string_view::npos;
}

size_t ElementMap::First(std::string_view tag, bool closing, size_t from, size_t end) const {
  const Tags tags = FirstTags(tag, from, end);
  return closing ? tags.close : tags.open;
}

std::optional<std::string_view> TextPart::Find(std::string_view tag) const {
  const ElementMap::Tags tags = map_->FirstTags(tag, begin_, end_);
  return ElementValue(map_->text(), tag, tags.open, tags.close);
}

bool TextPart::Has(std::string_view tag) const {
  const ElementMap::Tags tags = map_->FirstTags(tag, begin_, end_);
  return tags.open != std::string_view::npos && tags.close != std::string_view::npos;
}

}  // namespace telmo
