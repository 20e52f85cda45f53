// The reference lookups: fixed answers, the first match in the order of the index or of the
// records, the error results of missing tables and fields, the errors of damaged tables and
// indexes, and the work folder.
#include "pension/reference_lookups.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "run/program.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "tests/support/test_archive.h"
#include "text/codepage.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::FakeView;
using testing::TempArchive;
using Rows = std::vector<std::vector<std::string>>;  // UTF-8 values in field order

// Replaces a reference table by one with `fields` (all C) holding `rows`, text stored in 866.
void WriteReferenceTable(const fs::path& dbf, const std::vector<dbf::FieldDef>& fields,
                         const Rows& rows) {
  // The old table has to go first, so that CreateTable starts without a file of that name; a
  // missing file is no error here. Index files beside the table are left alone, and one of the
  // cases below relies on that.
  fs::remove(dbf);
  Workspace workspace;
  dbf::CreateTable(workspace, dbf, fields);
  dbf::Table table;
  table.Open(workspace, dbf);
  table.SetTranslate(true);
  for (const auto& row : rows) {
    table.Append();
    // Values are matched to fields by position, so a row may be shorter than `fields` but must not
    // be longer.
    for (size_t i = 0; i < row.size(); ++i) table.SetText(fields[i].name, Cp1251(row[i]));
    table.Post();
  }
  table.Close();
}

// Sets the deleted flag of record `recno` (1-based) in the file itself.
void MarkDeleted(const fs::path& dbf, int recno) {
  // Opening for both input and output keeps the contents; output alone would truncate the table.
  std::fstream file(dbf, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char header[12];
  file.read(reinterpret_cast<char*>(header), sizeof header);
  // A DBF header holds its own length in bytes 8-9 and the record length in bytes 10-11, low byte
  // first.
  const int header_length = header[8] | (header[9] << 8);
  const int record_length = header[10] | (header[11] << 8);
  // The flag is the first byte of a record. With a header of 97 bytes and records of 43 (flag, 2
  // and 40), record 2 starts at 97 + 43 = 140. The seek is also what allows the stream to go from
  // reading to writing.
  file.seekp(header_length + (recno - 1) * record_length);
  file.put('*');
}

const std::vector<dbf::FieldDef> kDocsFields = {{"KOD", dbf::FieldType::kCharacter, 2, 0},
                                                {"KOD_PENS", dbf::FieldType::kCharacter, 40, 0}};
const std::vector<dbf::FieldDef> kTownFields = {{"NAME", dbf::FieldType::kCharacter, 40, 0},
                                                {"SOCR", dbf::FieldType::kCharacter, 10, 0},
                                                {"CODE", dbf::FieldType::kCharacter, 13, 0}};

// Gives each test its own copy of the sample archive, the program loaded from it, a view that
// records messages and a workspace. Tests change the files first and construct the lookups
// afterwards, because tables are read once and then answered from memory.
class ReferenceLookupsTest : public ::testing::Test {
 protected:
  ReferenceLookupsTest() : program_(LoadProgram(archive_.dir())) {}

  fs::path Docs() const { return archive_.File("tabl/DOCS.DBF"); }
  fs::path DocIndex() const { return archive_.File("tabl/doc_kod.ntx"); }
  fs::path Towns() const { return archive_.File("kladr/K_TOWN.DBF"); }
  fs::path RegionIndex() const { return archive_.File("kladr/k_region.ntx"); }
  // Reads the year at the time of the call, so a test that changes `report_year` gets the path of
  // the new year.
  fs::path WorkFolder() const { return archive_.File("work/YEAR" + program_.report_year); }

  // Builds an index over a reference table with `key`, as the archive would have it.
  static void BuildIndex(const fs::path& dbf, const fs::path& ntx, std::string_view key) {
    Workspace workspace;
    dbf::Table table;
    table.Open(workspace, dbf);
    table.SetTranslate(true);
    table.CreateIndex(ntx, key);
    table.Close();
  }

  // The literals of this file are UTF-8 while the lookups take and return 1251, so both directions
  // are converted here.
  std::string Document(ReferenceLookups& lookups, std::string_view kind_utf8) {
    return Utf8From1251(lookups.DocumentKindCode(Cp1251(kind_utf8)));
  }
  int Region(ReferenceLookups& lookups, std::string_view region_utf8) {
    return lookups.RegionCode(Cp1251(region_utf8));
  }

  // The lookups' messages go to the recording view.
  ReferenceLookups::Report Report() {
    // The callback holds `this`, so lookups made with it must not outlive the fixture.
    return [this](std::string_view text) { view_.ShowMessage(text); };
  }

  // The order of these members matters. `program_` is loaded from the folder of `archive_`, so the
  // archive must be declared before it; destruction runs backwards, so `workspace_` lets go of its
  // tables before the folder is removed.
  TempArchive archive_;
  Program program_;
  FakeView view_;
  Workspace workspace_;
};

TEST(FirstMatchesTest, KeepsTheFirstAnswerOfEachName) {
  FirstMatches<int> matches;
  // A search before anything was added must give null as well.
  EXPECT_EQ(matches.Find("a"), nullptr);
  // Enough names to grow the table several times; each added twice, the second answer ignored.
  for (int round = 0; round < 2; ++round) {
    // In the second round "name 7" is offered with 10007, and 7 must stay.
    for (int i = 0; i < 3000; ++i) matches.TryAdd("name " + std::to_string(i), i + round * 10000);
  }
  // The empty name is a key like the others and must not be confused with a free place in the
  // table.
  matches.TryAdd("", -1);
  matches.TryAdd("", -2);
  for (int i = 0; i < 3000; ++i) {
    const int* found = matches.Find("name " + std::to_string(i));
    // Stops the test on a null result, which the next line would dereference.
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, i);
  }
  ASSERT_NE(matches.Find(""), nullptr);
  EXPECT_EQ(*matches.Find(""), -1);
  // One name just past the stored range and one that is only the beginning of stored names:
  // neither may match.
  EXPECT_EQ(matches.Find("name 3000"), nullptr);
  EXPECT_EQ(matches.Find("name"), nullptr);
}

