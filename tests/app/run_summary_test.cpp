// "--summary FILE": the JSON account of a batch run, checked against the tables as the independent
// reader sees them, for a run that ends normally, one that reports records and goes on, and one
// that an error ends.
#include "app/run_summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_archive.h"
#include "files/paths.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::In1251;
using testing::In866;

const fs::path kSamples = fs::path(TELMO_SOURCE_DIR) / "samples" / "input";

struct SummaryRun {
  testing::ProcessOutcome outcome;
  json summary;
};

SummaryRun RunWithSummary(const testing::TempArchive& archive, const std::string& mode,
                          const fs::path& input, const testing::ProcessOptions& options = {}) {
  const fs::path file = archive.dir() / "summary.json";
  SummaryRun run;
  run.outcome = testing::RunBuiltProgram("telmo-import",
                                         {mode, "--input", input.string(), "--archive",
                                          archive.dir().string(), "--summary", file.string()},
                                         options);
  run.summary = json::parse(testing::ReadFile(file));
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  return run;
}

// The lines of standard output, which are the messages shown.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t begin = 0; begin < text.size();) {
    const size_t end = text.find('\n', begin);
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// The record count of a table as python3 dbfread reads it; -1 when it cannot. On Windows, where
// that reader does not run, the engine's own reader counts.
int IndependentRecordCount(const fs::path& dbf) {
#ifdef _WIN32
  return static_cast<int>(testing::ReadTable(dbf).size());
#endif
  std::string output;
  const int status = testing::RunShell(
      "/usr/bin/python3 -c 'import sys, dbfread; print(len(list(dbfread.DBF(sys.argv[1]))))' '" +
          dbf.string() + "' 2>&1",
      output);
  return status == 0 ? std::stoi(output) : -1;
}

// A path as the summary writes it: UTF-8 with '/' separators.
std::string Generic(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// Checks the keys every summary holds and that each table entry's count is the independent
// reader's; returns the paths listed.
std::set<std::string> CheckSummary(const SummaryRun& run, const testing::TempArchive& archive,
                                   const std::string& mode, const fs::path& input) {
  const json& summary = run.summary;
  EXPECT_EQ(summary["mode"], mode);
  EXPECT_EQ(summary["input"], Generic(input));
  EXPECT_EQ(summary["archive"], Generic(archive.dir()));
  // A message of two lines (the closing message with the account's line) is printed as two.
  std::vector<std::string> message_lines;
  for (const std::string& message : summary["messages"].get<std::vector<std::string>>()) {
    for (const std::string& line : Lines(message + "\n")) message_lines.push_back(line);
  }
  EXPECT_EQ(message_lines, Lines(run.outcome.out));
  EXPECT_TRUE(summary["seconds"].is_number());
  EXPECT_GE(summary["seconds"].get<double>(), 0.0);
  std::set<std::string> paths;
  for (const json& table : summary["tables"]) {
    const std::string path = table["path"];
    SCOPED_TRACE(path);
    EXPECT_TRUE(paths.insert(path).second) << "listed twice";
    EXPECT_TRUE(fs::exists(archive.dir() / path));
    if (fs::path(path).extension() == ".dbf") {
      EXPECT_EQ(table["records"], IndependentRecordCount(archive.dir() / path));
    }
  }
  return paths;
}

TEST(RunSummaryTest, NormalEndListsEveryTableWithItsRecords) {
  testing::TempArchive archive;
  const fs::path input = kSamples / PathFromUtf8("ДОХОД_2НДФЛ_7701_7701234567_2006.xml");
  const SummaryRun run = RunWithSummary(archive, "IMPORTXML06", input);
  EXPECT_EQ(run.outcome.exit_code, 0);
  EXPECT_EQ(run.summary["result"], "ok");
  EXPECT_TRUE(run.summary["error"].is_null());
  EXPECT_GT(run.summary["added"], 0);
  EXPECT_EQ(
      run.summary["messages"],
      json::array({"Добавлено " + std::to_string(run.summary["added"].get<int>()) + " строк"}));
  EXPECT_EQ(CheckSummary(run, archive, "IMPORTXML06", input),
            (std::set<std::string>{"Tmp/dox.dbf", "Tmp/sps.dbf", "Tmp/msc.dbf", "Tmp/esp.dbf",
                                   "Tmp/hom.dbf"}));
  EXPECT_GT(run.summary["tables"][1]["records"], 0);  // the persons
}

TEST(RunSummaryTest, CopiedTablesAndTheCrmTextAreListed) {
  testing::TempArchive archive;
  const fs::path statements = kSamples / "ndfl_statements.xml";
  const SummaryRun xml = RunWithSummary(archive, "IMPORTXML", statements);
  EXPECT_EQ(xml.outcome.exit_code, 0);
  // 12 income, 12 transferred-tax and 2 person tables created, 10 person tables copied (the
  // transferred-tax copies replace tables listed already).
  EXPECT_EQ(CheckSummary(xml, archive, "IMPORTXML", statements).size(), 36u);

  const fs::path export_file = kSamples / "kompas_export.txt";
  const SummaryRun crm = RunWithSummary(archive, "KOMPAS2QUICKSALES", export_file);
  EXPECT_EQ(crm.outcome.exit_code, 0);
  ASSERT_EQ(crm.summary["tables"].size(), 1u);
  EXPECT_EQ(crm.summary["tables"][0]["path"], "CRM.txt");
  // The header line and one line per company.
  EXPECT_EQ(crm.summary["tables"][0]["records"], crm.summary["added"].get<int>() + 1);
  std::string text = testing::ReadFile(archive.dir() / "CRM.txt");
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(crm.summary["tables"][0]["records"], lines);
}

TEST(RunSummaryTest, RecordsReportedOnTheWayAreMessages) {
  testing::TempArchive archive;
  std::string text = testing::ReadFile(kSamples / "ank00.001");
  const std::string index = In866("620014");  // the first questionnaire's postal index
  ASSERT_NE(text.find(index), std::string::npos);
  text.replace(text.find(index), index.size(), In866("62А014"));
  const fs::path input = archive.dir() / "ank00.001";
  testing::WriteFile(input, text);

  const SummaryRun run = RunWithSummary(archive, "ANK2DBF", input);
  EXPECT_EQ(run.outcome.exit_code, 0);
  EXPECT_EQ(run.summary["result"], "ok");
  const auto messages = run.summary["messages"].get<std::vector<std::string>>();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Не удалось добавить запись \"ИВАНОВ ИВАН ИВАНОВИЧ\"");
  EXPECT_EQ(testing::FirstLines({messages[1]}).front(),
            "Добавлено " + std::to_string(run.summary["added"].get<int>()) + " строк");
  EXPECT_EQ(CheckSummary(run, archive, "ANK2DBF", input),
            (std::set<std::string>{"Post_box/zdox0501.dbf", "Post_box/zspi0501.dbf"}));
}

