// The B-tree of an NTX index, held in memory. Entries are (key, record number) pairs ordered by
// the key's bytes compared as unsigned and then by record number, so duplicate keys stay in
// record order. As in the Clipper layout every entry lives in exactly one node, branch entries
// included: a branch with n entries has n + 1 children, and its entry i lies between the
// subtrees of children i and i + 1. A node holds at most max_keys() entries (the page capacity
// given at construction: a file page's capacity, or for a tree kept in memory, the far wider
// WideMaxKeys, which makes the tree shallow); inserts split full nodes, erases borrow from or
// merge with a sibling when a node falls below half of that.
//
// Nodes live in fixed-size slots of one arena: entry count, leaf flag, the first 8 key bytes of
// every entry as a big-endian number (so most comparisons touch no key), key places, children,
// record numbers and keys. The keys of a node stay where they were put: entry i's key is at
// its place (key places[i]), and the places of a node's n entries are 0 .. n - 1 in some order,
// so an insert shifts the small arrays and writes its key at place n instead of moving the keys
// after it. A node id names a slot; freed slots are reused. The arena grows in 2 MiB
// chunks of small pages, each page backed at its first touch: a small tree costs only the few
// pages it touches, and a big one no huge page cleared whole at its first touch, which costs more
// than the address-translation misses it saves in the trees a run builds. A search asks at once
// for the lines of a node it reads, before it reads any of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telmo::dbf {

class NtxTree {
 public:
  // A position at one entry, or at the end. It stays valid until the tree changes (version()).
  struct Cursor {
    std::vector<std::pair<uint32_t, uint32_t>> path;  // (node, child index ... entry index)
    uint64_t version = 0;
  };

  // The largest even number of entries of `key_length` bytes that fit one 1024-byte page with
  // the entry count and the offset table. REQUIRES: 1 <= key_length and a page holds at least
  // two such entries, as every key up to kMaxKeyLength (key_expression.h) does.
  static int DefaultMaxKeys(int key_length);
  // The even number of entries of `key_length` bytes of a node held in memory: about 4 KiB of
  // entries (52 keys of 62 bytes against a page's 12), so that a seek in a million entries
  // visits four or five nodes, while an insert still moves little within its node.
  static int WideMaxKeys(int key_length);
  // A tree of the same entries with nodes of `max_keys`, filled as BuildSorted fills them.
  static NtxTree Repacked(const NtxTree& tree, int max_keys);

  // REQUIRES: key_length >= 1 and max_keys >= 2 (a page of the file holds at least two
  // entries, so a split always leaves an entry on each side).
  NtxTree(int key_length, int max_keys);

  int key_length() const { return key_length_; }
  int max_keys() const { return max_keys_; }
  uint64_t size() const { return size_; }
  uint64_t version() const { return version_; }

  // Replaces the contents by `count` entries already in order: key i is at keys + i * key_length.
  // Builds full nodes level by level from the leaves up.
  void BuildSorted(const char* keys, const uint32_t* recnos, size_t count);
  // An entry's record number is a table's, counted from 1: a search for record 0 takes it as
  // lying before every entry of its key, without reading their record numbers.
  void Insert(std::string_view key, uint32_t recno);  // key of key_length bytes
  bool Erase(std::string_view key, uint32_t recno);   // false when the entry is absent

  // Puts `cursor` on the first entry not below (key, recno); a key shorter than key_length
  // compares as a prefix (every entry starting with it counts as equal, whatever its record
  // number); a longer key is cut to key_length.
  void Seek(Cursor& cursor, std::string_view key, uint32_t recno) const;
  Cursor LowerBound(std::string_view key, uint32_t recno) const;
  Cursor First() const { return LowerBound({}, 0); }
  void Next(Cursor& cursor) const;
  static bool AtEnd(const Cursor& cursor) { return cursor.path.empty(); }
  std::string_view KeyAt(const Cursor& cursor) const;
  uint32_t RecnoAt(const Cursor& cursor) const;

  // Node access for reading and writing index files.
  uint32_t root() const { return root_; }
  size_t Count(uint32_t node) const { return Header(Slot(node)).count; }
  bool IsLeaf(uint32_t node) const { return Header(Slot(node)).leaf != 0; }
  std::string_view Key(uint32_t node, size_t i) const {
    return {KeyOf(Slot(node), i), static_cast<size_t>(key_length_)};
  }
  uint32_t Recno(uint32_t node, size_t i) const { return Recnos(Slot(node))[i]; }
  uint32_t Child(uint32_t node, size_t i) const { return Children(Slot(node))[i]; }
  // Loading: a new empty node, entries appended in order, children set by position, the root.
  uint32_t AddNode(bool leaf);
  void AppendEntry(uint32_t node, const char* key, uint32_t recno);
  void SetChild(uint32_t node, size_t position, uint32_t child) {
    Children(Slot(node))[position] = child;
  }
  void SetRoot(uint32_t root, uint64_t size);

