#include "text/text_utils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "text/byte_marks.h"
#include "text/codepage.h"

namespace telmo {

bool Contains(std::string_view text, std::string_view part) {
  if (part.size() < 2) return text.find(part) != std::string_view::npos;
  if (text.size() < part.size()) return false;
  // The first byte is found by memchr, and a candidate is tested on its second byte before it is
  // compared whole: for the short words looked for in records this beats a general search, whose
  // set-up for each call costs more than the few candidates it would skip.
  const char* at = text.data();
  const char* const last = at + (text.size() - part.size());  // the last possible start
  while (at <= last) {
    at = static_cast<const char*>(std::memchr(at, part[0], static_cast<size_t>(last - at) + 1));
    if (at == nullptr) return false;
    if (at[1] == part[1] && std::memcmp(at, part.data(), part.size()) == 0) return true;
    ++at;
  }
  return false;
}

std::string RepeatChar(char c, int count) {
  return count > 0 ? std::string(static_cast<size_t>(count), c) : std::string();
}

std::string PadRight(std::string_view text, int width, char fill) {
  if (width <= 0) return std::string();
  const auto w = static_cast<size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  return std::string(text) + RepeatChar(fill, width - static_cast<int>(text.size()));
}

std::string PadLeft(std::string_view text, int width, char fill) {
  if (width <= 0) return std::string();
  const auto w = static_cast<size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  return RepeatChar(fill, width - static_cast<int>(text.size())) + std::string(text);
}

std::string_view Trim(std::string_view text, std::string_view blanks) {
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return text.substr(text.size());
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string_view TrimControls(std::string_view text) {
  auto is_control = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  static constexpr char kEightBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  size_t end = text.size();
  // A stored value is mostly padding: its blanks are passed over eight at a time.
  while (end >= 8 && std::memcmp(text.data() + end - 8, kEightBlanks, 8) == 0) end -= 8;
  while (end > 0 && is_control(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && is_control(text[begin])) ++begin;
  return text.substr(begin, end - begin);
}

void FoldName(std::string_view text, size_t width, char* out, bool oem) {
  const std::string_view kept = TrimControls(text).substr(0, width);
  CopyUpper(kept.data(), kept.size(), out, oem);
  std::memset(out + kept.size(), ' ', width - kept.size());
}

std::string OneLine(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return result;
}

namespace {

char DosToWinChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b == 0x00) return ' ';
  if (b == 0xFF) return static_cast<char>(0xA9);
  // А..Я and а..п, р..я, Ё and ё.
  const bool letter = (b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF1);
  return letter ? Win1251From866(c) : c;
}

// DosToWinChar of every byte.
const std::array<char, 256>& DosToWinTable() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> result{};
    for (int c = 0; c < 256; ++c)
      result[static_cast<size_t>(c)] = DosToWinChar(static_cast<char>(c));
    return result;
  }();
  return table;
}

// Writes the `size` bytes at `from` through DosToWinChar at `to` (which may be `from` itself).
// Eight bytes below 0x80 and none of them NUL are their own translation and are copied whole:
// digits, commas and Latin letters come in such runs.
void DosToWinCopy(const char* from, size_t size, char* to) {
  const std::array<char, 256>& table = DosToWinTable();
  const auto put = [&](size_t at) { to[at] = table[static_cast<unsigned char>(from[at])]; };
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t word = Load8(from + i);
    if ((word & 0x8080808080808080u) == 0 && ByteMarks(word, '\0') == 0) {
      std::memcpy(to + i, &word, 8);
      continue;
    }
    put(i);
    put(i + 1);
    put(i + 2);
    put(i + 3);
    put(i + 4);
    put(i + 5);
    put(i + 6);
    put(i + 7);
  }
  for (; i < size; ++i) put(i);
}

}  // namespace

std::string DosToWin(std::string_view cp866) {
  std::string out(cp866);
  DosToWinInPlace(out);
  return out;
}

void DosToWinInPlace(std::span<char> cp866) {
  DosToWinCopy(cp866.data(), cp866.size(), cp866.data());
}

std::string WithTrailingBackslash(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out;
}

void SplitCommaLine(std::string_view cp866_line, LineItems& items) {
  // Comma and double quote are the same bytes in both code pages, and no other byte converts to
  // either: the line is converted a piece at a time into a buffer, then cut at them, found eight
  // bytes at a time. The buffer's bytes after the piece are zero, which is neither. A piece may end
  // inside an item, whose rest is appended from the next piece.
  constexpr size_t kPiece = 512;
  char converted[kPiece + 8];
  size_t item = 0;
  for (size_t from = 0; from < cp866_line.size(); from += kPiece) {
    const size_t size = std::min(kPiece, cp866_line.size() - from);
    DosToWinCopy(cp866_line.data() + from, size, converted);
    std::memset(converted + size, 0, 8);
    const char* begin = converted;  // of the item's text not yet appended
    for (size_t word_at = 0; word_at < size; word_at += 8) {
      const uint64_t word = Load8(converted + word_at);
      for (uint64_t stops = ByteMarks(word, ',') | ByteMarks(word, '"'); stops != 0;
           stops &= stops - 1) {
        const char* const stop = converted + word_at + std::countr_zero(stops) / 8;
        if (stop > begin) items[item].append(begin, static_cast<size_t>(stop - begin));
        if (*stop == ',' && item + 1 < items.size()) ++item;
        begin = stop + 1;
      }
    }
    const char* const end = converted + size;
    if (end > begin) items[item].append(begin, static_cast<size_t>(end - begin));
  }
}

void ClearLineItemsInPlace(LineItems& items) {
  for (size_t i = 0; i < 40; ++i) items[i].clear();
}

}  // namespace telmo
