#pragma once
// A small static R-tree over int rectangles: bulk-loaded once, then only
// searched. Each level is put in sort-tile-recursive order before it is cut
// into nodes, so the tree is as good for items given in random order as for
// sorted ones; results come in tree order. The package reader builds one over
// the entering roads of the range it has loaded.
//
// Items are pointers to the caller's numbers: with dimension 4 each item is
// (min x, min y, max x, max y); with dimension 2 it is a point (x, y) that
// serves as both corners. The tree keeps the pointers, not copies.

#include <cstdint>
#include <vector>

// Comparison policy of the tree's coordinate type.
template <class T>
struct _DEF_OPER_ {
  static T Min(T a, T b) { return b < a ? b : a; }
  static T Max(T a, T b) { return a < b ? b : a; }
};

// 1 when [minX, maxX] x [minY, maxY] and the stored rectangle (min x, min y,
// max x, max y) overlap; bounds included.
int IsIntersect(int minX, int minY, int maxX, int maxY, const int* rect);

template <class T, class Oper, int N>
class RTree {
 public:
  struct RNode {
    T rect[4];
    int16_t level = 0;  // 0: children are data items
    int16_t count = 0;
    void* child[N];
    // Level 0: each child's rectangle, copied, so a search reads the node
    // alone and not items scattered over the caller's memory.
    T childRect[N][4];
  };

  // The found items: a chain of blocks, newest block at the head.
  struct PList {
    static constexpr int kCapacity = 512;
    PList* next = nullptr;  // older block
    int count = 0;
    const T* items[kCapacity];
  };
  // Deletes a result chain (null is fine).
  static void FreeList(PList* list);

  RTree() = default;
  ~RTree() { Clear(); }
  RTree(const RTree&) = delete;
  RTree& operator=(const RTree&) = delete;

  // Replaces the tree by one over `items`; fewer than 2 items leave no tree.
  void MakeRtree(const T* const* items, int count, int dimension);
  // Items overlapping `query` (min x, min y, max x, max y) into a new chain
  // in `out` (null when none); the number found.
  int SearchRect(const T* query, PList*& out) const;

  const RNode* Root() const { return m_root; }
  void Clear();

 private:
  void Search(const RNode* node, const T* query, PList*& out, int& found) const;
  void Select(const RNode* node, PList*& out, int& found) const;
  void ItemBox(const T* item, T* box) const;
  static void Append(PList*& out, const T* item, int& found);
  static bool Overlaps(const T* a, const T* b);
  static bool Inside(const T* inner, const T* outer);

  RNode* m_root = nullptr;
  int m_dimension = 4;
  std::vector<RNode*> m_nodes;  // every node, for deletion
};

using CrossRTree = RTree<int, _DEF_OPER_<int>, 16>;

extern template class RTree<int, _DEF_OPER_<int>, 16>;
