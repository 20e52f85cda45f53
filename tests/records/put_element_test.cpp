/*
 * Checks how one tagged element of a statement text reaches a table field, and how the name
 * elements become a fixed-width key. The table tests share a fixture that makes an empty table for
 * each test, so record counts and the edit state start from nothing. A value goes in through
 * PutElement, is posted, and is read back as text. The key tests need no table, since they work on
 * the returned string alone. Literals are UTF-8 and are turned into code page 1251 first, so one
 * letter is one byte in widths and offsets.
 */
#include "records/put_element.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "tests/support/mapped_text.h"
#include "tests/support/scratch_dir.h"
#include "text/codepage.h"

namespace telmo {
namespace {
namespace fs = std::filesystem;
using testing::MappedText;

// The workspace is declared before the table and so is destroyed after it. TearDown closes the
// table while its scratch folder still exists.
class PutElementTest : public ::testing::Test {
 protected:
  Workspace workspace_;
  void SetUp() override {
    path_ = scratch_ / "put_element.dbf";
    dbf::CreateTable(workspace_, path_,
                     {{"SURNAME", dbf::FieldType::kCharacter, 25, 0},
                      {"KPP", dbf::FieldType::kCharacter, 9, 0},
                      {"MAN", dbf::FieldType::kLogical, 1, 0},
                      {"DAT_BORN", dbf::FieldType::kDate, 8, 0},
                      {"SUMMA", dbf::FieldType::kNumeric, 15, 2},
                      {"SMALL", dbf::FieldType::kNumeric, 3, 0},
                      {"FACE_PI", dbf::FieldType::kNumeric, 6, 0}});
    table_.Open(workspace_, path_);
    table_.SetTranslate(true);
  }
  void TearDown() override { table_.Close(); }

  // Puts `text` (UTF-8) into `field` of a fresh record and returns what the field reads.
  std::string PutFresh(const std::string& text, const char* tag, const char* field, int code,
                       bool upper = false) {
    // Without a fresh record PutElement would edit the current one, and a value that stores
    // nothing would read back what the case before left: "2005.12.31" would seem to give
    // 31.12.2005.
    table_.Append();
    PutElement(table_, MappedText(Cp1251(text)), Cp1251(tag), dbf::FieldKey(field), code, upper);
    table_.Post();
    return Utf8From1251(table_.GetText(field));
  }

