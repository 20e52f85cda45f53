// The join by name holds only while the full-name index and the name keys of the statements fold
// names alike: both go through FoldName, and this checks that they give the same key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/put_element.h"
#include "tables/dbf/dbf_format.h"
#include "tables/dbf/key_expression.h"
#include "tests/support/mapped_text.h"
#include "text/codepage.h"
#include "text/text_utils.h"

namespace telmo {
namespace {
using testing::MappedText;

struct NameCase {
  std::string surname, name, patronymic;  // UTF-8, as a statement or a record holds them
  std::string folded_surname;             // UTF-8, the surname as both keys hold it
};

// Mixed case, Ё and ё, blanks, tabs, line ends and other control bytes around the names.
const std::vector<NameCase>& Cases() {
  static const std::vector<NameCase> cases = {
      {"Иванов", "Иван", "Иванович", "ИВАНОВ"},
      {"  иВаНоВ ", "\tиван", "ивановИЧ\r\n", "ИВАНОВ"},
      {"Семёнов", "Пётр", "Фёдорович", "СЕМЁНОВ"},
      {"\x01СЕМЁНОВ\x1f", "ПЁТР", " ФЁДОРОВИЧ ", "СЕМЁНОВ"},
      {"ёлкин-Smith", "john", "", "ЁЛКИН-SMITH"},
      {"", "  ", "\x1b", ""},
      {"о'брайен мак", "ЭЛЛИ", "x", "О'БРАЙЕН МАК"},
  };
  return cases;
}

dbf::TableLayout PersonLayout() {
  return dbf::LayoutOf({{"SURNAME", dbf::FieldType::kCharacter, 25, 0},
                        {"NAME", dbf::FieldType::kCharacter, 17, 0},
                        {"PATRON", dbf::FieldType::kCharacter, 20, 0}});
}

// The record of `c` as a table stores it (code page 866 when `oem`), and the index key folded.
std::string FoldedIndexKey(const dbf::KeyExpression& key, const NameCase& c, bool oem) {
  std::string record = " ";  // the deleted flag
  for (const auto& [value, width] : {std::pair{c.surname, 25}, std::pair{c.name, 17},
                                     std::pair{c.patronymic, 20}}) {
    const std::string stored = oem ? Oem866From1251(Cp1251(value)) : Cp1251(value);
    record += PadRight(stored, width, ' ');
  }
  std::string built;
  key.Build(record.data(), built);
  key.Fold(built, oem);
  return built;
}

TEST(NameFoldTest, IndexKeyAndNameKeyFoldAlike) {
  std::string problem;
  const auto key = dbf::KeyExpression::Parse("SURNAME+NAME+PATRON", PersonLayout(), problem);
  ASSERT_TRUE(key) << problem;
  for (const NameCase& c : Cases()) {
    SCOPED_TRACE(c.surname + "|" + c.name + "|" + c.patronymic);
    const std::string name_key = FullNameKey(MappedText(
        Cp1251("<Фамилия>" + c.surname + "</Фамилия><Имя>" + c.name + "</Имя><Отчество>" +
               c.patronymic + "</Отчество>")));
    ASSERT_EQ(name_key.size(), 62u);
    EXPECT_EQ(name_key.substr(0, 25), PadRight(Cp1251(c.folded_surname), 25, ' '));
    EXPECT_EQ(FoldedIndexKey(*key, c, /*oem=*/false), name_key);
    EXPECT_EQ(FoldedIndexKey(*key, c, /*oem=*/true), Oem866From1251(name_key));
  }
}

TEST(NameFoldTest, FoldsInPlaceAndCutsToTheWidth) {
  std::string segment = Cp1251("  ёж\t   ");
  FoldName(segment, segment.size(), segment.data(), /*oem=*/false);
  EXPECT_EQ(segment, Cp1251("ЁЖ") + std::string(6, ' '));
  std::string cut(4, '?');
  FoldName(Cp1251(" абвгд "), cut.size(), cut.data(), /*oem=*/false);
  EXPECT_EQ(cut, Cp1251("АБВГ"));
  EXPECT_EQ(TrimControls("\x01\t a b \r\n"), "a b");
  EXPECT_EQ(TrimControls(std::string(17, ' ')), "");
}

}  // namespace
}  // namespace telmo
