// The writers' cache of records on disk: what is read is always what was last written, whatever
// order appends, rewrites, reads, flushes and evictions come in, and the file ends holding it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/error.h"
#include "tables/dbf/dbf_file.h"
#include "tables/dbf/dbf_format.h"
#include "tables/workspace.h"
#include "tests/support/test_file_system.h"
#include "tests/tables/dbf_test_util.h"

namespace telmo::dbf {
namespace {

using telmo::testing::TestFileSystem;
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

// A table that reads back a record it appended before (a person found again) keeps the records
// it appends from then on, so updating them reads nothing from the file, and the rewrites go out
// in one piece. A table that only ever reads its last record keeps only that one, and reading its
// other records back takes reads.
TEST(DbfFileCacheTest, ATableThatReadsBackKeepsWhatItAppends) {
  struct Case {
    const char* name;
    bool reads_back_early;
    bool no_reads;  // updating the records appended reads nothing from the file
  };
  const Case cases[] = {{"reads back", true, true}, {"appends only", false, false}};
  constexpr int kRecords = 5000;  // several gathered pieces
  for (const Case& c : cases) {
    TestFileSystem files;
    Workspace workspace(files);
    ScratchDir scratch;
    const auto path = scratch / "t.dbf";
    std::vector<std::string> model;
    std::string out(static_cast<size_t>(Layout().record_length), '\0');
    DbfFile file = DbfFile::Create(workspace, path, Layout());
    for (int i = 1; i <= kRecords; ++i) {
      model.push_back(RecordOf(i));
      file.Append(model.back());
      // The last record, read right after its append, is no reading back.
      file.Read(static_cast<uint32_t>(i), out.data());
      if (c.reads_back_early && i == 10) file.Read(3, out.data());
    }
    file.Flush();  // every record on disk: what the close writes is the rewrites alone
    const int64_t reads = files.CallCount(TestFileSystem::Call::kRead);
    std::mt19937 random(20061231);
    for (int step = 0; step < 2 * kRecords; ++step) {
      const uint32_t recno = 11 + random() % (kRecords - 10);
      file.Read(recno, out.data());
      ASSERT_EQ(out, model[recno - 1]) << c.name;
      model[recno - 1] = RecordOf(-step);
      file.Write(recno, model[recno - 1]);
    }
    if (c.no_reads) {
      EXPECT_EQ(files.CallCount(TestFileSystem::Call::kRead), reads) << c.name;
    } else {
      EXPECT_GT(files.CallCount(TestFileSystem::Call::kRead), reads + kRecords / 2) << c.name;
    }
    const int64_t writes = files.CallCount(TestFileSystem::Call::kWrite);
    file.Close();
    if (c.no_reads) {
      // Every record from 11 on is cached: the changed ones and those between go in one write.
      EXPECT_LE(files.CallCount(TestFileSystem::Call::kWrite), writes + 1) << c.name;
    }
    EXPECT_EQ(StoredRecords(path), model) << c.name;
  }
}

// A write of changed records that fails throws the disk's error naming the table, once, and
// leaves the file holding the records its header counts.
TEST(DbfFileCacheTest, AFailingWriteOfChangedRecordsIsOneErrorNamingTheTable) {
  TestFileSystem files;
  Workspace workspace(files);
  ScratchDir scratch;
  const auto path = scratch / "t.dbf";
  std::string out(static_cast<size_t>(Layout().record_length), '\0');
  DbfFile file = DbfFile::Create(workspace, path, Layout());
  for (int i = 1; i <= 3000; ++i) file.Append(RecordOf(i));
  file.Flush();
  for (uint32_t recno = 1; recno <= 3000; recno += 7) {
    file.Read(recno, out.data());
    file.Write(recno, RecordOf(-static_cast<int>(recno)));
  }
  files.Fail({TestFileSystem::Call::kWrite, "t.dbf", 1, true, std::errc::no_space_on_device});
  try {
    file.Close();
    FAIL() << "the close wrote its changed records on a full disk";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("t.dbf"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what())
                  .find(FailureText(std::make_error_code(std::errc::no_space_on_device))),
              std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(DbfFile::CachedBytes(), 0u);
  const std::vector<std::string> stored = StoredRecords(path);
  ASSERT_EQ(stored.size(), 3000u);
  EXPECT_EQ(stored[1], RecordOf(2));
}

}  // namespace
}  // namespace telmo::dbf
