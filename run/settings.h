// A settings file of sections and keys (the archive's "TELMO.INI", the income-source file
// "IstDoh.ini"). Section and key names are compared without regard to letter case. Nothing is
// cached: every read loads the file and every write rewrites it at once, keeping all other
// sections, keys and comments as they are. A write replaces the file whole (AtomicFile), so a
// reader sees the file before or after it, never half of it. A write reads, changes and writes
// the file under the folder's settings lock (FolderLock), so writes of two runs at once never
// lose a key. A missing file reads as empty; the first write creates it. Names and values are
// Windows-1251 bytes. The object remembers the bytes of the file before its first write and after
// its last, so that its writes can be taken back while no one else has written since.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace telmo {

class IniFile {
 public:
  // The settings file `path`, reached through `files`, which must outlive this object.
  explicit IniFile(std::filesystem::path path,
                   platform::FileSystem& files = platform::SystemFileSystem())
      : files_(&files), path_(std::move(path)) {}

  // The stored text or `default_value` when the key is missing; at most 1023 characters.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  // The stored text as an integer: "0x"/"0X" followed by hexadecimal digits (text longer than two
  // characters), else decimal with an optional sign; missing, empty, not a number or outside the
  // 32-bit range gives `default_value`.
  int64_t ReadInteger(std::string_view section, std::string_view key, int64_t default_value) const;
  // Stores the value at once, with every CR and LF of the section, key and value made a blank so
  // that no value can start a key or section of its own. Throws Error naming the file when it
  // cannot be written.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Removes the section with all its keys. Throws Error naming the file on a failed write.
  void EraseSection(std::string_view section);
  // Takes back every write made through this object (or a copy of it) when the file still holds
  // exactly what the last of them left: the file gets back the bytes it had before the first
  // (a file that the first write created is removed). When another writer has changed the file
  // since, nothing is changed, so its keys are never lost. True when the file is as before the
  // writes. Throws Error naming the file when it cannot be read or written.
  bool UndoWrites();

  // Removes what writers of this file that were killed inside a write left beside it (its
  // temporary files of processes that no longer run, files/atomic_file.h), under the settings
  // lock. Throws Error naming the file when one cannot be removed.
  void RemoveLeftovers();

  const std::filesystem::path& path() const { return path_; }

 private:
  // Reads, changes and writes the file under the settings lock, keeping the record of writes.
  template <typename Change>
  void Rewrite(const Change& change);

  platform::FileSystem* files_;
  std::filesystem::path path_;
  // Set by the first write: the file's bytes before it (nullopt: the file was missing).
  std::optional<std::optional<std::string>> before_writes_;
  std::string after_writes_;  // the bytes the last write left
};

}  // namespace telmo
