#include "raz/cross/rtree/rtree.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

int IsIntersect(int minX, int minY, int maxX, int maxY, const int* rect) {
  return minX <= rect[2] && rect[0] <= maxX && minY <= rect[3] && rect[1] <= maxY ? 1 : 0;
}

namespace {

// One result block kept per thread and type for the next search: most
// searches find fewer items than a block holds, so a look-up then costs no
// heap block of its own.
template <class Block>
Block*& SpareBlock() {
  thread_local struct Spare {
    Block* block = nullptr;
    ~Spare() { delete block; }
  } spare;
  return spare.block;
}

}  // namespace

template <class T, class Oper, int N>
void RTree<T, Oper, N>::FreeList(PList* list) {
  while (list != nullptr) {
    PList* next = list->next;
    PList*& spare = SpareBlock<PList>();
    if (spare == nullptr) {
      spare = list;
    } else {
      delete list;
    }
    list = next;
  }
}

template <class T, class Oper, int N>
void RTree<T, Oper, N>::Clear() {
  for (RNode* node : m_nodes) delete node;
  m_nodes.clear();
  m_root = nullptr;
}

template <class T, class Oper, int N>
void RTree<T, Oper, N>::ItemBox(const T* item, T* box) const {
  box[0] = item[0];
  box[1] = item[1];
  box[2] = m_dimension == 2 ? item[0] : item[2];
  box[3] = m_dimension == 2 ? item[1] : item[3];
}

namespace {

// Children per node once 63 or fewer entries of a level are left.
int TailGroupSize(int remaining) {
  if (remaining < 16) return remaining;
  if (remaining <= 31) return (remaining + 1) / 2;
  if (remaining <= 47) return (remaining + 2) / 3;
  return (remaining + 3) / 4;
}

// Puts the entries of one level into sort-tile-recursive order: vertical
// slices by the x of their centres, each slice ordered by the y of its
// centres, so that consecutive runs of `perNode` entries are compact tiles
// whatever order they came in. Both sorts are stable, so entries already in
// that order keep it.
template <class T>
void TileOrder(std::vector<void*>& entries, std::vector<std::array<T, 4>>& boxes, int perNode) {
  const size_t count = entries.size();
  struct Keyed {
    int64_t cx, cy;
    size_t index;
  };
  std::vector<Keyed> keyed(count);
  for (size_t i = 0; i < count; ++i) {
    const auto& b = boxes[i];
    keyed[i] = {static_cast<int64_t>(b[0]) + b[2], static_cast<int64_t>(b[1]) + b[3], i};
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.cx < b.cx; });
  const size_t nodes = (count + static_cast<size_t>(perNode) - 1) / static_cast<size_t>(perNode);
  const auto slices = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(nodes))));
  const size_t sliceSize = std::max<size_t>(1, (nodes + slices - 1) / slices) * static_cast<size_t>(perNode);
  for (size_t at = 0; at < count; at += sliceSize) {
    const auto first = keyed.begin() + static_cast<std::ptrdiff_t>(at);
    const auto last = keyed.begin() + static_cast<std::ptrdiff_t>(std::min(count, at + sliceSize));
    std::stable_sort(first, last, [](const Keyed& a, const Keyed& b) { return a.cy < b.cy; });
  }
  std::vector<void*> sortedEntries(count);
  std::vector<std::array<T, 4>> sortedBoxes(count);
  for (size_t i = 0; i < count; ++i) {
    sortedEntries[i] = entries[keyed[i].index];
    sortedBoxes[i] = boxes[keyed[i].index];
  }
  entries.swap(sortedEntries);
  boxes.swap(sortedBoxes);
}

}  // namespace

