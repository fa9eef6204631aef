/*
 * Follows connection records from allocation through replies to release. The table takes nothing
 * until allocated, numbers records from 1 and refuses more when full; a final state frees a place
 * without making its id available at once.
 */
#include "vudo/core/facade/connection_table.hpp"

#include <gtest/gtest.h>

namespace {

using vudo::CConnectionTable;

TEST(WalkingConnectionTable, RefusesThe513thAndHandsOutTheNextIdAfterAFinalState) {
  CConnectionTable table;
  EXPECT_FALSE(table.Add(1, 1));  // not allocated yet
  table.Allocate();
  for (int i = 1; i <= CConnectionTable::kCapacity; ++i) ASSERT_EQ(table.Add(1, 1), i);
  EXPECT_FALSE(table.Add(1, 1));
  // Frees id 7, yet the next record gets 513, so a late reply for 7 cannot match the new one.
  // Index 5 still holds id 6, and index 6 now holds id 8.
  ASSERT_TRUE(table.Finish(7, 3));
  EXPECT_EQ(table.Add(16, 1), 513);
  // The order of the others is kept.
  const auto live = table.Live();
  EXPECT_EQ(live[5].connectionId, 6);
  EXPECT_EQ(live[6].connectionId, 8);
  EXPECT_EQ(live.back().connectionId, 513);
  EXPECT_EQ(live.back().requestKind, 16);
}

// State 9 leaves the record at 2 and in the table, while 4 removes it, after which neither call
// finds the id.
TEST(WalkingConnectionTable, RepliesMarkAndOnlyFinalStatesFree) {
  CConnectionTable table;
  table.Allocate();
  const int id = *table.Add(1, 1);
  ASSERT_TRUE(table.MarkReceived(id));
  EXPECT_EQ(table.MarkReceived(id)->state, 2);  // a second reply finds it too
  EXPECT_EQ(table.Finish(id, 9)->state, 2);     // not a final state: stays
  EXPECT_EQ(table.Count(), 1);
  EXPECT_TRUE(table.Finish(id, 4));
  EXPECT_EQ(table.Count(), 0);
  EXPECT_FALSE(table.MarkReceived(id));
  EXPECT_FALSE(table.Finish(id, 1));
}

// Ids stay within 28 bits; 0 can occur after a wrap, so it is not usable as a marker for no
// connection.
TEST(WalkingConnectionTable, IdsWrapToZeroAfterTheLast) {
  EXPECT_EQ(CConnectionTable::NextId(0x0FFFFFFE), 0x0FFFFFFF);
  EXPECT_EQ(CConnectionTable::NextId(0x0FFFFFFF), 0);
  EXPECT_EQ(CConnectionTable::NextId(0), 1);
}

}  // namespace
