// Faults from outside the program: folders and files it cannot write, damaged archive files,
// an input file that changes under it, a full disk and a killed process. Each ends with the
// program's message or one clear error line, and never with a lost or unreadable record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/import_run.h"
#include "files/folder_lock.h"
#include "files/paths.h"
#include "platform/error.h"
#include "tests/support/process.h"
#include "tests/support/test_archive.h"
#include "tests/support/writing_samples.h"
#include "text/codepage.h"

namespace telmo {
namespace {
namespace fs = std::filesystem;
using testing::In1251;
using testing::ReadWithDbfread;
using testing::RecordSample;
using testing::RepeatedRecords;
using testing::RunBuiltProgram;
using testing::WritingSamples;

const fs::path kSamples = fs::path(TELMO_SOURCE_DIR) / "samples" / "input";

fs::path Sample(const std::string& name) {
  return kSamples / PathFromUtf8(name);
}

// A 2006-layout file of `count` statements of different persons, one income block each.
std::string Statements06(int count) {
  std::string text = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Файл><Документ>\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "<Справка><НомСпр>" + n + "</НомСпр><ИстДох><ИННЮЛ>7701234567</ИННЮЛ></ИстДох>\r\n";
    text += "<ПолучДох><ФИО><Фамилия>Фамилия" + n + "</Фамилия><Имя>Имя</Имя>";
    text += "<Отчество>Отчество</Отчество></ФИО><КодРегион>66</КодРегион>\r\n";
    text += "<Город>Екатеринбург</Город></ПолучДох><СведДох><Ставка>13</Ставка>\r\n";
    text += "<ДохВыч><НомМес>01</НомМес><КодДоход>2000</КодДоход><СумДоход>100.00</СумДоход>";
    text += "</ДохВыч></СведДох></Справка>\r\n";
  }
  return In1251(text + "</Документ></Файл>\r\n");
}

std::vector<std::string> Convert(const ImportMode& mode, const testing::TempArchive& archive,
                                 const fs::path& input) {
  return testing::RunMode(mode, archive, input);
}

// Every file of `folder` (but the lock file, which holds no data, and the settings file, which
// every run writes) with its bytes, DBF header dates aside (they record the day of the run);
// subfolders by name alone.
// The run report without the rows that name the time and the archive folder of its run, which
// differ between two runs of one input that write the same output.
std::string WithoutRunPlace(std::string report) {
  for (const std::string row : {"<tr><th>Время</th>", "<tr><th>Архив</th>"}) {
    const size_t at = report.find(row);
    if (at != std::string::npos) report.erase(at, report.find('\n', at) - at);
  }
  return report;
}

std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name == "telmo-import.lock" || name == "TELMO.INI") continue;
    if (it->is_directory()) {
      contents[name + "/"] = "";
      continue;
    }
    std::string bytes = testing::ReadFile(it->path());
    if (name.size() > 4 && (name.ends_with(".dbf") || name.ends_with(".DBF")) && bytes.size() > 4)
      bytes.replace(1, 3, "   ");
    if (name == "telmo-import-report.html") bytes = WithoutRunPlace(bytes);
    contents[name] = std::move(bytes);
  }
  return contents;
}

// An output folder that cannot be written ends the run at its first table, named once with the
// system's reason, and shows no message.
TEST(FaultInjectionTest, OutputFolderNotWritableEndsTheRunAtItsFirstTable) {
  testing::TempArchive archive;
  testing::WriteFile(archive.dir() / "Post_box", "a file where the folder should be");
  std::vector<std::string> shown;
  EXPECT_EQ(
      testing::RunModeError(testing::Mode("IMPORTNDFL02"), archive, Sample("ndfl02.txt"), &shown)
          .rfind("Не могу создать таблицу zdox0501.dbf! ", 0),
      0u);
  EXPECT_EQ(shown, std::vector<std::string>{});
  testing::WriteFile(archive.dir() / "Tmp", "a file where the folder should be");
  const std::string error =
      testing::RunModeError(testing::Mode("IMPORTXML06"), archive,
                            Sample("ДОХОД_2НДФЛ_7701_7701234567_2006.xml"), &shown);
  EXPECT_EQ(error.rfind("Не могу создать таблицу dox.dbf! ", 0), 0u) << error;
  EXPECT_EQ(error.find("sps.dbf"), std::string::npos) << error;
  EXPECT_EQ(shown, std::vector<std::string>{});
}

