// NTX indexes: the in-memory B-tree, index maintenance on the table, seek, and corrupt files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "tables/dbf/index_check.h"
#include "tables/dbf/ntx_file.h"
#include "tables/dbf/ntx_tree.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "tests/tables/dbf_test_util.h"
#include "text/codepage.h"

namespace telmo::dbf {
namespace {

using testing::PatchBytes;
using testing::ReadBytes;
using testing::ScratchDir;

using Entry = std::pair<std::string, uint32_t>;

// Returns the entries in the tree's own sequence, without sorting them, so that a caller can test
// the order itself.
std::vector<Entry> InOrder(const NtxTree& tree) {
  std::vector<Entry> entries;
  for (auto cursor = tree.First(); !NtxTree::AtEnd(cursor); tree.Next(cursor))
    entries.emplace_back(std::string(tree.KeyAt(cursor)), tree.RecnoAt(cursor));
  return entries;
}

// The multiset sorts by key and then by record number, the order the tree has to keep. Its string
// comparison treats bytes as unsigned, as the tree does, so keys from 0xC0 up agree on both sides.
// The four-iterator form of equal also fails on different lengths instead of reading past the
// shorter range.
void ExpectSound(const NtxTree& tree, const std::multiset<Entry>& expected) {
  EXPECT_EQ(tree.CheckInvariants(), "");
  EXPECT_EQ(tree.size(), expected.size());
  const std::vector<Entry> entries = InOrder(tree);
  EXPECT_TRUE(std::equal(entries.begin(), entries.end(), expected.begin(), expected.end()));
}

// At most the first three bytes vary and the rest stay blank. An alphabet of 6 gives 6 * 6 * 6 =
// 216 different keys, so 3000 entries share each key about 14 times.
std::string Key(std::mt19937& random, int length, int alphabet) {
  std::string key(static_cast<size_t>(length), ' ');
  std::uniform_int_distribution<int> letter(0, alphabet - 1);
  for (int i = 0; i < std::min(length, 3); ++i) key[i] = static_cast<char>(0xC0 + letter(random));
  return key;
}

TEST(NtxTreeTest, PagesOfTheClipperLayout) {
  // An entry is the key plus 8 bytes, and each needs a 2-byte offset as well. For 62 that is 72
  // bytes: 14 slots fit in 1024 - 2, one slot is kept spare, and the 13 left are rounded down to
  // the even 12. For 8 it is 18 bytes: 56 slots, 55 entries, rounded to 54.
  EXPECT_EQ(NtxTree::DefaultMaxKeys(62), 12);
  EXPECT_EQ(NtxTree::DefaultMaxKeys(8), 54);
  for (const int length : {1, 8, 62, 100, 256}) {
    const int max = NtxTree::DefaultMaxKeys(length);
    EXPECT_EQ(max % 2, 0);
    EXPECT_GE(max, 2);
    // The page count, one offset more than the maximum and one entry more than the maximum must
    // fit in a page. At the longest key, 256, a maximum of 2 takes 2 + 3 * 266 = 800 bytes.
    EXPECT_LE(2 + 2 * (max + 1) + (max + 1) * (length + 8), 1024);
  }
}

TEST(NtxTreeTest, BuildInsertAndEraseKeepTheTreeSound) {
  for (const int length : {62, 8}) {
    SCOPED_TRACE("key length " + std::to_string(length));
    // Seeded with the key length, so a failure comes back with the same data on the next run.
    std::mt19937 random(length);
    NtxTree tree(length, NtxTree::DefaultMaxKeys(length));
    std::multiset<Entry> expected;
    ExpectSound(tree, expected);

    // Built from sorted entries, with many duplicate keys (a small alphabet).
    for (uint32_t recno = 1; recno <= 3000; ++recno)
      expected.emplace(Key(random, length, 6), recno);
    std::string keys;
    std::vector<uint32_t> recnos;
    for (const auto& [key, recno] : expected) {
      keys += key;
      recnos.push_back(recno);
    }
    // Keys are passed as one block of fixed-length strings, with the record numbers in a parallel
    // array. Both were filled by walking the multiset, which supplies the sorted order that the
    // build needs.
    tree.BuildSorted(keys.data(), recnos.data(), recnos.size());
    ExpectSound(tree, expected);

    // Inserts in random order, splitting pages at every level.
    for (uint32_t recno = 3001; recno <= 9000; ++recno) {
      const std::string key = Key(random, length, 6);
      tree.Insert(key, recno);
      expected.emplace(key, recno);
    }
    ExpectSound(tree, expected);

    // Erases most entries in random order, borrowing and merging pages.
    std::vector<Entry> all(expected.begin(), expected.end());
    std::shuffle(all.begin(), all.end(), random);
    // The last 50 entries are held back so that the tree is checked while small, before it is
    // emptied below.
    for (size_t i = 0; i < all.size() - 50; ++i) {
      ASSERT_TRUE(tree.Erase(all[i].first, all[i].second));
      expected.erase(expected.find(all[i]));
      // The full check walks the whole tree, so it runs once per thousand erasures rather than
      // after each.
      if (i % 1000 == 0) ExpectSound(tree, expected);
    }
    ExpectSound(tree, expected);
    // Erasing an entry that is already gone reports false. The size reaching zero after the last
    // 50 erasures shows that this attempt did not change the count.
    EXPECT_FALSE(tree.Erase(all[0].first, all[0].second));
    for (size_t i = all.size() - 50; i < all.size(); ++i) tree.Erase(all[i].first, all[i].second);
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_TRUE(NtxTree::AtEnd(tree.First()));
  }
}

// Broken trees are put together by hand with AddNode, AppendEntry and SetRoot, which take entries
// as given, since Insert would put them in order. Each case is a single leaf used as the root.
TEST(NtxTreeTest, InvariantCheckerNamesWhatIsBroken) {
  struct Case {
    const char* name;
    std::vector<Entry> leaf;
    uint64_t size;
    const char* problem;
  };
  const Case cases[] = {
      {"sound", {{"AA", 1}, {"AB", 1}, {"AB", 2}}, 3, ""},
      {"keys out of order", {{"AB", 1}, {"AA", 2}}, 2, "entries out of order"},
      {"record numbers out of order", {{"AA", 2}, {"AA", 1}}, 2, "entries out of order"},
      {"size off", {{"AA", 1}}, 2, "size() differs from the entries held"},
      {"node overfull",
       {{"A1", 1}, {"A2", 1}, {"A3", 1}, {"A4", 1}, {"A5", 1}},
       5,
       "a node holds more than max_keys"},
  };
  for (const Case& c : cases) {
    // Keys of 2 bytes and at most 4 entries per node, so the five entries of the last case are one
    // too many.
    NtxTree tree(2, 4);
    const uint32_t leaf = tree.AddNode(/*leaf=*/true);
    for (const auto& [key, recno] : c.leaf) tree.AppendEntry(leaf, key.data(), recno);
    // The size is stated by the caller, not counted, which is what lets the "size off" case claim
    // 2 for a single entry.
    tree.SetRoot(leaf, c.size);
    EXPECT_EQ(tree.CheckInvariants(), c.problem) << c.name;
  }
}

TEST(NtxTreeTest, LowerBoundFindsPrefixesAndDuplicatesInRecordOrder) {
  NtxTree tree(4, NtxTree::DefaultMaxKeys(4));
  const std::vector<Entry> entries = {{"AAAA", 7}, {"ABCD", 9}, {"ABCD", 2},
                                      {"ABXY", 1}, {"B   ", 4}, {"\xC0\x41  ", 3}};
  for (const auto& [key, recno] : entries) tree.Insert(key, recno);
  // Record number 0 lies below every number in use, so the search stops at the first duplicate:
  // record 2, although 9 was inserted before it.
  auto cursor = tree.LowerBound("ABCD", 0);
  ASSERT_FALSE(NtxTree::AtEnd(cursor));
  EXPECT_EQ(tree.RecnoAt(cursor), 2u);
  tree.Next(cursor);
  EXPECT_EQ(tree.RecnoAt(cursor), 9u);
  // A key shorter than the key length acts as a prefix, landing on the first entry that is not
  // below it. AB gives ABCD; AC matches nothing and gives the next greater key, B.
  cursor = tree.LowerBound("AB", 0);
  EXPECT_EQ(tree.KeyAt(cursor), "ABCD");
  cursor = tree.LowerBound("AC", 0);
  EXPECT_EQ(tree.KeyAt(cursor), "B   ");
  // Bytes compare unsigned: 0xC0 sorts after every ASCII letter.
  cursor = tree.LowerBound("C", 0);
  EXPECT_EQ(tree.RecnoAt(cursor), 3u);
  tree.Next(cursor);
  EXPECT_TRUE(NtxTree::AtEnd(cursor));
}

// The person-like table of the index tests: a 62-byte full-name key and a numeric field.
class IndexTest : public ::testing::Test {
 protected:
  Workspace workspace_;
  void SetUp() override {
    dbf_ = scratch_ / "spis.dbf";
    ntx_ = scratch_ / "spis_fio.ntx";
    CreateTable(workspace_, dbf_,
                {{"TAB_N", FieldType::kCharacter, 6, 0},
                 {"SHOP", FieldType::kCharacter, 4, 0},
                 {"SURNAME", FieldType::kCharacter, 25, 0},
                 {"NAME", FieldType::kCharacter, 17, 0},
                 {"PATRON", FieldType::kCharacter, 20, 0},
                 {"SUMMA", FieldType::kNumeric, 8, 2},
                 {"BORN", FieldType::kDate, 8, 0}});
    table_.Open(workspace_, dbf_);
  }

