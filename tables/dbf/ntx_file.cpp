#include "tables/dbf/ntx_file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/error.h"
#include "tables/dbf/file_io.h"
#include "tables/dbf/key_expression.h"
#include "tables/dbf/little_endian.h"

namespace telmo::dbf {
namespace {

constexpr uint16_t kSignature = 6;
constexpr uint16_t kOldSignature = 3;  // Clipper Summer '87
constexpr int kExpressionOffset = 22;
constexpr int kExpressionSize = 256;
constexpr int kUniqueOffset = 278;
constexpr int kMaxDepth = 64;

int ItemsStart(int max_keys) {
  return 2 + 2 * (max_keys + 1);
}

bool PageFits(int key_length, int max_keys) {
  return max_keys >= 2 && ItemsStart(max_keys) + (max_keys + 1) * (key_length + 8) <= kNtxPageSize;
}

struct PendingPage {
  uint32_t offset;
  int depth;
  uint32_t parent;  // node id, or UINT32_MAX for the root
  uint32_t slot;
};

void PutHeader(char* header, const NtxInfo& info) {
  PutLe16(header, kSignature);
  PutLe16(header + 2, info.version);
  PutLe32(header + 4, kNtxPageSize);
  PutLe16(header + 12, static_cast<uint32_t>(info.key_length + 8));
  PutLe16(header + 14, static_cast<uint32_t>(info.key_length));
  PutLe16(header + 16, static_cast<uint32_t>(info.decimals));
  PutLe16(header + 18, static_cast<uint32_t>(info.max_keys));
  PutLe16(header + 20, static_cast<uint32_t>(info.max_keys / 2));
  std::memcpy(header + kExpressionOffset, info.expression.data(),
              std::min<size_t>(info.expression.size(), kExpressionSize - 1));
  header[kUniqueOffset] = 0;
}

// Writes the pages of a tree of full nodes (the shape NtxTree::BuildSorted gives) straight from
// the entries in order. Each level is a run of entries cut into the fewest nodes that hold it,
// the nodes' sizes differing by one at most; the entry after each node but the last moves up a
// level. Pages are numbered breadth first from the root, page 1, so every node's page is known
// from the sizes alone and an entry goes to its page the moment it arrives. The leaves, the last
// pages of the file and nearly all of it, pass through a small buffer written whenever it is
// full; the header and the branch pages are held until the end.
class FullPageWriter {
 public:
  FullPageWriter(PositionedFile& file, const NtxInfo& info, uint64_t entries)
      : file_(file),
        max_(static_cast<size_t>(info.max_keys)),
        key_length_(static_cast<size_t>(info.key_length)),
        item_size_(key_length_ + 8),
        items_start_(static_cast<size_t>(ItemsStart(info.max_keys))) {
    uint64_t total = entries;
    while (true) {
      const uint64_t nodes = (total + 1 + max_) / (max_ + 1);
      levels_.push_back({nodes, total - (nodes - 1)});
      if (nodes == 1) break;
      total = nodes - 1;
    }
    uint64_t page = 1;
    for (size_t l = levels_.size(); l-- > 0;) {
      levels_[l].first_page = page;
      page += levels_[l].nodes;
    }
    upper_.assign(levels_.front().first_page * kNtxPageSize, '\0');
    PutHeader(upper_.data(), info);
    for (size_t l = 0; l < levels_.size(); ++l) StartNode(l);
  }

  // Adds the next entry in key order.
  void Put(size_t level, const char* key, uint32_t recno) {
    Level& at = levels_[level];
    if (at.count == Take(at, at.node)) {
      // The node is full: the entry separates it from the next one, a level up. Its last child
      // is the node just filled a level down.
      FinishNode(level, level > 0 ? levels_[level - 1].node - 1 : 0);
      ++at.node;
      at.count = 0;
      StartNode(level);
      Put(level + 1, key, recno);
      return;
    }
    char* item = Page(level, at.node) + items_start_ + at.count * item_size_;
    if (level > 0) PutLe32(item, PageOffset(levels_[level - 1], levels_[level - 1].node - 1));
    PutLe32(item + 4, recno);
    std::memcpy(item + 8, key, key_length_);
    ++at.count;
  }

  // Writes what is held, once every entry was put.
  void Finish() {
    for (size_t l = 0; l < levels_.size(); ++l) FinishNode(l, l > 0 ? levels_[l - 1].node : 0);
    WriteLeaves();
    file_.WriteAt(0, upper_);
  }