TEST(FaultInjectionTest, SettingsFileNotWritableEndsTheRunNamingIt) {
  testing::TempArchive archive;
  const fs::path ini = archive.File("TELMO.INI");
  fs::remove(ini);
  fs::create_directory(ini);  // unwritable even for the superuser
  const auto outcome =
      RunBuiltProgram("telmo-import", {"IMPORTNDFL02", "--input", Sample("ndfl02.txt").string(),
                                       "--archive", archive.dir().string()});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("TELMO.INI"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.out, "");
}

TEST(FaultInjectionTest, MissingOrDamagedStructureFileFailsTheCreation) {
  const std::vector<std::pair<const char*, std::string>> damages = {
      {"missing", ""},
      {"empty", ""},
      {"truncated", std::string("\x03\x05\x01\x01", 4)},
      {"not a table", "FIELD_NAME,FIELD_TYPE\r\nSURNAME,C\r\n"}};
  for (const auto& [what, bytes] : damages) {
    SCOPED_TRACE(what);
    testing::TempArchive archive;
    const fs::path structure = archive.File("main/Fspi____.str");
    if (std::string(what) == "missing") {
      fs::remove(structure);
    } else {
      testing::WriteFile(structure, bytes);
    }
    std::vector<std::string> shown;
    const std::string error =
        testing::RunModeError(testing::Mode("IMPORTNDFL02"), archive, Sample("ndfl02.txt"), &shown);
    EXPECT_EQ(error.rfind("Не могу создать таблицу zspi0501.dbf! ", 0), 0u) << error;
    EXPECT_NE(error.find("Fspi____.str"), std::string::npos) << error;
    EXPECT_EQ(shown, std::vector<std::string>{});
  }
}

// A damaged reference table is a failing file: the run ends with its error, naming the table, and
// no person table is put in place. (A missing one is answered by the lookups' fixed results.)
TEST(FaultInjectionTest, DamagedReferenceTablesEndTheRunNamingThem) {
  const std::vector<std::pair<const char*, std::function<void(const testing::TempArchive&)>>>
      damages = {
          {"DOCS.DBF",
           [](const testing::TempArchive& a) { fs::resize_file(a.File("tabl/DOCS.DBF"), 40); }},
          {"K_TOWN.DBF",
           [](const testing::TempArchive& a) {
             testing::WriteFile(a.File("kladr/K_TOWN.DBF"), "not a table at all");
           }},
      };
  for (const auto& [table, damage] : damages) {
    SCOPED_TRACE(table);
    testing::TempArchive archive;
    damage(archive);
    try {
      Convert(testing::Mode("ANK2DBF"), archive, Sample("ank00.001"));
      ADD_FAILURE() << "the run went on";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kCorrupt);
      EXPECT_NE(std::string(error.what()).find(table), std::string::npos) << error.what();
    }
    EXPECT_FALSE(fs::exists(archive.File("Post_box/ZSPI0501.DBF")));
  }
}

// A view that changes the input file right after the run frame has counted its lines.
class ChangingInputView : public testing::FakeView {
 public:
  explicit ChangingInputView(std::function<void()> change) : change_(std::move(change)) {}
  void SetProgressMaximum(int64_t maximum) override {
    FakeView::SetProgressMaximum(maximum);
    change_();
  }

 private:
  std::function<void()> change_;
};

TEST(FaultInjectionTest, InputVanishingAfterTheCountIsAnErrorNamingIt) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not delete a file that the program holds open";
#endif
  testing::TempArchive archive;
  const fs::path input = archive.dir() / "vanishing.xml";
  fs::copy_file(Sample("ДОХОД_2НДФЛ_7701_7701234567_2006.xml"), input);
  Program program = LoadProgram(archive.dir());
  ChangingInputView view([&] { fs::remove(input); });
  view.chosen = input;
  try {
    RunImportMode(testing::Mode("IMPORTXML06"), view, program);
    ADD_FAILURE() << "the run went on without its input";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("vanishing.xml"), std::string::npos) << error.what();
  }
}

