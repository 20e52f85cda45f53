/*
 * Holds the state that a converter and its window share during one run: input lines, progress,
 * settings, table components and folder locks. CommonStart comes first, because it replaces the
 * settings object that UseYearTablesFolder and TablesYearCode read. CreateTable then locks the
 * output folder and makes a table file, OpenTable attaches a component to it, and CloseTables
 * detaches them all.
 */
#include "app/form.h"

#include "tables/dbf/table.h"
#include "text/codepage.h"
#include "text/paths.h"

namespace telmo {

namespace {

// One key text serves the three full-name indexes, so they order their records by the same fields.
const std::string& FullNameKeyExpression() {
  static const std::string expression = "SURNAME+NAME+PATRON";
  return expression;
}

}  // namespace

// PostBoxDir is declared before the components, so it is already constructed, though still empty,
// when they receive it here.
FormTxt2Dbf::FormTxt2Dbf(RunView& view, Program& program)
    : ApTSpis1(AfterOpen::kIndexed, "spis_fio.ntx", FullNameKeyExpression(), PostBoxDir),
      ApTDox(AfterOpen::kPlain, "", "", PostBoxDir),
      ApTSpis12(AfterOpen::kIndexed, "spis_fio12.ntx", FullNameKeyExpression(), PostBoxDir),
      ApTPer(AfterOpen::kPlain, "", "", PostBoxDir),
      ApTMsc(AfterOpen::kIndexed, "msc_fio.ntx", FullNameKeyExpression(), PostBoxDir),
      ApTEsp(AfterOpen::kIndexed, "Esp_unic.ntx", "UNIC", PostBoxDir),
      ApTHom(AfterOpen::kPlain, "", "", PostBoxDir),
      view_(view),
      program_(program) {
  ForgetResolvedPaths();
}

FormTxt2Dbf::~FormTxt2Dbf() {
  // The members still exist here: the view gets the count before the tables, and after them the
  // folder locks, are destroyed.
  view_.RunEnded(AddedCount);
}

bool FormTxt2Dbf::CommonStart(bool writes_tables) {
  if (!FileChosen) return false;
  view_.SetWindowState(WindowState::kNormal);
  program_.settings = std::make_unique<IniFile>(ResolvePath(program_.folder + "\\telmo.ini"));
  AddedCount = 0;
  view_.SetVisible(true);
  if (writes_tables) ApTSpis1.Deactivate();
  return true;
}

void FormTxt2Dbf::CommonEnd() {
  static const std::string added = Cp1251("Добавлено ");
  static const std::string lines = Cp1251(" строк");
  view_.ShowMessage(added + std::to_string(AddedCount) + lines);
}

void FormTxt2Dbf::ReadLine(std::string& line) {
  InputFile.ReadLine(line);
  AdvanceProgress();
}

void FormTxt2Dbf::AdvanceProgress() {
  ++position_;
  view_.SetProgressPosition(position_);
}

void FormTxt2Dbf::SetProgressMaximum(int64_t maximum) {
  maximum_ = maximum;
  view_.SetProgressMaximum(maximum);
}

bool FormTxt2Dbf::CreateTable(std::string_view output_folder, std::string_view created_name,
                              std::string_view structure_file, std::string_view failure_message) {
  // Comes before the delete below, so a folder held by another run ends the call with its files
  // untouched.
  LockOutputFolder(output_folder);
  // The parts are joined without a separator, so the folder must end in a backslash: "C:\A\" and
  // "zspi0301" give "C:\A\zspi0301".
  const std::string table_name = std::string(output_folder) + std::string(created_name);
  // The table may exist under another letter case ("ZSPI0301.DBF" for "zspi0301"): remove that
  // file first, so the new table is the only file of this name.
  DeleteFileIgnoringErrors(table_name + ".dbf");
  const std::filesystem::path structure =
      ResolvePath(program_.folder + "\\main\\" + std::string(structure_file));
  if (dbf::CreateTableFrom(ResolvePath(table_name), structure)) {
    NoteWritten(table_name + ".dbf");
    return true;
  }
  view_.ShowMessage(failure_message);
  return false;
}

void FormTxt2Dbf::LockOutputFolder(std::string_view folder) {
  const std::filesystem::path path = ResolvePath(folder);
  // The key is the resolved path, so spellings that resolve alike share one lock. try_emplace
  // constructs the lock only for a new key, and if that throws the map stays unchanged.
  output_locks_.try_emplace(path, path, FolderLock::Purpose::kRun);
}

void FormTxt2Dbf::UseYearTablesFolder() {
  PostBoxDir = Settings().ReadString("main", "sPathPostBox", ProgramFolder() + "\\FromFile\\");
  CreateFolder(PostBoxDir);
}

std::string FormTxt2Dbf::TablesYearCode() {
  return YearCode(Settings().ReadInteger("main", "OtchGod", 5));
}

void FormTxt2Dbf::OpenTable(TableComponent& component, std::string_view folder,
                            std::string_view table_name) {
  component.Folder = std::string(folder);
  component.TableName = std::string(table_name);
  component.Activate();
}

void FormTxt2Dbf::CloseTables() {
  // A component added to the class must be listed here too, or this call leaves it open.
  for (TableComponent* component :
       {&ApTSpis1, &ApTDox, &ApTSpis12, &ApTPer, &ApTMsc, &ApTEsp, &ApTHom}) {
    component->Deactivate();
  }
  dbf::ReleaseClosedTables();
}

}  // namespace telmo