  // Posts at once, so any index open at the time already holds the new key when this returns.
  // Fields not passed in keep what Append gave them.
  void AddPerson(std::string_view surname, std::string_view name, std::string_view patron) {
    table_.Append();
    table_.SetText("SURNAME", surname);
    table_.SetText("NAME", name);
    table_.SetText("PATRON", patron);
    table_.Post();
  }

  // Builds the key as the index does, from fixed-width fields: each part is cut or padded to 25,
  // 17 and 20 bytes. Without the padding a first name would slide into the bytes of the surname
  // and no whole key would match.
  static std::string FullKey(std::string_view surname, std::string_view name,
                             std::string_view patron) {
    const auto pad = [](std::string_view text, size_t width) {
      std::string padded(text.substr(0, width));
      padded.resize(width, ' ');
      return padded;
    };
    return pad(surname, 25) + pad(name, 17) + pad(patron, 20);
  }

  // Follows whichever order is set, record numbers for order 0 or an open index otherwise, and
  // leaves the table at its end.
  std::vector<int64_t> VisitInOrder() {
    std::vector<int64_t> seen;
    for (table_.GoTop(); !table_.Eof(); table_.Next()) seen.push_back(table_.RecNo());
    return seen;
  }

  ScratchDir scratch_;
  std::filesystem::path dbf_;
  std::filesystem::path ntx_;
  // Declared last and so destroyed first, while the workspace and the scratch folder still exist;
  // its destructor may still have indexes to write.
  Table table_;
};

TEST_F(IndexTest, CreateIndexOrdersTheRecordsByKeyThenRecordNumber) {
  AddPerson("SIDOROV", "IVAN", "");
  AddPerson("IVANOV", "PETR", "");
  AddPerson("SIDOROV", "IVAN", "");
  AddPerson("ABRAMOV", "OLEG", "");
  // The expression is given with blanks and small letters to show that it is normalised; the file
  // is expected to hold SURNAME+NAME+PATRON.
  table_.CreateIndex(ntx_, " surname + NAME+patron ");
  // A new index becomes the current order at once. ABRAMOV is record 4 and IVANOV 2; the two equal
  // SIDOROV keys follow in record order, 1 then 3.
  EXPECT_EQ(VisitInOrder(), (std::vector<int64_t>{4, 2, 1, 3}));
  table_.SetOrder(0);
  EXPECT_EQ(VisitInOrder(), (std::vector<int64_t>{1, 2, 3, 4}));
  // Closing writes the files out, so the checks below read a finished index.
  table_.Close();
  EXPECT_TRUE(CheckIndex(workspace_, dbf_, ntx_).empty());
  const NtxContents contents = ReadNtxFile(workspace_.files(), ntx_, 4);
  EXPECT_EQ(contents.info.expression, "SURNAME+NAME+PATRON");
  EXPECT_EQ(contents.info.key_length, 62);
  // The sizes are two-byte little-endian numbers. Reading the low byte is enough here because the
  // values expected are below 128.
  const std::string header = ReadBytes(ntx_).substr(0, 24);
  EXPECT_EQ(header[0], 6);        // Clipper 5 signature
  EXPECT_EQ(header[12], 62 + 8);  // item size
  EXPECT_EQ(header[14], 62);      // key size
  EXPECT_EQ(header[18], 12);      // entries per page
  EXPECT_EQ(header[20], 6);       // half a page
}

TEST_F(IndexTest, AppendsAndKeyChangesKeepTheIndexUpToDate) {
  table_.CreateIndex(ntx_, "SURNAME+NAME+PATRON");
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, 39);
  // The empty string at index 0 is a filler: record numbers start at 1, so keys[recno] needs no
  // shift.
  std::vector<std::string> keys{""};  // by record number
  for (int i = 1; i <= 4000; ++i) {
    // Forty surnames and seven first names make at most 280 different keys for 4000 records.
    const std::string surname = "S" + std::to_string(pick(random));  // many duplicates
    const std::string name = "N" + std::to_string(i % 7);
    AddPerson(surname, name, "P");
    keys.push_back(FullKey(surname, name, "P"));
  }
  // Change the key of every third record, and back for some of them.
  for (int recno = 3; recno <= 4000; recno += 3) {
    table_.GoTo(recno);
    const std::string surname = "T" + std::to_string(pick(random));
    table_.SetText("SURNAME", surname);
    table_.Post();
    // The expected key takes the first name from the table, since only the surname was replaced
    // and the rest of the key must survive the change.
    keys[recno] = FullKey(surname, table_.GetText("NAME"), "P");
  }
  // Changing only a field outside the key leaves the index as it is.
  table_.GoTo(1);
  table_.SetInteger("SUMMA", 5);
  table_.Post();

