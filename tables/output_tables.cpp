#include "tables/output_tables.h"

#include "text/codepage.h"
#include "text/paths.h"
#include "text/text_utils.h"

namespace telmo {

TableComponent::TableComponent(AfterOpen after_open, std::string index_file,
                               std::string key_expression, const std::string& post_box_dir)
    : after_open_(after_open),
      index_file_(std::move(index_file)),
      key_expression_(std::move(key_expression)),
      post_box_dir_(post_box_dir) {}

void TableComponent::Activate() {
  Open(ResolvePath(Folder + TableName));
  AfterOpenHandler();
}

void TableComponent::AfterOpenHandler() {
  SetDeleted(true);
  SetTranslate(true);
  CloseIndexes();
  Refresh();
  if (after_open_ != AfterOpen::kIndexed) return;
  // The index is built afresh over the present records at every opening; an old file of that
  // name, whatever state it is in, is never trusted.
  const std::string index_name = LowerLatin(WithTrailingBackslash(post_box_dir_) + index_file_);
  DeleteFileIgnoringErrors(index_name);
  CreateIndex(ResolvePath(index_name), key_expression_);
  CloseIndexes();
  OpenIndex(ResolvePath(index_name));
  SetOrder(1);
}

std::string YearCode(long long otchgod) {
  const std::string year = std::to_string(otchgod + 1998);
  return year.size() > 2 ? year.substr(2, 2) : std::string();
}

bool ThirdFieldCounts(const dbf::Table& table) {
  if (table.Eof() && !table.InProgress()) return true;
  if (table.FieldCount() < 3) return true;
  return !table.GetText(2).empty();
}

void CompleteAddress(dbf::Table& person) {
  static const std::string kMoscow = Cp1251("МОСКВА Г");
  static const std::string kPetersburg = Cp1251("САНКТ-ПЕТЕРБУРГ Г");
  const std::string region = person.GetText("KOD_REGION");
  if (region == "77" && person.GetText("TOWN").empty()) person.SetText("TOWN", kMoscow);
  if (region == "78" && person.GetText("TOWN").empty()) person.SetText("TOWN", kPetersburg);
  const std::string town = person.GetText("TOWN");
  if (person.GetText("DISTRICT").empty() && !town.empty()) person.SetText("DISTRICT", town);
  if (!town.empty() && person.GetText("PUNKT").empty()) person.SetText("PUNKT", town);
  if (person.GetText("KOD_STATE").empty()) person.SetText("KOD_STATE", "643");
}

}  // namespace telmo
