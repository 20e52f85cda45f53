/*
 * Stores elements of a mapped text into table fields, and divides a text into the blocks of one
 * tag and what is left. ForEachBlock holds the pairing rule, and both forms of TakeBlocks hand it
 * their own tag search. In TextWithoutBlocks, Reset comes before any search. Searches then run on
 * the original map until the blocks get in the way of an answer; from then on the joined copy
 * serves every search until the next Reset.
 */
#include "records/element_fields.h"

#include <algorithm>
#include <optional>

#include "records/put_element.h"
#include "text/codepage.h"
#include "text/values.h"
#include "text/xml_element.h"

namespace telmo {
namespace {

// The block rule of TakeBlocks over a text searched by `first(closing, from)`, the offset of its
// first "<tag>" (or "</tag>" when `closing`) at or after `from`, npos when there is none. Calls
// `take(begin, end)` for every block [begin, end) from `from` on, left to right; a `take` that
// returns false stops the taking, and then the answer is false.
template <typename FirstTag, typename Take>
bool ForEachBlock(const ElementName& tag, size_t from, const FirstTag& first, const Take& take) {
  // "</", the name and ">" take three characters more than the name.
  const size_t close_length = tag.size() + 3;
  size_t open = first(false, from);
  size_t close = first(true, from);
  while (open != std::string_view::npos && close != std::string_view::npos) {
    // The opening tag stays and only the closing one moves on. In "</a><a>x</a>" open is 4 and
    // close 0; the next search, from 4, finds 8, and the block is [4, 12).
    if (close < open) {
      close = first(true, close + close_length);
      continue;
    }
    const size_t block_end = close + close_length;
    if (!take(open, block_end)) return false;
    // Both searches resume behind the block, so an opening tag nested inside it starts no block of
    // its own.
    open = first(false, block_end);
    close = first(true, block_end);
  }
  return true;
}

}  // namespace

ElementField MapElement(const char* tag_utf8, std::string_view field, int code, bool upper) {
  return {ElementName(Cp1251(tag_utf8)), dbf::FieldKey(field, code == kDateDmy), code, upper};
}

void PutElements(dbf::Table& table, const TextPart& text, const ElementFields& fields) {
  for (const ElementField& e : fields) PutElement(table, text, e.tag, e.field, e.code, e.upper);
}

void PutNames(dbf::Table& table, const ElementValues& names, const ElementFields& name_fields) {
  // Values and fields are paired by position, so `names` must come from this same list; fields
  // beyond the end of `names` are not touched.
  for (size_t i = 0; i < name_fields.size() && i < names.size(); ++i) {
    const ElementField& e = name_fields[i];
    PutValue(table, names[i], e.field, e.code, e.upper);
  }
}

void TakeBlocks(const TextPart& text, const ElementName& tag, std::vector<TextPart>& blocks) {
  const ElementMap& map = text.map();
  const size_t end = text.end();
  blocks.clear();
  ForEachBlock(
      tag, text.begin(),
      [&](bool closing, size_t from) { return map.First(tag, closing, from, end); },
      [&](size_t begin, size_t block_end) {
        blocks.emplace_back(map, begin, block_end);
        return true;
      });
}

void TextWithoutBlocks::Reset(const TextPart& text, const ElementName& tag) {
  map_ = &text.map();
  begin_ = text.begin();
  end_ = text.end();
  // Marks the copy of the last text as stale; its memory is reused when Copy next runs.
  copied_ = false;
  telmo::TakeBlocks(text, tag, blocks_);
  // A tag of the text left runs across the place of a block only from a '<' before the block
  // that no '>' follows before it.
  in_place_ = true;
  const std::string_view all = map_->text();
  size_t piece_begin = begin_;
  for (const TextPart& block : blocks_) {
    // Looks back from the block for an open '<'. In "<na", a block, "me>", the text left reads
    // "<name>", which no search of the original would find. Stopping at the start of the piece is
    // enough: a '<' open in an earlier piece was met at the block that follows that piece.
    for (size_t at = block.begin(); at > piece_begin && in_place_; --at) {
      if (all[at - 1] == '>') break;
      if (all[at - 1] == '<') in_place_ = false;
    }
    piece_begin = block.end();
  }
}

std::vector<TextPart>::const_iterator TextWithoutBlocks::BlockAfter(size_t at) const {
  // The blocks are in order and do not overlap, so their ends ascend and a binary search works.
  // Ends are exclusive: with [10, 20) and [30, 40), offset 19 gives the first block and 20 the
  // second.
  return std::upper_bound(
      blocks_.begin(), blocks_.end(), at,
      [](size_t offset, const TextPart& block) { return offset < block.end(); });
}

size_t TextWithoutBlocks::First(const ElementName& tag, bool closing, size_t from) const {
  const size_t length = tag.size() + (closing ? 3 : 2);
  for (;;) {
    const size_t at = map_->First(tag, closing, from, end_);
    if (at == std::string_view::npos) return at;
    const auto block = BlockAfter(at);
    // The tag counts only if it ends before the next block begins. A tag of 9 characters at 25
    // reaches 34 and is cut by a block at 30, so the search goes on from that block's end.
    if (block == blocks_.end() || block->begin() >= at + length) return at;
    from = block->end();  // in or cut by a removed block: not in the text left
  }
}

bool TextWithoutBlocks::Contiguous(size_t begin, size_t end) const {
  const auto block = BlockAfter(begin);
  return block == blocks_.end() || block->begin() >= end;
}

const ElementMap& TextWithoutBlocks::Copy() {
  if (!copied_) {
    const std::string_view all = map_->text();
    copy_.clear();
    size_t kept_from = begin_;
    for (const TextPart& block : blocks_) {
      copy_.append(all.substr(kept_from, block.begin() - kept_from));
      kept_from = block.end();
    }
    copy_.append(all.substr(kept_from, end_ - kept_from));
    // The map is built over copy_, so the string must be complete by now and must not change while
    // copied_ is set.
    copy_map_.Reset(copy_);
    copied_ = true;
  }
  return copy_map_;
}

std::optional<std::string_view> TextWithoutBlocks::Find(const ElementName& tag) {
  if (in_place_ && !copied_) {
    const std::string_view all = map_->text();
    const std::optional<std::string_view> value =
        ElementValue(all, tag, First(tag, false, begin_), First(tag, true, begin_));
    if (!value) return value;
    // The value is a view into the mapped text, so its offset follows from the two pointers.
    const size_t value_begin = static_cast<size_t>(value->data() - all.data());
    // A value with a removed block inside it has to come out joined, which only the copy can give.
    if (Contiguous(value_begin, value_begin + value->size())) return value;
  }
  return TextPart(Copy()).Find(tag);
}

void TextWithoutBlocks::TakeBlocks(const ElementName& tag, std::vector<TextPart>& blocks) {
  blocks.clear();
  if (in_place_ && !copied_) {
    const bool told_in_place = ForEachBlock(
        tag, begin_, [&](bool closing, size_t from) { return First(tag, closing, from); },
        [&](size_t begin, size_t block_end) {
          // A block that encloses a removed one cannot be a single part of the original map, so
          // the taking stops here and is repeated on the copy.
          if (!Contiguous(begin, block_end)) return false;
          blocks.emplace_back(*map_, begin, block_end);
          return true;
        });
    if (told_in_place) return;
  }
  // Starts over from nothing: the free function clears `blocks`, so parts of the original map and
  // of the copy are never mixed. The qualifier is needed because the member of the same name hides
  // it.
  telmo::TakeBlocks(TextPart(Copy()), tag, blocks);
}

namespace {

const ElementName& MonthTag() {
  static const ElementName kTag(Cp1251("НомМес"));
  return kTag;
}

}  // namespace

int EntryMonth(const TextPart& entry) {
  const size_t at = entry.map().First(MonthTag(), false, entry.begin(), entry.end());
  if (at == std::string_view::npos) return 0;
  // The value begins after '<', the name and '>': with the six characters of this tag, 8 after
  // `at`.
  const size_t digits = at + MonthTag().size() + 2;
  // The length is capped at the end of the entry, so a cut-off entry does not lend characters from
  // the text behind it.
  const std::optional<int64_t> month =
      ParseInteger(entry.map().text().substr(digits, std::min<size_t>(2, entry.end() - digits)));
  return month && *month >= 1 && *month <= 12 ? static_cast<int>(*month) : 0;
}

}  // namespace telmo