 private:
  static constexpr uint64_t kLeafPagesHeld = 128;

  struct Level {
    uint64_t nodes;
    uint64_t in_nodes;  // entries held in the level's nodes
    uint64_t first_page = 0;
    uint64_t node = 0;  // the node being filled
    size_t count = 0;   // its entries so far
  };

  static size_t Take(const Level& level, uint64_t node) {
    return static_cast<size_t>(level.in_nodes / level.nodes +
                               (node < level.in_nodes % level.nodes ? 1 : 0));
  }
  char* Page(size_t level, uint64_t node) {
    if (level == 0) return leaves_.data() + (node - leaves_first_) * kNtxPageSize;
    return upper_.data() + (levels_[level].first_page + node) * kNtxPageSize;
  }
  static uint32_t PageOffset(const Level& level, uint64_t node) {
    return static_cast<uint32_t>((level.first_page + node) * kNtxPageSize);
  }

  // The leaves held, leaves_first_ onwards.
  void WriteLeaves() {
    if (leaves_.empty()) return;
    const size_t held = static_cast<size_t>(levels_.front().node - leaves_first_ + 1);
    file_.WriteAt(PageOffset(levels_.front(), leaves_first_),
                  std::string_view(leaves_).substr(0, held * kNtxPageSize));
  }

  void StartNode(size_t level) {
    const Level& at = levels_[level];
    if (level == 0 && (leaves_.empty() || at.node - leaves_first_ >= kLeafPagesHeld)) {
      if (!leaves_.empty()) {
        file_.WriteAt(PageOffset(at, leaves_first_), leaves_);
        leaves_first_ = at.node;
      }
      // As many pages as are held at once, or the leaves left when they are fewer: a small index
      // clears no more memory than it writes.
      const uint64_t pages = std::min(kLeafPagesHeld, at.nodes - at.node);
      leaves_.assign(static_cast<size_t>(pages) * kNtxPageSize, '\0');
    }
    char* page = Page(level, at.node);
    for (size_t j = 0; j <= max_; ++j)
      PutLe16(page + 2 + 2 * j, static_cast<uint32_t>(items_start_ + j * item_size_));
  }

  // Writes the entry count and, in a branch, the last child (a node a level down).
  void FinishNode(size_t level, uint64_t last_child) {
    const Level& at = levels_[level];
    char* page = Page(level, at.node);
    PutLe16(page, static_cast<uint32_t>(at.count));
    if (level > 0) {
      PutLe32(page + items_start_ + at.count * item_size_,
              PageOffset(levels_[level - 1], last_child));
    }
  }

  PositionedFile& file_;
  size_t max_;
  size_t key_length_;
  size_t item_size_;
  size_t items_start_;
  std::vector<Level> levels_;  // the leaves first
  std::string upper_;          // the header and the branch pages
  std::string leaves_;         // up to kLeafPagesHeld leaf pages from leaves_first_ on
  uint64_t leaves_first_ = 0;
};

// Puts the entries under `node` in order.
void PutEntries(const NtxTree& tree, uint32_t node, FullPageWriter& writer) {
  const size_t count = tree.Count(node);
  const bool leaf = tree.IsLeaf(node);
  for (size_t i = 0; i < count; ++i) {
    if (!leaf) PutEntries(tree, tree.Child(node, i), writer);
    writer.Put(0, tree.Key(node, i).data(), tree.Recno(node, i));
  }
  if (!leaf) PutEntries(tree, tree.Child(node, count), writer);
}

// Reading an index the way xBase drivers do: the header page is checked first, then each page is
// loaded and checked on its own, and the keys of the pages are loaded into the tree by walking it
// from the root. Every check names the index and, past the header, the page at fault.
class NtxReader {
 public:
  NtxReader(platform::FileSystem& files, const std::filesystem::path& path, uint32_t max_recno)
      : file_(PositionedFile::Open(files, path, true)),
        name_("индекс " + file_.display_name()),
        pages_(file_.Size() / kNtxPageSize),
        max_recno_(max_recno) {}

