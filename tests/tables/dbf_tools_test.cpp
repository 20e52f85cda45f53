// The companion tools: telmo-dbf (show, check), make-archive, and the sample archive it builds.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "tests/tables/dbf_test_util.h"
#include "text/codepage.h"

namespace telmo::dbf {
namespace {

using testing::PatchBytes;
using testing::Quoted;
using testing::ReadBytes;
using testing::RunTool;
using testing::ScratchDir;
using testing::ToolResult;
using testing::WriteBytes;

// The build has to supply TELMO_BINARY_DIR. The telmo-dbf and make-archive programs and the
// sample-archive folder are looked up directly beneath it, so they must be built before these
// tests run.
const std::filesystem::path kBinaryDir = TELMO_BINARY_DIR;

// The arguments go into the command line as one string, exactly as given, so the caller quotes
// each path itself. An empty string runs the tool with no arguments at all.
ToolResult TelmoDbf(const std::string& arguments, const ScratchDir& scratch) {
  return RunTool(Quoted(kBinaryDir / "telmo-dbf") + " " + arguments, scratch);
}

// Each test starts with three posted people and a matching SURNAME index on disk. The tool is a
// separate process, so it sees only what has reached the files by the time SetUp returns.
class TelmoDbfTest : public ::testing::Test {
 protected:
  Workspace workspace_;
  void SetUp() override {
    dbf_ = scratch_ / "people.dbf";
    ntx_ = scratch_ / "people.ntx";
    CreateTable(workspace_, dbf_,
                {{"SURNAME", FieldType::kCharacter, 10, 0}, {"SUMMA", FieldType::kNumeric, 7, 2}});
    // Local on purpose: leaving SetUp destroys the table, which closes both files before a test
    // patches them or starts the tool.
    Table table;
    table.Open(workspace_, dbf_);
    // Has to come before the texts are set: with translation on, CP1251 text is stored as OEM 866,
    // the encoding that the tool turns into UTF-8 for display.
    table.SetTranslate(true);
    // The surnames are not in key order, so the index order (records 2, 1, 3) differs from the
    // record order and a sound index is more than a copy of the table's sequence.
    for (const char* surname : {"Петров", "Иванов", "Сидоров"}) {
      table.Append();
      table.SetText("SURNAME", Cp1251(surname));
      table.SetText("SUMMA", "1.5");
    }
    // The third record has had no explicit Post at this point. CheckAcceptsASoundIndex passes only
    // if it is nevertheless in both the table and the index.
    table.CreateIndex(ntx_, "SURNAME");
  }

  ScratchDir scratch_;
  std::filesystem::path dbf_;
  std::filesystem::path ntx_;
};

TEST_F(TelmoDbfTest, ShowPrintsStructureAndRecordsInUtf8) {
  // The header takes 32 bytes, two field descriptors 32 each and the terminator 1, so records
  // start at 97. A record is 1 + 10 + 7 = 18 bytes, which puts the deletion flag of record 3 at 97
  // + 36 = 133.
  PatchBytes(dbf_, 32 + 2 * 32 + 1 + 2 * (1 + 10 + 7), "*");  // record 3 deleted
  const ToolResult result = TelmoDbf("show " + Quoted(dbf_), scratch_);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("3 records"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("SURNAME C 10"), std::string::npos);
  // Numeric fields print width and decimals, character fields the width alone.
  EXPECT_NE(result.out.find("SUMMA N 7.2"), std::string::npos);
  // The columns are record number, deletion mark and field values, separated by tabs. An undeleted
  // record has an empty mark, hence the two tabs in a row; 1.5 comes back as 1.50 because the
  // field has two decimals.
  EXPECT_NE(result.out.find("1\t\tПетров\t1.50\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("3\t*\tСидоров\t1.50\n"), std::string::npos) << result.out;
}

TEST_F(TelmoDbfTest, CheckAcceptsASoundIndex) {
  const ToolResult result = TelmoDbf("check " + Quoted(dbf_) + " " + Quoted(ntx_), scratch_);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "OK\n");
}

// The first patch lands at 32 + 64 + 1 + 1 = 98, one byte past the deletion flag of record 1, on
// the first letter of its surname. The index keeps the key built from the old letter.
TEST_F(TelmoDbfTest, CheckReportsKeysThatDoNotMatchTheTable) {
  // A key changed behind the index's back.
  PatchBytes(dbf_, 32 + 2 * 32 + 1 + 1, "A");
  ToolResult result = TelmoDbf("check " + Quoted(dbf_) + " " + Quoted(ntx_), scratch_);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("expected"), std::string::npos) << result.err;
  // Differences go to the error stream alone, so a script reading the output never sees an OK
  // beside a failure.
  EXPECT_EQ(result.out, "");

  // A record the index does not hold.
  {
    // No index is opened here, so the fourth record reaches the table and not the index. The inner
    // block closes the table before the tool reads it.
    Table table;
    table.Open(workspace_, dbf_);
    table.Append();
  }
  result = TelmoDbf("check " + Quoted(dbf_) + " " + Quoted(ntx_), scratch_);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(result.err.empty());
}

TEST_F(TelmoDbfTest, BadFilesAndUsageEndWithExitCodeOne) {
  // An NTX header page is 1024 bytes, so a cut at 700 leaves not even the header whole.
  WriteBytes(scratch_ / "broken.ntx", ReadBytes(ntx_).substr(0, 700));
  WriteBytes(scratch_ / "broken.dbf", "not a table at all, but long enough to have a header");
  // Each pair holds the arguments and a text that the error output must contain: the name of the
  // file at fault, even when the other file is good, or the usage text for an absent or unknown
  // command or a command without its file.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"check " + Quoted(dbf_) + " " + Quoted(scratch_ / "broken.ntx"), "broken.ntx"},
      {"check " + Quoted(dbf_) + " " + Quoted(scratch_ / "none.ntx"), "none.ntx"},
      {"check " + Quoted(scratch_ / "none.dbf") + " " + Quoted(ntx_), "none.dbf"},
      {"show " + Quoted(scratch_ / "broken.dbf"), "broken.dbf"},
      {"show", "usage"},
      {"list " + Quoted(dbf_), "usage"},
      {"", "usage"},
  };
  for (const auto& [arguments, mentioned] : cases) {
    SCOPED_TRACE(arguments);
    const ToolResult result = TelmoDbf(arguments, scratch_);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find(mentioned), std::string::npos) << result.err;
  }
}

