#include "tables/dbf/ntx_tree.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace telmo::dbf {
namespace {

constexpr int kPageSize = 1024;
constexpr size_t kPrefixBytes = 8;
constexpr size_t kChunkBytes = size_t{2} << 20;
constexpr size_t kLineBytes = 64;  // of the processor's cache
constexpr size_t kSearchLines = 10;

// The chunks of trees that ended, up to kPooledChunks of them, kept for the next trees: a process
// that builds many trees one after another (the tests, the fuzz harnesses, a run that repacks
// indexes) asks the system for each chunk once instead of once a tree.
constexpr size_t kPooledChunks = 8;

class ChunkPool {
 public:
  void* Take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!chunks_.empty()) {
        void* chunk = chunks_.back();
        chunks_.pop_back();
        return chunk;
      }
    }
    return platform::AllocateChunk(kChunkBytes);
  }
  void Give(void* chunk) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (chunks_.size() < kPooledChunks) {
        chunks_.push_back(chunk);
        return;
      }
    }
    platform::FreeChunk(chunk);
  }

 private:
  std::mutex mutex_;
  std::vector<void*> chunks_;
};

// Never destroyed: a tree may end during the process's exit.
ChunkPool& Chunks() {
  static ChunkPool* pool = new ChunkPool();
  return *pool;
}

// The 8 bytes at `bytes` as a big-endian number.
uint64_t BigEndian64(const char* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, 8);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

// The first `size` (< 8) bytes at `bytes` as the high bytes of a big-endian number.
uint64_t BigEndianShort(const char* bytes, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i)
    value = value << 8 | (i < size ? static_cast<unsigned char>(bytes[i]) : 0);
  return value;
}

size_t RoundUp(size_t value, size_t unit) {
  return (value + unit - 1) / unit * unit;
}

}  // namespace

// A key to compare entries with: its first 8 bytes as a number (masked to the key's length when
// shorter), the rest compared bytewise when the numbers are equal.
struct NtxTree::Target {
  const char* data;
  size_t size;
  uint64_t prefix;
  uint64_t mask;
  uint32_t recno;
};

int NtxTree::DefaultMaxKeys(int key_length) {
  // A page holds the entry count (2 bytes), max + 1 offsets (2 bytes each) and max + 1 items
  // (left page, record number, key); the extra item carries a branch's last child.
  const int item = key_length + 8;
  int max = (kPageSize - 2) / (item + 2) - 1;
  assert(key_length >= 1 && max >= 2);
  return max - max % 2;
}

int NtxTree::WideMaxKeys(int key_length) {
  constexpr int kNodeBytes = 4 * 1024;
  // Each entry takes its key, its 8-byte prefix, its record number and a child.
  const int max = std::clamp(kNodeBytes / (key_length + 16), 16, 1024);
  return max - max % 2;
}

NtxTree NtxTree::Repacked(const NtxTree& tree, int max_keys) {
  const auto length = static_cast<size_t>(tree.key_length_);
  std::string keys;
  std::vector<uint32_t> recnos;
  keys.reserve(tree.size_ * length);
  recnos.reserve(tree.size_);
  for (Cursor cursor = tree.First(); !AtEnd(cursor); tree.Next(cursor)) {
    keys.append(tree.KeyAt(cursor));
    recnos.push_back(tree.RecnoAt(cursor));
  }
  NtxTree repacked(tree.key_length_, max_keys);
  repacked.BuildSorted(keys.data(), recnos.data(), recnos.size());
  return repacked;
}

NtxTree::NtxTree(int key_length, int max_keys)
    : key_length_(key_length),
      max_keys_(max_keys),
      half_(max_keys / 2),
      capacity_(static_cast<size_t>(max_keys) + 1) {
  assert(key_length >= 1 && max_keys >= 2);
  prefix_at_ = sizeof(uint64_t);
  place_at_ = prefix_at_ + capacity_ * sizeof(uint64_t);
  // The places are two bytes each: the children after them begin at a multiple of four.
  child_at_ = RoundUp(place_at_ + capacity_ * sizeof(uint16_t), sizeof(uint32_t));
  recno_at_ = child_at_ + (capacity_ + 1) * sizeof(uint32_t);
  key_at_ = recno_at_ + capacity_ * sizeof(uint32_t);
  slot_size_ = RoundUp(key_at_ + capacity_ * static_cast<size_t>(key_length), kLineBytes);
  slots_per_chunk_ = static_cast<uint32_t>(kChunkBytes / slot_size_);
  search_bytes_ = std::min<size_t>(child_at_, kSearchLines * kLineBytes);
  root_ = NewNode(true);
}

