// Names the mode whose converter fits a file, for scripts that convert the files they receive
// ("telmo-import detect FILE").
//
// The content decides first, by the detect markers of the mode table (app/modes.h), which are
// those each converter itself looks for. Lines are cut the way the converters read them: Ctrl-Z
// ends the text; CR ends a line, or LF in a text without any CR. A marker of an earlier kind
// (MarkerKind) decides before one of a later kind; among markers of one kind, the one met first
// in the text decides, and of two met at the same place, the mode that comes first in the table.
// Markers of the XML modes are looked for in the text as those modes read it: converted from
// UTF-8 when the bytes are UTF-8 holding Cyrillic letters (a sequence cut by the read limit does
// not count against that), else as 1251; the other modes' markers in the bytes as they are.
// A layout that no mode reads is named by its own markers, after those of the modes: the 2-NDFL
// XML layout 5.x (KND 1151078, values in attributes) in a version other than those IMPORTXML06
// reads, and the 6-NDFL report of 2016 to 2020 (KND 1151099), which holds totals only, both of
// which a mode's dialog pattern ("*.xml") would otherwise claim by their names.
// Only when no marker is found does the name decide: the modes' dialog patterns, compared
// without regard to case, the most specific pattern first ("ДОХОД_2НДФЛ_*.xml" before "*.xml").
// A name that two modes' patterns fit equally ("*.txt", "PFR-700-*.xml") decides nothing, and
// the name counts only for a file that looks like the kind the pattern names: text without
// control bytes, and for XML a text that begins with "<". An empty file fits no mode, and a mode
// with neither markers nor a dialog pattern (SKYNET2QUICKSALES, which converts nothing) is never
// named.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/modes.h"
#include "platform/file_system.h"

namespace telmo {

// How much of a file DetectMode reads at most.
inline constexpr size_t kDetectReadLimit = 64 * 1024;

// What detection finds: the mode that reads a file, and the layout (UTF-8) that its content
// shows when a marker decided (empty when the name did); or, without a mode, the name of a known
// layout that no mode reads; or neither (no mode and an empty name).
struct Detection {
  const ImportMode* mode = nullptr;
  std::string_view layout;
};

// Detection for a file whose first bytes are `head` (at most kDetectReadLimit of them) and whose
// file name (without folder, 1251) is `name_1251`.
Detection DetectMode(std::string_view head, std::string_view name_1251);

// Reads at most kDetectReadLimit bytes of `file` and detects its mode. Throws Error naming the
// file when it cannot be read. The file is reached through `files`.
Detection DetectFileMode(const std::filesystem::path& file,
                         platform::FileSystem& files = platform::SystemFileSystem());

// What a file of a layout the markers named is, on one line (UTF-8): "FILE: LAYOUT — этот файл
// загружается в режиме MODE", or, for a layout no mode reads, "FILE: LAYOUT — такие файлы не
// загружает ни один режим". REQUIRES: detection.layout is not empty.
std::string LayoutSentence(const std::string& file_utf8, const Detection& detection);

// The command "detect FILE": prints the mode word on standard output and returns 0, or prints
// one line on standard error and returns 1 when no mode fits (naming the layout when it is one
// that no mode reads) or the file cannot be read.
int RunDetect(const std::filesystem::path& file, platform::FileSystem& files);

}  // namespace telmo
