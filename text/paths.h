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

// A 1251 name with '\' or '/' separators to a file-system path (UTF-8 on disk). What a run has
// found is remembered: a name resolved to an existing file before, and an entry of a folder
// resolved or scanned before, cost no file-system call again. A file that the run's output
// transaction writes resolves to its temporary file (WritePath).
std::filesystem::path ResolvePath(std::string_view name_1251);
// The path under which a file of this name is created: its folder resolved, its name as given
// (whatever spelling an existing file has).
std::filesystem::path CreatedPath(std::string_view name_1251);
// The same, never the temporary file of an output transaction: the file as it is in its folder.
std::filesystem::path ResolvePathItself(std::string_view name_1251);
// The file to write when the run replaces `target` whole (a path as ResolvePathItself or
// CreatedPath give it): while the run's output transaction covers its folder, the temporary file
// that the commit puts in place (text/output_transaction.h), to which `target`'s name resolves
// from then on; otherwise `target` itself. `keep_contents`: the temporary file begins as a copy
// of an existing target.
std::filesystem::path WritePath(const std::filesystem::path& target, bool keep_contents = false);
// Forgets what earlier resolutions found (a run starts with this: files may have changed since).
void ForgetResolvedPaths();

// UTF-8 text (a command-line argument) to a file-system path; on Windows the path is UTF-16.
std::filesystem::path PathFromUtf8(std::string_view utf8);

// A file-system path back to 1251 text (for building names from the program folder).
std::string PathTo1251(const std::filesystem::path& path);
// A file-system path as UTF-8 text, for messages and reports; separators as the path holds them.
std::string PathToUtf8(const std::filesystem::path& path);
// The path in single quotes, as error messages name a file.
std::string QuotedPath(const std::filesystem::path& path);

// A layer above may keep a file open with data not yet written (the table engine keeps closed
// tables so). It registers a hook, which is told before a file is copied (kRead: write it out)
// or deleted or overwritten by name (kReplaced: forget it).
enum class FileUse { kRead, kReplaced };
using FileUseHook = void (*)(const std::filesystem::path& path, FileUse use);
void SetFileUseHook(FileUseHook hook);

bool FileExists(std::string_view name_1251);
// Creates one folder level; failures are ignored (the callers test later).
void CreateFolder(std::string_view name_1251);
// Deletes a file; failures are ignored.
void DeleteFileIgnoringErrors(std::string_view name_1251);
// The same for a file-system path. Every deletion by name goes through here, so that the hook
// lets go of the file first (on Windows an open handle would leave the name taken).
void RemoveFileIgnoringErrors(const std::filesystem::path& path);
// Copies a file over an existing one, replacing it whole (AtomicFile): false, and nothing
// written, when the source does not exist; throws Error (kIo) naming the file when reading the
// source or writing the copy fails, the old target then being kept.
bool CopyFileOver(std::string_view from_1251, std::string_view to_1251);

}  // namespace telmo