TEST_F(ReferenceLookupsTest, DocumentKindsOfTheSampleTable) {
  // Without an index at the start, its presence at the end proves that the lookup made it.
  ASSERT_FALSE(fs::exists(DocIndex()));
  ReferenceLookups lookups(workspace_, program_, Report());
  // A kind that is not found gives an empty string; two blanks are the answer of a table that
  // cannot be used.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"ПАСПОРТ РОССИИ", "21"},
      {"ВОЕННЫЙ БИЛЕТ", "07"},
      {"ИНПАСПОРТ", "10"},
      {"ПАСПОРТ", "01"},
      {"паспорт", ""},   // compared exactly, letter case included
      {"ПАСПОРТ ", ""},  // and blanks
      {"НЕТ ТАКОГО ДОКУМЕНТА", ""},
  };
  for (const auto& [kind, code] : cases) EXPECT_EQ(Document(lookups, kind), code) << kind;
  EXPECT_TRUE(fs::exists(DocIndex()));  // built on the first lookup
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(ReferenceLookupsTest, FirstDocumentMatchFollowsTheCodeIndex) {
  // In record order 91 comes first, but the index on KOD visits 07, 12, 91, so the kind held by
  // two records gets 07.
  WriteReferenceTable(Docs(), kDocsFields,
                      {{"91", "ПРОЧЕЕ"}, {"07", "ПРОЧЕЕ"}, {"12", "ВИД НА ЖИТЕЛЬСТВО"}});
  ReferenceLookups lookups(workspace_, program_, Report());
  EXPECT_EQ(Document(lookups, "ПРОЧЕЕ"), "07");
  EXPECT_EQ(Document(lookups, "ВИД НА ЖИТЕЛЬСТВО"), "12");
}

TEST_F(ReferenceLookupsTest, AnExistingDocumentIndexIsUsedAsItIs) {
  WriteReferenceTable(Docs(), kDocsFields, {{"91", "ПРОЧЕЕ"}, {"07", "ПРОЧЕЕ"}});
  // Equal keys keep the record order, where an index on KOD would put 07 first.
  BuildIndex(Docs(), DocIndex(), "KOD_PENS");
  ReferenceLookups lookups(workspace_, program_, Report());
  // An answer of 07 would mean that the index had been rebuilt on KOD.
  EXPECT_EQ(Document(lookups, "ПРОЧЕЕ"), "91");
}

TEST_F(ReferenceLookupsTest, DeletedDocumentsAreSkipped) {
  WriteReferenceTable(Docs(), kDocsFields, {{"01", "ПАСПОРТ"}, {"02", "ПАСПОРТ"}});
  // The flag is written past the table engine, so this is done before the lookups open the table.
  // Record 1 has the lower code and would win if it were not skipped.
  MarkDeleted(Docs(), 1);
  ReferenceLookups lookups(workspace_, program_, Report());
  EXPECT_EQ(Document(lookups, "ПАСПОРТ"), "02");
}