TEST(MakeArchiveTest, BuildsTablesStructureFilesAndSettingsFromTheirSources) {
  Workspace workspace;
  ScratchDir scratch;
  const auto source = scratch / "src";
  std::filesystem::create_directories(source / "tabl");
  std::filesystem::create_directories(source / "main");
  // A definition line is name, type, width and decimals. The decimals may be left out, as for
  // NAME, and # starts a comment on a line of its own or after a field, as in Home.str.def below.
  WriteBytes(source / "tabl" / "DOCS.def", "# documents\nKOD C 2 0\nNAME C 30\nSUMMA N 6 2\n");
  // The rows mix CRLF and LF line ends, a comma inside quotes, doubled quotes and an empty last
  // cell. The first row names the fields and does not become a record.
  WriteBytes(source / "tabl" / "DOCS.csv",
             "KOD,NAME,SUMMA\r\n21,\"Паспорт, РФ\",1.5\r\n\"01\",\"Слово \"\"в кавычках\"\"\",\n");
  WriteBytes(source / "main" / "Home.str.def", "UNIC C 8 0  # key\nD_YVED D 8 0\n");
  WriteBytes(source / "TELMO.INI", "[Main]\nName=Архив\n");
  WriteBytes(source / "main" / "readme.txt", "as it is: Ё");
  const auto output = scratch / "out";
  const ToolResult result = RunTool(
      Quoted(kBinaryDir / "make-archive") + " " + Quoted(source) + " " + Quoted(output), scratch);
  ASSERT_EQ(result.exit_code, 0) << result.err;

  Table docs;
  docs.Open(workspace, output / "tabl" / "DOCS.DBF", true);
  docs.SetTranslate(true);
  ASSERT_EQ(docs.RecordCount(), 2);
  EXPECT_EQ(docs.GetText("NAME"), Cp1251("Паспорт, РФ"));
  EXPECT_EQ(docs.GetText("SUMMA"), "1.50");
  docs.Next();
  EXPECT_EQ(docs.GetText("KOD"), "01");
  EXPECT_EQ(docs.GetText("NAME"), Cp1251("Слово \"в кавычках\""));
  // The empty SUMMA cell reads back as zero with the field's two decimals.
  EXPECT_EQ(docs.GetText("SUMMA"), "0.00");
  // Turning translation off on the same record exposes the stored bytes, which proves that the
  // tool wrote OEM 866 and not the UTF-8 of its source.
  docs.SetTranslate(false);
  EXPECT_EQ(docs.GetText("NAME"), Oem866From1251(Cp1251("Слово \"в кавычках\"")));
  EXPECT_FALSE(std::filesystem::exists(output / "tabl" / "DOCS.csv"));

  // The target is named without an extension and opened below as hom.dbf. Creating a table from
  // Home.str shows that the generated structure file is usable, not merely present.
  ASSERT_NO_THROW(CreateTableFrom(workspace, scratch / "hom", output / "main" / "Home.str"));
  Table home;
  home.Open(workspace, scratch / "hom.dbf");
  ASSERT_EQ(home.FieldCount(), 2);
  // Field positions count from zero: UNIC is 0 and D_YVED is 1.
  EXPECT_EQ(home.Field(1).type, FieldType::kDate);

  // The settings file is converted from UTF-8 to CP1251, whereas readme.txt below keeps its UTF-8
  // bytes.
  EXPECT_EQ(ReadBytes(output / "TELMO.INI"), Cp1251("[Main]\nName=Архив\n"));
  EXPECT_EQ(ReadBytes(output / "main" / "readme.txt"), "as it is: Ё");

  // Q is not a field type the tool accepts. The second run goes over the output of the first and
  // must fail with the name of the definition file.
  WriteBytes(source / "main" / "Bad.str.def", "UNIC Q 8 0\n");
  const ToolResult bad = RunTool(
      Quoted(kBinaryDir / "make-archive") + " " + Quoted(source) + " " + Quoted(output), scratch);
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("Bad.str.def"), std::string::npos) << bad.err;
}

