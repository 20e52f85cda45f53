// The fuzz targets: each takes arbitrary bytes and runs one unit of the program on them. They
// return normally for every input; a crash, a hang, a sanitizer report or an exception other
// than telmo::Error is a finding. The libFuzzer harnesses (*_fuzz.cpp) call them, and the
// regression test replays every kept finding (fuzz/regressions/<target>/) through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace telmo::fuzz {

void LineReaderTarget(const uint8_t* data, size_t size);
void SplitCommaLineTarget(const uint8_t* data, size_t size);
// Bytes up to the first NUL are the tag, the rest the text.
void ElementTarget(const uint8_t* data, size_t size);
// The first byte selects the mode among those whose detect markers are XML elements, in the order
// of the mode table (app/modes.h); the rest is the input file.
void XmlModesTarget(const uint8_t* data, size_t size);
// The same for the modes whose detect markers are lines of text.
void TextModesTarget(const uint8_t* data, size_t size);
// The first byte selects what the rest is: a structure file, a table or an index to open, or
// inserts and erases to drive an index tree through (its invariant checker runs after each).
void EngineFilesTarget(const uint8_t* data, size_t size);

// The target of a harness name ("line_reader", "xml_modes" ...), or nullptr.
using Target = void (*)(const uint8_t*, size_t);
Target TargetByName(std::string_view name);

}  // namespace telmo::fuzz
