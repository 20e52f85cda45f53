// File names as text: a path to and from UTF-8 and Windows-1251, and the spellings of names that
// the archive's files are created under.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace telmo {

// The name with the Latin letters A to Z in lower case and every other byte as it is: the form
// of the index file names, and of the names the archive's tables are created under.
std::string LowerLatin(std::string_view name_1251);

// UTF-8 text (a command-line argument) to a file-system path; on Windows the path is UTF-16.
std::filesystem::path PathFromUtf8(std::string_view utf8);

// A file-system path back to 1251 text (for building names from the program folder).
std::string PathTo1251(const std::filesystem::path& path);
// A file-system path as UTF-8 text, for messages and reports; separators as the path holds them.
std::string PathToUtf8(const std::filesystem::path& path);
// The path in single quotes, as error messages name a file (UTF-8, on every system).
std::string QuotedPath(const std::filesystem::path& path);

}  // namespace telmo