// The built sample archive holds every structure file with the fields the converters write.
TEST(SampleArchiveTest, StructureFilesDescribeTheFieldCatalogue) {
  Workspace workspace;
  const auto archive = kBinaryDir / "sample-archive";
  ScratchDir scratch;
  // Field name -> kind: C text, L logical, I integer (N without decimals), A amount, D date.
  const std::map<std::string, char> person = {
      {"TAB_N", 'C'},      {"SHOP", 'C'},       {"SURNAME", 'C'},    {"NAME", 'C'},
      {"PATRON", 'C'},     {"KOD_DOC", 'C'},    {"KOD_STATE", 'C'},  {"KOD_REGION", 'C'},
      {"DISTRICT", 'C'},   {"TOWN", 'C'},       {"PUNKT", 'C'},      {"STREET", 'C'},
      {"HOUSE", 'C'},      {"KOR", 'C'},        {"FLAT", 'C'},       {"DOP_ADRS", 'C'},
      {"DOP_PASP", 'C'},   {"PASP", 'C'},       {"INN", 'C'},        {"NOM_PF", 'C'},
      {"KAT_PF", 'C'},     {"GRAJD", 'C'},      {"UNIC", 'C'},       {"DAT_BORN", 'D'},
      {"FACE_PI", 'I'},    {"L_MAIN", 'L'},     {"REZIDENT", 'L'},   {"L_SVID", 'L'},
      {"SINGL_ROD", 'L'},  {"L_OLD", 'L'},      {"MAN", 'L'},        {"VZISK_GNI", 'L'},
      {"NO_ESN", 'L'},     {"L_KLADR", 'L'},    {"L_KL_STREE", 'L'}, {"PENSONLY", 'L'},
      {"AUTOVICH", 'L'},   {"INVAL", 'L'},      {"INSERT", 'I'},     {"SUMDOX", 'I'},
      {"NALOGYD", 'I'},    {"NALOGYD_F", 'I'},  {"CHILD", 'I'},      {"CHILD_INV", 'I'},
      {"LGOT", 'I'},       {"BLIST_MES", 'I'},  {"BLIST_DAY", 'I'},  {"BEZZP_MES", 'I'},
      {"BEZZP_DAY", 'I'},  {"R_KOEF", 'A'},     {"DOX_MES_IS", 'A'}, {"DOX_MES_YD", 'A'},
      {"NAD_MES_IS", 'A'}, {"NAD_MES_YD", 'A'}, {"PRI_MES_IS", 'A'}, {"PRI_MES_YD", 'A'}};
  const std::map<std::string, char> income = {
      {"UNIC", 'C'}, {"SURNAME", 'C'},  {"NAME", 'C'},  {"PATRON", 'C'},   {"KOD", 'C'},
      {"MES", 'C'},  {"KOD_SKID", 'C'}, {"SUMMA", 'A'}, {"SUM_SKID", 'A'}, {"YES_DOX", 'L'}};
  // These are minimum sets: the loop looks up just the names listed, so a structure file may hold
  // further fields without failing.
  const std::map<std::string, std::map<std::string, char>> families = {
      {"Fspi____.str", person},
      {"Spis.str", person},
      {"Fdox____.str", income},
      {"Doxod.str", income},
      {"Fper____.str",
       {{"SURNAME", 'C'},
        {"NAME", 'C'},
        {"PATRON", 'C'},
        {"OKATO", 'C'},
        {"KBK", 'C'},
        {"STAVKA", 'C'},
        {"SUM_PER", 'A'}}},
      {"Mes.str",
       {{"UNIC", 'C'},
        {"MES", 'C'},
        {"SURNAME", 'C'},
        {"NAME", 'C'},
        {"PATRON", 'C'},
        {"DOX_MES_IS", 'A'},
        {"DOX_MES_YD", 'A'},
        {"NAD_MES_IS", 'A'},
        {"NAD_MES_YD", 'A'},
        {"PRI_MES_IS", 'A'},
        {"PRI_MES_YD", 'A'}}},
      {"Ext_spis.str", {{"UNIC", 'C'}, {"N_SPR13", 'I'}, {"N_SPR9", 'I'}, {"N_SPR35", 'I'}}},
      {"Home.str",
       {{"UNIC", 'C'}, {"N_YVED", 'C'}, {"IFNS_YVED", 'C'}, {"SUM_YVED", 'A'}, {"D_YVED", 'D'}}},
  };
  for (const auto& [file, fields] : families) {
    SCOPED_TRACE(file);
    // Each pass creates t.dbf anew in the scratch folder. The Table below lives inside the loop
    // body, so the previous one is closed before its file is replaced.
    ASSERT_NO_THROW(CreateTableFrom(workspace, scratch / "t", archive / "main" / file));
    Table table;
    table.Open(workspace, scratch / "t.dbf");
    for (const auto& [name, kind] : fields) {
      SCOPED_TRACE(name);
      // Fatal, because the field is looked up by this name on the next line; a failure ends the
      // whole test, later families included.
      ASSERT_TRUE(table.HasField(name));
      const FieldDef& field = table.Field(table.FieldIndex(name));
      switch (kind) {
        case 'C':
          EXPECT_EQ(field.type, FieldType::kCharacter);
          break;
        case 'L':
          EXPECT_EQ(field.type, FieldType::kLogical);
          break;
        case 'D':
          EXPECT_EQ(field.type, FieldType::kDate);
          break;
        case 'I':
          EXPECT_EQ(field.type, FieldType::kNumeric);
          EXPECT_EQ(field.decimals, 0);
          break;
        case 'A':
          EXPECT_EQ(field.type, FieldType::kNumeric);
          // Two decimals is a lower limit, so an amount field may carry more.
          EXPECT_GE(field.decimals, 2);
          break;
      }
    }
    if (table.HasField("UNIC")) {
      EXPECT_EQ(table.Field(table.FieldIndex("UNIC")).length, 8);
    }
    // No other family lists as many fields as person, so the count picks out Fspi____.str and
    // Spis.str. Their name fields sit at positions 2, 3 and 4 with widths 25 + 17 + 20 = 62.
    if (fields.size() == person.size()) {
      EXPECT_EQ(table.Field(2).name, "SURNAME");
      EXPECT_EQ(table.Field(2).length, 25);
      EXPECT_EQ(table.Field(3).length, 17);
      EXPECT_EQ(table.Field(4).length, 20);
    }
  }
  // The full-name key: SURNAME + NAME + PATRON of the monthly totals is 62 wide as well.
  ASSERT_NO_THROW(CreateTableFrom(workspace, scratch / "msc", archive / "main" / "Mes.str"));
  Table monthly;
  monthly.Open(workspace, scratch / "msc.dbf");
  monthly.CreateIndex(scratch / "msc_fio.ntx", "SURNAME+NAME+PATRON");
  // The new table has no records, so even a key of full width finds nothing; what counts is that
  // the three-field expression is accepted.
  EXPECT_FALSE(monthly.Seek(std::string(62, ' ')));
}

