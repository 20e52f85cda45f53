// The writers' cache of records on disk: what is read is always what was last written, whatever
// order appends, rewrites, reads, flushes and evictions come in, and the file ends holding it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tables/dbf/dbf_file.h"
#include "tables/dbf/dbf_format.h"
#include "tables/workspace.h"
#include "tests/tables/dbf_test_util.h"

namespace telmo::dbf {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;

// A record of the one-field layout below, telling `value`.
std::string RecordOf(int value) {
  std::string text = std::to_string(value);
  return " " + text + std::string(40 - text.size(), ' ');
}

const TableLayout& Layout() {
  static const TableLayout kLayout = LayoutOf({{"VALUE", FieldType::kCharacter, 40, 0}});
  return kLayout;
}

// The records of `file` as stored, from its bytes.
std::vector<std::string> StoredRecords(const std::filesystem::path& path) {
  const std::string bytes = ReadBytes(path);
  const auto length = static_cast<size_t>(Layout().record_length);
  std::vector<std::string> records;
  for (size_t at = static_cast<size_t>(Layout().header_length); at + length <= bytes.size();
       at += length) {
    records.push_back(bytes.substr(at, length));
  }
  return records;
}

class CacheLimit {
 public:
  explicit CacheLimit(size_t bytes) : old_(DbfFile::SetCacheLimit(bytes)) {}
  ~CacheLimit() { DbfFile::SetCacheLimit(old_); }

 private:
  size_t old_;
};

// A rewrite gathered while the records after it are read in sequence, then written by a flush,
// is what a later read sees.
TEST(DbfFileCacheTest, ARewriteFlushedAfterASequentialReadIsRead) {
  Workspace workspace;
  ScratchDir scratch;
  const auto path = scratch / "t.dbf";
  DbfFile file = DbfFile::Create(workspace, path, Layout());
  for (int i = 1; i <= 100; ++i) file.Append(RecordOf(i));
  file.Flush();
  std::string out(static_cast<size_t>(Layout().record_length), '\0');
  file.Read(1, out.data());
  file.Write(3, RecordOf(300));
  file.Read(2, out.data());
  file.Flush();
  file.Read(3, out.data());
  EXPECT_EQ(out, RecordOf(300));
  file.Close();
  EXPECT_EQ(StoredRecords(path)[2], RecordOf(300));
}

TEST(DbfFileCacheTest, ReadsSeeTheLastWriteInAnyOrderOfWork) {
  Workspace workspace;
  struct Case {
    const char* name;
    size_t cache_limit;
  };
  // A limit below one record keeps one record at a time; a middle one drops records often; a
  // large one never.
  const Case cases[] = {
      {"one record", 1}, {"some records", 16 * 1024}, {"everything", DbfFile::kCacheBytes}};
  // A record of 41 bytes with what keeps it in memory.
  constexpr size_t kOneRecord = 200;
  for (const Case& c : cases) {
    CacheLimit limit(c.cache_limit);
    ScratchDir scratch;
    const auto path = scratch / "t.dbf";
    std::vector<std::string> model;
    std::mt19937 random(20061231);
    {
      DbfFile file = DbfFile::Create(workspace, path, Layout());
      std::string out(static_cast<size_t>(Layout().record_length), '\0');
      for (int step = 0; step < 60000; ++step) {
        const unsigned what = random() % 100;
        if (model.empty() || what < 30) {
          model.push_back(RecordOf(step));
          ASSERT_EQ(file.Append(model.back()), model.size());
        } else if (what < 65) {
          const uint32_t recno = 1 + random() % model.size();
          model[recno - 1] = RecordOf(-step);
          file.Write(recno, model[recno - 1]);
        } else if (what < 99) {
          const uint32_t recno = 1 + random() % model.size();
          file.Read(recno, out.data());
          ASSERT_EQ(out, model[recno - 1]) << c.name << " step " << step << " record " << recno;
        } else {
          file.Flush();
        }
        ASSERT_LE(DbfFile::CachedBytes(), std::max(c.cache_limit, kOneRecord)) << c.name;
      }
      file.Close();
    }
    EXPECT_EQ(StoredRecords(path), model) << c.name;
    // A closed table caches nothing.
    EXPECT_EQ(DbfFile::CachedBytes(), 0u) << c.name;
  }
}

}  // namespace
}  // namespace telmo::dbf