  // Reads and checks the header page: signature, key and item size, page capacity, key
  // expression, and the root page's offset.
  void ReadHeader() {
    if (file_.ReadAt(0, page_, kNtxPageSize) < static_cast<size_t>(kNtxPageSize))
      throw Error::Corrupt(name_ + " обрезан: короче своей страницы заголовка");
    const uint16_t signature = GetLe16(page_);
    if (signature != kSignature && signature != kOldSignature)
      throw Corrupt("не заголовок NTX (признак " + std::to_string(signature) + ")");
    info_.version = GetLe16(page_ + 2);
    root_ = GetLe32(page_ + 4);
    const int item_size = GetLe16(page_ + 12);
    info_.key_length = GetLe16(page_ + 14);
    info_.decimals = GetLe16(page_ + 16);
    info_.max_keys = GetLe16(page_ + 18);
    const int half = GetLe16(page_ + 20);
    if (info_.key_length < 1 || info_.key_length > kMaxKeyLength ||
        item_size != info_.key_length + 8)
      throw Corrupt("неверная длина ключа " + std::to_string(info_.key_length) +
                    " / размер элемента " + std::to_string(item_size));
    if (!PageFits(info_.key_length, info_.max_keys) || half > info_.max_keys)
      throw Corrupt("неверная вместимость страницы " + std::to_string(info_.max_keys));
    const char* expression = page_ + kExpressionOffset;
    const void* end = std::memchr(expression, '\0', kExpressionSize);
    if (end == nullptr) throw Corrupt("выражение ключа не завершено");
    info_.expression.assign(expression, static_cast<const char*>(end));
    CheckPageOffset(root_, "корневая страница");
  }

  // Loads the keys of every page into a tree, depth first from the root: each page is reached
  // once, within kMaxDepth levels, and all leaves lie at one depth. REQUIRES: ReadHeader().
  NtxTree LoadKeys() {
    NtxTree tree(info_.key_length, info_.max_keys);
    std::vector<bool> seen(pages_, false);
    std::vector<PendingPage> pending{{root_, 0, UINT32_MAX, 0}};
    std::optional<int> leaf_depth;
    uint64_t entries = 0;
    // Each node records its parent and slot, so the children lists are tied together once
    // every node has its id.
    struct Link {
      uint32_t id;
      uint32_t parent;
      uint32_t slot;
    };
    std::vector<Link> links;
    while (!pending.empty()) {
      const PendingPage current = pending.back();
      pending.pop_back();
      const uint64_t number = current.offset / kNtxPageSize;
      if (seen[number])
        throw Corrupt("страница " + std::to_string(current.offset) + " использована дважды");
      seen[number] = true;
      if (current.depth > kMaxDepth) throw Corrupt("дерево слишком глубокое");
      const LoadedPage page = LoadPage(current.offset);
      if (page.children.empty()) {
        if (leaf_depth && *leaf_depth != current.depth) throw Corrupt("листья на разной глубине");
        leaf_depth = current.depth;
      }
      entries += page.entries.size();
      const uint32_t id = tree.AddNode(page.children.empty());
      for (const auto& [key, recno] : page.entries) tree.AppendEntry(id, key, recno);
      links.push_back({id, current.parent, current.slot});
      for (size_t j = page.children.size(); j-- > 0;)
        pending.push_back({page.children[j], current.depth + 1, id, static_cast<uint32_t>(j)});
    }
    uint32_t root_id = 0;
    for (const Link& link : links) {
      if (link.parent == UINT32_MAX)
        root_id = link.id;
      else
        tree.SetChild(link.parent, link.slot, link.id);
    }
    tree.SetRoot(root_id, entries);
    return tree;
  }

  const NtxInfo& info() const { return info_; }

 private:
  // A page as the file holds it; the keys point into the reader's page buffer, valid until the
  // next page is loaded.
  struct LoadedPage {
    std::vector<uint32_t> children;  // the child pages' offsets, none in a leaf
    std::vector<std::pair<const char*, uint32_t>> entries;  // key, record number
  };

  // Reads and checks the page at `offset`: its entry count, each item's place within the page,
  // leaf and branch items not mixed, child page offsets, record numbers within 1..max_recno.
  LoadedPage LoadPage(uint32_t offset) {
    const std::string at_page = "страница " + std::to_string(offset);
    if (file_.ReadAt(offset, page_, kNtxPageSize) < static_cast<size_t>(kNtxPageSize))
      throw Error::Corrupt(name_ + " обрезан: " + at_page + " неполная");
    const int count = GetLe16(page_);
    if (count > info_.max_keys)
      throw Corrupt(at_page + " содержит записей: " + std::to_string(count));
    const int items_start = ItemsStart(info_.max_keys);
    LoadedPage page;
    for (int j = 0; j <= count; ++j) {
      const int at = GetLe16(page_ + 2 + 2 * j);
      if (at < items_start || at + info_.key_length + 8 > kNtxPageSize)
        throw Corrupt(at_page + " содержит элемент за своими пределами");
      const uint32_t left = GetLe32(page_ + at);
      const bool leaf = j == 0 ? left == 0 : page.children.empty();
      if (leaf != (left == 0)) throw Corrupt(at_page + " смешивает элементы листа и ветви");
      if (!leaf) {
        CheckPageOffset(left, "дочерняя страница");
        page.children.push_back(left);
      }
      if (j == count) break;
      const uint32_t recno = GetLe32(page_ + at + 4);
      if (recno < 1 || recno > max_recno_)
        throw Corrupt(at_page + " ссылается на запись " + std::to_string(recno) + " из " +
                      std::to_string(max_recno_));
      page.entries.emplace_back(page_ + at + 8, recno);
    }
    return page;
  }

