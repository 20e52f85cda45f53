// The progress window of a run and the run state it owns, as the converters see it. The window
// itself is drawn by a RunView: the Qt window or the batch front-end. Converters never touch Qt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/program.h"
#include "tables/output_tables.h"
#include "text/folder_lock.h"
#include "text/line_reader.h"
#include "text/paths.h"

namespace telmo {

enum class WindowState { kMinimized, kNormal };

// What a front-end does for the run. All texts are Windows-1251.
class RunView {
 public:
  virtual ~RunView() = default;
  virtual void SetProgressMaximum(int64_t maximum) = 0;
  virtual void SetProgressPosition(int64_t position) = 0;
  virtual void SetWindowState(WindowState state) = 0;
  virtual void SetVisible(bool visible) = 0;
  // An information box with one OK button (batch: one line on standard output).
  virtual void ShowMessage(std::string_view text) = 0;
  // The file-open dialog with a "description|pattern" filter (empty: all files); nullopt when
  // cancelled.
  virtual std::optional<std::filesystem::path> ChooseFile(std::string_view filter) = 0;
  virtual void Close() = 0;
  // The run has created or replaced this table or text file (called once per creation).
  virtual void FileWritten(const std::filesystem::path& /*file*/) {}
  // The run frame is freed, after a normal end or an error, having added `added` records.
  virtual void RunEnded(int64_t /*added*/) {}
};

class FormTxt2Dbf {
 private:
  // The run's holds on the folders it writes into. Declared before the table components, so
  // they are released only after the tables have been closed and written.
  std::map<std::filesystem::path, FolderLock> output_locks_;

 public:
  FormTxt2Dbf(RunView& view, Program& program);
  FormTxt2Dbf(const FormTxt2Dbf&) = delete;
  FormTxt2Dbf& operator=(const FormTxt2Dbf&) = delete;
  // Tells the view the added count, also when an error ends the run.
  ~FormTxt2Dbf();

  // Run state.
  LineReader InputFile;
  bool FileChosen = false;
  int64_t LineCount = 0;
  std::string PostBoxDir;  // 1251 folder text
  int64_t AddedCount = 0;
  std::string CurrentUnic;

  // The seven table components; the indexed ones build their index files in PostBoxDir.
  TableComponent ApTSpis1;
  TableComponent ApTDox;
  TableComponent ApTSpis12;
  TableComponent ApTPer;
  TableComponent ApTMsc;
  TableComponent ApTEsp;
  TableComponent ApTHom;

  RunView& view() { return view_; }
  Program& program() { return program_; }
  IniFile& Settings() { return *program_.settings; }
  const std::string& ProgramFolder() const { return program_.folder; }

  // Common start of a converter: false (and nothing done) when no file was chosen; otherwise the
  // window goes to normal state and is visible, the settings file is opened anew as
  // ProgramFolder + "\telmo.ini", the counter is 0, and ApTSpis1 is closed when `writes_tables`.
  bool CommonStart(bool writes_tables);
  // Common end: "Добавлено " + counter + " строк".
  void CommonEnd();

  // Reads the next line of InputFile and advances the progress bar by one.
  void ReadLine(std::string& line);
  bool AtEnd() { return InputFile.AtEnd(); }
  void AdvanceProgress();
  void SetProgressMaximum(int64_t maximum);
  int64_t ProgressPosition() const { return position_; }
  int64_t ProgressMaximum() const { return maximum_; }

  void ShowMessage(std::string_view text_1251) { view_.ShowMessage(text_1251); }
  // Tells the view that the run has created or replaced the table or text file `name_1251`.
  void NoteWritten(std::string_view name_1251) { view_.FileWritten(ResolvePath(name_1251)); }

  // One table creation step: creates `output_folder` + `created_name` (lower case, ".dbf" added)
  // from ProgramFolder + "\main\" + `structure_file` and tells the view; on failure shows
  // `failure_message`. The first creation in a folder locks it for the rest of the run
  // (FolderLock); when another run holds that folder, throws Error naming it and writes nothing.
  bool CreateTable(std::string_view output_folder, std::string_view created_name,
                   std::string_view structure_file, std::string_view failure_message);

  // Locks `folder` (1251 text) for the rest of the run, so no other run writes there meanwhile;
  // throws Error naming the folder when another run holds it. Nothing happens when this run
  // holds it already.
  void LockOutputFolder(std::string_view folder);

  // The output folder of the modes that write the year-coded tables: "main"/"sPathPostBox"
  // (default ProgramFolder + "\FromFile\"). It becomes PostBoxDir, where the indexes are built,
  // and is created (one level; a failure, for instance because it exists, is ignored).
  void UseYearTablesFolder();
  // The year code in the names of those tables, from "main"/"OtchGod" (default 5).
  std::string TablesYearCode();

  // Points `component` at `folder` + `table_name` and opens it.
  void OpenTable(TableComponent& component, std::string_view folder, std::string_view table_name);

  // Closes all table components.
  void CloseTables();

 private:
  RunView& view_;
  Program& program_;
  int64_t position_ = 0;
  int64_t maximum_ = 100;
};

}  // namespace telmo
