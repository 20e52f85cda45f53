// Test support: a scratch copy of the built sample archive, a RunView that records what a run
// shows, and helpers to run a mode and read back what it wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/import_run.h"
#include "run/run.h"

namespace telmo::testing {

// A fresh copy of build/sample-archive in its own temporary folder, removed when destroyed.
class TempArchive {
 public:
  TempArchive();
  ~TempArchive();
  TempArchive(const TempArchive&) = delete;
  TempArchive& operator=(const TempArchive&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // A file of the archive by its name in any letter case ("Post_box/ZSPI0301.DBF").
  std::filesystem::path File(std::string_view relative_utf8) const;

 private:
  std::filesystem::path dir_;
};

// Records messages (as UTF-8), answers the file dialog with `chosen`, keeps the progress state.
class FakeView : public RunView {
 public:
  std::optional<std::filesystem::path> chosen;
  std::vector<std::string> messages;  // UTF-8
  std::vector<std::string> filters;   // UTF-8, one per dialog shown
  int64_t maximum = 100;
  int64_t position = 0;
  WindowState state = WindowState::kNormal;
  bool visible = false;
  bool closed = false;

  void SetProgressMaximum(int64_t m) override { maximum = m; }
  void SetProgressPosition(int64_t p) override { position = p; }
  void SetWindowState(WindowState s) override { state = s; }
  void SetVisible(bool v) override { visible = v; }
  void ShowMessage(std::string_view text) override;
  std::optional<std::filesystem::path> ChooseFile(std::string_view filter) override;
  void Close() override { closed = true; }
};

// The mode of the mode word `word`; throws std::invalid_argument for a word that names none.
const ImportMode& Mode(std::string_view word);

// Runs `mode` on `archive` with `input` chosen in the dialog, its files reached through `files`;
// returns the messages shown (UTF-8).
std::vector<std::string> RunMode(const ImportMode& mode, const TempArchive& archive,
                                 const std::filesystem::path& input,
                                 platform::FileSystem& files = platform::SystemFileSystem());

// RunMode for a run that an error ends: the error's text, or "" when the run ended normally;
// `shown`, when given, gets the messages shown before.
std::string RunModeError(const ImportMode& mode, const TempArchive& archive,
                         const std::filesystem::path& input,
                         std::vector<std::string>* shown = nullptr);

// A record read back with OEM translation on: field name -> text as the engine reads it, UTF-8.
using Record = std::map<std::string, std::string>;
// Every record of a table in record order (deleted ones skipped).
std::vector<Record> ReadTable(const std::filesystem::path& dbf);
// The same through the tables of `workspace`: what its writers of the file gathered is read too.
std::vector<Record> ReadTable(Workspace& workspace, const std::filesystem::path& dbf);

// `messages` with each cut at its first line: the closing message without the line the run's
// account adds when it found something.
std::vector<std::string> FirstLines(std::vector<std::string> messages);
// One field of every record in record order (deleted ones skipped), as the engine reads it, 1251:
// for tables too large to read whole.
std::vector<std::string> ReadColumn(const std::filesystem::path& dbf, std::string_view field);

// One line of the manifest of sample inputs, samples/modes.tsv: a mode word and its input.
struct SampleRun {
  std::string mode;
  std::string file;             // the file name in samples/input/, UTF-8
  std::filesystem::path input;  // the file itself
};
// Every line of samples/modes.tsv, in its order.
std::vector<SampleRun> SampleRuns();

// Every file below `dir`: its path relative to `dir` (UTF-8, "/" between folders) -> its bytes.
std::map<std::string, std::string> FilesBelow(const std::filesystem::path& dir);

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);

// UTF-8 test text to the 1251 bytes of an input file, and to 866 bytes.
std::string In1251(std::string_view utf8);
std::string In866(std::string_view utf8);

}  // namespace telmo::testing