  std::vector<int64_t> expected;
  for (int i = 1; i <= 4000; ++i) expected.push_back(i);
  // The numbers go in ascending, and a stable sort keeps them so among equal keys. That yields key
  // then record number, the order the index must give.
  std::stable_sort(expected.begin(), expected.end(),
                   [&](int64_t a, int64_t b) { return keys[a] < keys[b]; });
  table_.SetOrder(1);
  EXPECT_EQ(VisitInOrder(), expected);
  table_.Close();
  const auto problems = CheckIndex(workspace_, dbf_, ntx_);
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  // With 12 entries to a page, 4000 entries need at least 334 pages of 1024 bytes, so even a fully
  // packed index passes this limit.
  EXPECT_GT(std::filesystem::file_size(ntx_), 300u * 1024);  // many pages: splits happened

  // The written index opens again and gives the same order.
  table_.Open(workspace_, dbf_);
  table_.OpenIndex(ntx_);
  table_.SetOrder(1);
  EXPECT_EQ(VisitInOrder(), expected);
}

TEST_F(IndexTest, EveryOpenIndexIsMaintainedAndWrittenWhenTheTableGoes) {
  const auto tab_ntx = scratch_ / "tab.ntx";
  // The fixture's own table is closed first, leaving the local one as the sole user of the file.
  table_.Close();
  {
    Table table;
    table.Open(workspace_, dbf_);
    table.CreateIndex(ntx_, "SURNAME+NAME+PATRON");
    table.CreateIndex(tab_ntx, "TAB_N");
    // Closing and reopening means that the maintained indexes are ones loaded from disk, not ones
    // just created. They are numbered in the order opened, so order 2 is TAB_N.
    table.CloseIndexes();
    table.OpenIndex(ntx_);
    table.OpenIndex(tab_ntx);
    table.SetOrder(2);
    for (int i = 0; i < 500; ++i) {
      table.Append();
      // 37 and 500 share no factor, so the numbers 0 to 499 each come up once, in scrambled order.
      // The surnames repeat every 13 records, giving the other index plenty of duplicates.
      table.SetText("TAB_N", std::to_string((i * 37) % 500));
      table.SetText("SURNAME", "X" + std::to_string(i % 13));
    }
    table.GoTop();  // posts the last record
    EXPECT_EQ(table.GetText("TAB_N"), "0");
    EXPECT_EQ(table.RecordCount(), 500);
  }  // the destructor writes both indexes
  EXPECT_TRUE(CheckIndex(workspace_, dbf_, ntx_).empty());
  EXPECT_TRUE(CheckIndex(workspace_, dbf_, tab_ntx).empty());
}

TEST_F(IndexTest, NumericAndDateKeys) {
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"12.5", "31.12.2005"}, {"3", "01.01.2006"}, {"100", "15.06.1999"}, {"3", "02.01.2006"}};
  for (const auto& [sum, born] : rows) {
    table_.Append();
    table_.SetText("SUMMA", sum);
    table_.SetText("BORN", born);
  }
  table_.Post();
  table_.CreateIndex(scratch_ / "sum.ntx", "SUMMA");
  // Numeric keys are the right-aligned field text. A blank sorts below a digit, so 3.00 comes
  // before 12.50 and 100.00, and the two records holding 3 follow record order. A seek therefore
  // needs the leading blanks too.
  EXPECT_EQ(VisitInOrder(), (std::vector<int64_t>{2, 4, 1, 3}));
  EXPECT_TRUE(table_.Seek("   12.50"));
  EXPECT_EQ(table_.RecNo(), 1);
  table_.CreateIndex(scratch_ / "born.ntx", "BORN");
  // Dates are entered as day.month.year but keyed as year, month, day: 19990615, 20051231,
  // 20060101, 20060102. That makes text order the order in time and lets 200601 find the first
  // date of January 2006.
  EXPECT_EQ(VisitInOrder(), (std::vector<int64_t>{3, 1, 2, 4}));
  EXPECT_TRUE(table_.Seek("200601"));
  EXPECT_EQ(table_.RecNo(), 2);
  table_.Close();
  EXPECT_TRUE(CheckIndex(workspace_, dbf_, scratch_ / "sum.ntx").empty());
  EXPECT_EQ(ReadNtxFile(workspace_.files(), scratch_ / "sum.ntx", 4).info.decimals, 2);
}