TEST(FaultInjectionTest, InputShrinkingAfterTheCountConvertsWhatIsLeft) {
  testing::TempArchive archive;
  const fs::path input = archive.dir() / "shrinking.xml";
  testing::WriteFile(input, Statements06(40));
  Program program = LoadProgram(archive.dir());
  ChangingInputView view([&] { fs::resize_file(input, fs::file_size(input) / 2); });
  view.chosen = input;
  RunImportMode(testing::Mode("IMPORTXML06"), view, program);
  ASSERT_FALSE(view.messages.empty());
  const auto persons = testing::ReadTable(archive.File("Tmp/SPS.DBF"));
  EXPECT_GT(persons.size(), 10u);
  EXPECT_LT(persons.size(), 40u);
  EXPECT_EQ(testing::FirstLines({view.messages.back()}).front(),
            "Добавлено " + std::to_string(persons.size()) + " строк");
}

TEST(FaultInjectionTest, FullDiskEndsTheRunAndLeavesTheTablesOfTheRunBefore) {
  testing::TempArchive archive;
  Convert(testing::Mode("IMPORTXML06"), archive, Sample("ДОХОД_2НДФЛ_7701_7701234567_2006.xml"));
  const auto before = FolderContents(archive.dir() / "Tmp");
  ASSERT_TRUE(before.contains("sps.dbf"));
  const fs::path input = archive.dir() / "big.xml";
  testing::WriteFile(input, Statements06(3000));
  // The disk is full once a file reaches 256 KiB.
  testing::ProcessOptions options;
  options.environment = {{"TELMO_TEST_FAIL", "write::1+:ENOSPC:262144"}};
  const auto outcome = RunBuiltProgram(
      "telmo-import-test",
      {"IMPORTXML06", "--input", input.string(), "--archive", archive.dir().string()}, options);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find(FailureText(std::make_error_code(std::errc::no_space_on_device))),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
  EXPECT_NE(outcome.err.find(".dbf"), std::string::npos) << outcome.err;
  // Every table, index and the income-source file are those of the run before, byte for byte.
  EXPECT_EQ(FolderContents(archive.dir() / "Tmp"), before);
}

TEST(FaultInjectionTest, KilledProcessLeavesEveryPostedRecordReadable) {
#ifdef _WIN32
  GTEST_SKIP() << "reads the killed run's tables with python3-dbfread, a Linux program";
#endif
  testing::TempArchive archive;
  const fs::path input = archive.dir() / "big.xml";
  testing::WriteFile(input, Statements06(20000));
  testing::ProcessOptions options;
  // The table being written, under its temporary name until the run commits.
  const fs::path persons = archive.dir() / "Tmp" / "telmo-new~sps.dbf";
  options.kill_when = [&] {
    std::error_code error;
    return fs::file_size(persons, error) > 300 * 1024 && !error;
  };
  const auto outcome = RunBuiltProgram(
      "telmo-import",
      {"IMPORTXML06", "--input", input.string(), "--archive", archive.dir().string()}, options);
  ASSERT_EQ(outcome.signal, testing::kKilledSignal) << "the run ended before it was killed";
  const auto read = ReadWithDbfread(persons, "SURNAME");
  ASSERT_TRUE(read);
  ASSERT_GT(read->records, 100);
  for (int i = 0; i < read->records; ++i) {
    EXPECT_EQ(read->values[static_cast<size_t>(i)], "ФАМИЛИЯ" + std::to_string(i));
  }
  // The next start removes what the killed run left, says so once, and converts.
  const auto next =
      RunBuiltProgram("telmo-import", {"IMPORTXML06", "--input",
                                       Sample("ДОХОД_2НДФЛ_7701_7701234567_2006.xml").string(),
                                       "--archive", archive.dir().string()});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(std::count(next.err.begin(), next.err.end(), '\n'), 1) << next.err;
  EXPECT_NE(next.err.find("Прерванный импорт отменён"), std::string::npos) << next.err;
  EXPECT_FALSE(fs::exists(persons));
  EXPECT_EQ(testing::ReadTable(archive.File("Tmp/SPS.DBF")).size(), 4u);
}

