/*
 * Takes one run from the chosen input file to output tables standing under their final names. The
 * input is opened and counted first, then the settings are loaded afresh, and output folders are
 * locked as tables are created in them. Tables are written under temporary names, and Finish
 * commits them only after the account and the report are done, so an exception before that point
 * skips the commit. The view is told of progress, written files and the end of the run along the
 * way.
 */
#include "run/run.h"

#include <cstdio>
#include <ctime>

#include "files/atomic_file.h"
#include "platform/error.h"
#include "platform/platform.h"
#include "run/run_report.h"
#include "tables/dbf/table.h"
#include "text/codepage.h"

namespace telmo {

Run::Run(RunView& view, Program& program)
    : view_(view), program_(program), workspace_(*program.files) {
  workspace_.SetValueChangeSink(&account_);
}

// Also runs when an exception ends the run, so the view gets the account and the count even if
// Finish was not reached.
Run::~Run() {
  view_.Accounted(account_.record());
  view_.RunEnded(added_count_);
}

// The view is given the name the file will have after the commit, not the temporary one.
void Run::NoteWritten(std::string_view name_1251) {
  wrote_files_ = true;
  view_.FileWritten(workspace_.transactions().TargetOf(workspace_.Resolve(name_1251)));
}

// kNothing would read as a cancelled import here, so the caller filters it out first.
std::string RecoveryMessage(Recovery recovery, const std::string& folder_1251) {
  return Cp1251(recovery == Recovery::kFinished
                    ? "Прерванный импорт завершён: его таблицы перенесены на место в папке "
                    : "Прерванный импорт отменён: таблицы в папке ") +
         folder_1251 +
         Cp1251(recovery == Recovery::kFinished ? "" : " остались такими, какими были до него");
}

void Run::OpenInput(const std::filesystem::path& chosen, InputCodePage code_page) {
  input_.Open(workspace_.files(), chosen);
  input_path_ = chosen;
  file_chosen_ = true;
  Utf8Check utf8;
  // This first pass reads the whole input to get the line count, and feeds the UTF-8 check only
  // where the caller allows UTF-8.
  const int64_t line_count =
      input_.SkipLines(code_page == InputCodePage::kUtf8Or1251 ? &utf8 : nullptr);
  maximum_ = line_count;
  view_.SetProgressMaximum(line_count);
  // The count has settled the file's line end; the converter's reading need not look again.
  const LineEnd line_end = input_.line_end();
  input_.Close();
  const bool utf8_text = code_page == InputCodePage::kUtf8Or1251 && utf8.Utf8WithCyrillic(false);
  input_.Open(workspace_.files(), chosen, line_end,
              utf8_text ? LineCoding::kUtf8 : LineCoding::kBytes);
}

bool Run::BeginConversion() {
  if (!file_chosen_) return false;
  view_.SetWindowState(WindowState::kNormal);
  // Destroys the previous settings object, so no reference to it may be kept across this call.
  program_.settings = std::make_unique<IniFile>(workspace_.Resolve(program_.folder + "\\telmo.ini"),
                                                workspace_.files());
  added_count_ = 0;
  view_.SetVisible(true);
  return true;
}

// Only stores the text, which Finish shows after the commit; the count must be final by now.
void Run::ReportAddedCount() {
  static const std::string added = Cp1251("Добавлено ");
  static const std::string lines = Cp1251(" строк");
  final_message_ = added + std::to_string(added_count_) + lines;
}

void Run::Finish() {
  workspace_.Release();
  // The tables are written and closed: the converter reads back what they hold.
  account_.ReadBack();
  WriteReport();
  workspace_.transactions().Commit();
  // The temporary names are gone: what was resolved to them is stale.
  workspace_.ForgetResolvedPaths();
  if (final_message_.empty()) return;
  const std::string findings = AccountSentence(account_.record());
  view_.ShowMessage(findings.empty() ? final_message_ : final_message_ + "\n" + findings);
}

void Run::WriteReport() {
  // A run that wrote no table or text file has nothing to report beside.
  if (report_folder_.empty() || !wrote_files_) return;
  const std::filesystem::path report =
      workspace_.Created(report_folder_ + std::string(kReportFileName));
  account_.SetReportFile(PathTo1251(report));
  const std::tm now = platform::LocalTime(std::time(nullptr));
  char time[64];
  // tm_mon counts from 0 and tm_year from 1900: 2 and 126 print as "03" and "2026".
  std::snprintf(time, sizeof time, "%02d.%02d.%04d %02d:%02d", now.tm_mday, now.tm_mon + 1,
                now.tm_year + 1900, now.tm_hour, now.tm_min);
  const ReportHeading heading{mode_word_, PathToUtf8(input_path_), Utf8From1251(program_.folder),
                              time};
  WriteFileAtomically(workspace_.files(), workspace_.WritePath(report, OutputKind::kText),
                      RunReportHtml(heading, account_.record()));
}

void Run::LockOutputFolder(std::string_view folder) {
  const std::filesystem::path path = workspace_.ResolveItself(folder);
  // A folder already locked by this run returns here, so recovery and Begin happen once per
  // folder.
  if (!output_locks_.try_emplace(path, workspace_.files(), path, FolderLock::Purpose::kRun).second)
    return;
  if (report_folder_.empty()) {
    report_folder_ = folder;
    if (!folder.ends_with('\\') && !folder.ends_with('/')) report_folder_ += '\\';
  }
  // Needs the lock held, and must precede Begin, so that an interrupted import is settled before a
  // new transaction starts.
  const Recovery recovery = RecoverFolder(workspace_, path);
  if (recovery != Recovery::kNothing) {
    workspace_.ForgetResolvedPaths();
    view_.Recovered(RecoveryMessage(recovery, std::string(folder)));
  }
  const bool keep_undo = Settings().ReadInteger("telmo-import", "KeepUndo", 1) != 0;
  workspace_.transactions().Begin(path, keep_undo);
}

void Run::CreateTable(std::string_view output_folder, std::string_view created_name,
                      std::string_view structure_file, std::string_view failure_message) {
  LockOutputFolder(output_folder);
  // The parts are joined as they are, so output_folder must end with a separator.
  const std::string table_name = std::string(output_folder) + std::string(created_name);
  // Written under a temporary name until the run commits; then it replaces the table of this
  // name in any letter case ("ZSPI0301.DBF" for "zspi0301").
  std::filesystem::path table =
      workspace_.WritePath(workspace_.Created(table_name + ".dbf"), OutputKind::kTable);
  const std::filesystem::path structure =
      workspace_.Resolve(program_.folder + "\\main\\" + std::string(structure_file));
  try {
    dbf::CreateTableFrom(workspace_, table.replace_extension(), structure);
  } catch (const Error& error) {
    // Usage errors pass unchanged; others keep their kind and gain the caller's message in front.
    if (error.kind() == ErrorKind::kUsage) throw;
    throw Error(error.kind(), Utf8From1251(failure_message) + " " + error.what());
  }
  NoteWritten(table_name + ".dbf");
}

}  // namespace telmo
