/*
 * Builds all keys into one flat buffer, sorts slot numbers instead of the keys themselves, then
 * copies keys and record numbers out in sorted order.
 */
#include "tables/dbf/sorted_keys.h"

#include <algorithm>
#include <cstring>

namespace telmo::dbf {

SortedKeys SortKeys(DbfFile& file, const KeyExpression& key) {
  const auto length = static_cast<size_t>(key.length());
  const uint32_t count = file.record_count();
  std::string keys(count * length, '\0');
  std::string record(static_cast<size_t>(file.layout().record_length), ' ');
  std::string one;
  for (uint32_t number = 1; number <= count; ++number) {
    file.Read(number, record.data());
    key.Build(record.data(), one);
    // Records count from 1 and slots from 0: with 10-byte keys, record 3 fills bytes 20 to 29.
    std::memcpy(keys.data() + (number - 1) * length, one.data(), length);
  }
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const int c = std::memcmp(keys.data() + a * length, keys.data() + b * length, length);
    // std::sort is not stable, so equal keys need this tie-break to stay in record order.
    return c < 0 || (c == 0 && a < b);
  });

  SortedKeys sorted;
  sorted.length = length;
  sorted.keys.assign(count * length, '\0');
  sorted.recnos.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(sorted.keys.data() + i * length, keys.data() + order[i] * length, length);
    // Slot back to record number.
    sorted.recnos[i] = order[i] + 1;
  }
  return sorted;
}

}  // namespace telmo::dbf
