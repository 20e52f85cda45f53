// Creating tables from structure-extended tables (CreateTableFrom).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/error.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "tests/tables/dbf_test_util.h"

namespace telmo::dbf {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

using Row = std::tuple<std::string, std::string, std::string, std::string>;

// Writes a structure file with one record per row (name, type, width, decimals as texts).
void WriteStructure(const std::filesystem::path& path, const std::vector<Row>& rows) {
  // The workspace is local and declared before the table, so the table is destroyed first and both
  // are gone when a caller goes on to read or patch the file as bytes.
  Workspace workspace;
  CreateTable(workspace, path, StructureFields());
  Table table;
  table.Open(workspace, path);
  // Widths and decimals are set as text, which lets a case store a blank width. With no rows the
  // file is a valid structure table without records.
  for (const auto& [name, type, width, decimals] : rows) {
    table.Append();
    table.SetText("FIELD_NAME", name);
    table.SetText("FIELD_TYPE", type);
    table.SetText("FIELD_LEN", width);
    table.SetText("FIELD_DEC", decimals);
  }
}

// The lower-case name and type of the third row are deliberate input: the test below expects
// DAT_BORN and a date field back.
const std::vector<Row> kPerson = {{"TAB_N", "C", "6", "0"},
                                  {"SURNAME", "C", "25", "0"},
                                  {"dat_born", "d", "8", "0"},
                                  {"L_MAIN", "L", "1", "0"},
                                  {"R_KOEF", "N", "5", "2"}};

TEST(CreateTableFromTest, CreatesAnEmptyTableWithTheDescribedFields) {
  Workspace workspace;
  ScratchDir scratch;
  WriteStructure(scratch / "Spis.str", kPerson);
  // An existing table of that name is replaced.
  CreateTable(workspace, scratch / "sps.dbf", {{"OLD", FieldType::kCharacter, 3, 0}});
  {
    // The old table gets a record, so the count of 0 checked later can only come from a new table.
    // The inner scope ends its use before the file is replaced.
    Table old;
    old.Open(workspace, scratch / "sps.dbf");
    old.Append();
  }
  // The target is given without an extension, and the table is then opened as sps.dbf.
  ASSERT_NO_THROW(CreateTableFrom(workspace, scratch / "sps", scratch / "Spis.str"));

  Table table;
  table.Open(workspace, scratch / "sps.dbf");
  EXPECT_EQ(table.RecordCount(), 0);
  ASSERT_EQ(table.FieldCount(), 5);
  EXPECT_EQ(table.Field(1).name, "SURNAME");
  EXPECT_EQ(table.Field(1).length, 25);
  EXPECT_EQ(table.Field(2).name, "DAT_BORN");
  EXPECT_EQ(table.Field(2).type, FieldType::kDate);
  EXPECT_EQ(table.Field(3).type, FieldType::kLogical);
  EXPECT_EQ(table.Field(4).type, FieldType::kNumeric);
  EXPECT_EQ(table.Field(4).length, 5);
  EXPECT_EQ(table.Field(4).decimals, 2);
  // 0x1A is the DBF end-of-file mark, the last byte even when no records precede it.
  EXPECT_EQ(ReadBytes(scratch / "sps.dbf").back(), 0x1A);
}

TEST(CreateTableFromTest, BadStructureFilesCreateNothing) {
  Workspace workspace;
  ScratchDir scratch;
  const auto structure = scratch / "bad.str";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"missing", [&] { workspace.RemoveFile(structure); }},
      {"empty file", [&] { WriteBytes(structure, ""); }},
      {"truncated",
       [&] {
         WriteStructure(structure, kPerson);
         // The header of a structure file takes 32 + 4 * 32 + 1 = 161 bytes, so a cut at 100 falls
         // inside the third field descriptor.
         WriteBytes(structure, ReadBytes(structure).substr(0, 100));
       }},
      {"not a table", [&] { WriteBytes(structure, "NAME TYPE LEN DEC\nSURNAME C 25 0\n"); }},
      {"no fields described", [&] { WriteStructure(structure, {}); }},
      {"unknown type",
       [&] {
         WriteStructure(structure, {{"MEMO", "M", "10", "0"}});
       }},
      {"zero width",
       [&] {
         WriteStructure(structure, {{"SURNAME", "C", "0", "0"}});
       }},
      {"blank width",
       [&] {
         WriteStructure(structure, {{"SURNAME", "C", "", "0"}});
       }},
      {"too wide",
       [&] {
         WriteStructure(structure, {{"SURNAME", "C", "300", "0"}});
       }},
      {"numeric too wide",
       [&] {
         // A width of 25 is accepted for the character field SURNAME in kPerson, so here it is the
         // numeric type that makes it too wide.
         WriteStructure(structure, {{"SUMMA", "N", "25", "2"}});
       }},
      {"duplicate name",
       [&] {
         // The two fields differ in type and width, so the equal name alone has to be refused.
         WriteStructure(structure, {{"A", "C", "1", "0"}, {"A", "N", "3", "0"}});
       }},
      {"blank name",
       [&] {
         WriteStructure(structure, {{"", "C", "5", "0"}});
       }},
      {"record longer than 65535",
       [&] {
         std::vector<Row> rows;
         // 300 fields of 254 bytes add up to 76200, more than a 16-bit record length holds. The
         // numbered names keep the duplicate-name rule out of this case.
         for (int i = 0; i < 300; ++i) rows.emplace_back("F" + std::to_string(i), "C", "254", "0");
         WriteStructure(structure, rows);
       }},
      {"a table of other fields",
       [&] {
         // A well-formed table that has FIELD_NAME but lacks the type, width and decimals columns.
         CreateTable(workspace, structure, {{"FIELD_NAME", FieldType::kCharacter, 10, 0}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Deleted as the program deletes files by name: a table file the engine keeps is let go.
    workspace.RemoveFile(structure);
    ASSERT_FALSE(std::filesystem::exists(structure));
    c.make();
    // A table left from before is removed as well: no table file remains after a failure.
    CreateTable(workspace, scratch / "out.dbf", {{"OLD", FieldType::kCharacter, 3, 0}});
    // The error names the structure file, and says it is missing only when it is.
    try {
      CreateTableFrom(workspace, scratch / "out", structure);
      // ADD_FAILURE does not return, so the check for a leftover out.dbf and the remaining cases
      // still run.
      ADD_FAILURE() << "created";
    } catch (const Error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("bad.str"), std::string::npos) << message;
      // The expected message and kind hang on this label, so renaming the "missing" case means
      // changing it here too.
      const bool missing = std::string(c.what) == "missing";
      // Comparing two flags checks both directions: the missing file must be reported as missing,
      // and no other case may be.
      EXPECT_EQ(message.starts_with("Нет файла структуры"), missing) << message;
      EXPECT_EQ(error.kind(), missing ? ErrorKind::kIo : ErrorKind::kCorrupt) << message;
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "out.dbf"));
  }
}

TEST(CreateTableFromTest, DeletedStructureRecordsAreNotFields) {
  Workspace workspace;
  ScratchDir scratch;
  const auto structure = scratch / "s.str";
  // The type X of field B would be an error if its record were read as a field, so creation
  // succeeds only when deleted records are passed over before they are checked.
  WriteStructure(structure, {{"A", "C", "3", "0"}, {"B", "X", "3", "0"}, {"C", "N", "4", "1"}});
  // Mark the record of the invalid field B deleted.
  std::string bytes = ReadBytes(structure);
  // The header is 161 bytes and a record 18: the deletion flag, then columns of 10, 1, 3 and 3.
  // Offset 161 + 18 = 179 is thus the flag of the second record, B, where '*' means deleted. Other
  // column widths in StructureFields would move it.
  const int header = 32 + 4 * 32 + 1;
  const int record = 1 + 10 + 1 + 3 + 3;
  bytes[header + record] = '*';
  WriteBytes(structure, bytes);
  ASSERT_NO_THROW(CreateTableFrom(workspace, scratch / "t", structure));
  Table table;
  table.Open(workspace, scratch / "t.dbf");
  ASSERT_EQ(table.FieldCount(), 2);
  // C takes the place right after A, so the skipped record leaves no gap in the field order.
  EXPECT_EQ(table.Field(1).name, "C");
  EXPECT_EQ(table.Field(1).decimals, 1);
}

}  // namespace
}  // namespace telmo::dbf
