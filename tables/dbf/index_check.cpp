#include "tables/dbf/index_check.h"

#include <algorithm>
#include <cstring>

#include "tables/dbf/dbf_file.h"
#include "tables/dbf/key_expression.h"
#include "tables/dbf/ntx_file.h"
#include "text/codepage.h"

namespace telmo::dbf {
namespace {

constexpr size_t kMostReported = 10;

std::string Shown(std::string_view key) {
  return "\"" + Utf8From1251(Win1251From866(key)) + "\"";
}

}  // namespace

std::vector<std::string> CheckIndex(const std::filesystem::path& dbf_path,
                                    const std::filesystem::path& ntx_path) {
  DbfFile table = DbfFile::Open(dbf_path, true);
  const uint32_t count = table.record_count();
  const NtxContents index = ReadNtxFile(ntx_path, count);
  std::vector<std::string> problems;
  std::string why;
  const auto key = KeyExpression::Parse(index.info.expression, table.layout(), why);
  if (!key) return {"the key expression \"" + index.info.expression + "\" does not fit: " + why};
  if (key->length() != index.info.key_length)
    return {"the key length " + std::to_string(index.info.key_length) + " does not match \"" +
            key->text() + "\" (" + std::to_string(key->length()) + ")"};

  const auto length = static_cast<size_t>(key->length());
  std::string keys(count * length, '\0');
  std::string record(static_cast<size_t>(table.layout().record_length), ' ');
  std::string one;
  for (uint32_t number = 1; number <= count; ++number) {
    table.Read(number, record.data());
    key->Build(record.data(), one);
    std::memcpy(keys.data() + (number - 1) * length, one.data(), length);
  }
  std::vector<uint32_t> expected(count);
  for (uint32_t i = 0; i < count; ++i) expected[i] = i;
  std::sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
    const int c = std::memcmp(keys.data() + a * length, keys.data() + b * length, length);
    return c < 0 || (c == 0 && a < b);
  });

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
    const std::string_view wanted(keys.data() + expected[position] * length, length);
    if (found != wanted || recno != expected[position] + 1)
      problems.push_back("entry " + std::to_string(position + 1) + " is " + Shown(found) +
                         " for record " + std::to_string(recno) + ", expected " + Shown(wanted) +
                         " for record " + std::to_string(expected[position] + 1));
  }
  if (problems.empty() && position < count)
    problems.push_back("the index holds " + std::to_string(position) + " entries, the table " +
                       std::to_string(count) + " records");
  return problems;
}

}  // namespace telmo::dbf
