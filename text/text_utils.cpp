#include "text/text_utils.h"

namespace telmo {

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

namespace {

char DosToWinChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b == 0x00) return ' ';
  if (b < 0x80) return c;
  if (b <= 0xAF) return static_cast<char>(b + 0x40);               // А..Я, а..п
  if (b >= 0xE0 && b <= 0xEF) return static_cast<char>(b + 0x10);  // р..я
  if (b == 0xF0) return static_cast<char>(0xA8);                   // Ё
  if (b == 0xF1) return static_cast<char>(0xB8);                   // ё
  if (b == 0xFF) return static_cast<char>(0xA9);
  return c;
}

}  // namespace

std::string DosToWin(std::string_view cp866) {
  std::string out(cp866);
  for (char& c : out) c = DosToWinChar(c);
  return out;
}

std::string WithTrailingBackslash(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out;
}

void SplitCommaLine(std::string_view cp866_line, LineItems& items) {
  // Comma and double quote are the same bytes in both code pages, so each byte is converted as
  // it is appended.
  size_t item = 0;
  for (const char c : cp866_line) {
    if (c == '"') continue;
    if (c == ',') {
      if (item + 1 < items.size()) ++item;
      continue;
    }
    items[item] += DosToWinChar(c);
  }
}

LineItems ClearLineItems(const LineItems& items) {
  LineItems copy = items;
  ClearLineItemsInPlace(copy);
  return copy;
}

void ClearLineItemsInPlace(LineItems& items) {
  for (size_t i = 0; i < 40; ++i) items[i].clear();
}

}  // namespace telmo
