// The Clipper NTX file: 1024-byte pages. Page 0 is the header: signature 6, a change counter,
// the root page's file offset, the first free page (0: none), item size (key length + 8), key
// length, key decimals, the most entries per page, half of that, the key expression (NUL-ended,
// 256 bytes from offset 22) and the unique flag (offset 278). Every other page holds its entry
// count, a table of max + 1 offsets of its items within the page, and the items: the file offset
// of the child page left of the entry (0 in leaves), the record number, the key. The item after
// the last entry carries a branch's last child.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "tables/dbf/ntx_tree.h"

namespace telmo::dbf {

inline constexpr int kNtxPageSize = 1024;

struct NtxInfo {
  std::string expression;
  int key_length = 0;
  int decimals = 0;
  int max_keys = 0;
  uint16_t version = 0;
};

struct NtxContents {
  NtxInfo info;
  NtxTree tree;
};

// Reads the whole index into memory. Throws Error naming the file when it is missing, truncated
// or corrupt: a bad header, a page offset outside the file or off a page boundary, a page with
// too many entries or with items outside the page, a page reached twice, leaves at different
// depths, or a record number outside 1..max_recno.
NtxContents ReadNtxFile(platform::FileSystem& files, const std::filesystem::path& path,
                        uint32_t max_recno);

// Writes the index (replacing the file); the change counter is `info.version`. A tree whose nodes
// are wider than `info.max_keys` is written as full pages, as BuildSorted fills them.
void WriteNtxFile(platform::FileSystem& files, const std::filesystem::path& path,
                  const NtxInfo& info, const NtxTree& tree);

}  // namespace telmo::dbf