void NtxTree::FreeChunk::operator()(char* chunk) const {
  Chunks().Give(chunk);
}

uint64_t NtxTree::PrefixOf(const char* key) const {
  const auto length = static_cast<size_t>(key_length_);
  return length >= kPrefixBytes ? BigEndian64(key) : BigEndianShort(key, length);
}

NtxTree::Target NtxTree::MakeTarget(std::string_view key, uint32_t recno) const {
  if (key.size() > static_cast<size_t>(key_length_)) key = key.substr(0, key_length_);
  Target target{key.data(), key.size(), 0, ~uint64_t{0}, recno};
  const size_t n = std::min(kPrefixBytes, key.size());
  target.prefix = n == kPrefixBytes ? BigEndian64(key.data()) : BigEndianShort(key.data(), n);
  if (n < kPrefixBytes) target.mask = n == 0 ? 0 : ~uint64_t{0} << (8 * (kPrefixBytes - n));
  return target;
}

int NtxTree::Compare(const char* slot, size_t i, const Target& target) const {
  const uint64_t prefix = Prefixes(slot)[i] & target.mask;
  if (prefix != target.prefix) return prefix < target.prefix ? -1 : 1;
  if (target.size > kPrefixBytes) {
    // Eight bytes at a time as big-endian numbers, which order as the bytes do; then the rest.
    const char* own = KeyOf(slot, i);
    size_t at = kPrefixBytes;
    for (; at + 8 <= target.size; at += 8) {
      const uint64_t mine = BigEndian64(own + at);
      const uint64_t wanted = BigEndian64(target.data + at);
      if (mine != wanted) return mine < wanted ? -1 : 1;
    }
    if (at < target.size) {
      const int order = std::memcmp(own + at, target.data + at, target.size - at);
      if (order != 0) return order;
    }
  }
  if (target.size < static_cast<size_t>(key_length_)) return 0;
  // Entries are numbered from 1, so a target of record 0 lies before every entry of its key
  // without a look at the record numbers (a seek's target: one cache line fewer).
  if (target.recno == 0) return 1;
  const uint32_t own = Recnos(slot)[i];
  return own < target.recno ? -1 : (own > target.recno ? 1 : 0);
}

