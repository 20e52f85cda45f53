// Small text functions shared by the converters and the layers below them, each written here
// once. All work on byte strings (Windows-1251 in the program) and leave their arguments
// unchanged; positions in comments are 1-based as in the converters.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace telmo {

// Cut to `width` characters or fill on the right with `fill` (empty for width <= 0).
std::string PadRight(std::string_view text, int width, char fill);
// Cut to the first `width` characters or fill on the left with `fill`.
std::string PadLeft(std::string_view text, int width, char fill);
// `count` copies of `c`; empty for count <= 0.
std::string RepeatChar(char c, int count);

// Whether `c` is one of the digits 0 to 9.
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// `text` without the characters of `blanks` at either end.
std::string_view Trim(std::string_view text, std::string_view blanks = " ");

// `text` without the bytes up to 32 (blanks, tabs, line ends, other control bytes) at either end.
std::string_view TrimControls(std::string_view text);

// The fold under which names are compared, the one rule of the join by name: `text` trimmed of
// the bytes up to 32 at either end (TrimControls), upper-cased (Latin, Cyrillic, Ё; code page 866
// when `oem`, else 1251), cut to `width` and padded with blanks to it, written at `out` (`width`
// bytes). `out` may be the first byte of `text` itself: an index key's segment folds in place.
// Both the full-name index's folded keys (tables/dbf/key_expression.h) and the name keys of the
// statements (records/put_element.h) are made by it, so a name finds its record.
void FoldName(std::string_view text, size_t width, char* out, bool oem);

// A copy of `text` with every CR and LF made a blank, so that the text stays on one line.
std::string OneLine(std::string_view text);

// True when `part` occurs in `text`; an empty part occurs in any text.
bool Contains(std::string_view text, std::string_view part);

// Code page 866 to 1251 for the letters, Ё and ё only, as Win1251From866 translates them; NUL
// becomes a blank and 0xFF (the 866 non-breaking space) becomes 0xA9; all other bytes (box drawing
// among them) pass unchanged.
std::string DosToWin(std::string_view cp866);
// DosToWin of `cp866` in place.
void DosToWinInPlace(std::span<char> cp866);

// Empty stays empty; otherwise ends in exactly one appended backslash when it lacked one.
std::string WithTrailingBackslash(std::string_view folder);

// The 50 items of a split comma line.
using LineItems = std::array<std::string, 50>;

// Converts the line with DosToWin, then appends characters to items: a comma moves to the next
// item, a double quote is dropped. Items are not emptied first. Text after the 49th comma joins
// item 49 (commas there are dropped), so nothing is written outside the array.
void SplitCommaLine(std::string_view cp866_line, LineItems& items);

// Empties items 0 to 39 and keeps 40 to 49; the emptied items keep their memory for the next line.
void ClearLineItemsInPlace(LineItems& items);

}  // namespace telmo