  // Walks the whole tree and returns the first broken invariant, or an empty text when it holds
  // them all: every node holds at most max_keys() entries and every node but the root at least
  // max_keys() / 2; the key places of a node of n entries are 0 .. n - 1; a branch with n
  // entries has n + 1 children; all leaves lie at one depth; the entries in order are strictly
  // ascending by key and record number; every cached key prefix matches its key; size() counts
  // the entries. Linear in the tree: for tests and fuzz harnesses, not for every change. A tree
  // loaded from a file holds only what the file held (ReadNtxFile checks the shape, not the
  // order), so the fuzzers check only trees our own code has built.
  std::string CheckInvariants() const;

 private:
  struct NodeHeader {
    uint16_t count;
    uint8_t leaf;
  };
  struct Target;

  struct FreeChunk {
    void operator()(char* chunk) const;
  };
  char* Slot(uint32_t id) {
    return chunks_[id / slots_per_chunk_].get() +
           static_cast<size_t>(id % slots_per_chunk_) * slot_size_;
  }
  const char* Slot(uint32_t id) const {
    return chunks_[id / slots_per_chunk_].get() +
           static_cast<size_t>(id % slots_per_chunk_) * slot_size_;
  }
  static NodeHeader& Header(char* slot) { return *reinterpret_cast<NodeHeader*>(slot); }
  static const NodeHeader& Header(const char* slot) {
    return *reinterpret_cast<const NodeHeader*>(slot);
  }
  uint64_t* Prefixes(char* slot) const { return reinterpret_cast<uint64_t*>(slot + prefix_at_); }
  const uint64_t* Prefixes(const char* slot) const {
    return reinterpret_cast<const uint64_t*>(slot + prefix_at_);
  }
  uint32_t* Children(char* slot) const { return reinterpret_cast<uint32_t*>(slot + child_at_); }
  const uint32_t* Children(const char* slot) const {
    return reinterpret_cast<const uint32_t*>(slot + child_at_);
  }
  uint32_t* Recnos(char* slot) const { return reinterpret_cast<uint32_t*>(slot + recno_at_); }
  const uint32_t* Recnos(const char* slot) const {
    return reinterpret_cast<const uint32_t*>(slot + recno_at_);
  }
  uint16_t* Places(char* slot) const { return reinterpret_cast<uint16_t*>(slot + place_at_); }
  const uint16_t* Places(const char* slot) const {
    return reinterpret_cast<const uint16_t*>(slot + place_at_);
  }
  char* Keys(char* slot) const { return slot + key_at_; }
  // The key of entry i.
  char* KeyOf(char* slot, size_t i) const {
    return Keys(slot) + static_cast<size_t>(Places(slot)[i]) * key_length_;
  }
  const char* KeyOf(const char* slot, size_t i) const {
    return slot + key_at_ + static_cast<size_t>(Places(slot)[i]) * key_length_;
  }

  uint64_t PrefixOf(const char* key) const;
  Target MakeTarget(std::string_view key, uint32_t recno) const;
  int Compare(const char* slot, size_t i, const Target& target) const;
  size_t LowerIndex(const char* slot, const Target& target) const;
  void Normalize(Cursor& cursor) const;
  uint32_t NewNode(bool leaf);
  void FreeNode(uint32_t id);
  // Entry i of `slot` moves in from / out to: the entry arrays shift, children do not. The key
  // moving in goes to place count; the key moving out leaves its place to the key at the last
  // place.
  void InsertEntry(char* slot, size_t i, const char* key, uint32_t recno, uint64_t prefix);
  void RemoveEntry(char* slot, size_t i);
  void InsertChild(char* slot, size_t position, uint32_t child);
  void RemoveChild(char* slot, size_t position);
  void MoveEntry(char* from, size_t from_index, char* to, size_t to_index);
  void SplitUpwards(std::vector<std::pair<uint32_t, uint32_t>>& path, uint32_t id);
  void RebalanceUpwards(std::vector<std::pair<uint32_t, uint32_t>>& path, uint32_t id);

  int key_length_;
  int max_keys_;
  int half_;
  size_t capacity_;  // entries a slot holds: one more than max_keys_, for the moment before a split
  size_t prefix_at_;
  size_t child_at_;
  size_t recno_at_;
  size_t place_at_;
  size_t key_at_;
  size_t slot_size_;
  uint32_t slots_per_chunk_;
  // The bytes at a slot's start that a search reads (entry count, key prefixes and key places),
  // up to kSearchLines cache lines.
  size_t search_bytes_;
  std::vector<std::unique_ptr<char, FreeChunk>> chunks_;  // of 2 MiB each
  uint32_t slots_used_ = 0;
  std::vector<uint32_t> free_;
  uint32_t root_ = 0;
  uint64_t size_ = 0;
  // Gives the first `count` entries of `slot` the places 0 .. count - 1 in order.
  void PlaceInOrder(char* slot, size_t count);

  // The way down of the insert or erase in progress, kept to spare an allocation for each.
  std::vector<std::pair<uint32_t, uint32_t>> path_;
  std::string placing_;  // working memory of PlaceInOrder
  uint64_t version_ = 0;
};

}  // namespace telmo::dbf
