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

std::string DosToWin(std::string_view cp866) {
  std::string out(cp866);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x00) {
      c = ' ';
    } else if (b >= 0x80 && b <= 0xAF) {
      c = static_cast<char>(b + 0x40);  // А..Я, а..п
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = static_cast<char>(b + 0x10);  // р..я
    } else if (b == 0xF0) {
      c = static_cast<char>(0xA8);  // Ё
    } else if (b == 0xF1) {
      c = static_cast<char>(0xB8);  // ё
    } else if (b == 0xFF) {
      c = static_cast<char>(0xA9);
    }
  }
  return out;
}

std::string WithTrailingBackslash(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out;
}

void SplitCommaLine(std::string_view cp866_line, LineItems& items) {
  const std::string line = DosToWin(cp866_line);
  size_t item = 0;
  for (char c : line) {
    if (c == '"') continue;
    if (c == ',') {
      if (item + 1 < items.size()) ++item;
      continue;
    }
    items[item] += c;
  }
}

LineItems ClearLineItems(const LineItems& items) {
  LineItems copy = items;
  for (size_t i = 0; i < 40; ++i) copy[i].clear();
  return copy;
}

}  // namespace telmo
