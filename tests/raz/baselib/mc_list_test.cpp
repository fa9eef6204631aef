/*
 * Checks a doubly linked list that allocates its nodes in blocks, here ten to a block: the links
 * at both ends, the order of the nodes and when a block is opened or freed.
 */
#include "raz/baselib/mc_list.hpp"

#include <gtest/gtest.h>

#include <vector>

using RAZ_BaseLib::mcList;

TEST(McList, FirstAddTailIsBothHeadAndTail) {
  mcList<int*> list(10);
  int a = 0;
  auto* node = list.AddTail(&a);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(list.GetHeadNode(), node);
  EXPECT_EQ(list.GetTailNode(), node);
  EXPECT_EQ(node->pPrev, nullptr);
  EXPECT_EQ(node->pNext, nullptr);
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(McList, EleventhNodeOpensASecondBlockAndOrderIsKept) {
  mcList<int*, int*> list(10);
  // Only the addresses of these elements are used as data, so they need no values.
  int values[21];
  for (int i = 0; i < 10; ++i) list.AddTail(&values[i]);
  EXPECT_EQ(list.BlockCount(), 1);
  list.AddTail(&values[10]);
  EXPECT_EQ(list.BlockCount(), 2);
  std::vector<int*> seen;
  for (auto* n = list.GetHeadNode(); n != nullptr; n = n->pNext) seen.push_back(n->data);
  ASSERT_EQ(seen.size(), 11u);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(seen[i], &values[i]);
  // Walking back from the tail meets the same nodes.
  int back = 10;
  // back starts at the last index and drops once per node, so ending at -1 proves that the pPrev
  // links cover all 11 nodes.
  for (auto* n = list.GetTailNode(); n != nullptr; n = n->pPrev) EXPECT_EQ(n->data, &values[back--]);
  EXPECT_EQ(back, -1);
}

TEST(McList, RemoveAllFreesEveryBlockAndTheListIsUsableAgain) {
  mcList<int*> list(10);
  int v = 0;
  for (int i = 0; i < 25; ++i) list.AddTail(&v);
  // 25 nodes fill two blocks of ten and half of a third. RemoveAll must bring the count to 0, so
  // the next AddTail has to open a block again.
  EXPECT_EQ(list.BlockCount(), 3);
  list.RemoveAll();
  EXPECT_EQ(list.BlockCount(), 0);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetHeadNode(), nullptr);
  EXPECT_EQ(list.GetTailNode(), nullptr);
  list.AddTail(&v);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.BlockCount(), 1);
}
