// File names as the program builds them: Windows-1251 text with backslashes and mixed letter case
// ("tabl\" beside "Tabl\", "zspi0301" created and "ZSPI0301.DBF" opened). On this case-sensitive
// file system every name is resolved through ResolvePath before it is opened, tested or created:
// each component that matches an existing entry without regard to case (Latin and Cyrillic)
// takes that entry's name; a component that matches nothing keeps its spelling, so a file is
// created under the name the program gives it ("zspi0301", "CRM.txt") and found again under any
// other spelling.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace telmo {

// The name with the Latin letters A to Z in lower case and every other byte as it is: the form
// of the index file names, and of the names the archive's tables are created under.
std::string LowerLatin(std::string_view name_1251);

// A 1251 name with '\' or '/' separators to a file-system path (UTF-8 on disk).
std::filesystem::path ResolvePath(std::string_view name_1251);

// UTF-8 text (a command-line argument) to a file-system path; on Windows the path is UTF-16.
std::filesystem::path PathFromUtf8(std::string_view utf8);

// A file-system path back to 1251 text (for building names from the program folder).
std::string PathTo1251(const std::filesystem::path& path);

bool FileExists(std::string_view name_1251);
// Creates one folder level; failures are ignored (the callers test later).
void CreateFolder(std::string_view name_1251);
// Deletes a file; failures are ignored.
void DeleteFileIgnoringErrors(std::string_view name_1251);
// Copies a file over an existing one; false on failure.
bool CopyFileOver(std::string_view from_1251, std::string_view to_1251);

}  // namespace telmo