TEST(FaultInjectionTest, IndexesAgreeWithTheirTablesAfterANormalRun) {
  testing::TempArchive archive;
  Convert(testing::Mode("IMPORTXML06"), archive, Sample("ДОХОД_2НДФЛ_7701_7701234567_2006.xml"));
  Convert(testing::Mode("IMPORTXML"), archive, Sample("ndfl_statements.xml"));
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Tmp/SPS.DBF", "Tmp/spis_fio.ntx"},
      {"Tmp/MSC.DBF", "Tmp/msc_fio.ntx"},
      {"Tmp/ESP.DBF", "Tmp/esp_unic.ntx"},
      {"Post_box/ZSPI0512.DBF", "Post_box/spis_fio12.ntx"},
  };
  for (const auto& [table, index] : pairs) {
    const auto outcome = RunBuiltProgram(
        "telmo-dbf", {"check", archive.File(table).string(), archive.File(index).string()});
    EXPECT_EQ(outcome.exit_code, 0) << table << ": " << outcome.out << outcome.err;
  }
}

// Each writing mode on a disk that fails every write that reaches past 192 KiB of its file
// (its gathered records, a rewrite of records it updates, an index, "CRM.txt"), with each error a
// failing disk gives, on an input of different persons and on one where each recurs three times.
TEST(FaultInjectionTest, FailingDiskEndsEveryWritingModeOnceAndKeepsItsFilesWhole) {
  const std::vector<std::pair<std::string, std::errc>> failures = {
      {"write::1+:ENOSPC:196608", std::errc::no_space_on_device},
      {"write::1+:EIO:196608", std::errc::io_error},
      {"write::1+:EACCES:196608", std::errc::permission_denied},
  };
  for (const int people : {0, 1000})
  for (const auto& [rule, error] : failures)
  for (const RecordSample& sample : WritingSamples()) {
    const std::string word = sample.mode;
    SCOPED_TRACE(word + " " + rule + (people > 0 ? " persons recurring" : ""));
    testing::TempArchive archive;
    const fs::path input = archive.dir() / ("input-" + std::string(sample.file));
    testing::WriteFile(input, RepeatedRecords(sample, 3000, people));
    const fs::path crm = archive.dir() / "CRM.txt";
    testing::WriteFile(crm, "the previous run's file\r\n");
    // The run before: the sample converted.
    const fs::path output = archive.dir() / sample.output_folder;
    ASSERT_EQ(RunBuiltProgram("telmo-import", {word, "--input", Sample(sample.file).string(),
                                               "--archive", archive.dir().string()})
                  .exit_code,
              0);
    const auto before = FolderContents(output);
    testing::ProcessOptions options;
    options.environment = {{"TELMO_TEST_FAIL", rule}};
    const auto outcome = RunBuiltProgram(
        "telmo-import-test",
        {word, "--input", input.string(), "--archive", archive.dir().string()}, options);

    EXPECT_EQ(outcome.exit_code, 1);
    ASSERT_FALSE(outcome.err.empty());
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
    EXPECT_NE(outcome.err.find(FailureText(std::make_error_code(error))), std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out.find("Добавлено"), std::string::npos) << outcome.out;
    EXPECT_LE(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1) << outcome.out;

    // The output folder is as the run before left it, its tables, indexes and "CRM.txt" alike.
    EXPECT_EQ(FolderContents(output), before);
    for (const auto& entry : fs::recursive_directory_iterator(archive.dir())) {
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
  }
}

TEST(FaultInjectionTest, ValueThatDoesNotConvertKeepsItsMessageAndTheRunGoesOn) {
  // The first questionnaire's postal index is not a number.
  testing::TempArchive archive;
  const fs::path input = archive.dir() / "ank00.001";
  std::string text = testing::ReadFile(Sample("ank00.001"));
  const std::string index = ",620014,";
  ASSERT_NE(text.find(index), std::string::npos);
  text.replace(text.find(index), index.size(), testing::In866(",62А014,"));
  testing::WriteFile(input, text);
  const auto outcome = RunBuiltProgram(
      "telmo-import", {"ANK2DBF", "--input", input.string(), "--archive", archive.dir().string()});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  // Every one of the sample's seven questionnaires is counted and written; the closing message's
  // second line counts the line that failed and the sample's birth date that does not read.
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find("; ")),
            "Не удалось добавить запись \"ИВАНОВ ИВАН ИВАНОВИЧ\"\nДобавлено 7 строк\n"
            "Не перенесено записей: 1, изменено значений: 1");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(testing::ReadTable(archive.File("Post_box/ZSPI0501.DBF")).size(), 7u);
}

