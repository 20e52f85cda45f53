// Small text functions shared by the converters. All work on Windows-1251 byte strings and leave
// their arguments unchanged; positions in comments are 1-based as in the converters.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace telmo {

// Cut to `width` characters or fill on the right with `fill` (empty for width <= 0).
std::string PadRight(std::string_view text, int width, char fill);
// Cut to the first `width` characters or fill on the left with `fill`.
std::string PadLeft(std::string_view text, int width, char fill);
// `count` copies of `c`; empty for count <= 0.
std::string RepeatChar(char c, int count);

// True when `part` occurs in `text`; an empty part occurs in any text.
bool Contains(std::string_view text, std::string_view part);

// Code page 866 to 1251 for letters, Ё, ё and the non-breaking space; NUL becomes a blank; all
// other bytes (box drawing among them) pass unchanged.
std::string DosToWin(std::string_view cp866);

// Empty stays empty; otherwise ends in exactly one appended backslash when it lacked one.
std::string WithTrailingBackslash(std::string_view folder);

// The 50 items of a split comma line.
using LineItems = std::array<std::string, 50>;

// Converts the line with DosToWin, then appends characters to items: a comma moves to the next
// item, a double quote is dropped. Items are not emptied first. Text after the 49th comma joins
// item 49 (commas there are dropped), so nothing is written outside the array.
void SplitCommaLine(std::string_view cp866_line, LineItems& items);

// A copy of `items` with items 0 to 39 emptied and 40 to 49 kept.
LineItems ClearLineItems(const LineItems& items);
// The same in place: the emptied items keep their memory for the next line.
void ClearLineItemsInPlace(LineItems& items);

template <typename T>
T ChooseValue(bool condition, T if_true, T if_false) {
  return condition ? if_true : if_false;
}

}  // namespace telmo
