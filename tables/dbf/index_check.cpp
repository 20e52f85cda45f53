#include "tables/dbf/index_check.h"

#include <algorithm>
#include <cstring>

#include "tables/dbf/dbf_file.h"
#include "tables/dbf/key_expression.h"
#include "tables/dbf/ntx_file.h"
#include "tables/dbf/sorted_keys.h"
#include "text/codepage.h"

namespace telmo::dbf {
namespace {

constexpr size_t kMostReported = 10;

std::string Shown(std::string_view key) {
  return "\"" + Utf8From1251(Win1251From866(key)) + "\"";
}

}  // namespace

std::vector<std::string> CheckIndex(TableFiles& tables, const std::filesystem::path& dbf_path,
                                    const std::filesystem::path& ntx_path) {
  DbfFile table = DbfFile::Open(tables, dbf_path, true);
  const uint32_t count = table.record_count();
  const NtxContents index = ReadNtxFile(tables.files(), ntx_path, count);
  std::vector<std::string> problems;
  std::string why;
  const auto key = KeyExpression::Parse(index.info.expression, table.layout(), why);
  if (!key) return {"the key expression \"" + index.info.expression + "\" does not fit: " + why};
  if (key->length() != index.info.key_length)
    return {"the key length " + std::to_string(index.info.key_length) + " does not match \"" +
            key->text() + "\" (" + std::to_string(key->length()) + ")"};

  const SortedKeys expected = SortKeys(table, *key);

  const NtxTree& tree = index.tree;
  size_t position = 0;
  for (auto cursor = tree.First(); !NtxTree::AtEnd(cursor); tree.Next(cursor), ++position) {
    if (problems.size() >= kMostReported) break;
    const std::string_view found = tree.KeyAt(cursor);
    const uint32_t recno = tree.RecnoAt(cursor);
    if (position >= count) {
      problems.push_back("extra entry " + Shown(found) + " for record " + std::to_string(recno));
      continue;
    }
    const std::string_view wanted = expected.Key(position);
    if (found != wanted || recno != expected.recnos[position])
      problems.push_back("entry " + std::to_string(position + 1) + " is " + Shown(found) +
                         " for record " + std::to_string(recno) + ", expected " + Shown(wanted) +
                         " for record " + std::to_string(expected.recnos[position]));
  }
  if (problems.empty() && position < count)
    problems.push_back("the index holds " + std::to_string(position) + " entries, the table " +
                       std::to_string(count) + " records");
  return problems;
}

}  // namespace telmo::dbf