TEST_F(IndexTest, SeekFindsTheFirstRecordWithTheKeyOrPrefix) {
  table_.SetTranslate(true);
  // The index is created on an empty table, so each key sought below got there through
  // maintenance, not through the initial build.
  table_.CreateIndex(ntx_, "SURNAME+NAME+PATRON");
  AddPerson(Cp1251("ИВАНОВ"), Cp1251("ИВАН"), Cp1251("ИВАНОВИЧ"));  // 1
  AddPerson(Cp1251("ПЕТРОВ"), Cp1251("ПЁТР"), "");                  // 2
  AddPerson(Cp1251("ИВАНОВ"), Cp1251("ИВАН"), Cp1251("ИВАНОВИЧ"));  // 3
  AddPerson(Cp1251("ИВАНОВА"), Cp1251("ОЛЬГА"), "");                // 4
  AddPerson("SMITH", "JOHN", "");                                   // 5

  struct SeekCase {
    std::string key;
    bool found;
    int64_t recno;
  };
  // A short key matches as a prefix, so ИВАНОВ finds record 1 ahead of 3 and 4. FullKey without a
  // patronymic is a whole key whose last 20 bytes are blanks, and no record has that. The empty
  // key gives SMITH, because ASCII letters sort below Cyrillic ones.
  const std::vector<SeekCase> cases = {
      {FullKey(Cp1251("ИВАНОВ"), Cp1251("ИВАН"), Cp1251("ИВАНОВИЧ")), true, 1},
      {Cp1251("ИВАНОВ"), true, 1},
      {Cp1251("ИВАНОВА"), true, 4},
      {FullKey(Cp1251("ПЕТРОВ"), Cp1251("ПЁТР"), ""), true, 2},
      {"SMI", true, 5},
      {"", true, 5},  // the empty key matches the first record in order
      {FullKey(Cp1251("ИВАНОВ"), Cp1251("ИВАН"), ""), false, 0},
      {Cp1251("ИВАНОВБ"), false, 0},
      {"ABC", false, 0},
      {Cp1251("ЯЯЯ"), false, 0},
      {FullKey("SMITH", "JOHN", "") + "EXTRA", true, 5},  // cut to the key length
  };
  // A failed seek leaves the table at its end with record number 0, not on the nearest key or the
  // earlier record.
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(Utf8From1251(c.key));
    EXPECT_EQ(table_.Seek(c.key), c.found);
    EXPECT_EQ(table_.RecNo(), c.recno);
    EXPECT_EQ(table_.Eof(), !c.found);
  }
  // A record written in this run is found at once.
  AddPerson(Cp1251("АБРАМОВ"), "", "");
  EXPECT_TRUE(table_.Seek(Cp1251("АБРАМОВ")));
  EXPECT_EQ(table_.RecNo(), 6);
  EXPECT_EQ(table_.GetText("SURNAME"), Cp1251("АБРАМОВ"));
  // Next goes on in key order from the record found.
  ASSERT_TRUE(table_.Seek(Cp1251("ИВАНОВ")));
  // Records 1 and 3 have equal keys and go by number. ИВАНОВА comes after them because the blank
  // that pads ИВАНОВ sorts below А.
  table_.Next();
  EXPECT_EQ(table_.RecNo(), 3);
  table_.Next();
  EXPECT_EQ(table_.RecNo(), 4);

  table_.SetOrder(0);
  // Order 0 is plain record order, which has no key to search by, so this is an error rather than
  // a miss.
  EXPECT_THROW(table_.Seek("X"), Error);
}