TEST(RunSummaryTest, AnErrorThatEndsTheRunIsInTheSummary) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a file-size limit (setrlimit) to make the run fail";
#endif
  testing::TempArchive archive;
  std::string text = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Файл><Документ>\r\n";
  for (int i = 0; i < 3000; ++i) {
    text += "<Справка><ИстДох><ИННЮЛ>7701234567</ИННЮЛ></ИстДох><ПолучДох><ФИО><Фамилия>Ф" +
            std::to_string(i) + "</Фамилия><Имя>И</Имя></ФИО></ПолучДох></Справка>\r\n";
  }
  const fs::path input = archive.dir() / "big.xml";
  testing::WriteFile(input, In1251(text + "</Документ></Файл>\r\n"));
  testing::ProcessOptions full_disk;
  full_disk.file_size_limit = 128 * 1024;  // the tables outgrow it; the summary does not

  const SummaryRun run = RunWithSummary(archive, "IMPORTXML06", input, full_disk);
  EXPECT_EQ(run.outcome.exit_code, 1);
  EXPECT_EQ(run.summary["result"], "error");
  EXPECT_EQ(run.summary["error"].get<std::string>() + "\n", run.outcome.err);
  EXPECT_EQ(run.summary["messages"], json::array());
  EXPECT_GT(run.summary["added"], 0);
  // A failed run writes nothing: its temporary files are gone and no table was put in place.
  EXPECT_EQ(run.summary["tables"], json::array());
  EXPECT_EQ(run.summary["recovered"], json::array());
  for (const auto& entry : fs::directory_iterator(archive.dir() / "Tmp")) {
    EXPECT_EQ(entry.path().filename(), "telmo-import.lock");
  }
}

TEST(RunSummaryTest, TheSummaryIsReplacedWhole) {
  testing::TempArchive archive;
  const fs::path file = archive.dir() / "summary.json";
  testing::WriteFile(file, "an older, longer summary that must not show through");
  RunSummary summary;
  summary.mode = "IMPORTXML";
  summary.input = "in.xml";
  summary.archive = archive.dir();
  WriteRunSummary(summary, file);
  const json written = json::parse(testing::ReadFile(file));
  EXPECT_EQ(written["mode"], "IMPORTXML");
  EXPECT_EQ(written["tables"], json::array());

  const fs::path unwritable = archive.dir() / "no such folder" / "summary.json";
  EXPECT_THROW(WriteRunSummary(summary, unwritable), std::exception);
  EXPECT_FALSE(fs::exists(archive.dir() / "no such folder"));
}

}  // namespace
}  // namespace telmo
