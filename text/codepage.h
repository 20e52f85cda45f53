// Code pages. Text inside the program is Windows-1251 bytes in std::string; the source files are
// UTF-8, so every literal the program compares or shows goes through Cp1251() once. Display and
// file-system names go back through Utf8From1251(). Tables store OEM text (code page 866) through
// the full 1251<->866 tables below, which are inverse to each other on every letter, Ё and №.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace telmo {

// UTF-8 text to Windows-1251. Characters without a 1251 form become '?'.
std::string Cp1251(std::string_view utf8);

// Windows-1251 text to UTF-8.
std::string Utf8From1251(std::string_view cp1251);

// Full translation of one byte between 1251 and 866; bytes below 0x80 are unchanged. A 1251
// character that 866 lacks maps to a close 866 character (or '?'), and back the same way.
char Oem866From1251(char c);
char Win1251From866(char c);
std::string Oem866From1251(std::string_view cp1251);
std::string Win1251From866(std::string_view cp866);
// The same translations of every byte of `text`, in place.
void Oem866From1251InPlace(std::span<char> text);
void Win1251From866InPlace(std::span<char> text);
// Writes `cp1251` translated to code page 866 at `out` (as many bytes; `out` may be the bytes of
// `cp1251` themselves).
void Oem866From1251Copy(std::string_view cp1251, char* out);

// True when `cp1251` holds a character that code page 866 lacks (quotation marks « », dashes,
// the Latin-1 signs and the like): the translation stores a stand-in for it, a box-drawing
// character of 866.
bool Lacks866(std::string_view cp1251);
// `cp1251` with each character that code page 866 lacks replaced by '?'.
std::string Without866Lacks(std::string_view cp1251);

// Upper and lower case of Latin and Cyrillic letters of code page 1251 (Ё and ё included).
char Upper1251(char c);
char Lower1251(char c);
std::string Upper1251(std::string_view text);
std::string Lower1251(std::string_view text);
// Upper case of the same letters in code page 866; every other byte is unchanged.
char Upper866(char c);
// Writes the `size` bytes at `from` upper-cased (code page 866 when `oem`, else 1251) at `to`,
// which may be `from` itself or lie before it within the same text.
void CopyUpper(const char* from, size_t size, char* to, bool oem);

}  // namespace telmo
