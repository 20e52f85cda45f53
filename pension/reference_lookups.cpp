#include "pension/reference_lookups.h"

#include <initializer_list>

#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "text/codepage.h"
#include "text/values.h"

namespace telmo {
namespace {

// Nothing of that name, folder or file, exists.
bool NothingNamed(Workspace& workspace, std::string_view name_1251) {
  return !workspace.files().Exists(workspace.Resolve(name_1251));
}

// The first two characters of a classifier CODE as a number, 0 when they are none.
int RegionFromCode(std::string_view code) {
  const std::optional<int64_t> region = ParseInteger(code.substr(0, 2));
  return region ? static_cast<int>(*region) : 0;
}

// Opens a reference table of the archive for scans: deleted records passed over, text in 1251, no
// index yet. Then `use_index` opens or makes its index. False, with nothing opened, when the table
// is missing or lacks one of `fields`: the lookups then answer their fixed results. A table, an
// index or a folder that cannot be read or written, or that is damaged, ends the run with its
// error (Error kIo or kCorrupt), as every other file of the run does.
template <typename UseIndex>
bool OpenReference(Workspace& workspace, dbf::Table& table, std::string_view name_1251,
                   bool read_only, std::initializer_list<std::string_view> fields,
                   UseIndex use_index) {
  if (!workspace.Exists(name_1251)) return false;
  table.Open(workspace, workspace.Resolve(name_1251), read_only);
  for (const std::string_view field : fields) {
    if (!table.HasField(field)) {
      table.Close();
      return false;
    }
  }
  table.SetDeleted(true);
  table.SetTranslate(true);
  table.Refresh();
  table.CloseIndexes();
  use_index();
  return true;
}

}  // namespace

ReferenceLookups::ReferenceLookups(Workspace& workspace, const Program& program, Report report)
    : workspace_(workspace),
      program_path_(program.path),
      report_year_(program.report_year),
      report_(std::move(report)) {}

void ReferenceLookups::MakeSureOfWorkFolder() {
  if (work_folder_done_) return;
  work_folder_done_ = true;
  if (report_year_ == "1998") return;
  const std::string folder = program_path_ + "work\\YEAR" + report_year_;
  if (!NothingNamed(workspace_, folder)) return;
  workspace_.CreateFolder(folder);
  if (NothingNamed(workspace_, folder)) {
    static const std::string kCannotCreate = Cp1251("Не могу создать папку ");
    report_(kCannotCreate + folder);
  }
}

void ReferenceLookups::ReadDocuments() {
  Scanned<std::string>& scanned = documents_.emplace();
  dbf::Table table;
  // Without KOD the index cannot be built: the error result for every lookup.
  const bool opened =
      OpenReference(workspace_, table, program_path_ + "tabl\\DOCS.DBF", false, {"KOD"}, [&] {
        const std::string index = program_path_ + "Tabl\\doc_kod.ntx";
        if (!workspace_.Exists(index)) table.CreateIndex(workspace_.Resolve(index), "KOD");
        table.CloseIndexes();
        table.OpenIndex(workspace_.Resolve(index));
        table.SetOrder(1);
      });
  if (!opened) return;
  scanned.usable = true;
  // Without KOD_PENS a scan fails at its first record: the error result for every lookup that
  // scans, the fixed answers still given.
  scanned.lacks_field = !table.HasField("KOD_PENS");
  if (!scanned.lacks_field) {
    for (table.GoTop(); !table.Eof(); table.Next()) {
      scanned.first_match.TryAdd(table.GetText("KOD_PENS"), table.GetText("KOD"));
    }
  }
  table.Close();
}

void ReferenceLookups::ReadClassifier() {
  Scanned<int>& scanned = classifier_.emplace();
  dbf::Table table;
  const bool opened =
      OpenReference(workspace_, table, program_path_ + "kladr\\K_TOWN.DBF", true, {}, [&] {
        const std::string index = program_path_ + "kladr\\" + "k_region.ntx";
        if (workspace_.Exists(index)) {
          table.OpenIndex(workspace_.Resolve(index));
          table.SetOrder(1);
        }
      });
  if (!opened) return;
  scanned.usable = true;
  // Without NAME or SOCR a scan fails at its first record, and without CODE at the one that
  // matches: the error result 0, which is also the answer for no match.
  if (!table.HasField("NAME") || !table.HasField("SOCR")) return;
  const bool has_code = table.HasField("CODE");
  for (table.GoTop(); !table.Eof(); table.Next()) {
    const std::string name = table.GetText("NAME") + " " + table.GetText("SOCR");
    if (scanned.first_match.Find(name) != nullptr) continue;
    scanned.first_match.TryAdd(name, has_code ? RegionFromCode(table.GetText("CODE")) : 0);
  }
}

std::string ReferenceLookups::DocumentKindCode(std::string_view kind) {
  static const std::string kRussianPassport = Cp1251("ПАСПОРТ РОССИИ");
  static const std::string kUnusable = "  ";
  MakeSureOfWorkFolder();
  if (!documents_) ReadDocuments();
  if (!documents_->usable) return kUnusable;
  if (kind.empty()) return "";
  if (kind == kRussianPassport) return "21";
  if (documents_->lacks_field) return kUnusable;
  const std::string* const found = documents_->first_match.Find(kind);
  return found != nullptr ? *found : std::string();
}

int ReferenceLookups::RegionCode(std::string_view region) {
  static const std::string kSverdlovsk = Cp1251("СВЕРДЛОВСКАЯ ОБЛ");
  MakeSureOfWorkFolder();
  if (!classifier_) ReadClassifier();
  if (!classifier_->usable || region.empty()) return 0;
  if (region == kSverdlovsk) return 66;
  const int* const found = classifier_->first_match.Find(region);
  return found != nullptr ? *found : 0;
}

}  // namespace telmo
