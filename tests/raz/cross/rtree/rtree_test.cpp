/*
 * Checks an R-tree built over rectangles {x0, y0, x1, y1} that stay with the caller. Items holds
 * the rectangles and the pointers handed to MakeRtree; a search reports those same pointers, so
 * most results are matched by address. Found runs the searches, checks the block list, frees it
 * and returns a set. Node layout is checked on regular grids, answers against a plain loop over
 * IsIntersect.
 */
#include "raz/cross/rtree/rtree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <vector>

namespace {

using Rect = std::array<int, 4>;
using Tree = CrossRTree;

// The pointers aim into the buffer of rects, so rects must not grow once they are taken, and the
// object must outlive the use of search results. A copy would still point at the source's
// rectangles.
struct Items {
  std::vector<Rect> rects;
  std::vector<const int*> pointers;
  explicit Items(std::vector<Rect> r) : rects(std::move(r)) {
    for (const Rect& x : rects) pointers.push_back(x.data());
  }
};

Items Grid(int n) {
  std::vector<Rect> r;
  // Item i starts at i * 10 and is 5 wide, so x rises with the index: item 2 covers 20 to 25.
  for (int i = 0; i < n; ++i) r.push_back({i * 10, 0, i * 10 + 5, 5});
  return Items(r);
}

// Needs a node of level 1 or more: at level 0 the child slots hold item pointers, which the cast
// would misread.
std::vector<int> ChildCounts(const Tree::RNode* node) {
  std::vector<int> counts;
  for (int k = 0; k < node->count; ++k) counts.push_back(static_cast<const Tree::RNode*>(node->child[k])->count);
  return counts;
}

std::set<const int*> Found(const Tree& tree, const Rect& query) {
  Tree::PList* list = nullptr;
  const int n = tree.SearchRect(query.data(), list);
  std::set<const int*> out;
  int counted = 0;
  for (const Tree::PList* b = list; b != nullptr; b = b->next) {
    for (int i = 0; i < b->count; ++i) out.insert(b->items[i]);
    counted += b->count;
  }
  // The returned number must equal the sum over the blocks. The set drops repeated pointers, so a
  // size below n in the next check reveals a duplicate.
  EXPECT_EQ(counted, n);
  EXPECT_EQ(out.size(), static_cast<size_t>(n)) << "an item was reported twice";
  Tree::FreeList(list);
  return out;
}

TEST(CrossRTree, GroupsItemsInTheirOrder) {
  struct Case {
    int items;
    std::vector<int> level0;  // children of each level-0 node under the root
  };
  // Each row adds up to its item count, e.g. 64 = 16 + 4 * 12; 17 items become 9 + 8 rather than
  // 16 + 1.
  const Case cases[] = {
      {17, {9, 8}},
      {64, {16, 12, 12, 12, 12}},
      {16, {8, 8}},
      {31, {16, 15}},
      {47, {16, 16, 15}},
      {48, {12, 12, 12, 12}},
  };
  for (const Case& c : cases) {
    Items items = Grid(c.items);
    Tree tree;
    tree.MakeRtree(items.pointers.data(), c.items, 4);
    ASSERT_NE(tree.Root(), nullptr);
    EXPECT_EQ(tree.Root()->level, 1) << c.items;
    EXPECT_EQ(ChildCounts(tree.Root()), c.level0) << c.items;
    // The first level-0 node holds the first items, in order.
    const auto* first = static_cast<const Tree::RNode*>(tree.Root()->child[0]);
    EXPECT_EQ(first->child[0], items.pointers[0]);
    EXPECT_EQ(first->child[1], items.pointers[1]);
    EXPECT_EQ(first->rect[0], 0);
    // Right edge of the node's last item: with 17 items the first node holds 9, and item 8 ends at
    // 8 * 10 + 5 = 85.
    EXPECT_EQ(first->rect[2], (c.level0[0] - 1) * 10 + 5);
  }
}

TEST(CrossRTree, SmallCountsAndReloads) {
  Items one = Grid(1);
  Tree tree;
  tree.MakeRtree(one.pointers.data(), 1, 4);
  // A single item yields no root, so the search below finds nothing although its query covers the
  // item.
  EXPECT_EQ(tree.Root(), nullptr);
  EXPECT_TRUE(Found(tree, {-100, -100, 100, 100}).empty());

  Items fifteen = Grid(15);
  tree.MakeRtree(fifteen.pointers.data(), 15, 4);
  ASSERT_NE(tree.Root(), nullptr);
  EXPECT_EQ(tree.Root()->level, 0) << "up to 15 items fit the root";
  EXPECT_EQ(tree.Root()->count, 15);

  Items many = Grid(1000);
  tree.MakeRtree(many.pointers.data(), 1000, 4);
  EXPECT_EQ(tree.Root()->level, 2);
  EXPECT_EQ(Found(tree, {-1, -1, 100000, 10}).size(), 1000u) << "all items across several result blocks";
}

TEST(CrossRTree, BoundsAndCornersCount) {
  Items items(std::vector<Rect>{{0, 0, 10, 10}, {20, 20, 30, 30}, {40, 0, 50, 10}});
  Tree tree;
  tree.MakeRtree(items.pointers.data(), 3, 4);
  EXPECT_EQ(Found(tree, {10, 10, 15, 15}), std::set<const int*>{items.pointers[0]}) << "corner touch";
  EXPECT_EQ(Found(tree, {11, 11, 19, 19}).size(), 0u);
  // Item 1 is touched at its corner (30, 20), item 2 along its left edge x = 40.
  EXPECT_EQ(Found(tree, {30, 0, 40, 20}).size(), 2u) << "edges of two items";
  EXPECT_EQ(1, IsIntersect(10, 10, 15, 15, items.rects[0].data()));
  EXPECT_EQ(0, IsIntersect(11, 0, 15, 15, items.rects[0].data()));
}

TEST(CrossRTree, PointItemsWithDimensionTwo) {
  std::vector<Rect> points;
  for (int i = 0; i < 40; ++i) points.push_back({i, i * 2, 999999, 999999});  // the last two are not read
  Items items(points);
  Tree tree;
  tree.MakeRtree(items.pointers.data(), 40, 2);
  EXPECT_EQ(Found(tree, {10, 20, 12, 24}).size(), 3u);
  // Comes from x of the last point; 999999 would mean that the box took in the unread values.
  EXPECT_EQ(tree.Root()->rect[2], 39);
}

// The largest area of a level-0 node, as a share of the whole square.
double LargestLeafShare(const Tree::RNode* node, double square) {
  if (node->level == 0) {
    // The first factor becomes a double before the multiplication, as sides near 1,000,000 give
    // about 1e12, beyond a 32-bit int.
    return static_cast<double>(node->rect[2] - node->rect[0]) * (node->rect[3] - node->rect[1]) / square;
  }
  double largest = 0;
  for (int k = 0; k < node->count; ++k) {
    largest = std::max(largest, LargestLeafShare(static_cast<const Tree::RNode*>(node->child[k]), square));
  }
  return largest;
}

TEST(CrossRTree, ItemsInRandomOrderMakeCompactNodes) {
  // 4,096 points spread over a square in random order: the leaves are tiles
  // of about a 256th of the square, not strips across it.
  std::mt19937 random(3);
  std::uniform_int_distribution<int> at(0, 1000000);
  std::vector<Rect> rects;
  for (int i = 0; i < 4096; ++i) {
    const int x = at(random), y = at(random);
    rects.push_back({x, y, x + 10, y + 10});
  }
  Items items(rects);
  Tree tree;
  tree.MakeRtree(items.pointers.data(), 4096, 4);
  ASSERT_NE(tree.Root(), nullptr);
  // 1e12 is the area of the square, and the limit is four times the expected 256th. Sixteen points
  // grouped as they arrive would span most of the square.
  EXPECT_LT(LargestLeafShare(tree.Root(), 1e12), 1.0 / 64);
  // The same points sorted give a tree with the same answers.
  std::vector<Rect> sorted = rects;
  std::sort(sorted.begin(), sorted.end());
  Items ordered(sorted);
  Tree other;
  other.MakeRtree(ordered.pointers.data(), 4096, 4);
  for (int q = 0; q < 100; ++q) {
    // Scaled to at most 900,000 so that the query, 100,000 wide, stays inside the square.
    const int x = at(random) * 9 / 10, y = at(random) * 9 / 10;
    const Rect query{x, y, x + 100000, y + 100000};
    // The trees point into different Items, so rectangles are compared by value; a multiset keeps
    // count of equal ones.
    std::multiset<Rect> a, b;
    for (const int* p : Found(tree, query)) a.insert({p[0], p[1], p[2], p[3]});
    for (const int* p : Found(other, query)) b.insert({p[0], p[1], p[2], p[3]});
    EXPECT_EQ(a, b) << q;
    std::multiset<Rect> expected;
    for (const Rect& r : rects) {
      if (IsIntersect(query[0], query[1], query[2], query[3], r.data())) expected.insert(r);
    }
    EXPECT_EQ(a, expected) << q;
    EXPECT_FALSE(a.empty()) << q;
  }
}

TEST(CrossRTree, MatchesAPlainOverlapFilter) {
  std::mt19937 random(7);
  // 15 items still fit the root and 16 need a level below it, so sizes next to such steps are
  // tried along with large ones.
  for (int n : {2, 15, 16, 17, 63, 64, 65, 300, 5000}) {
    std::uniform_int_distribution<int> at(-1000, 1000), size(0, 60);
    std::vector<Rect> rects;
    for (int i = 0; i < n; ++i) {
      const int x = at(random), y = at(random);
      rects.push_back({x, y, x + size(random), y + size(random)});
    }
    Items items(rects);
    Tree tree;
    tree.MakeRtree(items.pointers.data(), n, 4);
    for (int q = 0; q < 50; ++q) {
      const int x = at(random), y = at(random);
      const Rect query{x, y, x + size(random) * 5, y + size(random) * 5};
      std::set<const int*> expected;
      // Walks items.rects, not the local rects: Found returns addresses inside Items, which holds
      // its own copy.
      for (const Rect& r : items.rects) {
        if (IsIntersect(query[0], query[1], query[2], query[3], r.data())) expected.insert(r.data());
      }
      EXPECT_EQ(Found(tree, query), expected) << n << " items, query " << q;
    }
  }
}

}  // namespace