TEST(FaultInjectionTest, SecondRunIntoABusyFolderIsRefusedAndTheFirstKeepsAllItsRecords) {
#ifdef _WIN32
  GTEST_SKIP() << "starts and watches child processes through fork";
#endif
  testing::TempArchive archive;
  const fs::path big = archive.dir() / "big.xml";
  const int statements = 20000;
  testing::WriteFile(big, Statements06(statements));
  const fs::path small = Sample("ДОХОД_2НДФЛ_7701_7701234567_2006.xml");
  const auto run = [&](const fs::path& input, const testing::ProcessOptions& options = {}) {
    return RunBuiltProgram(
        "telmo-import",
        {"IMPORTXML06", "--input", input.string(), "--archive", archive.dir().string()}, options);
  };

  // The second run starts once the first is writing its person table (under its temporary
  // name until the first run commits).
  std::optional<testing::ProcessOutcome> second;
  testing::ProcessOptions watch;
  const fs::path persons = archive.dir() / "Tmp" / "telmo-new~sps.dbf";
  watch.kill_when = [&] {
    std::error_code error;
    if (!second && fs::file_size(persons, error) > 64 * 1024 && !error) second = run(small);
    return false;
  };
  const auto first = run(big, watch);

  ASSERT_TRUE(second) << "the first run ended before the second could start";
  EXPECT_EQ(second->exit_code, 1);
  EXPECT_EQ(second->out, "");
  EXPECT_EQ(second->err.find('\n'), second->err.size() - 1) << "one line: " << second->err;
  EXPECT_NE(second->err.find("туда сейчас пишет другая загрузка"), std::string::npos) << second->err;
  EXPECT_NE(second->err.find("Tmp"), std::string::npos) << second->err;

  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "Добавлено " + std::to_string(statements) + " строк\n");
  const auto read = ReadWithDbfread(archive.File("Tmp/SPS.DBF"), "SURNAME");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->records, statements);

  const auto third = run(small);
  EXPECT_EQ(third.exit_code, 0) << third.err;
  EXPECT_EQ(third.out.rfind("Добавлено ", 0), 0u) << third.out;
}

TEST(FaultInjectionTest, KilledRunLeavesNoLockBehind) {
#ifdef _WIN32
  GTEST_SKIP() << "kills a child process with SIGKILL";
#endif
  testing::TempArchive archive;
  const fs::path input = archive.dir() / "big.xml";
  testing::WriteFile(input, Statements06(20000));
  const auto run = [&](const testing::ProcessOptions& options) {
    return RunBuiltProgram(
        "telmo-import",
        {"IMPORTXML06", "--input", input.string(), "--archive", archive.dir().string()}, options);
  };
  testing::ProcessOptions options;
  // The table being written, under its temporary name until the run commits.
  const fs::path persons = archive.dir() / "Tmp" / "telmo-new~sps.dbf";
  options.kill_when = [&] {
    std::error_code error;
    return fs::file_size(persons, error) > 64 * 1024 && !error;
  };
  ASSERT_EQ(run(options).signal, testing::kKilledSignal) << "the run ended before it was killed";
  EXPECT_TRUE(fs::exists(archive.dir() / "Tmp" / FolderLock::kFileName));

  const auto next = run({});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.out, "Добавлено 20000 строк\n");
}

// The tables and the index that describes each, by name in the output folders.
constexpr std::pair<const char*, const char*> kIndexedTables[] = {
    {"spis_fio.ntx", "zspi0501.dbf"}, {"spis_fio12.ntx", "zspi0512.dbf"},
    {"spis_fio.ntx", "sps.dbf"},      {"msc_fio.ntx", "msc.dbf"},
    {"esp_unic.ntx", "esp.dbf"},
};

// A file that stands for another while it is written.
bool Temporary(const std::string& name) {
  return name.starts_with("telmo-new~") || name.starts_with("telmo-import.journal") ||
         name.ends_with(".tmp");
}

// The files below `archive` (the settings file's folder, the output folders, their undo sets)
// that a run makes only to finish them: what a recovery must leave none of.
std::vector<std::string> TemporaryFilesBelow(const fs::path& archive) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(archive)) {
    if (Temporary(entry.path().filename().string()))
      found.push_back(entry.path().lexically_relative(archive).string());
  }
  return found;
}