TEST_F(IndexTest, FoldedSeekFindsNamesWhateverTheirCaseAndBlanks) {
  table_.SetTranslate(true);
  table_.CreateIndex(ntx_, "SURNAME+NAME+PATRON");
  AddPerson(Cp1251("Иванов"), Cp1251("Иван"), Cp1251("Иванович"));  // 1
  AddPerson(Cp1251(" КОРОЛЁВ"), Cp1251("пётр"), "");                // 2
  AddPerson("Smith", "JOHN", "");                                   // 3
  AddPerson(Cp1251("ИВАНОВ"), Cp1251("ИВАН"), Cp1251("ИВАНОВИЧ"));  // 4: the same person as 1

  struct FoldedCase {
    std::string key;
    int64_t recno[2];  // found in the first and the second round; 0: not found
  };
  // Folding ignores case and blanks or tabs around each name part, yet the key is still compared
  // whole. Record 1 answers for the Ivanov keys in the first round; once its surname is Petrov,
  // record 4 answers, and the last case goes from not found to record 1.
  const std::vector<FoldedCase> cases = {
      {FullKey(Cp1251("ИВАНОВ"), Cp1251("ИВАН"), Cp1251("ИВАНОВИЧ")), {1, 4}},  // lowest number
      {FullKey(Cp1251(" иванов "), Cp1251("иВАН"), Cp1251("\tиванович")), {1, 4}},
      {FullKey(Cp1251("королёв"), Cp1251("ПЁТР"), ""), {2, 2}},
      {FullKey(Cp1251("Королёв"), Cp1251("Пётр "), ""), {2, 2}},
      {FullKey("SMITH", "john", ""), {3, 3}},
      {FullKey(" smith", "John", ""), {3, 3}},
      {FullKey(Cp1251("Королев"), Cp1251("Пётр"), ""), {0, 0}},  // Е is not Ё
      {FullKey(Cp1251("Иванов"), Cp1251("Иван"), ""), {0, 0}},   // a whole key, no prefix
      {FullKey("SMITHE", "JOHN", ""), {0, 0}},
      {FullKey("PETROV", Cp1251("ИВАН"), Cp1251("ИВАНОВИЧ")), {0, 1}},
  };
  for (int round = 0; round < 2; ++round) {
    for (const FoldedCase& c : cases) {
      SCOPED_TRACE(Utf8From1251(c.key) + " in round " + std::to_string(round + 1));
      EXPECT_EQ(table_.SeekFolded(c.key), c.recno[round] != 0);
      EXPECT_EQ(table_.RecNo(), c.recno[round]);
    }
    // Keys changed and records written after the first folded seek are found as well.
    table_.GoTo(1);
    table_.SetText("SURNAME", "Petrov");
    table_.Post();
    // Adds record 5 after the first round and 6 after the second. Both fold to the same key as
    // record 4, which remains the answer because its number is lower.
    AddPerson(Cp1251("ИвАнОв"), Cp1251("иван"), Cp1251("ИВАНОВИЧ"));
  }
  // The index itself keeps the keys as stored: a plain seek tells the cases apart.
  EXPECT_TRUE(table_.Seek(FullKey(Cp1251("ИВАНОВ"), Cp1251("ИВАН"), Cp1251("ИВАНОВИЧ"))));
  EXPECT_EQ(table_.RecNo(), 4);
  // Next goes on in the order of the index from a record found by a folded seek.
  ASSERT_TRUE(table_.SeekFolded(FullKey("smith", "john", "")));
  table_.Next();
  // After Smith the index goes on to the Cyrillic surnames. Capital letters sort below small ones
  // in the stored bytes, so ИВАНОВ of record 4 precedes ИвАнОв of records 5 and 6.
  EXPECT_EQ(table_.RecNo(), 4);
  table_.Close();
  EXPECT_TRUE(CheckIndex(workspace_, dbf_, ntx_).empty());
}

