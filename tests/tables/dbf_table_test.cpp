// The table engine: creation, the field codec, translation, record states, navigation, corrupt
// files and a writer killed in the middle of its work.
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "tables/dbf/dbf_file.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "tests/tables/dbf_test_util.h"
#include "text/codepage.h"

namespace telmo::dbf {
namespace {

using testing::PatchBytes;
using testing::ReadBytes;
using testing::ScratchDir;

const std::vector<FieldDef> kFields = {
    {"SURNAME", FieldType::kCharacter, 10, 0}, {"SUMMA", FieldType::kNumeric, 7, 2},
    {"COUNT", FieldType::kNumeric, 4, 0},      {"MAN", FieldType::kLogical, 1, 0},
    {"BORN", FieldType::kDate, 8, 0},
};
constexpr int kHeaderLength = 32 + 32 * 5 + 1;
constexpr int kRecordLength = 1 + 10 + 7 + 4 + 1 + 8;

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

class TableTest : public ::testing::Test {
 protected:
  Workspace workspace_;
  void SetUp() override {
    path_ = scratch_ / "people.dbf";
    CreateTable(workspace_, path_, kFields);
    table_.Open(workspace_, path_);
  }

  // The stored bytes of field `offset`..`offset + length` of record `recno` in the file.
  std::string Stored(int recno, int offset, int length) {
    table_.Flush();
    return ReadBytes(path_).substr(kHeaderLength + (recno - 1) * kRecordLength + offset, length);
  }

  ScratchDir scratch_;
  std::filesystem::path path_;
  Table table_;
};

TEST_F(TableTest, CreatedFileIsAnEmptyDbaseIiiTable) {
  const std::string bytes = ReadBytes(path_);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kHeaderLength + 1));
  EXPECT_EQ(bytes[0], 0x03);
  EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));  // no records
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8,
            kHeaderLength);
  EXPECT_EQ(static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8,
            kRecordLength);
  EXPECT_EQ(static_cast<unsigned char>(bytes[29]), 0x65);  // code page 866
  EXPECT_EQ(bytes.substr(32, 7), std::string("SURNAME"));
  EXPECT_EQ(bytes[32 + 11], 'C');
  EXPECT_EQ(bytes[32 + 32 + 11], 'N');
  EXPECT_EQ(bytes[32 + 32 + 16], 7);
  EXPECT_EQ(bytes[32 + 32 + 17], 2);
  EXPECT_EQ(bytes[kHeaderLength - 1], 0x0D);
  EXPECT_EQ(bytes.back(), 0x1A);

  ASSERT_EQ(table_.FieldCount(), 5);
  EXPECT_EQ(table_.Field(1).name, "SUMMA");
  EXPECT_EQ(table_.Field(1).type, FieldType::kNumeric);
  EXPECT_EQ(table_.Field(1).decimals, 2);
  EXPECT_EQ(table_.FieldIndex("born"), 4);
  EXPECT_EQ(table_.RecordCount(), 0);
  EXPECT_TRUE(table_.Eof());
  EXPECT_EQ(table_.GetText("SURNAME"), "");
}

struct TextCase {
  const char* field;
  const char* value;
  const char* read_back;
  const char* stored;
};

TEST_F(TableTest, TextRoundTripsThroughEveryFieldType) {
  const TextCase cases[] = {
      {"SURNAME", "abc", "abc", "abc       "},
      {"SURNAME", "abcdefghijklm", "abcdefghij", "abcdefghij"},
      {"SURNAME", "  x  ", "  x", "  x       "},
      {"SURNAME", "", "", "          "},
      {"SUMMA", "12.5", "12.50", "  12.50"},
      {"SUMMA", " -3.456 ", "-3.46", "  -3.46"},
      {"SUMMA", "0.005", "0.01", "   0.01"},
      {"SUMMA", "", "0.00", "   0.00"},
      {"SUMMA", "+7", "7.00", "   7.00"},
      {"COUNT", "2.5", "3", "   3"},
      {"COUNT", "-0.4", "0", "   0"},
      {"COUNT", "9999", "9999", "9999"},
      {"MAN", "T", "T", "T"},
      {"MAN", "y", "T", "T"},
      {"MAN", "1", "T", "T"},
      {"MAN", "N", "F", "F"},
      {"MAN", "0", "F", "F"},
      {"MAN", ".F.", "F", "F"},
      {"MAN", "", "", " "},
      {"BORN", "31.12.2005", "31.12.2005", "20051231"},
      {"BORN", "1.2.2006", "01.02.2006", "20060201"},
      {"BORN", "19991231", "31.12.1999", "19991231"},
      {"BORN", "", "", "        "},
  };
  int recno = 0;
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- \"" + c.value + "\"");
    table_.Append();
    table_.SetText(c.field, c.value);
    table_.Post();
    ++recno;
    EXPECT_EQ(table_.GetText(c.field), c.read_back);
    EXPECT_EQ(table_.IsEmpty(c.field), c.read_back[0] == '\0');
    const int index = table_.FieldIndex(c.field);
    int offset = 1;
    for (int i = 0; i < index; ++i) offset += table_.Field(i).length;
    EXPECT_EQ(Stored(recno, offset, table_.Field(index).length), c.stored);
  }
}

