// Every record's key of a table in index order, as index creation builds an index from and
// index checking compares an index with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tables/dbf/dbf_file.h"
#include "tables/dbf/key_expression.h"

namespace telmo::dbf {

struct SortedKeys {
  size_t length = 0;             // bytes of one key
  std::string keys;              // key i at keys.data() + i * length
  std::vector<uint32_t> recnos;  // the record of key i

  size_t size() const { return recnos.size(); }
  std::string_view Key(size_t i) const { return {keys.data() + i * length, length}; }
};

// The keys `key` builds from records 1 to file.record_count(), deleted ones included, ordered by
// their bytes compared as unsigned and then by record number (the order of an NTX index).
SortedKeys SortKeys(DbfFile& file, const KeyExpression& key);

}  // namespace telmo::dbf