size_t NtxTree::LowerIndex(const char* slot, const Target& target) const {
  // The lines the halving reads (the prefixes, and the key places of those it compares whole),
  // asked for at once: a node out of the cache then costs about one miss instead of one per step.
  // Then those of what is read after it, a branch's children or a leaf's record numbers.
  for (size_t at = 0; at < search_bytes_; at += kLineBytes) __builtin_prefetch(slot + at);
  const uint64_t* prefixes = Prefixes(slot);
  size_t low = 0;
  size_t high = Header(slot).count;
  const bool leaf = Header(slot).leaf != 0;
  const size_t after = leaf ? recno_at_ : child_at_;
  const size_t end = after + (high + (leaf ? 0 : 1)) * sizeof(uint32_t);
  for (size_t at = after / kLineBytes * kLineBytes; at < end; at += kLineBytes)
    __builtin_prefetch(slot + at);
  while (low < high) {
    const size_t middle = (low + high) / 2;
    // The prefixes decide most comparisons here; Compare is called only for equal ones.
    const uint64_t prefix = prefixes[middle] & target.mask;
    const bool below =
        prefix != target.prefix ? prefix < target.prefix : Compare(slot, middle, target) < 0;
    if (below)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

uint32_t NtxTree::NewNode(bool leaf) {
  uint32_t id;
  if (!free_.empty()) {
    id = free_.back();
    free_.pop_back();
  } else {
    id = slots_used_++;
    if (id / slots_per_chunk_ >= chunks_.size()) {
      void* chunk = Chunks().Take();
      if (chunk == nullptr) throw std::bad_alloc();
      chunks_.emplace_back(static_cast<char*>(chunk));
    }
  }
  NodeHeader& header = Header(Slot(id));
  header.count = 0;
  header.leaf = leaf ? 1 : 0;
  return id;
}

void NtxTree::FreeNode(uint32_t id) {
  Header(Slot(id)).count = 0;
  free_.push_back(id);
}

uint32_t NtxTree::AddNode(bool leaf) {
  return NewNode(leaf);
}

void NtxTree::AppendEntry(uint32_t node, const char* key, uint32_t recno) {
  char* slot = Slot(node);
  InsertEntry(slot, Header(slot).count, key, recno, PrefixOf(key));
}

void NtxTree::SetRoot(uint32_t root, uint64_t size) {
  root_ = root;
  size_ = size;
  ++version_;
}

void NtxTree::InsertEntry(char* slot, size_t i, const char* key, uint32_t recno, uint64_t prefix) {
  const size_t count = Header(slot).count;
  uint64_t* prefixes = Prefixes(slot);
  uint32_t* recnos = Recnos(slot);
  uint16_t* places = Places(slot);
  std::memmove(prefixes + i + 1, prefixes + i, (count - i) * sizeof(uint64_t));
  std::memmove(recnos + i + 1, recnos + i, (count - i) * sizeof(uint32_t));
  std::memmove(places + i + 1, places + i, (count - i) * sizeof(uint16_t));
  prefixes[i] = prefix;
  recnos[i] = recno;
  places[i] = static_cast<uint16_t>(count);
  std::memcpy(Keys(slot) + count * key_length_, key, static_cast<size_t>(key_length_));
  Header(slot).count = static_cast<uint16_t>(count + 1);
}

void NtxTree::RemoveEntry(char* slot, size_t i) {
  const size_t count = Header(slot).count;
  uint64_t* prefixes = Prefixes(slot);
  uint32_t* recnos = Recnos(slot);
  uint16_t* places = Places(slot);
  const uint16_t freed = places[i];
  const auto last = static_cast<uint16_t>(count - 1);
  if (freed != last) {
    // The key at the last place moves into the freed one.
    std::memcpy(Keys(slot) + freed * key_length_, Keys(slot) + last * key_length_,
                static_cast<size_t>(key_length_));
    *std::find(places, places + count, last) = freed;
  }
  std::memmove(prefixes + i, prefixes + i + 1, (count - i - 1) * sizeof(uint64_t));
  std::memmove(recnos + i, recnos + i + 1, (count - i - 1) * sizeof(uint32_t));
  std::memmove(places + i, places + i + 1, (count - i - 1) * sizeof(uint16_t));
  Header(slot).count = static_cast<uint16_t>(count - 1);
}

void NtxTree::PlaceInOrder(char* slot, size_t count) {
  const auto length = static_cast<size_t>(key_length_);
  placing_.resize(count * length);
  for (size_t i = 0; i < count; ++i)
    std::memcpy(placing_.data() + i * length, KeyOf(slot, i), length);
  std::memcpy(Keys(slot), placing_.data(), count * length);
  uint16_t* places = Places(slot);
  for (size_t i = 0; i < count; ++i) places[i] = static_cast<uint16_t>(i);
}

// Children are count + 1; these run before the entry change that goes with them.
void NtxTree::InsertChild(char* slot, size_t position, uint32_t child) {
  const size_t children = Header(slot).count + 1u;
  uint32_t* list = Children(slot);
  std::memmove(list + position + 1, list + position, (children - position) * sizeof(uint32_t));
  list[position] = child;
}

void NtxTree::RemoveChild(char* slot, size_t position) {
  const size_t children = Header(slot).count + 1u;
  uint32_t* list = Children(slot);
  std::memmove(list + position, list + position + 1, (children - position - 1) * sizeof(uint32_t));
}

void NtxTree::MoveEntry(char* from, size_t from_index, char* to, size_t to_index) {
  InsertEntry(to, to_index, KeyOf(from, from_index), Recnos(from)[from_index],
              Prefixes(from)[from_index]);
  RemoveEntry(from, from_index);
}

void NtxTree::BuildSorted(const char* keys, const uint32_t* recnos, size_t count) {
  chunks_.clear();
  free_.clear();
  slots_used_ = 0;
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
      const uint32_t id = NewNode(children.empty());
      for (size_t i = 0; i < take; ++i, ++next)
        AppendEntry(id, entries[next].first, entries[next].second);
      if (!children.empty()) {
        for (size_t c = 0; c <= take; ++c) SetChild(id, c, children[next_child + c]);
        next_child += take + 1;
      }
      upper_children.push_back(id);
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
  const Target target = MakeTarget(key, recno);
  std::vector<std::pair<uint32_t, uint32_t>>& path = path_;
  path.clear();
  uint32_t id = root_;
  while (true) {
    char* slot = Slot(id);
    const size_t i = LowerIndex(slot, target);
    if (i < Header(slot).count && Compare(slot, i, target) == 0) return;  // already present
    if (Header(slot).leaf) {
      InsertEntry(slot, i, key.data(), recno, target.prefix);
      break;
    }
    path.emplace_back(id, static_cast<uint32_t>(i));
    id = Children(slot)[i];
  }
  ++size_;
  ++version_;
  SplitUpwards(path, id);
}

void NtxTree::SplitUpwards(std::vector<std::pair<uint32_t, uint32_t>>& path, uint32_t id) {
  const auto length = static_cast<size_t>(key_length_);
  char middle_key[256 + kPrefixBytes];
  while (Header(Slot(id)).count > static_cast<size_t>(max_keys_)) {
    const bool leaf = Header(Slot(id)).leaf != 0;
    const uint32_t right_id = NewNode(leaf);
    char* node = Slot(id);
    char* right = Slot(right_id);
    const size_t count = Header(node).count;
    const size_t middle = count / 2;
    const size_t moved = count - middle - 1;
    std::memcpy(Prefixes(right), Prefixes(node) + middle + 1, moved * sizeof(uint64_t));
    std::memcpy(Recnos(right), Recnos(node) + middle + 1, moved * sizeof(uint32_t));
    uint16_t* right_places = Places(right);
    for (size_t k = 0; k < moved; ++k) {
      std::memcpy(Keys(right) + k * length, KeyOf(node, middle + 1 + k), length);
      right_places[k] = static_cast<uint16_t>(k);
    }
    if (!leaf)
      std::memcpy(Children(right), Children(node) + middle + 1, (moved + 1) * sizeof(uint32_t));
    Header(right).count = static_cast<uint16_t>(moved);
    std::memcpy(middle_key, KeyOf(node, middle), length);
    const uint32_t middle_recno = Recnos(node)[middle];
    const uint64_t middle_prefix = Prefixes(node)[middle];
    // The entries that stay have their keys anywhere among the node's former places.
    PlaceInOrder(node, middle);
    Header(node).count = static_cast<uint16_t>(middle);

    if (path.empty()) {
      const uint32_t new_root = NewNode(false);
      char* top = Slot(new_root);
      SetChild(new_root, 0, id);
      InsertEntry(top, 0, middle_key, middle_recno, middle_prefix);
      SetChild(new_root, 1, right_id);
      root_ = new_root;
      return;
    }
    const auto [parent_id, position] = path.back();
    path.pop_back();
    char* parent = Slot(parent_id);
    InsertChild(parent, position + 1, right_id);
    InsertEntry(parent, position, middle_key, middle_recno, middle_prefix);
    id = parent_id;
  }
}

bool NtxTree::Erase(std::string_view key, uint32_t recno) {
  const Target target = MakeTarget(key, recno);
  std::vector<std::pair<uint32_t, uint32_t>>& path = path_;
  path.clear();
  uint32_t id = root_;
  size_t found = 0;
  while (true) {
    const char* slot = Slot(id);
    const size_t i = LowerIndex(slot, target);
    if (i < Header(slot).count && Compare(slot, i, target) == 0) {
      found = i;
      break;
    }
    if (Header(slot).leaf) return false;
    path.emplace_back(id, static_cast<uint32_t>(i));
    id = Children(slot)[i];
  }
  if (IsLeaf(id)) {
    RemoveEntry(Slot(id), found);
  } else {
    // Replace the entry by its predecessor, the last entry of the left subtree's last leaf.
    char* holder = Slot(id);
    path.emplace_back(id, static_cast<uint32_t>(found));
    id = Children(holder)[found];
    while (!IsLeaf(id)) {
      path.emplace_back(id, static_cast<uint32_t>(Count(id)));
      id = Children(Slot(id))[Count(id)];
    }
    char* leaf = Slot(id);
    const size_t last = Header(leaf).count - 1u;
    Prefixes(holder)[found] = Prefixes(leaf)[last];
    Recnos(holder)[found] = Recnos(leaf)[last];
    std::memcpy(KeyOf(holder, found), KeyOf(leaf, last), static_cast<size_t>(key_length_));
    RemoveEntry(leaf, last);
  }
  --size_;
  ++version_;
  RebalanceUpwards(path, id);
  return true;
}

void NtxTree::RebalanceUpwards(std::vector<std::pair<uint32_t, uint32_t>>& path, uint32_t id) {
  const auto half = static_cast<size_t>(half_);
  while (!path.empty() && Count(id) < half) {
    const auto [parent_id, position] = path.back();
    path.pop_back();
    char* parent = Slot(parent_id);
    char* node = Slot(id);
    const bool leaf = IsLeaf(id);
    if (position > 0 && Count(Children(parent)[position - 1]) > half) {
      // Borrow through the parent from the left sibling.
      char* left = Slot(Children(parent)[position - 1]);
      if (!leaf) InsertChild(node, 0, Children(left)[Header(left).count]);
      MoveEntry(parent, position - 1, node, 0);
      MoveEntry(left, Header(left).count - 1u, parent, position - 1);
      return;
    }
    if (position < Header(parent).count && Count(Children(parent)[position + 1]) > half) {
      // Borrow through the parent from the right sibling.
      char* right = Slot(Children(parent)[position + 1]);
      if (!leaf) InsertChild(node, Header(node).count + 1u, Children(right)[0]);
      MoveEntry(parent, position, node, Header(node).count);
      if (!leaf) RemoveChild(right, 0);
      MoveEntry(right, 0, parent, position);
      return;
    }
    if (Header(parent).count == 0) return;  // a lone child of an empty branch: nothing to merge
    // Merge with a sibling: left part, the parent's entry between them, right part.
    const size_t separator = position > 0 ? position - 1 : position;
    const uint32_t right_id = Children(parent)[separator + 1];
    char* left = Slot(Children(parent)[separator]);
    char* right = Slot(right_id);
    const size_t left_count = Header(left).count;
    const size_t right_count = Header(right).count;
    if (!leaf)
      std::memcpy(Children(left) + left_count + 1, Children(right),
                  (right_count + 1) * sizeof(uint32_t));
    MoveEntry(parent, separator, left, left_count);
    const auto length = static_cast<size_t>(key_length_);
    std::memcpy(Prefixes(left) + left_count + 1, Prefixes(right), right_count * sizeof(uint64_t));
    std::memcpy(Recnos(left) + left_count + 1, Recnos(right), right_count * sizeof(uint32_t));
    // The left node's entries hold places 0 .. left_count: the right's keys take the next ones.
    uint16_t* left_places = Places(left);
    for (size_t k = 0; k < right_count; ++k) {
      const size_t place = left_count + 1 + k;
      std::memcpy(Keys(left) + place * length, KeyOf(right, k), length);
      left_places[place] = static_cast<uint16_t>(place);
    }
    Header(left).count = static_cast<uint16_t>(left_count + 1 + right_count);
    // The parent lost its entry above; its children shift over the merged right node.
    std::memmove(Children(parent) + separator + 1, Children(parent) + separator + 2,
                 (Header(parent).count - separator) * sizeof(uint32_t));
    FreeNode(right_id);
    id = parent_id;
  }
  if (path.empty() && Count(root_) == 0 && !IsLeaf(root_)) {
    const uint32_t old_root = root_;
    root_ = Children(Slot(root_))[0];
    FreeNode(old_root);
  }
}

void NtxTree::Seek(Cursor& cursor, std::string_view key, uint32_t recno) const {
  cursor.path.clear();
  cursor.version = version_;
  const Target target = MakeTarget(key, recno);
  uint32_t id = root_;
  while (true) {
    const char* slot = Slot(id);
    const size_t i = LowerIndex(slot, target);
    cursor.path.emplace_back(id, static_cast<uint32_t>(i));
    if (Header(slot).leaf) break;
    id = Children(slot)[i];
  }
  Normalize(cursor);
}

NtxTree::Cursor NtxTree::LowerBound(std::string_view key, uint32_t recno) const {
  Cursor cursor;
  Seek(cursor, key, recno);
  return cursor;
}

void NtxTree::Normalize(Cursor& cursor) const {
  // Climbs out of exhausted nodes: an ancestor's child index then names its next entry.
  while (!cursor.path.empty() && cursor.path.back().second >= Count(cursor.path.back().first))
    cursor.path.pop_back();
}

void NtxTree::Next(Cursor& cursor) const {
  if (cursor.path.empty()) return;
  const uint32_t id = cursor.path.back().first;
  const uint32_t index = ++cursor.path.back().second;
  if (!IsLeaf(id)) {
    uint32_t child = Child(id, index);
    while (true) {
      cursor.path.emplace_back(child, 0);
      if (IsLeaf(child)) break;
      child = Child(child, 0);
    }
  }
  Normalize(cursor);
}

std::string_view NtxTree::KeyAt(const Cursor& cursor) const {
  const auto [id, index] = cursor.path.back();
  return Key(id, index);
}

uint32_t NtxTree::RecnoAt(const Cursor& cursor) const {
  const auto [id, index] = cursor.path.back();
  return Recno(id, index);
}

std::string NtxTree::CheckInvariants() const {
  const auto length = static_cast<size_t>(key_length_);
  std::string problem;
  uint64_t entries = 0;
  int leaf_depth = -1;
  const char* last_key = nullptr;
  uint32_t last_recno = 0;
  // Depth-first, in key order: (node, next child position) per level.
  std::vector<std::pair<uint32_t, size_t>> stack = {{root_, 0}};
  const auto visit_entry = [&](const char* slot, size_t i) {
    const char* key = KeyOf(slot, i);
    const uint32_t recno = Recnos(slot)[i];
    if (Prefixes(slot)[i] != PrefixOf(key)) problem = "a cached key prefix differs from its key";
    if (last_key != nullptr) {
      const int order = std::memcmp(last_key, key, length);
      if (order > 0 || (order == 0 && last_recno >= recno)) problem = "entries out of order";
    }
    last_key = key;
    last_recno = recno;
    ++entries;
  };
  while (!stack.empty() && problem.empty()) {
    auto& [node, position] = stack.back();
    const char* slot = Slot(node);
    const size_t count = Header(slot).count;
    const bool leaf = Header(slot).leaf != 0;
    if (position == 0) {
      if (count > static_cast<size_t>(max_keys_)) problem = "a node holds more than max_keys";
      if (node != root_ && count < static_cast<size_t>(half_))
        problem = "a node below the root holds fewer than max_keys / 2";
      std::vector<bool> taken(count, false);
      for (size_t i = 0; i < count && problem.empty(); ++i) {
        const size_t place = Places(slot)[i];
        if (place >= count || taken[place]) problem = "a node's key places are not 0 .. count - 1";
        if (place < count) taken[place] = true;
      }
      if (!problem.empty()) break;
      if (leaf) {
        const int depth = static_cast<int>(stack.size());
        if (leaf_depth < 0) leaf_depth = depth;
        if (depth != leaf_depth) problem = "leaves at different depths";
        for (size_t i = 0; i < count; ++i) visit_entry(slot, i);
        stack.pop_back();
        continue;
      }
    }
    if (position > count) {
      stack.pop_back();
      continue;
    }
    if (position > 0) visit_entry(slot, position - 1);
    const uint32_t child = Children(slot)[position];
    ++position;
    if (child >= slots_used_) {
      problem = "a child outside the arena";
      break;
    }
    stack.push_back({child, 0});
  }
  if (problem.empty() && entries != size_) problem = "size() differs from the entries held";
  return problem;
}

}  // namespace telmo::dbf
