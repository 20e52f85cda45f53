// The mode table: everything the program knows of a mode, in one entry per mode. The command line
// looks its mode word up here, the run frame takes the converter, the output folder and the
// dialog filter, `detect` the markers and the dialog pattern, `recover` and `undo` the output
// folders, and the usage text lists the words. A new mode is its converter, one entry and its
// sample input (samples/modes.tsv, which the tests hold against this table).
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
  kXmlStartTag,     // a start tag of the element whose local name is the text: any namespace
                    // prefix before it, attributes or '/' or '>' after it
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

// The test that "<Документ" carries the form's code `code` (attribute "КНД"), the way IMPORTXML06
// tells its later layouts apart (ndfl/xml06.h).
AttributeTest FormCodeTest(std::string_view code);

// A marker that a mode's converter itself looks for; found in a file, it names that mode.
struct DetectMarker {
  MarkerKind kind;
  std::string_view layout;  // what a file that holds the marker is (UTF-8), for messages
  std::string text;         // the bytes, in the code page that the mode's input is read in
  size_t line = 0;          // kLineAt only
  size_t column = 0;        // kLineAt only
  std::vector<AttributeTest> attributes;  // kXmlAttributes only
};

// Where a mode writes its output. The run frame writes the post-box folder of every mode into the
// settings at the start of every run, [Main] as ProgramFolder + "\Post_box\" and, for a mode that
// writes it, [Import] as ProgramFolder + "\Tmp\", and then takes the mode's output folder from
// them (StartOutputFolder).
enum class OutputPlace {
  kPostBox,        // the folder of [Main]: the year-coded tables
  kImportFolder,   // the folder of [Import]
  kArchiveFolder,  // the archive folder itself, ProgramFolder
};

struct ImportMode {
  // The mode word of the command line, compared exactly.
  std::string_view word;
  void (*convert)(Run& run);
  OutputPlace output;
  // The run frame writes the folder of [Import] for this mode too, wherever its output goes.
  bool writes_import_folder;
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

// The open dialog's filter for `mode`: its own entry, if it has one, and then "Все файлы" with
// the pattern "*.*", so that a file of another name can be chosen too.
std::string DialogFilter(const ImportMode& mode);

// The run frame's start: writes the post-box folders that every run of `mode` writes into
// `settings` (above) and returns the mode's output folder (1251): the folder of its place as the
// settings then hold it, each read with the value written as default, or `program_folder`.
std::string StartOutputFolder(const ImportMode& mode, IniFile& settings,
                              const std::string& program_folder);

// Every folder that a run into the archive of `program_folder` may have written, for `recover`
// and `undo` (1251), in this order: the folders of [Main] and [Import] as `settings` name them
// now (each with its default), the defaults themselves, "FromFile\" (by the archive's
// convention the year-coded tables' folder when the settings name none), and the archive folder.
// Repeats are left to the caller.
std::vector<std::string> OutputFolderNames(const IniFile& settings,
                                           const std::string& program_folder);

}  // namespace telmo