TEST_F(TableTest, TypedSettersConvertToTheFieldType) {
  table_.Append();
  table_.SetInteger("SUMMA", 5);
  table_.SetInteger("COUNT", -12);
  table_.SetInteger("BORN", 0);
  table_.SetInteger("SURNAME", 123456);
  EXPECT_EQ(table_.GetText("SUMMA"), "5.00");
  EXPECT_EQ(table_.GetText("COUNT"), "-12");
  EXPECT_EQ(table_.GetText("BORN"), "30.12.1899");
  EXPECT_EQ(table_.GetText("SURNAME"), "123456");
  table_.SetInteger("BORN", 367);
  EXPECT_EQ(table_.GetText("BORN"), "01.01.1901");

  table_.SetDouble("SUMMA", 1.126);
  EXPECT_EQ(table_.GetText("SUMMA"), "1.13");
  table_.SetDouble("SUMMA", -0.001);
  EXPECT_EQ(table_.GetText("SUMMA"), "0.00");
  table_.SetAmount("SUMMA", Amount{12345678});  // 1234.5678
  EXPECT_EQ(table_.GetText("SUMMA"), "1234.57");
  table_.SetAmount("SUMMA", Amount{-5000});  // -0.5
  EXPECT_EQ(table_.GetText("SUMMA"), "-0.50");
  table_.SetAmount("SURNAME", Amount{12345678});
  EXPECT_EQ(table_.GetText("SURNAME"), "1234.5678");
  table_.SetAmount("SURNAME", Amount{12340000});
  EXPECT_EQ(table_.GetText("SURNAME"), "1234");

  table_.SetLogical("MAN", true);
  EXPECT_EQ(table_.GetText("MAN"), "T");
  table_.SetLogical("SURNAME", false);
  EXPECT_EQ(table_.GetText("SURNAME"), "F");

  const Date date = *DateFromYmd(2005, 12, 31);
  table_.SetDate("BORN", date);
  EXPECT_EQ(table_.GetText("BORN"), "31.12.2005");
  table_.SetDate("SURNAME", date);
  EXPECT_EQ(table_.GetText("SURNAME"), "31.12.2005");
  table_.Post();
  EXPECT_EQ(Stored(1, 1 + 10 + 7 + 4 + 1, 8), "20051231");
}

