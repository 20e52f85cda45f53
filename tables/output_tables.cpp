#include "tables/output_tables.h"

#include "tables/workspace.h"
#include "text/text_utils.h"

namespace telmo {

TableComponent::TableComponent(Workspace& workspace, const ComponentKind& kind,
                               const std::string& index_folder)
    : workspace_(workspace), kind_(kind), index_folder_(index_folder) {}

void TableComponent::BindOnOpen(std::span<const dbf::FieldKey> keys) {
  bound_on_open_.insert(bound_on_open_.end(), keys.begin(), keys.end());
}

void TableComponent::Activate() {
  Open(workspace_, workspace_.Resolve(Folder + TableName));
  AfterOpenHandler();
  for (const dbf::FieldKey& key : bound_on_open_) Bind(key);
}

void TableComponent::Activate(std::string_view folder, std::string_view table_name) {
  Folder = std::string(folder);
  TableName = std::string(table_name);
  Activate();
}

void TableComponent::AfterOpenHandler() {
  SetDeleted(true);
  SetTranslate(true);
  CloseIndexes();
  Refresh();
  if (kind_.after_open != AfterOpen::kIndexed) return;
  // The index is built afresh over the present records at every opening; an old file of that
  // name, whatever state it is in, is never trusted.
  const std::string index_name =
      LowerLatin(WithTrailingBackslash(index_folder_) + std::string(kind_.index_file));
  const std::filesystem::path index =
      workspace_.WritePath(workspace_.Created(index_name), OutputKind::kIndex);
  CreateIndex(index, kind_.key_expression);
  CloseIndexes();
  OpenIndex(index);
  SetOrder(1);
}

}  // namespace telmo