TEST(SampleArchiveTest, ReferenceTablesSettingsAndWorkFolder) {
  Workspace workspace;
  const auto archive = kBinaryDir / "sample-archive";
  Table docs;
  docs.Open(workspace, archive / "tabl" / "DOCS.DBF", true);
  docs.SetTranslate(true);
  EXPECT_GT(docs.RecordCount(), 0);
  bool passport = false;
  // Reads record by record until a match has been seen, comparing in CP1251 because translation is
  // on.
  for (docs.GoTop(); !docs.Eof(); docs.Next())
    passport = passport || docs.GetText("KOD_PENS") == Cp1251("ПАСПОРТ РОССИИ");
  EXPECT_TRUE(passport);
  EXPECT_TRUE(docs.HasField("KOD"));

  Table towns;
  towns.Open(workspace, archive / "kladr" / "K_TOWN.DBF", true);
  EXPECT_GT(towns.RecordCount(), 0);
  for (const char* field : {"NAME", "SOCR", "CODE"}) EXPECT_TRUE(towns.HasField(field)) << field;

  // The bytes are taken raw, and the texts looked for are plain ASCII, so the code page of the
  // file does not matter.
  const std::string ini = ReadBytes(archive / "TELMO.INI");
  EXPECT_NE(ini.find("[Main]"), std::string::npos);
  EXPECT_NE(ini.find("OtchGod=7"), std::string::npos);
  EXPECT_NE(ini.find("sPathPostBox="), std::string::npos);
  EXPECT_NE(ini.find("[Archive]"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(archive / "work"));
}

}  // namespace
}  // namespace telmo::dbf