// Kills a run of every writing mode at each of its file changes in turn (each write, creation,
// rename, removal, link and sync: TELMO_TEST_KILL_AT of
// the test build), on an archive that holds an earlier run's
// output. At every kill, before anything recovers, each table and text file that the archive's
// program opens by name (every one that is there before the run and after it) is present, each
// table and index is whole and as before the run or as after it, an index describes the table
// beside it, and only a commit under way may lack an index; after the next start ("recover") the
// whole output folder is as before the run or as after it, and no temporary file is left
// anywhere in the archive (beside the settings file, in the undo sets). A recovery killed inside a
// commit's renames is held to the same rules, and the next one finishes the commit.
class KillTest : public ::testing::TestWithParam<RecordSample> {};

TEST_P(KillTest, AKillAtAnyFileChangeLeavesTheFolderAsBeforeOrAsAfterTheRun) {
  const RecordSample& sample = GetParam();
  const std::string word = sample.mode;
  testing::TempArchive archive;
  const fs::path input = archive.dir() / ("input-" + std::string(sample.file));
  testing::WriteFile(input, RepeatedRecords(sample, 3));
  // The same UNIC values in every run, so the runs of one input write the same bytes.
  const auto run = [&](const fs::path& folder, const fs::path& file, std::string kill_at = "") {
    testing::ProcessOptions options;
    options.environment = {{"TELMO_RANDOM_SEED", "7"}};
    if (!kill_at.empty()) options.environment.emplace_back("TELMO_TEST_KILL_AT", kill_at);
    // The test build passes every file change through its test file system, which ends the
    // process at the kill_at-th change.
    return RunBuiltProgram("telmo-import-test",
                           {word, "--input", file.string(), "--archive", folder.string()}, options);
  };
  // The archive with the earlier run's output, copied afresh for each kill.
  ASSERT_EQ(run(archive.dir(), Sample(sample.file)).exit_code, 0);
  const fs::path template_dir = archive.dir().string() + "-before";
  fs::copy(archive.dir(), template_dir, fs::copy_options::recursive);
  const auto fresh = [&](const fs::path& dir) {
    fs::remove_all(dir);
    fs::copy(template_dir, dir, fs::copy_options::recursive);
  };
  const auto before = FolderContents(template_dir / sample.output_folder);
  const fs::path after_dir = archive.dir().string() + "-after";
  fresh(after_dir);
  ASSERT_EQ(run(after_dir, input).exit_code, 0);
  const auto after = FolderContents(after_dir / sample.output_folder);
  ASSERT_NE(before, after);

  const fs::path work = archive.dir().string() + "-killed";
  int kills = 0;
#ifdef _WIN32
  // Each start of a program under wine takes a second or so: every seventh change there, which
  // still reaches every stage of a run (tables, indexes, copies, syncs, journal, renames).
  constexpr int kStep = 7;
#else
  constexpr int kStep = 1;
#endif
  // What a kill leaves in `dir`, before anything recovers; true when a commit was under way.
  const auto check_killed = [&](const fs::path& dir) {
    const auto left = FolderContents(dir / sample.output_folder);
    const bool committing = left.contains("telmo-import.journal");
    for (const auto& [name, bytes] : before) {
      if (Temporary(name) || name.ends_with("/") || testing::IndexFile(name) || !after.contains(name))
        continue;
      EXPECT_TRUE(left.contains(name)) << name << " is missing";
    }
    for (const auto& [name, bytes] : left) {
      if (Temporary(name) || name.ends_with("/")) continue;
      EXPECT_TRUE((before.contains(name) && before.at(name) == bytes) ||
                  (after.contains(name) && after.at(name) == bytes))
          << name << " is neither as before the run nor as after it";
    }
    for (const auto& [index, table] : kIndexedTables) {
      if (!after.contains(index) || !after.contains(table) || !left.contains(table)) continue;
      if (!left.contains(index)) {
        EXPECT_TRUE(committing) << index << " is missing outside a commit";
        continue;
      }
      const bool index_after = left.at(index) == after.at(index);
      const bool table_after = left.at(table) == after.at(table);
      const bool index_before = before.contains(index) && left.at(index) == before.at(index);
      const bool table_before = before.contains(table) && left.at(table) == before.at(table);
      EXPECT_TRUE((index_after && table_after) || (index_before && table_before))
          << index << " does not describe " << table;
    }
    return committing;
  };
  const auto recover = [&](const fs::path& dir, int kill_at) {
    testing::ProcessOptions options;
    if (kill_at > 0) options.environment = {{"TELMO_TEST_KILL_AT", std::to_string(kill_at)}};
    return RunBuiltProgram("telmo-import-test", {"recover", "--archive", dir.string()}, options);
  };
  const fs::path killed_copy = archive.dir().string() + "-killed-copy";
  bool recovery_killed = false;
  for (int n = 1;; n += kStep) {
    SCOPED_TRACE("killed at file change " + std::to_string(n));
    fresh(work);
    const auto outcome = run(work, input, std::to_string(n));
    const bool killed = outcome.signal == testing::kKilledSignal || outcome.exit_code == 137;
    if (!killed) {
      ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
      break;
    }
    ++kills;
    const bool committing = check_killed(work);
    // The first kill that leaves a journal: the recovery that finishes the whole commit is
    // itself killed at each of its file changes in turn, and what that leaves is held to the
    // same rules and finished by the next recovery: every step of it may be taken again.
    if (committing && !recovery_killed) {
      recovery_killed = true;
      for (int m = 1;; m += kStep) {
        SCOPED_TRACE("recovery killed at file change " + std::to_string(m));
        fs::remove_all(killed_copy);
        fs::copy(work, killed_copy, fs::copy_options::recursive);
        const auto recovery = recover(killed_copy, m);
        if (recovery.signal != testing::kKilledSignal && recovery.exit_code != 137) {
          ASSERT_EQ(recovery.exit_code, 0) << recovery.err;
          break;
        }
        check_killed(killed_copy);
        ASSERT_EQ(recover(killed_copy, 0).exit_code, 0);
        EXPECT_TRUE(FolderContents(killed_copy / sample.output_folder) == after)
            << "a commit whose recovery was killed is not finished by the next";
        EXPECT_EQ(TemporaryFilesBelow(killed_copy), std::vector<std::string>{});
      }
    }
    const auto recovered = recover(work, 0);
    ASSERT_EQ(recovered.exit_code, 0) << recovered.err;
    const auto now = FolderContents(work / sample.output_folder);
    EXPECT_TRUE(now == before || now == after) << "after recover: neither before nor after";
    EXPECT_EQ(TemporaryFilesBelow(work), std::vector<std::string>{});
  }
  EXPECT_TRUE(recovery_killed) << "no kill fell inside the commit";
  EXPECT_GT(kills * kStep, 10);
  // A settings write and the undo set's record are written alike in every mode: in one of them
  // each of their file changes is a kill point of its own, also where the loop above passes over
  // some (TELMO_TEST_KILL_AT=N:PART kills at the N-th change of a path that holds PART).
  if (word == "ANK2DBF") {
    for (const std::string part : {"TELMO.INI.", "manifest.txt."}) {
      int targeted = 0;
      for (int n = 1;; ++n) {
        SCOPED_TRACE("killed at change " + std::to_string(n) + " of " + part);
        fresh(work);
        const auto outcome = run(work, input, std::to_string(n) + ":" + part);
        if (outcome.signal != testing::kKilledSignal && outcome.exit_code != 137) {
          ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
          break;
        }
        ++targeted;
        check_killed(work);
        const auto recovered = recover(work, 0);
        ASSERT_EQ(recovered.exit_code, 0) << recovered.err;
        const auto now = FolderContents(work / sample.output_folder);
        EXPECT_TRUE(now == before || now == after) << "after recover: neither before nor after";
        EXPECT_EQ(TemporaryFilesBelow(work), std::vector<std::string>{});
      }
      EXPECT_GE(targeted, 3) << part;  // its creation, write and sync at least
    }
  }
  for (const fs::path& dir : {template_dir, after_dir, work, killed_copy}) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(WritingModes, KillTest, ::testing::ValuesIn(WritingSamples()),
                         [](const ::testing::TestParamInfo<RecordSample>& info) {
                           return testing::SampleTestName(info.param);
                         });

}  // namespace
}  // namespace telmo