  // A page offset must name a whole page of the file other than the header.
  void CheckPageOffset(uint32_t offset, const std::string& what) const {
    if (offset != 0 && offset % kNtxPageSize == 0 && offset / kNtxPageSize < pages_) return;
    if (offset % kNtxPageSize == 0 && offset / kNtxPageSize >= pages_)
      throw Error::Corrupt(name_ + " обрезан: " + what + " по смещению " + std::to_string(offset) +
                           " лежит за концом файла");
    throw Corrupt(what + " по смещению " + std::to_string(offset) + " — не страница");
  }

  Error Corrupt(const std::string& why) const {
    return Error::Corrupt(name_ + " повреждён: " + why);
  }

  const PositionedFile file_;
  const std::string name_;
  const uint64_t pages_;  // whole pages in the file, the header page included
  const uint32_t max_recno_;
  NtxInfo info_;
  uint32_t root_ = 0;
  char page_[kNtxPageSize];
};

}  // namespace

NtxContents ReadNtxFile(platform::FileSystem& files, const std::filesystem::path& path,
                        uint32_t max_recno) {
  NtxReader reader(files, path, max_recno);
  reader.ReadHeader();
  NtxTree tree = reader.LoadKeys();
  return NtxContents{reader.info(), std::move(tree)};
}

void WriteNtxFile(platform::FileSystem& files, const std::filesystem::path& path,
                  const NtxInfo& info, const NtxTree& tree) {
  if (tree.max_keys() != info.max_keys) {
    PositionedFile file = PositionedFile::Create(files, path);
    FullPageWriter writer(file, info, tree.size());
    PutEntries(tree, tree.root(), writer);
    writer.Finish();
    file.Close();
    return;
  }
  const auto key_length = static_cast<size_t>(info.key_length);
  const int items_start = ItemsStart(info.max_keys);
  const int item_size = info.key_length + 8;
  // Pages are numbered breadth first from the root, page 1 being the root.
  std::vector<uint32_t> order{tree.root()};
  for (size_t i = 0; i < order.size(); ++i) {
    const uint32_t id = order[i];
    if (tree.IsLeaf(id)) continue;
    for (size_t c = 0; c <= tree.Count(id); ++c) order.push_back(tree.Child(id, c));
  }
  uint32_t highest = 0;
  for (const uint32_t id : order) highest = std::max(highest, id);
  std::vector<uint32_t> page_of(highest + 1, 0);
  for (size_t i = 0; i < order.size(); ++i) page_of[order[i]] = static_cast<uint32_t>(i + 1);

  std::string bytes((order.size() + 1) * kNtxPageSize, '\0');
  PutHeader(bytes.data(), info);

  for (size_t i = 0; i < order.size(); ++i) {
    const uint32_t id = order[i];
    const size_t count = tree.Count(id);
    char* page = bytes.data() + (i + 1) * kNtxPageSize;
    PutLe16(page, static_cast<uint32_t>(count));
    for (int j = 0; j <= info.max_keys; ++j)
      PutLe16(page + 2 + 2 * j, static_cast<uint32_t>(items_start + j * item_size));
    for (size_t j = 0; j <= count; ++j) {
      char* item = page + items_start + j * static_cast<size_t>(item_size);
      if (!tree.IsLeaf(id)) PutLe32(item, page_of[tree.Child(id, j)] * kNtxPageSize);
      if (j == count) break;
      PutLe32(item + 4, tree.Recno(id, j));
      std::memcpy(item + 8, tree.Key(id, j).data(), key_length);
    }
  }
  PositionedFile file = PositionedFile::Create(files, path);
  file.WriteAt(0, bytes);
  file.Close();
}

}  // namespace telmo::dbf
