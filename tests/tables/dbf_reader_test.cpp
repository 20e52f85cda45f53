// An independent reader (Perl's XBase and XBase::Index, run as a black box) reads the tables and
// indexes this engine writes: the same values and the same key order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "tests/tables/dbf_test_util.h"
#include "text/codepage.h"

namespace telmo::dbf {
namespace {

using testing::RunTool;
using testing::ScratchDir;
using testing::WriteBytes;

// Must stay the same byte as the \x1F the Perl script joins with. A control character cannot be
// confused with the blanks, signs and digits inside the values.
constexpr char kSeparator = '\x1F';

bool PerlXBaseInstalled() {
  return std::system("perl -MXBase -MXBase::Index -e 1 >/dev/null 2>&1") == 0;
}

// A separator at the very end adds no empty part: "a\nb\n" gives two parts, so the output splits
// into exactly its lines. Empty parts in the middle are kept.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

struct Person {
  std::string surname;  // 1251
  std::string name;     // 1251
  double summa;
  int count;
  char man;          // 'T', 'F' or ' '
  std::string born;  // YYYYMMDD or ""
};

TEST(IndependentReaderTest, PerlXBaseReadsOurTablesAndIndexes) {
  Workspace workspace;
  if (!PerlXBaseInstalled()) GTEST_SKIP() << "Perl XBase (libdbd-xbase-perl) is not installed";
  ScratchDir scratch;
  const auto dbf = scratch / "people.dbf";
  const auto ntx = scratch / "people.ntx";
  CreateTable(workspace, dbf,
              {{"SURNAME", FieldType::kCharacter, 12, 0},
               {"NAME", FieldType::kCharacter, 8, 0},
               {"SUMMA", FieldType::kNumeric, 10, 2},
               {"COUNT", FieldType::kNumeric, 5, 0},
               {"MAN", FieldType::kLogical, 1, 0},
               {"BORN", FieldType::kDate, 8, 0}});
  // In 1251 the letter Ё sorts before А, in 866 after я, so keys ordered by the wrong code page
  // would come out in another order. The longest surname has 10 characters and takes a number of
  // up to two digits, which just fills the 12 of SURNAME.
  const std::vector<std::string> surnames = {Cp1251("Иванов"),  Cp1251("Ёлкин"),
                                             Cp1251("Петрова"), Cp1251("ШУБИН"),
                                             "Smith",           Cp1251("Щукин-Ъ №1")};
  std::vector<Person> people;
  {
    // The table lives only in this block, so it is closed before the other process opens the
    // files.
    Table table;
    table.Open(workspace, dbf);
    table.SetTranslate(true);
    // The index is made while the table is empty, so its keys come from the posts below and not
    // from one bulk build.
    table.CreateIndex(ntx, "SURNAME+NAME");
    for (int i = 0; i < 1500; ++i) {
      // Surname and name repeat every 582 records (6 * 97), so records 1, 583 and 1165 share one
      // key. Dates run from 19500101 to 19500128, and every tenth record has none.
      Person person{surnames[i % surnames.size()] + std::to_string(i % 97),
                    Cp1251(i % 3 == 0 ? "Юрий" : "Анна"),
                    (i - 700) * 1.25,
                    -i,
                    "TF "[i % 3],
                    i % 10 == 0 ? "" : std::to_string(19500101 + i % 28)};
      table.Append();
      table.SetText("SURNAME", person.surname);
      table.SetText("NAME", person.name);
      table.SetDouble("SUMMA", person.summa);
      table.SetInteger("COUNT", person.count);
      table.SetText("MAN", std::string(1, person.man));
      table.SetText("BORN", person.born);
      table.Post();
      people.push_back(person);
    }
    // Key changes after the fact.
    for (int recno = 5; recno <= 1500; recno += 50) {
      table.GoTo(recno);
      // The expected list changes with the table. Records 5, 55 up to 1455 get one surname without
      // a number, so 30 entries leave their old places and crowd into two keys.
      people[recno - 1].surname = Cp1251("Яковлев");
      table.SetText("SURNAME", people[recno - 1].surname);
      table.Post();
    }
  }

  const auto script = scratch / "read.pl";
  // For each record the script prints the deletion flag and then the fields, with <U> for an
  // undefined value. After the INDEX line come the key and record number of each entry in index
  // order.
  WriteBytes(script,
             "use XBase; use XBase::Index;\n"
             "my $t = XBase->new($ARGV[0]) or die XBase->errstr;\n"
             "for my $i (0 .. $t->last_record) {\n"
             "  my @r = $t->get_record($i);\n"
             "  print join(\"\\x1F\", map { defined $_ ? $_ : '<U>' } @r), \"\\n\";\n"
             "}\n"
             "print \"INDEX\\n\";\n"
             "my $x = XBase::Index->new($ARGV[1], type => 'char') or die XBase::Index->errstr;\n"
             "$x->prepare_select;\n"
             "while (my @e = $x->fetch) { print $e[0], \"\\x1F\", $e[1], \"\\n\"; }\n");
  const auto result = RunTool(
      "perl '" + script.string() + "' '" + dbf.string() + "' '" + ntx.string() + "'", scratch);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> lines = Split(result.out, '\n');
  // That is 1500 records, the INDEX line and 1500 entries, 3001 lines. The loops below index into
  // lines without further checks.
  ASSERT_EQ(lines.size(), people.size() + 1 + people.size());

  const auto trimmed = [](std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  for (size_t i = 0; i < people.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    const Person& person = people[i];
    const std::vector<std::string> values = Split(lines[i], kSeparator);
    // The deletion flag comes before the six fields.
    ASSERT_EQ(values.size(), 7u);
    EXPECT_EQ(values[0], "0");  // not deleted
    EXPECT_EQ(trimmed(values[1]), Oem866From1251(person.surname));
    EXPECT_EQ(trimmed(values[2]), Oem866From1251(person.name));
    // Multiples of 1.25 are exact both in binary and with two decimals, so nothing is lost to
    // rounding.
    EXPECT_DOUBLE_EQ(std::stod(values[3]), person.summa);
    EXPECT_EQ(std::stoi(values[4]), person.count);
    EXPECT_EQ(values[5], person.man == 'T' ? "1" : person.man == 'F' ? "0" : "<U>");
    if (person.born.empty())
      EXPECT_TRUE(values[6] == "<U>" || trimmed(values[6]).empty()) << values[6];
    else
      EXPECT_EQ(values[6], person.born);
  }

  ASSERT_EQ(lines[people.size()], "INDEX");
  std::vector<std::pair<std::string, int>> expected;
  for (size_t i = 0; i < people.size(); ++i) {
    std::string key = Oem866From1251(people[i].surname);
    // The key expression joins the fields at full width, blanks included: 12 + 8 = 20 bytes.
    key.resize(12, ' ');
    std::string name = Oem866From1251(people[i].name);
    name.resize(8, ' ');
    expected.emplace_back(key + name, static_cast<int>(i + 1));
  }
  // Pairs with equal keys are ordered by record number, so the index must also list duplicates in
  // record order: 1, 583, 1165.
  std::sort(expected.begin(), expected.end());  // unsigned bytes: std::string compares as such
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::vector<std::string> entry = Split(lines[people.size() + 1 + i], kSeparator);
    ASSERT_EQ(entry.size(), 2u);
    EXPECT_EQ(entry[0], expected[i].first) << "entry " << i;
    EXPECT_EQ(std::stoi(entry[1]), expected[i].second) << "entry " << i;
  }
}

}  // namespace
}  // namespace telmo::dbf
