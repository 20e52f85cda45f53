// Verifies an NTX index against its table: the file's structure (as OpenIndex validates it), a
// key expression that fits the table, and entries that are exactly the table's keys (deleted
// records included) in key order, duplicates in record order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace telmo::dbf {

// The problems found, in UTF-8 (empty when the index is sound). Throws Error naming the file when
// the table or the index cannot be read at all.
class TableFiles;  // dbf_file.h

std::vector<std::string> CheckIndex(TableFiles& tables, const std::filesystem::path& dbf_path,
                                    const std::filesystem::path& ntx_path);

}  // namespace telmo::dbf