TEST_F(ReferenceLookupsTest, UnusableDocumentsTableAnswersTwoBlanks) {
  struct Case {
    const char* what;
    std::function<void(const TempArchive&)> spoil;
  };
  const std::vector<Case> cases = {
      {"missing table", [](const TempArchive& a) { fs::remove(a.File("tabl/DOCS.DBF")); }},
      {"no KOD field to index",
       [](const TempArchive& a) {
         WriteReferenceTable(a.File("tabl/DOCS.DBF"),
                             {{"KOD_PENS", dbf::FieldType::kCharacter, 40, 0}}, {{"ПАСПОРТ"}});
       }},
      {"no KOD field, an index of KOD present",
       [](const TempArchive& a) {
         // The index is built while the table still has KOD. Replacing the table then leaves the
         // index in place, so this case does not depend on building one, unlike the case before
         // it.
         BuildIndex(a.File("tabl/DOCS.DBF"), a.File("tabl/doc_kod.ntx"), "KOD");
         WriteReferenceTable(a.File("tabl/DOCS.DBF"),
                             {{"KOD_PENS", dbf::FieldType::kCharacter, 40, 0}}, {{"ПАСПОРТ"}});
       }},
  };
  for (const Case& c : cases) {
    // Each case spoils its files for good, so each gets a fresh archive.
    TempArchive archive;
    const Program program = LoadProgram(archive.dir());
    c.spoil(archive);
    // A workspace of this archive's own, which lets go of its tables before the archive goes.
    Workspace workspace;
    ReferenceLookups lookups(workspace, program, Report());
    // The first two kinds have fixed answers, "" and "21", when the table can be used. Here they
    // too give two blanks, so the state of the table decides before the fixed answers do.
    for (const char* kind : {"", "ПАСПОРТ РОССИИ", "ПАСПОРТ", "НЕТ ТАКОГО"}) {
      EXPECT_EQ(Document(lookups, kind), "  ") << c.what << ": " << kind;
    }
  }
}

TEST_F(ReferenceLookupsTest, DocumentsWithoutTheKindFieldFailOnlyWhenScanned) {
  // KOD is there, so the index can be built and the fixed answers still come. Only a kind that
  // must be searched for in the records needs KOD_PENS, and that one gets the error result.
  WriteReferenceTable(Docs(), {{"KOD", dbf::FieldType::kCharacter, 2, 0}}, {{"01"}});
  ReferenceLookups lookups(workspace_, program_, Report());
  EXPECT_EQ(Document(lookups, ""), "");
  EXPECT_EQ(Document(lookups, "ПАСПОРТ РОССИИ"), "21");
  EXPECT_EQ(Document(lookups, "ПАСПОРТ"), "  ");
}

TEST_F(ReferenceLookupsTest, RegionsOfTheSampleClassifier) {
  ReferenceLookups lookups(workspace_, program_, Report());
  // A region is matched as NAME, one blank and SOCR, so "ЧЕЛЯБИНСКАЯ" with "ОБЛ" is found only as
  // "ЧЕЛЯБИНСКАЯ ОБЛ". The name alone, a trailing blank or other letter case gives 0.
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 0},
      {"СВЕРДЛОВСКАЯ ОБЛ", 66},
      {"ЧЕЛЯБИНСКАЯ ОБЛ", 74},
      {"МОСКВА Г", 77},
      {"БАШКОРТОСТАН РЕСП", 2},
      {"ЕКАТЕРИНБУРГ Г", 66},
      {"ХАНТЫ-МАНСИЙСКИЙ АВТОНОМНЫЙ ОКРУГ - ЮГРА АО", 86},
      {"ЗАРЕЧНЫЙ Г", 58},  // two towns of that name: the first record wins
      {"ЧЕЛЯБИНСКАЯ", 0},
      {"ЧЕЛЯБИНСКАЯ ОБЛ ", 0},
      {"челябинская обл", 0},
  };
  for (const auto& [region, code] : cases) EXPECT_EQ(Region(lookups, region), code) << region;
  EXPECT_FALSE(fs::exists(RegionIndex()));  // never built here
}