  testing::ScratchDir scratch_{"put-element"};
  fs::path path_;
  dbf::Table table_;
};

TEST_F(PutElementTest, ConvertsByCode) {
  struct Case {
    const char* text;
    const char* tag;
    const char* field;
    int code;
    bool upper;
    const char* expected;
  };
  // A plain positive code is the number of characters kept, so code 2 makes "12" of 123456789012.
  // Amounts round to the field's decimals, 1234.567 to 1234.57. A bad number reads as zero, while
  // a bad date leaves the field blank. The letter test is case-sensitive: "Ж" gives F, "ж" gives
  // T.
  const Case cases[] = {
      {"<КПП>123456789012</КПП>", "КПП", "KPP", 2, false, "12"},
      {"<Фамилия>Иванов</Фамилия>", "Фамилия", "SURNAME", 20, true, "ИВАНОВ"},
      {"<Фамилия>Иванов</Фамилия>", "Фамилия", "SURNAME", 20, false, "Иванов"},
      {"<Пол>1</Пол>", "Пол", "MAN", kLogicalUnless2, false, "T"},
      {"<Пол>2</Пол>", "Пол", "MAN", kLogicalUnless2, false, "F"},
      {"<Пол>0</Пол>", "Пол", "MAN", kLogicalUnless2, false, "T"},
      {"<Пол>Ж</Пол>", "Пол", "MAN", kLogicalUnlessFemale, false, "F"},
      {"<Пол>ж</Пол>", "Пол", "MAN", kLogicalUnlessFemale, false, "T"},
      {"<Пол>М</Пол>", "Пол", "MAN", kLogicalUnlessFemale, false, "T"},
      {"<Д>31.12.2005</Д>", "Д", "DAT_BORN", kDateDmy, false, "31.12.2005"},
      {"<Д>2005.12.31</Д>", "Д", "DAT_BORN", kDateDmy, false, ""},
      {"<Д>31.13.2005</Д>", "Д", "DAT_BORN", kDateDmy, false, ""},
      {"<С>1234.5</С>", "С", "SUMMA", kAmount, false, "1234.50"},
      {"<С>1234.567</С>", "С", "SUMMA", kAmount, false, "1234.57"},
      {"<С>1234,5</С>", "С", "SUMMA", kAmount, false, "0.00"},
      {"<С>abc</С>", "С", "SUMMA", kAmount, false, "0.00"},
      {"<С>123456</С>", "С", "SMALL", kAmount, false, "0"},  // too wide: stored as 0
      {"<И>620075</И>", "И", "FACE_PI", kWholeNumber, false, "620075"},
      {"<И>620 075</И>", "И", "FACE_PI", kWholeNumber, false, "0"},
      {"<И>62a</И>", "И", "FACE_PI", kWholeNumber, false, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PutFresh(c.text, c.tag, c.field, c.code, c.upper), c.expected) << c.text;
  }
}

TEST_F(PutElementTest, AbsentOrEmptyElementLeavesTableUntouched) {
  table_.Append();
  table_.SetText("KPP", "old");
  // Posting ends the edit state, so InProgress below turns true only if PutElement itself begins
  // an edit.
  table_.Post();
  // An empty element, a missing closing or opening tag, tags in the wrong order and an empty text
  // all count as no value.
  for (const char* text : {"<КПП></КПП>", "<КПП>1", "1</КПП>", "</КПП>1<КПП>", ""}) {
    PutElement(table_, MappedText(Cp1251(text)), Cp1251("КПП"), dbf::FieldKey("KPP"), 9, false);
    EXPECT_FALSE(table_.InProgress()) << text;
    EXPECT_EQ(table_.GetText("KPP"), "old") << text;
  }
  // An invalid date also stores nothing and leaves the state alone.
  PutElement(table_, MappedText(Cp1251("<Д>32.01.2000</Д>")), Cp1251("Д"),
             dbf::FieldKey("DAT_BORN"), kDateDmy, false);
  EXPECT_FALSE(table_.InProgress());
}

// PutElement begins the edit by itself but leaves the posting to the caller, which is why each
// call here is followed by Post.
TEST_F(PutElementTest, EditStateRule) {
  // A table without records gets a new record.
  PutElement(table_, MappedText("<K>1</K>"), "K", dbf::FieldKey("KPP"), 9, false);
  EXPECT_TRUE(table_.InProgress());
  table_.Post();
  EXPECT_EQ(table_.RecordCount(), 1);
  // With records, the current record is edited, not a new one begun.
  PutElement(table_, MappedText("<K>2</K>"), "K", dbf::FieldKey("KPP"), 9, false);
  table_.Post();
  EXPECT_EQ(table_.RecordCount(), 1);
  EXPECT_EQ(table_.GetText("KPP"), "2");
}

TEST_F(PutElementTest, MissingFieldIsTheCallersError) {
  table_.Append();
  EXPECT_THROW(PutElement(table_, MappedText("<K>1</K>"), "K", dbf::FieldKey("NOPE"), 5, false),
               Error);
  EXPECT_THROW(
      PutElement(table_, MappedText("<K>1</K>"), "K", dbf::FieldKey("NOPE"), kAmount, false),
      Error);
  // A date does not raise the error even when it is valid, so a missing date field passes
  // unnoticed, unlike text and amounts.
  EXPECT_NO_THROW(PutElement(table_, MappedText("<K>01.01.2000</K>"), "K", dbf::FieldKey("NOPE"),
                             kDateDmy, false));
}

// The key is 25 + 17 + 20 = 62 bytes: "ИВАНОВ" takes 6 and 19 blanks, "ИВАН" 4 and 13, "ИВАНОВИЧ"
// 8 and 12.
TEST(FullNameKeyTest, TrimsUpperCasesAndPads) {
  const std::string key = FullNameKey(MappedText(
      Cp1251("<Фамилия> Иванов </Фамилия><Имя>Иван</Имя><Отчество>Иванович</Отчество>")));
  EXPECT_EQ(key, Cp1251("ИВАНОВ") + std::string(19, ' ') + Cp1251("ИВАН") + std::string(13, ' ') +
                     Cp1251("ИВАНОВИЧ") + std::string(12, ' '));
  EXPECT_EQ(FullNameKey(MappedText("none")), std::string(62, ' '));
  const std::string no_patronymic =
      FullNameKey(MappedText(Cp1251("<Фамилия>А</Фамилия><Имя>Б</Имя>")));
  // The patronymic starts at 25 + 17 = 42; when absent it is filled with blanks, so the length
  // stays 62.
  EXPECT_EQ(no_patronymic.substr(42), std::string(20, ' '));
  const std::string long_surname =
      FullNameKey(MappedText(Cp1251("<Фамилия>" + std::string(30, 'Z') + "</Фамилия>")));
  EXPECT_EQ(long_surname.substr(0, 25), std::string(25, 'Z'));
  EXPECT_EQ(long_surname.size(), 62u);
}

// This key has the same layout, but the surname is cut to 20 characters before being padded to 25,
// where FullNameKey keeps up to 25.
TEST(StoredNameKeyTest, MatchesWhatTheRecordStores) {
  const std::string text = Cp1251("<Фамилия>Константинопольский-Длинный</Фамилия><Имя>Иван</Имя>");
  const std::string key = StoredNameKey(MappedText(text), true);
  ASSERT_EQ(key.size(), 62u);
  EXPECT_EQ(key.substr(0, 25),
            Cp1251("КОНСТАНТИНОПОЛЬСКИЙ-") + std::string(5, ' '));  // cut to 20 as stored
  // The missing surname still takes its 25 bytes, so the name is found at offset 25.
  EXPECT_EQ(StoredNameKey(MappedText(Cp1251("<Имя>Иван</Имя>")), false).substr(25, 17),
            Cp1251("Иван") + std::string(13, ' '));  // as written when not upper-cased
}

}  // namespace
}  // namespace telmo
