// The run object: all that a converter sees of the run it is part of. The run frame (app/) opens
// the chosen input file here and counts its lines; the converter reads the lines, each one moving
// the progress bar, shows its messages, reads the settings and the folders, creates its tables
// and counts the records it adds. Converters never see the front-end behind the view.
//
// The archive's original program kept this state on its progress window, FormTxt2Dbf, together
// with the table components; those are now each converter's own set (tables/output_tables.h
// names them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "files/folder_lock.h"
#include "files/output_transaction.h"
#include "run/program.h"
#include "run/run_account.h"
#include "run/view.h"
#include "tables/workspace.h"
#include "text/line_reader.h"

namespace telmo {

// The code pages a mode's input may be in.
enum class InputCodePage {
  kAsRead,     // read as bytes; the converter translates its own code page
  kUtf8Or1251  // UTF-8 when the file's bytes are UTF-8 holding Cyrillic letters (Utf8Check), its
               // lines converted to 1251 as they are read; otherwise 1251, as read
};

class Run {
 public:
  // `view` and `program` must remain live while this Run is in use.
  Run(RunView& view, Program& program);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  // Tells the view the added count, also when an error ends the run.
  ~Run();

  // The run frame's side.

  // Binds the input to the chosen file: counts its lines into the progress maximum, then opens
  // it again at its first line, to be read in the code page that `code_page` and the counting
  // pass over its bytes settle. Throws Error naming the file when it cannot be read.
  void OpenInput(const std::filesystem::path& chosen,
                 InputCodePage code_page = InputCodePage::kAsRead);
  // The chosen file, once OpenInput has run.
  const std::filesystem::path& InputPath() const { return input_path_; }
  // True once OpenInput has run: the user chose a file.
  bool FileChosen() const { return file_chosen_; }
  RunView& view() { return view_; }

  // The converter's side.

  // The first step of every converter: false (and nothing done) when no file was chosen;
  // otherwise the window goes to normal state and is visible, the settings file is opened anew
  // as ProgramFolder + "\telmo.ini" and the added-records counter is 0.
  bool BeginConversion();
  // Records the message that ends a conversion, "Добавлено " + counter + " строк"; Finish shows
  // it once the output is in place, with a second line when the account has findings.
  void ReportAddedCount();
  // Records `text_1251` as the message that ends the conversion instead: a converter's word that
  // the input is not of its layout, which a run that is refused for that reason never shows.
  void EndWithMessage(std::string_view text_1251) { final_message_ = text_1251; }
  // Counts one unit of the mode's own layout found in the input (a statement, a questionnaire, a
  // record, a company), whether or not it adds a record. A run that found none may be refused
  // as a file of another layout (app/import_run.h).
  void CountLayoutUnit() { ++layout_units_; }
  int64_t LayoutUnits() const { return layout_units_; }
  // The run frame's last step after the converter: writes what the closed tables gathered, lets
  // the account read back what they hold (RunAccount::AfterTablesWritten), writes the run report
  // (run/run_report.h) into the first output folder the run locked, commits the
  // output of every locked folder (files/output_transaction.h), then shows the message of
  // ReportAddedCount: "Добавлено N строк", and on a second line what the account found
  // (AccountSentence) when it found anything. A run that ends by an error never gets here: its
  // output is discarded when the Run is freed, and the old files stay.
  void Finish();
  // The mode word, for the run report.
  void SetModeWord(std::string_view word) { mode_word_ = word; }

