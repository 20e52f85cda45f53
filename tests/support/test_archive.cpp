/*
 * Gives a test its own archive on disk, runs a mode on it with no real window, and reads back what
 * the run left. A run loads a new Program from the archive folder, hands it a FakeView whose
 * chosen file is the input, and returns the messages that view gathered. Messages and whole
 * records are turned from 1251 into UTF-8, while ReadColumn and ReadFile hand back the bytes as
 * they stand.
 */
#include "tests/support/test_archive.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "text/codepage.h"

namespace telmo::testing {
namespace fs = std::filesystem;

TempArchive::TempArchive() {
  std::random_device rd;
  dir_ = fs::temp_directory_path() /
         ("telmo-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
  // The recursive copy makes dir_ itself. The two random numbers in its name keep tests that run
  // side by side out of each other's folders.
  fs::copy(fs::path(TELMO_BINARY_DIR) / "sample-archive", dir_, fs::copy_options::recursive);
}

TempArchive::~TempArchive() {
  std::error_code ignored;
  // With an error_code a failed removal is reported instead of thrown; an exception leaving a
  // destructor would end the process.
  fs::remove_all(dir_, ignored);
}

fs::path TempArchive::File(std::string_view relative_utf8) const {
  return FileSession(platform::SystemFileSystem())
      .Resolve(PathTo1251(dir_) + "/" + Cp1251(relative_utf8));
}

void FakeView::ShowMessage(std::string_view text) {
  messages.push_back(Utf8From1251(text));
}

std::optional<fs::path> FakeView::ChooseFile(std::string_view filter) {
  filters.push_back(Utf8From1251(filter));
  // Every dialog of a run gets this same answer, nullopt while the test has set no file.
  return chosen;
}

const ImportMode& Mode(std::string_view word) {
  const ImportMode* mode = ModeFromWord(word);
  if (mode == nullptr) throw std::invalid_argument("no mode " + std::string(word));
  return *mode;
}

std::vector<std::string> RunMode(const ImportMode& mode, const TempArchive& archive,
                                 const fs::path& input, platform::FileSystem& files) {
  Program program = LoadProgram(archive.dir(), files);
  FakeView view;
  view.chosen = input;
  RunImportMode(mode, view, program);
  return view.messages;
}

std::string RunModeError(const ImportMode& mode, const TempArchive& archive, const fs::path& input,
                         std::vector<std::string>* shown) {
  // Loading stands outside the try, so an archive that does not load throws to the caller and is
  // not mistaken for an error of the run.
  Program program = LoadProgram(archive.dir());
  FakeView view;
  view.chosen = input;
  std::string error;
  try {
    RunImportMode(mode, view, program);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Filled after a failed run too, as the view outlives the try block.
  if (shown != nullptr) *shown = view.messages;
  return error;
}

std::vector<Record> ReadTable(const fs::path& dbf) {
  Workspace workspace;
  return ReadTable(workspace, dbf);
}

std::vector<Record> ReadTable(Workspace& workspace, const fs::path& dbf) {
  dbf::Table table;
  table.Open(workspace, dbf, /*read_only=*/true);
  table.SetTranslate(true);
  table.SetDeleted(true);
  std::vector<Record> records;
  for (table.GoTop(); !table.Eof(); table.Next()) {
    Record record;
    for (int i = 0; i < table.FieldCount(); ++i) {
      record[table.Field(i).name] = Utf8From1251(table.GetText(i));
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<std::string> ReadColumn(const fs::path& dbf, std::string_view field) {
  Workspace workspace;
  dbf::Table table;
  table.Open(workspace, dbf, /*read_only=*/true);
  table.SetTranslate(true);
  table.SetDeleted(true);
  // Looked up once, before the loop, as the index holds for every record of the table.
  const int index = table.FieldIndex(field);
  std::vector<std::string> values;
  for (table.GoTop(); !table.Eof(); table.Next()) values.push_back(table.GetText(index));
  return values;
}

std::map<std::string, std::string> FilesBelow(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    // Folders are skipped, so an empty one leaves no trace in the map.
    if (!entry.is_regular_file()) continue;
    std::string relative = PathToUtf8(entry.path().lexically_relative(dir));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    files[relative] = ReadFile(entry.path());
  }
  return files;
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives "", the same as an empty one.
  text << in.rdbuf();
  return text.str();
}

std::string In1251(std::string_view utf8) {
  return Cp1251(utf8);
}
std::string In866(std::string_view utf8) {
  return Oem866From1251(Cp1251(utf8));
}

std::vector<std::string> FirstLines(std::vector<std::string> messages) {
  // "Done\n2 skipped" becomes "Done"; without a line break find gives npos and substr keeps the
  // whole message.
  for (std::string& message : messages) message = message.substr(0, message.find('\n'));
  return messages;
}

std::vector<SampleRun> SampleRuns() {
  const fs::path samples = fs::path(TELMO_SOURCE_DIR) / "samples";
  std::ifstream manifest(samples / "modes.tsv", std::ios::binary);
  if (!manifest) throw std::runtime_error("cannot read samples/modes.tsv");
  std::vector<SampleRun> runs;
  std::string line;
  while (std::getline(manifest, line)) {
    if (line.empty() || line.starts_with('#')) continue;
    // The first tab splits the line: "word\ta b.txt" gives the mode "word" and the file "a b.txt",
    // and a later tab would stay in the file name.
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) throw std::runtime_error("no tab in samples/modes.tsv: " + line);
    const std::string file = line.substr(tab + 1);
    runs.push_back({line.substr(0, tab), file, samples / "input" / PathFromUtf8(file)});
  }
  return runs;
}

}  // namespace telmo::testing