template <class T, class Oper, int N>
void RTree<T, Oper, N>::MakeRtree(const T* const* items, int count, int dimension) {
  Clear();
  m_dimension = dimension == 2 ? 2 : 4;
  if (items == nullptr || count < 2) return;

  // Entries of the level being grouped: data items first, then nodes.
  std::vector<void*> level(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) level[i] = const_cast<T*>(items[i]);
  int16_t depth = 0;
  std::vector<std::array<T, 4>> boxes;
  for (;;) {
    // Spatial order first, so a package written in any record order gets the
    // same compact nodes.
    boxes.resize(level.size());
    for (size_t i = 0; i < level.size(); ++i) {
      if (depth == 0) {
        ItemBox(static_cast<const T*>(level[i]), boxes[i].data());
      } else {
        std::copy_n(static_cast<const RNode*>(level[i])->rect, 4, boxes[i].data());
      }
    }
    TileOrder(level, boxes, N);
    std::vector<void*> parents;
    const int total = static_cast<int>(level.size());
    int fixed = 0;
    for (int at = 0; at < total;) {
      const int remaining = total - at;
      if (fixed == 0 && remaining <= 63) fixed = TailGroupSize(remaining);
      const int group = std::min(fixed == 0 ? 16 : fixed, remaining);
      auto* node = new RNode();
      m_nodes.push_back(node);
      node->level = depth;
      node->count = static_cast<int16_t>(group);
      node->rect[0] = node->rect[1] = static_cast<T>(0x7FFFFFFF);
      node->rect[2] = node->rect[3] = static_cast<T>(static_cast<int32_t>(0x80000001u));
      for (int k = 0; k < group; ++k) {
        node->child[k] = level[at + k];
        const std::array<T, 4>& box = boxes[at + k];
        std::copy_n(box.data(), 4, node->childRect[k]);
        node->rect[0] = Oper::Min(node->rect[0], box[0]);
        node->rect[1] = Oper::Min(node->rect[1], box[1]);
        node->rect[2] = Oper::Max(node->rect[2], box[2]);
        node->rect[3] = Oper::Max(node->rect[3], box[3]);
      }
      parents.push_back(node);
      at += group;
    }
    if (parents.size() == 1) {
      m_root = static_cast<RNode*>(parents[0]);
      return;
    }
    level.swap(parents);
    ++depth;
  }
}

template <class T, class Oper, int N>
bool RTree<T, Oper, N>::Overlaps(const T* a, const T* b) {
  // All four compared, without a branch for each (which mispredict).
  return static_cast<bool>(static_cast<int>(!(a[2] < b[0])) & static_cast<int>(!(b[2] < a[0])) &
                           static_cast<int>(!(a[3] < b[1])) & static_cast<int>(!(b[3] < a[1])));
}

template <class T, class Oper, int N>
bool RTree<T, Oper, N>::Inside(const T* inner, const T* outer) {
  return static_cast<bool>(static_cast<int>(!(inner[0] < outer[0])) & static_cast<int>(!(inner[1] < outer[1])) &
                           static_cast<int>(!(outer[2] < inner[2])) & static_cast<int>(!(outer[3] < inner[3])));
}

template <class T, class Oper, int N>
void RTree<T, Oper, N>::Append(PList*& out, const T* item, int& found) {
  if (out == nullptr || out->count == PList::kCapacity) {
    PList*& spare = SpareBlock<PList>();
    PList* block = spare != nullptr ? spare : new PList;  // the item slots are written before they are read
    spare = nullptr;
    block->next = out;
    block->count = 0;
    out = block;
  }
  out->items[out->count++] = item;
  ++found;
}

template <class T, class Oper, int N>
void RTree<T, Oper, N>::Select(const RNode* node, PList*& out, int& found) const {
  for (int k = 0; k < node->count; ++k) {
    if (node->level == 0) {
      Append(out, static_cast<const T*>(node->child[k]), found);
    } else {
      Select(static_cast<const RNode*>(node->child[k]), out, found);
    }
  }
}

template <class T, class Oper, int N>
void RTree<T, Oper, N>::Search(const RNode* node, const T* query, PList*& out, int& found) const {
  if (node->level == 0) {
    for (int k = 0; k < node->count; ++k) {
      if (Overlaps(node->childRect[k], query)) Append(out, static_cast<const T*>(node->child[k]), found);
    }
    return;
  }
  // The children's rectangles are kept in the node: a child is read only
  // when the query reaches it.
  for (int k = 0; k < node->count; ++k) {
    const T* box = node->childRect[k];
    if (Inside(box, query)) {
      Select(static_cast<const RNode*>(node->child[k]), out, found);
    } else if (Overlaps(box, query)) {
      Search(static_cast<const RNode*>(node->child[k]), query, out, found);
    }
  }
}

template <class T, class Oper, int N>
int RTree<T, Oper, N>::SearchRect(const T* query, PList*& out) const {
  out = nullptr;
  int found = 0;
  if (m_root != nullptr && query != nullptr) Search(m_root, query, out, found);
  return found;
}

template class RTree<int, _DEF_OPER_<int>, 16>;
