// The mode table: everything the program knows of a mode, in one entry per mode. The command line
// looks its mode word up here, the run frame takes the converter, the settings section of the
// output folder and the dialog filter, `detect` the markers and the dialog pattern, and the usage
// text lists the words. A new mode is one entry and its converter.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/run.h"

namespace telmo {

// Where the marker's text is looked for in the readable text of a file (app/detect.h), whose
// lines are cut the way the converters read them. Markers of a kind listed earlier take
// precedence over those of a later kind.
enum class MarkerKind {
  kFirstLineStart,  // the first line begins with the text
  kLineAt,          // line `line` holds the text from its character `column` on (both 1-based)
  kWholeLine,       // some line is exactly the text
  kXmlElement,      // the text stands anywhere, as the start of an XML element
  kXmlAttributes,   // every test of `attributes` holds; the marker stands where the first does
};

// Holds where a start tag of `element` carries the attribute `attribute` with one of `values`,
// in either quote style, with blanks or line ends around its "=" and between the attributes, in
// any order. Values are compared as written (no entity in them is decoded).
struct AttributeTest {
  std::string element;              // 1251
  std::string attribute;            // 1251
  std::vector<std::string> values;  // 1251
};

// A marker that a mode's converter itself looks for; found in a file, it names that mode.
struct DetectMarker {
  MarkerKind kind;
  std::string_view layout;  // what a file that holds the marker is (UTF-8), for messages
  std::string text;         // the bytes, in the code page that the mode's input is read in
  size_t line = 0;          // kLineAt only
  size_t column = 0;        // kLineAt only
  std::vector<AttributeTest> attributes;  // kXmlAttributes only
};

// The settings section whose key "sPathPostBox" names a mode's output folder. Every run writes
// [Main] as ProgramFolder + "\Post_box\"; a mode of kImport then writes [Import] as
// ProgramFolder + "\Tmp\" and uses that.
enum class OutputSection { kMain, kImport };

struct ImportMode {
  // The mode word of the command line, compared exactly.
  std::string_view word;
  void (*convert)(Run& run);
  OutputSection output_section;
  // The open-dialog filter, "description|pattern" (1251), where the pattern may list several
  // separated by ";"; empty for a mode without a pattern.
  std::string dialog_filter;
  // Each one alone names the mode; none for a mode that converts nothing.
  std::vector<DetectMarker> markers;
  // The code pages its input may be in: the XML layouts are read as UTF-8 when their bytes are.
  InputCodePage input_code_page = InputCodePage::kAsRead;
};

// Every mode, in the order in which mode words are tested. The entries live for the whole
// program, so a mode is passed as a reference to its entry.
std::span<const ImportMode> ImportModes();

// The mode named by `word` (exact, case-sensitive), or nullptr.
const ImportMode* ModeFromWord(std::string_view word);

}  // namespace telmo