TEST_F(ReferenceLookupsTest, RegionCodesFromTheCodeField) {
  // The number comes from the first two characters of CODE: "7400000000000" gives 74, a lone "7"
  // gives 7, and letters or an empty field give 0. The last record carries 74 on purpose, to tell
  // the table's answer from the fixed one.
  WriteReferenceTable(Towns(), kTownFields,
                      {{"ЛЕСНОЙ", "Г", "АБ00000100000"},
                       {"ОДИН", "Г", "7"},
                       {"ПУСТОЙ", "Г", ""},
                       {"ЧЕЛЯБИНСКАЯ", "ОБЛ", "7400000000000"},
                       {"СВЕРДЛОВСКАЯ", "ОБЛ", "7400000000000"}});
  ReferenceLookups lookups(workspace_, program_, Report());
  EXPECT_EQ(Region(lookups, "ЛЕСНОЙ Г"), 0);
  EXPECT_EQ(Region(lookups, "ОДИН Г"), 7);
  EXPECT_EQ(Region(lookups, "ПУСТОЙ Г"), 0);
  EXPECT_EQ(Region(lookups, "ЧЕЛЯБИНСКАЯ ОБЛ"), 74);
  EXPECT_EQ(Region(lookups, "СВЕРДЛОВСКАЯ ОБЛ"), 66);  // the fixed answer, not the table's
}

TEST_F(ReferenceLookupsTest, RegionIndexOrdersTheVisitWhenPresent) {
  WriteReferenceTable(Towns(), kTownFields,
                      {{"ЗАРЕЧНЫЙ", "Г", "6600000900000"}, {"ЗАРЕЧНЫЙ", "Г", "5800000300000"}});
  {
    // The block ends these lookups before the index appears; they would keep the answer they have
    // already read, so a second object is needed to see the change.
    ReferenceLookups lookups(workspace_, program_, Report());
    EXPECT_EQ(Region(lookups, "ЗАРЕЧНЫЙ Г"), 66);  // record order
  }
  BuildIndex(Towns(), RegionIndex(), "CODE");
  ReferenceLookups lookups(workspace_, program_, Report());
  // By CODE, "58..." comes before "66...", although its record is the second.
  EXPECT_EQ(Region(lookups, "ЗАРЕЧНЫЙ Г"), 58);
}

TEST_F(ReferenceLookupsTest, DeletedClassifierRecordsAreSkipped) {
  WriteReferenceTable(Towns(), kTownFields,
                      {{"ЗАРЕЧНЫЙ", "Г", "5800000300000"}, {"ЗАРЕЧНЫЙ", "Г", "6600000900000"}});
  // No region index exists here, so the visit is in record order and record 1 would answer 58 if
  // its flag were ignored.
  MarkDeleted(Towns(), 1);
  ReferenceLookups lookups(workspace_, program_, Report());
  EXPECT_EQ(Region(lookups, "ЗАРЕЧНЫЙ Г"), 66);
}

TEST_F(ReferenceLookupsTest, UnusableClassifierAnswersZero) {
  struct Case {
    const char* what;
    std::function<void(const TempArchive&)> spoil;
  };
  const std::vector<Case> cases = {
      {"missing table", [](const TempArchive& a) { fs::remove(a.File("kladr/K_TOWN.DBF")); }},
      {"missing folder", [](const TempArchive& a) { fs::remove_all(a.File("kladr")); }},
      {"no SOCR field",
       [](const TempArchive& a) {
         // Without SOCR the full name cannot be put together, so even a town whose NAME is present
         // is not found.
         WriteReferenceTable(a.File("kladr/K_TOWN.DBF"),
                             {{"NAME", dbf::FieldType::kCharacter, 40, 0},
                              {"CODE", dbf::FieldType::kCharacter, 13, 0}},
                             {{"МОСКВА", "7700000000000"}});
       }},
  };
  for (const Case& c : cases) {
    TempArchive archive;
    Program program = LoadProgram(archive.dir());
    c.spoil(archive);
    // A workspace of this archive's own, which lets go of its tables before the archive goes.
    Workspace workspace;
    ReferenceLookups lookups(workspace, program, Report());
    EXPECT_EQ(Region(lookups, "МОСКВА Г"), 0) << c.what;
    // An empty region gives 0 with a good table too; what this adds is that a spoiled classifier
    // raises no error for it.
    EXPECT_EQ(Region(lookups, ""), 0) << c.what;
  }
}

