// The B-tree of an NTX index, held in memory. Entries are (key, record number) pairs ordered by
// the key's bytes compared as unsigned and then by record number, so duplicate keys stay in
// record order. As in the Clipper layout every entry lives in exactly one node, branch entries
// included: a branch with n entries has n + 1 children, and its entry i lies between the
// subtrees of children i and i + 1. A node holds at most max_keys() entries; inserts split full
// nodes, erases borrow from or merge with a sibling when a node falls below half of that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telmo::dbf {

class NtxTree {
 public:
  struct Node {
    std::string keys;                // count() keys of key_length bytes each
    std::vector<uint32_t> recnos;    // count() record numbers
    std::vector<uint32_t> children;  // count() + 1 node ids for a branch; empty for a leaf
    size_t count() const { return recnos.size(); }
    bool leaf() const { return children.empty(); }
  };

  // A position at one entry, or at the end. It stays valid until the tree changes (version()).
  struct Cursor {
    std::vector<std::pair<uint32_t, uint32_t>> path;  // (node, child index ... entry index)
    uint64_t version = 0;
  };

  // The largest even number of entries of `key_length` bytes that fit one 1024-byte page with
  // the entry count and the offset table.
  static int DefaultMaxKeys(int key_length);

  NtxTree(int key_length, int max_keys);

  int key_length() const { return key_length_; }
  int max_keys() const { return max_keys_; }
  uint64_t size() const { return size_; }
  uint64_t version() const { return version_; }

  // Replaces the contents by `count` entries already in order: key i is at keys + i * key_length.
  // Builds full nodes level by level from the leaves up.
  void BuildSorted(const char* keys, const uint32_t* recnos, size_t count);
  void Insert(std::string_view key, uint32_t recno);  // key of key_length bytes
  bool Erase(std::string_view key, uint32_t recno);   // false when the entry is absent

  // The first entry not below (key, recno); a key shorter than key_length compares as a prefix
  // (every entry starting with it counts as equal, whatever its record number).
  Cursor LowerBound(std::string_view key, uint32_t recno) const;
  Cursor First() const { return LowerBound({}, 0); }
  void Next(Cursor& cursor) const;
  static bool AtEnd(const Cursor& cursor) { return cursor.path.empty(); }
  std::string_view KeyAt(const Cursor& cursor) const;
  uint32_t RecnoAt(const Cursor& cursor) const;

  // Node access for reading and writing index files.
  uint32_t root() const { return root_; }
  const Node& node(uint32_t id) const { return nodes_[id]; }
  uint32_t AddNode(Node node);
  void SetChild(uint32_t parent, size_t slot, uint32_t child) {
    nodes_[parent].children[slot] = child;
  }
  // Makes `root` the root of the nodes added so far, holding `size` entries in all.
  void SetRoot(uint32_t root, uint64_t size);

 private:
  int Compare(const Node& node, size_t i, std::string_view key, uint32_t recno) const;
  size_t LowerIndex(const Node& node, std::string_view key, uint32_t recno) const;
  void Normalize(Cursor& cursor) const;
  uint32_t NewNode();
  void FreeNode(uint32_t id);
  void SplitUpwards(std::vector<std::pair<uint32_t, uint32_t>>& path, uint32_t id);
  void RebalanceUpwards(std::vector<std::pair<uint32_t, uint32_t>>& path, uint32_t id);
  // Moves entry `from_index` of `from` to position `to_index` of `to`.
  void MoveEntry(Node& from, size_t from_index, Node& to, size_t to_index);

  int key_length_;
  int max_keys_;
  int half_;
  std::vector<Node> nodes_;
  std::vector<uint32_t> free_;
  uint32_t root_ = 0;
  uint64_t size_ = 0;
  uint64_t version_ = 0;
};

}  // namespace telmo::dbf