  // Reads the next line of the input and advances the progress bar by one.
  void ReadLine(std::string& line) {
    line.clear();
    AppendLine(line);
  }
  // The same, appending the line to `text`.
  void AppendLine(std::string& text) {
    input_.AppendLine(text);
    ++position_;
    view_.SetProgressPosition(position_);
  }
  // The number of the input line read last (1-based; 0 before the first).
  int64_t CurrentLine() const { return position_; }
  // What the run read, left out, changed and wrote (run/run_account.h).
  RunAccount& Account() { return account_; }
  // True when no further line can be read (also when no file is open).
  bool AtEnd() { return input_.AtEnd(); }
  // Opens the chosen file in `reader` at its first line, read as the run reads it, for a
  // converter that must look through the whole file before it converts. REQUIRES: FileChosen().
  void OpenInputCopy(LineReader& reader) {
    reader.Open(workspace_.files(), input_path_, input_.line_end(), input_.coding());
  }
  void CloseInput() { input_.Close(); }
  int64_t ProgressPosition() const { return position_; }
  int64_t ProgressMaximum() const { return maximum_; }

  void ShowMessage(std::string_view text_1251) { view_.ShowMessage(text_1251); }
  // Tells the view that the run has created or replaced the table or text file `name_1251`.
  void NoteWritten(std::string_view name_1251);

  Program& program() { return program_; }
  // The run's files and tables (tables/workspace.h): names resolved, files written under their
  // temporary names, tables opened, all for this run.
  Workspace& workspace() { return workspace_; }
  IniFile& Settings() { return *program_.settings; }
  const std::string& ProgramFolder() const { return program_.folder; }

  // The folder the run writes its output into (1251 text), resolved once by the run frame at the
  // start of the run from the mode's entry of the mode table; the indexed table components build
  // their index files in it, reading it when they open, so the reference stays valid for the
  // whole run.
  const std::string& OutputFolder() const { return output_folder_; }
  void SetOutputFolder(std::string folder) { output_folder_ = std::move(folder); }

  // Records added by the converter, told by ReportAddedCount.
  int64_t& AddedCount() { return added_count_; }

  // One table creation step: creates `output_folder` + `created_name` (lower case, ".dbf" added)
  // from ProgramFolder + "\main\" + `structure_file` and tells the view. A table that cannot be
  // created ends the run: throws Error, `failure_message` (1251) followed by what is wrong with
  // the structure file or the table (dbf::CreateTableFrom), on one line; the run then commits
  // nothing. The first creation in a folder locks it for the rest of the run (FolderLock); when
  // another run holds that folder, throws Error naming it and writes nothing.
  void CreateTable(std::string_view output_folder, std::string_view created_name,
                   std::string_view structure_file, std::string_view failure_message);

  // Locks `folder` (1251 text) for the rest of the run, so no other run writes there meanwhile;
  // throws Error naming the folder when another run holds it. Nothing happens when this run
  // holds it already. The locks are released when the Run is freed, after the converter's
  // tables have been closed and written. Locking finishes or discards what a killed run left in
  // the folder (telling the view), and begins the folder's output transaction: from then on the
  // files the run writes there (WritePath) stay under temporary names until Finish.
  void LockOutputFolder(std::string_view folder);

 private:
  RunView& view_;
  Program& program_;
  LineReader input_;
  std::filesystem::path input_path_;
  bool file_chosen_ = false;
  std::string output_folder_;
  int64_t added_count_ = 0;
  int64_t layout_units_ = 0;
  int64_t position_ = 0;
  int64_t maximum_ = 100;
  RunAccount account_{position_};
  std::string mode_word_;
  std::string report_folder_;  // the first output folder locked (1251), where the report goes
  bool wrote_files_ = false;   // NoteWritten was told of a file
  std::map<std::filesystem::path, FolderLock> output_locks_;
  // What the run knows of its files, its output transactions and its tables: freed before the
  // locks, writing what its kept tables gathered, then removing uncommitted temporary files while
  // the folder is held.
  Workspace workspace_;
  std::string final_message_;

  // Writes the run report into report_folder_ through its output transaction.
  void WriteReport();
};

// The text that tells the user what a start found in `folder_1251` (1251).
std::string RecoveryMessage(Recovery recovery, const std::string& folder_1251);

}  // namespace telmo