// The first folded seek runs while the one key is all capitals without leading blanks. Records 2
// and 3 and the change to record 1 come after it, so an answer prepared for that earlier state
// must not be reused.
TEST_F(IndexTest, FoldedSeekFollowsAnIndexWhoseKeysStopBeingFolded) {
  table_.SetTranslate(true);
  table_.CreateIndex(ntx_, "SURNAME+NAME+PATRON");
  AddPerson(Cp1251("ПЕТРОВ"), Cp1251("ИВАН"), "");  // 1: every key as a folded seek compares it
  EXPECT_TRUE(table_.SeekFolded(FullKey(Cp1251("петров"), Cp1251(" Иван"), "")));
  EXPECT_EQ(table_.RecNo(), 1);
  AddPerson(Cp1251("Сидоров"), "Oleg", "");  // 2: the first key that is not
  AddPerson("ABRAMOV", "", "");              // 3
  table_.GoTo(1);
  table_.SetText("NAME", Cp1251("Пётр"));  // a key changed after that
  table_.Post();
  // The last case looks for the key that record 1 had before the change; it must no longer be
  // found. Here 0 stands for not found.
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {FullKey(Cp1251("СИДОРОВ"), "OLEG", ""), 2},
      {FullKey("abramov", "", ""), 3},
      {FullKey(Cp1251("петров"), Cp1251("пётр"), ""), 1},
      {FullKey(Cp1251("петров"), Cp1251("иван"), ""), 0},
  };
  for (const auto& [key, recno] : cases) {
    SCOPED_TRACE(Utf8From1251(key));
    EXPECT_EQ(table_.SeekFolded(key), recno != 0);
    EXPECT_EQ(table_.RecNo(), recno);
  }
}

