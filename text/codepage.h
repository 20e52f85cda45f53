// Code pages. Text inside the program is Windows-1251 bytes in std::string; the source files are
// UTF-8, so every literal the program compares or shows goes through Cp1251() once. Display and
// file-system names go back through Utf8From1251(). Tables store OEM text (code page 866) through
// the full 1251<->866 tables below, which are inverse to each other on every letter, Ё and №.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace telmo {

// UTF-8 text to Windows-1251: the program's literals, and input read as UTF-8. A character
// without a 1251 form becomes '?', and so does each byte that does not begin a complete sequence.
std::string Cp1251FromUtf8(std::string_view utf8);
// The same, for the literals of the source: Cp1251("Справка").
inline std::string Cp1251(std::string_view utf8) {
  return Cp1251FromUtf8(utf8);
}
// Cp1251FromUtf8 in place: writes the 1251 text over the first bytes of `text` and returns its
// length, which is never more than the size of `text`.
size_t Cp1251FromUtf8InPlace(std::span<char> text);

// The 1251 character of a Unicode code point; '?' when 1251 lacks it.
char Win1251FromUnicode(uint32_t code);

// Tells, from the bytes of a text given in pieces in order, whether the text is UTF-8 holding
// Cyrillic letters: every byte belongs to a well-formed UTF-8 sequence (no overlong form, no
// surrogate, nothing above U+10FFFF) and at least one sequence is a letter of U+0400 to U+047F,
// the range of every Russian letter. Windows-1251 text with a Russian letter is told apart at
// once, since its letters never form UTF-8 sequences (a letter of it followed by another is
// malformed); once malformed bytes are seen, the rest is passed over at no cost.
class Utf8Check {
 public:
  void Add(std::string_view bytes);
  // The answer for the bytes added so far. `cut_off`: the bytes are the first ones of a longer
  // text, so a sequence still incomplete at their end counts as well-formed; otherwise it does
  // not.
  bool Utf8WithCyrillic(bool cut_off) const;
  // True once malformed bytes were seen: the answer is settled as false.
  bool Malformed() const { return malformed_; }

 private:
  bool malformed_ = false;
  bool cyrillic_ = false;
  int pending_ = 0;           // continuation bytes still due for the sequence begun last
  unsigned char low_ = 0x80;  // the range the next continuation byte must lie in
  unsigned char high_ = 0xBF;
  bool letter_lead_ = false;  // the sequence begun last has the lead byte of a Cyrillic letter
};

// Utf8Check over the whole of `bytes`.
bool IsUtf8WithCyrillic(std::string_view bytes, bool cut_off);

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