TEST_F(TableTest, ValuesTheFieldCannotHoldAreErrorsNamingFieldTableAndValue) {
  table_.Append();
  struct ErrorCase {
    std::function<void()> action;
    std::vector<std::string> mentioned;
  };
  const std::vector<ErrorCase> cases = {
      {[&] { table_.SetText("SUMMA", "12,5"); }, {"SUMMA", "people.dbf", "12,5"}},
      {[&] { table_.SetText("SUMMA", "abc"); }, {"SUMMA", "people.dbf", "abc"}},
      {[&] { table_.SetText("SUMMA", "12345.5"); }, {"SUMMA", "people.dbf", "12345.50"}},
      {[&] { table_.SetInteger("COUNT", 12345); }, {"COUNT", "people.dbf", "12345"}},
      {[&] { table_.SetDouble("COUNT", 1e20); }, {"COUNT", "people.dbf"}},
      {[&] { table_.SetAmount("COUNT", Amount{99999 * Amount::kScale}); },
       {"COUNT", "people.dbf", "99999"}},
      {[&] { table_.SetText("MAN", "X"); }, {"MAN", "people.dbf"}},
      {[&] { table_.SetText("BORN", "32.13.2005"); }, {"BORN", "people.dbf"}},
      {[&] { table_.SetText("BORN", "2005-12-31"); }, {"BORN", "people.dbf"}},
      {[&] { table_.SetInteger("MAN", 1); }, {"MAN"}},
      {[&] { table_.SetDouble("SURNAME", 1.5); }, {"SURNAME"}},
      {[&] { table_.SetDate("SUMMA", Date{1}); }, {"SUMMA"}},
      {[&] { table_.SetLogical("BORN", true); }, {"BORN"}},
      {[&] { table_.SetAmount("MAN", Amount{}); }, {"MAN"}},
      {[&] { table_.SetText("NOFIELD", "x"); }, {"NOFIELD", "people.dbf"}},
      {[&] { (void)table_.GetText("NOFIELD"); }, {"NOFIELD", "people.dbf"}},
      {[&] { (void)table_.FieldIndex("NOFIELD"); }, {"NOFIELD", "people.dbf"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const std::string message = MessageOf(cases[i].action);
    ASSERT_FALSE(message.empty());
    for (const std::string& word : cases[i].mentioned)
      EXPECT_NE(message.find(word), std::string::npos) << message;
  }
  // A refused value leaves the field as it was.
  table_.SetText("COUNT", "42");
  EXPECT_FALSE(MessageOf([&] { table_.SetInteger("COUNT", 123456); }).empty());
  EXPECT_EQ(table_.GetText("COUNT"), "42");
  EXPECT_FALSE(table_.HasField("NOFIELD"));
  EXPECT_TRUE(table_.HasField("summa"));
}

TEST_F(TableTest, TranslationStoresOemTextAndReadsItBack) {
  const std::string surname = Cp1251("Ёжиков №5");
  table_.SetTranslate(true);
  table_.Append();
  table_.SetText("SURNAME", surname);
  table_.Post();
  EXPECT_EQ(table_.GetText("SURNAME"), surname);
  EXPECT_EQ(Stored(1, 1, 10), Oem866From1251(surname) + std::string(10 - surname.size(), ' '));
  EXPECT_NE(Oem866From1251(surname), surname);

  table_.SetTranslate(false);
  EXPECT_EQ(table_.GetText("SURNAME"), Oem866From1251(surname));
  table_.Edit();
  table_.SetText("SURNAME", Oem866From1251(Cp1251("Юлия")));
  table_.Post();
  table_.SetTranslate(true);
  EXPECT_EQ(table_.GetText("SURNAME"), Cp1251("Юлия"));
}

// Fields are found by the bytes of the name, whatever its length and wherever it is held: a
// name in a temporary string whose storage the next name reuses finds its own field, and names
// that differ in one byte only (first, middle or last) are told apart.
TEST(TableFieldNamesTest, EveryNameFindsItsOwnFieldWhereverItIsHeld) {
  Workspace workspace;
  ScratchDir scratch;
  const std::vector<std::string> names = {"A",          "AB",         "ABC",        "ABCD",
                                          "ABCDE",      "ABCDEF",     "ABCDEFG",    "ABCDEFGH",
                                          "ABCDEFGHI",  "ABCDEFGHIJ", "XBCDEFGHIJ", "ABCDXFGHIJ",
                                          "ABCDEFGHIX", "B",          "ABCX"};
  std::vector<FieldDef> fields;
  for (const std::string& name : names) fields.push_back({name, FieldType::kCharacter, 3, 0});
  const auto path = scratch / "names.dbf";
  CreateTable(workspace, path, fields);
  Table table;
  table.Open(workspace, path);
  table.Append();
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const std::string name(names[i]);  // the same stack storage on every pass
      EXPECT_EQ(table.FieldIndex(name), static_cast<int>(i));
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
      EXPECT_EQ(table.FieldIndex(lower), static_cast<int>(i));
      table.SetText(name, std::to_string(i + round));
    }
    for (size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(table.GetText(static_cast<int>(i)), std::to_string(i + round)) << names[i];
  }
  // Names no field has: shorter, longer (past 16 bytes too), or one byte off.
  for (const std::string absent : {"", "ABCDEFGHIJK", "ABCDEFGHIJKLMNOPQRS", "C", "ABCDEFGHIY"}) {
    const std::string name(absent);
    EXPECT_FALSE(table.HasField(name)) << absent;
    EXPECT_NE(MessageOf([&] { table.SetText(name, "x"); }).find("нет в таблице names.dbf"),
              std::string::npos)
        << absent;
  }
}

// A field key is resolved by its name once per open (Bind, or its first use), and every use after
// finds the field by its number: on another table of other fields the same key finds that
// table's field of its name.
TEST_F(TableTest, FieldKeysAreBoundOncePerOpen) {
  const FieldKey summa("SUMMA");
  const FieldKey man("man");
  const FieldKey absent("NOPE");
  const FieldKey absent_date("NOPE", /*optional=*/true);
  table_.Bind(summa);
  table_.Bind(man);
  table_.Bind(absent_date);
  const std::string missing = MessageOf([&] { table_.Bind(absent); });
  EXPECT_NE(missing.find("NOPE"), std::string::npos) << missing;
  EXPECT_NE(missing.find("people.dbf"), std::string::npos) << missing;

  const int64_t before = Table::NameLookups();
  for (int record = 0; record < 3; ++record) {
    table_.Append();
    table_.SetAmount(summa, Amount{(record + 1) * 10000});
    table_.SetLogical(man, record == 1);
    EXPECT_FALSE(table_.HasField(absent_date));
    EXPECT_EQ(table_.FieldIndex(summa), 1);
    EXPECT_FALSE(table_.IsEmpty(summa));
    EXPECT_EQ(table_.GetText(summa), std::to_string(record + 1) + ".00");
    table_.Post();
  }
  EXPECT_EQ(Table::NameLookups(), before);
  EXPECT_NE(MessageOf([&] { table_.SetText(absent_date, "x"); }).find("NOPE"), std::string::npos);
  table_.GoTo(2);
  EXPECT_EQ(table_.GetText(2), "");  // COUNT untouched
  EXPECT_EQ(table_.GetText(3), "T");

  // Another table: the keys are resolved on it anew, at their first use.
  const auto other_path = scratch_ / "other.dbf";
  CreateTable(workspace_, other_path,
              {{"MAN", FieldType::kLogical, 1, 0}, {"SUMMA", FieldType::kNumeric, 5, 0}});
  table_.Open(workspace_, other_path);
  table_.Append();
  table_.SetAmount(summa, Amount{70000});
  table_.SetLogical(man, true);
  table_.Post();
  EXPECT_EQ(Table::NameLookups(), before + 2);
  EXPECT_EQ(table_.GetText(0), "T");
  EXPECT_EQ(table_.GetText(1), "7");
}

// A record kept as a kind begins new records with its bytes until the table closes.
TEST_F(TableTest, KeptRecordsBeginNewRecordsAlike) {
  const RecordKind kind;
  EXPECT_FALSE(table_.AppendRecord(kind));
  EXPECT_FALSE(table_.InProgress());
  EXPECT_FALSE(MessageOf([&] { table_.KeepRecord(kind); }).empty());  // no record in progress
  table_.Append();
  table_.SetText("SURNAME", "KEPT");
  table_.SetText("SUMMA", "1.5");
  table_.KeepRecord(kind);
  table_.SetText("COUNT", "7");  // after the keeping: not kept
  ASSERT_TRUE(table_.AppendRecord(kind));
  table_.SetText("SURNAME", "SECOND");
  table_.Post();
  EXPECT_EQ(table_.RecordCount(), 2);
  table_.GoTo(1);
  EXPECT_EQ(table_.GetText("COUNT"), "7");
  table_.GoTo(2);
  EXPECT_EQ(table_.GetText("SURNAME"), "SECOND");
  EXPECT_EQ(table_.GetText("SUMMA"), "1.50");
  EXPECT_EQ(table_.GetText("COUNT"), "");
  table_.Close();
  table_.Open(workspace_, path_);
  EXPECT_FALSE(table_.AppendRecord(kind));
}

TEST_F(TableTest, EditOnAnEmptyTableBeginsABlankRecord) {
  table_.Edit();
  EXPECT_TRUE(table_.InProgress());
  EXPECT_FALSE(table_.Eof());
  EXPECT_EQ(table_.RecNo(), 1);
  EXPECT_EQ(table_.RecordCount(), 0);
  table_.Post();
  EXPECT_FALSE(table_.InProgress());
  EXPECT_EQ(table_.RecordCount(), 1);
  EXPECT_EQ(Stored(1, 0, kRecordLength), std::string(kRecordLength, ' '));
  EXPECT_EQ(table_.GetText("SUMMA"), "");
}

TEST_F(TableTest, EditStateRule) {
  table_.Append();
  table_.SetText("SURNAME", "FIRST");
  table_.Edit();  // already appending: nothing changes
  EXPECT_EQ(table_.GetText("SURNAME"), "FIRST");
  EXPECT_EQ(table_.RecordCount(), 0);
  table_.Append();  // posts the first record, begins a blank one
  EXPECT_EQ(table_.RecordCount(), 1);
  EXPECT_EQ(table_.RecNo(), 2);
  EXPECT_EQ(table_.GetText("SURNAME"), "");
  table_.SetText("SURNAME", "SECOND");
  table_.Post();
  table_.Post();  // nothing in progress: nothing happens
  EXPECT_EQ(table_.RecordCount(), 2);

  table_.GoTo(1);
  table_.SetText("SURNAME", "CHANGED");  // setting a field puts the record into editing
  EXPECT_TRUE(table_.InProgress());
  table_.Post();
  EXPECT_EQ(Stored(1, 1, 10), "CHANGED   ");
  EXPECT_EQ(ReadBytes(path_).size(), static_cast<size_t>(kHeaderLength + 2 * kRecordLength + 1));

  table_.GoTo(3);
  EXPECT_TRUE(table_.Eof());
  EXPECT_EQ(table_.GetText("SURNAME"), "");
  EXPECT_FALSE(MessageOf([&] { table_.Edit(); }).empty());
  EXPECT_FALSE(MessageOf([&] { table_.SetText("SURNAME", "x"); }).empty());

  table_.Append();
  table_.SetText("SURNAME", "THIRD");
  table_.Close();  // posts the record in progress
  table_.Open(workspace_, path_);
  EXPECT_EQ(table_.RecordCount(), 3);
  table_.GoTo(3);
  EXPECT_EQ(table_.GetText("SURNAME"), "THIRD");
}

// Another reader of the file in the process sees every posted record; Flush writes them.
TEST_F(TableTest, EveryPostIsSeenByAnotherReaderAndFlushWritesIt) {
  Table reader;
  for (int i = 1; i <= 3; ++i) {
    table_.Append();
    table_.SetInteger("COUNT", i);
    table_.Post();
    reader.Open(workspace_, path_, true);
    EXPECT_EQ(reader.RecordCount(), i);
    reader.GoTo(i);
    EXPECT_EQ(reader.GetText("COUNT"), std::to_string(i));
    reader.Close();
  }
  table_.Flush();
  const std::string bytes = ReadBytes(path_);
  EXPECT_EQ(bytes.size(), static_cast<size_t>(kHeaderLength + 3 * kRecordLength + 1));
  EXPECT_EQ(bytes.back(), 0x1A);
}

TEST_F(TableTest, NavigationHonoursTheDeletedFilter) {
  for (int i = 1; i <= 5; ++i) {
    table_.Append();
    table_.SetInteger("COUNT", i);
  }
  table_.Close();
  for (const int deleted : {2, 4, 5})
    PatchBytes(path_, kHeaderLength + (deleted - 1) * kRecordLength, "*");

  const auto visit = [&] {
    std::vector<int64_t> seen;
    for (table_.GoTop(); !table_.Eof(); table_.Next()) seen.push_back(table_.RecNo());
    return seen;
  };
  table_.Open(workspace_, path_);
  EXPECT_EQ(visit(), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  table_.SetDeleted(true);
  EXPECT_EQ(visit(), (std::vector<int64_t>{1, 3}));
  table_.GoTo(4);  // going to a record by number reaches it even when deleted
  EXPECT_EQ(table_.RecNo(), 4);
  EXPECT_TRUE(table_.Deleted());
  table_.GoTo(3);
  EXPECT_FALSE(table_.Deleted());
  table_.Next();
  EXPECT_TRUE(table_.Eof());
  EXPECT_EQ(table_.RecNo(), 0);

  table_.Close();
  table_.Open(workspace_, path_);  // opening places the table on the first visible record
  EXPECT_EQ(table_.RecNo(), 1);
}

TEST_F(TableTest, ReadOnlyTablesRefuseWrites) {
  table_.Append();
  table_.Close();
  table_.Open(workspace_, path_, true);
  EXPECT_NE(MessageOf([&] { table_.Append(); }).find("только для чтения"), std::string::npos);
  EXPECT_FALSE(MessageOf([&] { table_.SetText("SURNAME", "x"); }).empty());
  EXPECT_EQ(table_.RecordCount(), 1);
}

// Builds a valid table with two records, then damages it.
struct Damage {
  const char* what;
  std::function<void(const std::filesystem::path&)> apply;
};

TEST(TableOpenTest, CorruptOrTruncatedTablesAreErrorsNamingTheFile) {
  Workspace workspace;
  ScratchDir scratch;
  const std::vector<Damage> damages = {
      {"empty file", [](const auto& p) { testing::WriteBytes(p, ""); }},
      {"shorter than the file header",
       [](const auto& p) { testing::WriteBytes(p, ReadBytes(p).substr(0, 20)); }},
      {"not a table", [](const auto& p) { testing::WriteBytes(p, std::string(600, 'x')); }},
      {"bad version byte", [](const auto& p) { PatchBytes(p, 0, std::string(1, '\x02')); }},
      {"header longer than the file", [](const auto& p) { PatchBytes(p, 8, "\xff\x7f"); }},
      {"header length cutting a descriptor", [](const auto& p) { PatchBytes(p, 8, "\x30\x00"); }},
      {"record length not matching the fields", [](const auto& p) { PatchBytes(p, 10, "\x05"); }},
      {"no terminator", [](const auto& p) { PatchBytes(p, kHeaderLength - 1, "X"); }},
      {"unknown field type", [](const auto& p) { PatchBytes(p, 32 + 11, "M"); }},
      {"date field of the wrong width",
       [](const auto& p) { PatchBytes(p, 32 + 4 * 32 + 16, "\x09"); }},
      {"fewer records than the header counts",
       [](const auto& p) {
         testing::WriteBytes(p, ReadBytes(p).substr(0, kHeaderLength + kRecordLength + 3));
       }},
      {"record count beyond the file", [](const auto& p) { PatchBytes(p, 4, "\xff\xff\xff\x0f"); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    const auto path = scratch / "broken.dbf";
    CreateTable(workspace, path, kFields);
    {
      Table table;
      table.Open(workspace, path);
      table.Append();
      table.Append();
    }
    damage.apply(path);
    Table table;
    const std::string message = MessageOf([&] { table.Open(workspace, path); });
    EXPECT_NE(message.find("broken.dbf"), std::string::npos) << message;
    EXPECT_FALSE(table.IsOpen());
  }
  Table table;
  const std::string missing = MessageOf([&] { table.Open(workspace, scratch / "missing.dbf"); });
  EXPECT_NE(missing.find("missing.dbf"), std::string::npos) << missing;
}

TEST(TableOpenTest, CreateTableRefusesInvalidFields) {
  Workspace workspace;
  ScratchDir scratch;
  const std::vector<std::vector<FieldDef>> invalid = {
      {},
      {{"A", FieldType::kCharacter, 0, 0}},
      {{"A", FieldType::kCharacter, 255, 0}},
      {{"A", FieldType::kNumeric, 21, 0}},
      {{"A", FieldType::kNumeric, 5, 4}},
      {{"A", FieldType::kLogical, 2, 0}},
      {{"A", FieldType::kDate, 10, 0}},
      {{"TOOLONGNAME", FieldType::kCharacter, 1, 0}},
      {{"1A", FieldType::kCharacter, 1, 0}},
      {{"A", FieldType::kCharacter, 1, 0}, {"A", FieldType::kCharacter, 1, 0}},
  };
  for (size_t i = 0; i < invalid.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_FALSE(
        MessageOf([&] { CreateTable(workspace, scratch / "bad.dbf", invalid[i]); }).empty());
  }
}

// Reads `path` as the header counts it: every counted record must be the one posted with that
// number (COUNT i, SURNAME "Петров" + i). Returns the count.
int64_t ExpectPostedRecords(const std::filesystem::path& path) {
  Workspace workspace;
  Table table;
  table.Open(workspace, path, true);
  table.SetTranslate(true);
  int64_t seen = 0;
  for (table.GoTop(); !table.Eof(); table.Next()) {
    ++seen;
    EXPECT_EQ(table.GetText("SURNAME"), Cp1251("Петров") + std::to_string(seen));
    EXPECT_EQ(table.GetText("COUNT"), std::to_string(seen));
  }
  EXPECT_EQ(seen, table.RecordCount());
  return seen;
}

void PostNumbered(Table& table, int number) {
  table.Append();
  table.SetText("SURNAME", Cp1251("Петров") + std::to_string(number));
  table.SetInteger("COUNT", number);
  table.Post();
}

// A writer killed after posting many records leaves a readable table whose header counts exactly
// the records fully on disk: all but those posted since the last gathered write.
TEST(TableKilledWriterTest, TheHeaderCountsOnlyRecordsOnDisk) {
  Workspace workspace;
  ScratchDir scratch;
  const auto path = scratch / "killed.dbf";
  CreateTable(workspace, path, kFields);
#ifdef _WIN32
  GTEST_SKIP() << "needs fork and SIGKILL";
#else
  constexpr int kPosted = 9000;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Table table;
    table.Open(workspace, path);
    table.SetTranslate(true);
    for (int i = 1; i <= kPosted; ++i) PostNumbered(table, i);
    table.Append();  // a record in progress is lost as well
    table.SetInteger("COUNT", 9999);
    ::kill(::getpid(), SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  const int64_t counted = ExpectPostedRecords(path);
  // Several gathered writes were made; at most one gathering was still in memory.
  EXPECT_GT(counted, 0);
  EXPECT_LE(counted, kPosted);
  EXPECT_GE(counted, kPosted - static_cast<int64_t>(64 * 1024 / kRecordLength) - 1);
  EXPECT_GE(ReadBytes(path).size(), static_cast<size_t>(kHeaderLength + counted * kRecordLength));
#endif
}

// Records that are posted and then read back, before and after the table is closed, are the
// ones posted, also when they are still gathered in memory; a rewrite of a gathered or a written
// record is seen at once and lands in the file.
TEST(TableGatheredWritesTest, ReadsSeeGatheredRecordsAndRewrites) {
  Workspace workspace;
  ScratchDir scratch;
  const auto path = scratch / "gathered.dbf";
  CreateTable(workspace, path, kFields);
  Table table;
  table.Open(workspace, path);
  table.SetTranslate(true);
  constexpr int kPosted = 5000;
  for (int i = 1; i <= kPosted; ++i) PostNumbered(table, i);
  for (const int recno : {1, 2500, kPosted}) {
    table.GoTo(recno);
    EXPECT_EQ(table.GetText("COUNT"), std::to_string(recno));
    table.Edit();
    table.SetLogical("MAN", true);
    table.Post();
  }
  table.GoTo(2500);
  EXPECT_EQ(table.GetText("MAN"), "T");
  table.Close();
  EXPECT_EQ(ExpectPostedRecords(path), kPosted);
  table.Open(workspace, path, true);
  for (const int recno : {1, 2500, kPosted}) {
    table.GoTo(recno);
    EXPECT_EQ(table.GetText("MAN"), "T") << recno;
  }
  table.GoTo(2);
  EXPECT_NE(table.GetText("MAN"), "T");
}

// A parked table keeps its gathered records; they reach the file before the program copies it,
// when it is opened again, and at the release of the kept tables. Deleting it forgets them.
TEST(TableParkTest, ParkedRecordsReachTheFileWhenCopiedReopenedOrReleased) {
  Workspace workspace;
  ScratchDir scratch;
  const auto path = scratch / "parked.dbf";
  CreateTable(workspace, path, kFields);
  Table table;
  table.Open(workspace, path);
  table.SetTranslate(true);
  for (int i = 1; i <= 10; ++i) PostNumbered(table, i);
  table.Park();
  ASSERT_TRUE(
      workspace.CopyFileOver(path.string(), (scratch / "copy.dbf").string(), OutputKind::kTable));
  EXPECT_EQ(ExpectPostedRecords(scratch / "copy.dbf"), 10);

  table.Open(workspace, path);
  table.SetTranslate(true);
  EXPECT_EQ(table.RecordCount(), 10);
  for (int i = 11; i <= 15; ++i) PostNumbered(table, i);
  table.Park();
  workspace.Release();
  EXPECT_EQ(ReadBytes(path).size(), static_cast<size_t>(kHeaderLength + 15 * kRecordLength + 1));
  EXPECT_EQ(ExpectPostedRecords(path), 15);

  table.Open(workspace, path);
  PostNumbered(table, 16);
  table.Park();
  workspace.DeleteFile(path.string());
  EXPECT_FALSE(std::filesystem::exists(path));
  CreateTable(workspace, path, kFields);
  table.Open(workspace, path);
  EXPECT_EQ(table.RecordCount(), 0);
  table.Close();
  workspace.Release();
  EXPECT_EQ(ReadBytes(path).size(), static_cast<size_t>(kHeaderLength + 1));
}

// The tables a run keeps belong to its TableFiles: what a parked table gathered stays off the
// disk while the run goes on and reaches it when the run's TableFiles ends, and a table file of
// one run is not taken over by the next.
TEST(TableParkTest, KeptTablesEndWithTheTableFilesOfTheirRun) {
  ScratchDir scratch;
  const auto path = scratch / "run.dbf";
  {
    Workspace workspace;
    CreateTable(workspace, path, kFields);
  }
  {
    Workspace run;
    Table table;
    table.Open(run, path);
    table.SetTranslate(true);
    for (int i = 1; i <= 3; ++i) PostNumbered(table, i);
    table.Park();
    EXPECT_EQ(ReadBytes(path).size(), static_cast<size_t>(kHeaderLength + 1));
  }
  EXPECT_EQ(ExpectPostedRecords(path), 3);
  {
    Workspace next;
    Table table;
    table.Open(next, path);
    EXPECT_EQ(table.RecordCount(), 3);
    table.Close();
  }
  EXPECT_EQ(ExpectPostedRecords(path), 3);

  // Tables still open when their run ends go on; closed later, they lose nothing.
  Table reader;
  Table writer;
  {
    Workspace run;
    reader.Open(run, path, /*read_only=*/true);
    writer.Open(run, path);
  }
  writer.SetTranslate(true);
  PostNumbered(writer, 4);
  writer.Close();
  EXPECT_EQ(ExpectPostedRecords(path), 4);
  reader.Close();
  Workspace later;
  reader.Open(later, path, /*read_only=*/true);
  EXPECT_EQ(reader.RecordCount(), 4);
  reader.Close();
}

// A gathered write that fails half-way (here at a file size limit) is taken back: the file ends
// with the records its header counts and the end-of-file byte, every one of them whole; the post
// that made the write reports the failure.
TEST(TableFailedPostTest, AFailedWriteLeavesTheRecordsTheHeaderCounts) {
  Workspace workspace;
  ScratchDir scratch;
  const auto path = scratch / "limited.dbf";
  CreateTable(workspace, path, kFields);
#ifdef _WIN32
  GTEST_SKIP() << "needs fork and a file-size limit (setrlimit)";
#else
  // The limit cuts the second gathered write.
  constexpr int kRecordsBelowLimit = 3000;
  const rlim_t limit = kHeaderLength + kRecordsBelowLimit * kRecordLength + 20;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit size_limit{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &size_limit);
    Table table;
    table.Open(workspace, path);
    table.SetTranslate(true);
    for (int i = 1; i <= 9999; ++i) {
      try {
        PostNumbered(table, i);
      } catch (const Error&) {
        ::_exit(i > kRecordsBelowLimit ? 0 : 2);
      }
    }
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  const int64_t counted = ExpectPostedRecords(path);
  EXPECT_GT(counted, 0);
  EXPECT_LT(counted, kRecordsBelowLimit);
  const std::string bytes = ReadBytes(path);
  EXPECT_EQ(bytes.size(), static_cast<size_t>(kHeaderLength + counted * kRecordLength + 1));
  EXPECT_EQ(bytes.back(), 0x1A);
#endif
}

}  // namespace
}  // namespace telmo::dbf