TEST_F(IndexTest, SeekSkipsDeletedRecordsWhenTheFilterIsOn) {
  AddPerson("A", "", "");
  AddPerson("B", "", "");
  AddPerson("B", "", "");
  table_.Close();
  const int header = 32 + 7 * 32 + 1;
  const int record = 1 + 6 + 4 + 25 + 17 + 20 + 8 + 8;
  // The header is 32 + 224 + 1 = 257 bytes and a record 89, so byte 346 is the deletion flag of
  // record 2. The table is closed around the patch and opened again to pick it up.
  PatchBytes(dbf_, header + record, "*");  // record 2
  table_.Open(workspace_, dbf_);
  table_.CreateIndex(ntx_, "SURNAME");
  EXPECT_TRUE(table_.Seek("B"));
  EXPECT_EQ(table_.RecNo(), 2);
  // The deleted record stays in the index; the filter makes Seek and Next step over it. With the
  // filter off, the same seek above stops at record 2.
  table_.SetDeleted(true);
  EXPECT_TRUE(table_.Seek("B"));
  EXPECT_EQ(table_.RecNo(), 3);
  EXPECT_EQ(VisitInOrder(), (std::vector<int64_t>{1, 3}));
}

TEST_F(IndexTest, BadKeyExpressionsAreErrorsNamingTheField) {
  // Returns the error text, or an empty string when the index was created without an error.
  const auto message = [&](std::string_view expression) {
    try {
      table_.CreateIndex(ntx_, expression);
    } catch (const Error& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_NE(message("SURNAME+NOPE").find("NOPE"), std::string::npos);
  // SUMMA exists and can be a key by itself, as NumericAndDateKeys shows, but a numeric field
  // cannot be joined to a character one.
  EXPECT_NE(message("SURNAME+SUMMA").find("SUMMA"), std::string::npos);
  EXPECT_FALSE(message("SURNAME+").empty());
  // None of the refused expressions may leave an index file behind.
  EXPECT_FALSE(std::filesystem::exists(ntx_));
}

// An index of the archive whose expression this engine does not compute (a function call) still
// orders and seeks a table opened for reading, and is refused for a table open for writing.
TEST_F(IndexTest, ForeignExpressionsServeReadOnlyTables) {
  AddPerson("BETA", "", "");
  AddPerson("ALPHA", "", "");
  table_.CreateIndex(ntx_, "SURNAME");
  table_.Close();
  // The key expression starts at byte 22 of the header. The length 15 is spelled out so that the
  // closing NUL is written too and ends the new expression.
  PatchBytes(ntx_, 22, std::string("UPPER(SURNAME)\0", 15));
  table_.Open(workspace_, dbf_, true);
  table_.OpenIndex(ntx_);
  table_.SetOrder(1);
  // The order comes from the keys stored in the file, so the expression need not be computed:
  // ALPHA is record 2 and BETA record 1.
  EXPECT_EQ(VisitInOrder(), (std::vector<int64_t>{2, 1}));
  EXPECT_TRUE(table_.Seek("BETA"));
  EXPECT_EQ(table_.RecNo(), 1);
  table_.Close();
  table_.Open(workspace_, dbf_);
  try {
    table_.OpenIndex(ntx_);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("spis_fio.ntx"), std::string::npos) << error.what();
  }
}

TEST_F(IndexTest, CorruptOrTruncatedIndexesAreErrorsNamingTheFile) {
  // 7919 and 200 share no factor, so the surnames P0 to P199 each occur once, in scrambled order.
  // At 12 entries a page, 200 records make the root a branch with child pages, which several cases
  // below depend on.
  for (int i = 0; i < 200; ++i) AddPerson("P" + std::to_string(i * 7919 % 200), "N", "P");
  table_.CreateIndex(ntx_, "SURNAME+NAME+PATRON");
  table_.CloseIndexes();
  const std::string good = ReadBytes(ntx_);
  // The offset of the root page is little-endian from byte 4; three bytes cover a file of this
  // size. The casts keep bytes of 0x80 and above from turning negative where char is signed.
  const uint32_t root = static_cast<unsigned char>(good[4]) |
                        static_cast<unsigned char>(good[5]) << 8 |
                        static_cast<unsigned char>(good[6]) << 16;
  ASSERT_GT(good.size(), 3u * 1024);
  // A page opens with a two-byte entry count followed by two-byte entry offsets counted from the
  // start of the page. An entry is a four-byte child page, a four-byte record number and the key.
  const std::string root_item_offset = good.substr(root + 2, 2);
  const size_t first_item = root + (static_cast<unsigned char>(root_item_offset[0]) |
                                    static_cast<unsigned char>(root_item_offset[1]) << 8);

  struct Damage {
    const char* what;
    std::function<std::string(std::string)> apply;
    std::string reason;  // what the message says after the file's name
  };
  // Overwrites bytes without changing the length. Replacements containing NUL are passed as
  // strings with an explicit length, as a bare literal would end at the first NUL.
  const auto put = [](std::string bytes, size_t at, std::string_view with) {
    bytes.replace(at, with.size(), with);
    return bytes;
  };
  const std::string at_root = std::to_string(root);
  // Multi-byte values are little-endian: 00 02 is a key size of 512, 00 00 10 a root at 1048576
  // and 00 00 01 00 record 65536. The entry offset f0 03 is 1008, where a 70-byte entry would run
  // past the 1024-byte page. Patches of one byte change just the low byte, so the root case keeps
  // the upper bytes of the real offset.
  const std::vector<Damage> damages = {
      {"empty", [](std::string) { return std::string(); },
       " обрезан: короче своей страницы заголовка"},
      {"shorter than the header page", [](std::string b) { return b.substr(0, 500); },
       " обрезан: короче своей страницы заголовка"},
      {"only the header page", [](std::string b) { return b.substr(0, 1024); },
       " обрезан: корневая страница по смещению " + at_root + " лежит за концом файла"},
      {"cut inside the pages", [](std::string b) { return b.substr(0, b.size() - 1500); },
       " обрезан: дочерняя страница по смещению "},
      {"bad signature", [&](std::string b) { return put(b, 0, "\x09"); },
       " повреждён: не заголовок NTX (признак 9)"},
      {"item size not key size + 8", [&](std::string b) { return put(b, 12, "\x07"); },
       " повреждён: неверная длина ключа 62 / размер элемента 7"},
      {"key size beyond 256", [&](std::string b) { return put(b, 14, std::string("\x00\x02", 2)); },
       " повреждён: неверная длина ключа 512 / размер элемента 70"},
      {"too many entries per page", [&](std::string b) { return put(b, 18, "\x7f"); },
       " повреждён: неверная вместимость страницы 127"},
      {"root off a page boundary", [&](std::string b) { return put(b, 4, "\x10"); },
       " повреждён: корневая страница по смещению " + std::to_string((root & ~0xFFu) | 0x10) +
           " — не страница"},
      {"root past the end",
       [&](std::string b) { return put(b, 4, std::string("\x00\x00\x10", 3)); },
       " обрезан: корневая страница по смещению 1048576 лежит за концом файла"},
      {"root is the header",
       [&](std::string b) { return put(b, 4, std::string("\x00\x00\x00\x00", 4)); },
       " повреждён: корневая страница по смещению 0 — не страница"},
      {"key expression unterminated",
       [&](std::string b) { return put(b, 22, std::string(256, 'A')); },
       " повреждён: выражение ключа не завершено"},
      {"key expression of another table",
       [&](std::string b) { return put(b, 22, std::string("OTHER\0", 6)); },
       " не удаётся вести: поля ключа OTHER нет в таблице"},
      {"page count beyond the capacity", [&](std::string b) { return put(b, root, "\x40"); },
       " повреждён: страница " + at_root + " содержит записей: 64"},
      {"item offset outside the page",
       [&](std::string b) { return put(b, root + 2, std::string("\xf0\x03", 2)); },
       " повреждён: страница " + at_root + " содержит элемент за своими пределами"},
      {"child page is the page itself",
       [&](std::string b) {
         // Writes the root's own offset as the child of its first entry, making a cycle. The
         // reader has to notice the repeated page instead of descending forever.
         std::string self(4, '\0');
         for (int i = 0; i < 4; ++i) self[i] = static_cast<char>((root >> (8 * i)) & 0xFF);
         return put(b, first_item, self);
       },
       " повреждён: страница " + at_root + " использована дважды"},
      {"a branch item without a child",
       [&](std::string b) { return put(b, first_item, std::string(4, '\0')); },
       " повреждён: страница " + at_root + " смешивает элементы листа и ветви"},
      {"record number beyond the table",
       [&](std::string b) { return put(b, first_item + 4, std::string("\x00\x00\x01\x00", 4)); },
       " повреждён: страница " + at_root + " ссылается на запись 65536 из 200"},
      {"record number zero",
       [&](std::string b) { return put(b, first_item + 4, std::string(4, '\0')); },
       " повреждён: страница " + at_root + " ссылается на запись 0 из 200"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    // Each case damages a fresh copy of the good file, so the faults do not add up.
    testing::WriteBytes(ntx_, damage.apply(good));
    try {
      table_.OpenIndex(ntx_);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      // Cut files, inconsistent pages and a key expression naming an unknown field all share this
      // one kind; the text after the file name tells them apart.
      EXPECT_EQ(error.kind(), ErrorKind::kCorrupt);
      EXPECT_NE(std::string(error.what()).find("индекс spis_fio.ntx" + damage.reason),
                std::string::npos)
          << error.what();
    }
    // Starts the next case with no index open, even if a damaged file was accepted.
    table_.CloseIndexes();
  }
  // The same table object takes the undamaged file after all those refusals, which shows that a
  // failed open leaves it usable.
  testing::WriteBytes(ntx_, good);
  table_.OpenIndex(ntx_);
  table_.SetOrder(1);
  EXPECT_TRUE(table_.Seek("P0"));
}

}  // namespace
}  // namespace telmo::dbf
