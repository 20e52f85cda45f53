#include "tables/dbf/ntx_tree.h"

#include <cstring>

namespace telmo::dbf {
namespace {

constexpr int kPageSize = 1024;

}  // namespace

int NtxTree::DefaultMaxKeys(int key_length) {
  // A page holds the entry count (2 bytes), max + 1 offsets (2 bytes each) and max + 1 items
  // (left page, record number, key); the extra item carries a branch's last child.
  const int item = key_length + 8;
  int max = (kPageSize - 2) / (item + 2) - 1;
  return max - max % 2;
}

NtxTree::NtxTree(int key_length, int max_keys)
    : key_length_(key_length), max_keys_(max_keys), half_(max_keys / 2) {
  root_ = NewNode();
}

uint32_t NtxTree::NewNode() {
  if (!free_.empty()) {
    const uint32_t id = free_.back();
    free_.pop_back();
    return id;
  }
  nodes_.emplace_back();
  return static_cast<uint32_t>(nodes_.size() - 1);
}

void NtxTree::FreeNode(uint32_t id) {
  nodes_[id] = Node{};
  free_.push_back(id);
}

uint32_t NtxTree::AddNode(Node node) {
  const uint32_t id = NewNode();
  nodes_[id] = std::move(node);
  return id;
}

void NtxTree::SetRoot(uint32_t root, uint64_t size) {
  root_ = root;
  size_ = size;
  ++version_;
}

int NtxTree::Compare(const Node& node, size_t i, std::string_view key, uint32_t recno) const {
  const int order = std::memcmp(node.keys.data() + i * key_length_, key.data(), key.size());
  if (order != 0) return order;
  if (key.size() < static_cast<size_t>(key_length_)) return 0;
  const uint32_t own = node.recnos[i];
  return own < recno ? -1 : (own > recno ? 1 : 0);
}

size_t NtxTree::LowerIndex(const Node& node, std::string_view key, uint32_t recno) const {
  size_t low = 0;
  size_t high = node.count();
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (Compare(node, middle, key, recno) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

void NtxTree::MoveEntry(Node& from, size_t from_index, Node& to, size_t to_index) {
  const auto length = static_cast<size_t>(key_length_);
  to.keys.insert(to_index * length, from.keys, from_index * length, length);
  to.recnos.insert(to.recnos.begin() + static_cast<std::ptrdiff_t>(to_index),
                   from.recnos[from_index]);
  from.keys.erase(from_index * length, length);
  from.recnos.erase(from.recnos.begin() + static_cast<std::ptrdiff_t>(from_index));
}

void NtxTree::BuildSorted(const char* keys, const uint32_t* recnos, size_t count) {
  nodes_.clear();
  free_.clear();
  const auto length = static_cast<size_t>(key_length_);
  const auto max = static_cast<size_t>(max_keys_);
  // Each level is a run of entries (and, above the leaves, the children between them). It is cut
  // into the fewest nodes that can hold it; one entry between two neighbours moves up a level.
  std::vector<std::pair<const char*, uint32_t>> entries(count);
  for (size_t i = 0; i < count; ++i) entries[i] = {keys + i * length, recnos[i]};
  std::vector<uint32_t> children;
  while (true) {
    const size_t total = entries.size();
    const size_t nodes = (total + 1 + max) / (max + 1);
    const size_t in_nodes = total - (nodes - 1);
    std::vector<std::pair<const char*, uint32_t>> upper;
    std::vector<uint32_t> upper_children;
    size_t next = 0;
    size_t next_child = 0;
    for (size_t j = 0; j < nodes; ++j) {
      const size_t take = in_nodes / nodes + (j < in_nodes % nodes ? 1 : 0);
      Node node;
      node.keys.reserve((take + 1) * length);
      for (size_t i = 0; i < take; ++i, ++next) {
        node.keys.append(entries[next].first, length);
        node.recnos.push_back(entries[next].second);
      }
      if (!children.empty()) {
        node.children.assign(children.begin() + static_cast<std::ptrdiff_t>(next_child),
                             children.begin() + static_cast<std::ptrdiff_t>(next_child + take + 1));
        next_child += take + 1;
      }
      upper_children.push_back(AddNode(std::move(node)));
      if (j + 1 < nodes) upper.push_back(entries[next++]);
    }
    if (nodes == 1) {
      root_ = upper_children.front();
      break;
    }
    entries = std::move(upper);
    children = std::move(upper_children);
  }
  size_ = count;
  ++version_;
}

void NtxTree::Insert(std::string_view key, uint32_t recno) {
  std::vector<std::pair<uint32_t, uint32_t>> path;
  uint32_t id = root_;
  while (true) {
    const Node& node = nodes_[id];
    const size_t i = LowerIndex(node, key, recno);
    if (i < node.count() && Compare(node, i, key, recno) == 0) return;  // already present
    if (node.leaf()) {
      Node& leaf = nodes_[id];
      leaf.keys.insert(i * static_cast<size_t>(key_length_), key.data(),
                       static_cast<size_t>(key_length_));
      leaf.recnos.insert(leaf.recnos.begin() + static_cast<std::ptrdiff_t>(i), recno);
      break;
    }
    path.emplace_back(id, static_cast<uint32_t>(i));
    id = node.children[i];
  }
  ++size_;
  ++version_;
  SplitUpwards(path, id);
}

void NtxTree::SplitUpwards(std::vector<std::pair<uint32_t, uint32_t>>& path, uint32_t id) {
  const auto length = static_cast<size_t>(key_length_);
  while (nodes_[id].count() > static_cast<size_t>(max_keys_)) {
    const uint32_t right_id = NewNode();
    Node& node = nodes_[id];
    Node& right = nodes_[right_id];
    const size_t middle = node.count() / 2;
    right.keys.assign(node.keys, (middle + 1) * length);
    right.recnos.assign(node.recnos.begin() + static_cast<std::ptrdiff_t>(middle + 1),
                        node.recnos.end());
    if (!node.leaf()) {
      right.children.assign(node.children.begin() + static_cast<std::ptrdiff_t>(middle + 1),
                            node.children.end());
      node.children.resize(middle + 1);
    }
    std::string middle_key = node.keys.substr(middle * length, length);
    const uint32_t middle_recno = node.recnos[middle];
    node.keys.resize(middle * length);
    node.recnos.resize(middle);

    if (path.empty()) {
      const uint32_t new_root = NewNode();
      Node& top = nodes_[new_root];
      top.keys = std::move(middle_key);
      top.recnos = {middle_recno};
      top.children = {id, right_id};
      root_ = new_root;
      return;
    }
    const auto [parent_id, slot] = path.back();
    path.pop_back();
    Node& parent = nodes_[parent_id];
    parent.keys.insert(slot * length, middle_key);
    parent.recnos.insert(parent.recnos.begin() + slot, middle_recno);
    parent.children.insert(parent.children.begin() + slot + 1, right_id);
    id = parent_id;
  }
}

bool NtxTree::Erase(std::string_view key, uint32_t recno) {
  std::vector<std::pair<uint32_t, uint32_t>> path;
  uint32_t id = root_;
  size_t found = 0;
  while (true) {
    const Node& node = nodes_[id];
    const size_t i = LowerIndex(node, key, recno);
    if (i < node.count() && Compare(node, i, key, recno) == 0) {
      found = i;
      break;
    }
    if (node.leaf()) return false;
    path.emplace_back(id, static_cast<uint32_t>(i));
    id = node.children[i];
  }
  const auto length = static_cast<size_t>(key_length_);
  if (nodes_[id].leaf()) {
    Node& leaf = nodes_[id];
    leaf.keys.erase(found * length, length);
    leaf.recnos.erase(leaf.recnos.begin() + static_cast<std::ptrdiff_t>(found));
  } else {
    // Replace the entry by its predecessor, the last entry of the left subtree's last leaf.
    const uint32_t holder = id;
    path.emplace_back(id, static_cast<uint32_t>(found));
    id = nodes_[id].children[found];
    while (!nodes_[id].leaf()) {
      path.emplace_back(id, static_cast<uint32_t>(nodes_[id].count()));
      id = nodes_[id].children.back();
    }
    Node& leaf = nodes_[id];
    const size_t last = leaf.count() - 1;
    Node& target = nodes_[holder];
    target.keys.replace(found * length, length, leaf.keys, last * length, length);
    target.recnos[found] = leaf.recnos[last];
    leaf.keys.resize(last * length);
    leaf.recnos.pop_back();
  }
  --size_;
  ++version_;
  RebalanceUpwards(path, id);
  return true;
}

void NtxTree::RebalanceUpwards(std::vector<std::pair<uint32_t, uint32_t>>& path, uint32_t id) {
  while (!path.empty() && nodes_[id].count() < static_cast<size_t>(half_)) {
    const auto [parent_id, slot] = path.back();
    path.pop_back();
    Node& parent = nodes_[parent_id];
    Node& node = nodes_[id];
    if (slot > 0 && nodes_[parent.children[slot - 1]].count() > static_cast<size_t>(half_)) {
      // Borrow through the parent from the left sibling.
      Node& left = nodes_[parent.children[slot - 1]];
      MoveEntry(parent, slot - 1, node, 0);
      MoveEntry(left, left.count() - 1, parent, slot - 1);
      if (!left.leaf()) {
        node.children.insert(node.children.begin(), left.children.back());
        left.children.pop_back();
      }
      return;
    }
    if (slot < parent.count() &&
        nodes_[parent.children[slot + 1]].count() > static_cast<size_t>(half_)) {
      // Borrow through the parent from the right sibling.
      Node& right = nodes_[parent.children[slot + 1]];
      MoveEntry(parent, slot, node, node.count());
      MoveEntry(right, 0, parent, slot);
      if (!right.leaf()) {
        node.children.push_back(right.children.front());
        right.children.erase(right.children.begin());
      }
      return;
    }
    if (parent.count() == 0) return;  // a lone child of an empty branch: nothing to merge with
    // Merge with a sibling: left part, the parent's entry between them, right part.
    const size_t separator = slot > 0 ? slot - 1 : slot;
    const uint32_t left_id = parent.children[separator];
    const uint32_t right_id = parent.children[separator + 1];
    Node& left = nodes_[left_id];
    Node& right = nodes_[right_id];
    MoveEntry(parent, separator, left, left.count());
    left.keys.append(right.keys);
    left.recnos.insert(left.recnos.end(), right.recnos.begin(), right.recnos.end());
    left.children.insert(left.children.end(), right.children.begin(), right.children.end());
    parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(separator + 1));
    FreeNode(right_id);
    id = parent_id;
  }
  if (path.empty() && nodes_[root_].count() == 0 && !nodes_[root_].leaf()) {
    const uint32_t old_root = root_;
    root_ = nodes_[root_].children.front();
    FreeNode(old_root);
  }
}

NtxTree::Cursor NtxTree::LowerBound(std::string_view key, uint32_t recno) const {
  Cursor cursor;
  cursor.version = version_;
  if (key.size() > static_cast<size_t>(key_length_)) key = key.substr(0, key_length_);
  uint32_t id = root_;
  while (true) {
    const Node& node = nodes_[id];
    const size_t i = LowerIndex(node, key, recno);
    cursor.path.emplace_back(id, static_cast<uint32_t>(i));
    if (node.leaf()) break;
    id = node.children[i];
  }
  Normalize(cursor);
  return cursor;
}

void NtxTree::Normalize(Cursor& cursor) const {
  // Climbs out of exhausted nodes: an ancestor's child index then names its next entry.
  while (!cursor.path.empty() &&
         cursor.path.back().second >= nodes_[cursor.path.back().first].count())
    cursor.path.pop_back();
}

void NtxTree::Next(Cursor& cursor) const {
  if (cursor.path.empty()) return;
  const uint32_t id = cursor.path.back().first;
  const uint32_t index = ++cursor.path.back().second;
  const Node& node = nodes_[id];
  if (!node.leaf()) {
    uint32_t child = node.children[index];
    while (true) {
      cursor.path.emplace_back(child, 0);
      if (nodes_[child].leaf()) break;
      child = nodes_[child].children.front();
    }
  }
  Normalize(cursor);
}

std::string_view NtxTree::KeyAt(const Cursor& cursor) const {
  const auto [id, index] = cursor.path.back();
  return std::string_view(nodes_[id].keys)
      .substr(index * static_cast<size_t>(key_length_), static_cast<size_t>(key_length_));
}

uint32_t NtxTree::RecnoAt(const Cursor& cursor) const {
  const auto [id, index] = cursor.path.back();
  return nodes_[id].recnos[index];
}

}  // namespace telmo::dbf