// Only a missing table or field is answered by the error results: a reference table or index that
// is damaged or cannot be read is a failing file, and its error ends the run.
TEST_F(ReferenceLookupsTest, DamagedTablesAndIndexesThrowTheirError) {
  struct Case {
    const char* what;
    std::function<void(const TempArchive&)> spoil;
    bool documents;  // else the classifier
  };
  const std::vector<Case> cases = {
      {"documents: not a table",
       [](const TempArchive& a) {
         testing::WriteFile(a.File("tabl/DOCS.DBF"), "no dBASE table here");
       },
       true},
      {"documents: corrupt index",
       [](const TempArchive& a) {
         testing::WriteFile(a.File("tabl/doc_kod.ntx"), std::string(300, 'x'));
       },
       true},
      {"classifier: not a table",
       [](const TempArchive& a) {
         // 0x03 is the usual first byte of a dBASE table, so the first byte alone does not give
         // this file away. Its header length reads as 0x0303 = 771, far more than the 40 bytes
         // present.
         testing::WriteFile(a.File("kladr/K_TOWN.DBF"), std::string(40, '\x03'));
       },
       false},
      {"classifier: corrupt index",
       [](const TempArchive& a) {
         testing::WriteFile(a.File("kladr/k_region.ntx"), std::string(2048, '\x01'));
       },
       false},
  };
  for (const Case& c : cases) {
    TempArchive archive;
    const Program program = LoadProgram(archive.dir());
    c.spoil(archive);
    // A workspace of this archive's own, which lets go of its tables before the archive goes.
    Workspace workspace;
    ReferenceLookups lookups(workspace, program, Report());
    // Caught by hand because the kind of the error is checked, not just its type.
    try {
      if (c.documents) {
        lookups.DocumentKindCode(Cp1251("ПАСПОРТ"));
      } else {
        lookups.RegionCode(Cp1251("МОСКВА Г"));
      }
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kCorrupt) << c.what << ": " << error.what();
    }
  }
}

TEST_F(ReferenceLookupsTest, TablesAreReadOncePerRun) {
  ReferenceLookups lookups(workspace_, program_, Report());
  // These two calls load both tables; everything after the removal must come from memory.
  EXPECT_EQ(Document(lookups, "ИНПАСПОРТ"), "10");
  EXPECT_EQ(Region(lookups, "МОСКВА Г"), 77);
  // Deleted by name as the program deletes files: the engine lets go of the files it keeps.
  workspace_.RemoveFile(Docs());
  workspace_.RemoveFile(Towns());
  // If the files were still there, the answers below would prove nothing.
  ASSERT_FALSE(fs::exists(Docs()));
  ASSERT_FALSE(fs::exists(Towns()));
  EXPECT_EQ(Document(lookups, "ИНПАСПОРТ"), "10");
  EXPECT_EQ(Region(lookups, "МОСКВА Г"), 77);
}

TEST_F(ReferenceLookupsTest, WorkFolderIsMadeOnTheFirstLookup) {
  ReferenceLookups lookups(workspace_, program_, Report());
  // Constructing the lookups leaves the disk alone; the folder comes with the first call, even one
  // for an empty kind.
  EXPECT_FALSE(fs::exists(WorkFolder()));
  Document(lookups, "");
  EXPECT_TRUE(fs::is_directory(WorkFolder()));
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(ReferenceLookupsTest, NoWorkFolderForTheYear1998) {
  // Set before the lookups are made; for this year a lookup makes no folder and reports nothing.
  program_.report_year = "1998";
  ReferenceLookups lookups(workspace_, program_, Report());
  Region(lookups, "МОСКВА Г");
  EXPECT_FALSE(fs::exists(archive_.File("work/YEAR1998")));
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(ReferenceLookupsTest, AFileOfTheWorkFolderNameIsAccepted) {
  // A plain file takes the folder's name in advance. The lookup must leave it as it is, show no
  // message and still answer.
  testing::WriteFile(WorkFolder(), "not a folder");
  ReferenceLookups lookups(workspace_, program_, Report());
  EXPECT_EQ(Document(lookups, "ИНПАСПОРТ"), "10");
  EXPECT_TRUE(fs::is_regular_file(WorkFolder()));
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(ReferenceLookupsTest, WorkFolderFailureIsShownOncePerRun) {
  // With the parent folder gone, the year's folder cannot be made.
  fs::remove_all(archive_.File("work"));
  ReferenceLookups lookups(workspace_, program_, Report());
  // Six lookups of both sorts share one message, and the failure does not keep them from
  // answering.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Document(lookups, "ИНПАСПОРТ"), "10");
    EXPECT_EQ(Region(lookups, "МОСКВА Г"), 77);
  }
  // The count must hold before the first message is read below.
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_NE(view_.messages[0].find("Не могу создать папку"), std::string::npos);
  EXPECT_NE(view_.messages[0].find("YEAR" + program_.report_year), std::string::npos);
}

}  // namespace
}  // namespace telmo
