/*
 * Checks the list that ties an outgoing request to the connection id under which its answers come
 * back. Add stores a model and a request id and yields a connection id, MarkReceived finds the
 * entry again while it is open, and Finish returns it and drops it once the state is final. A
 * refusal gives an empty result, so the bare truth checks test for presence, not for the value.
 */
#include "raz/core/facade/connection_list.hpp"

#include <gtest/gtest.h>

namespace {

using raz::ConnectionList;

TEST(ConnectionList, IdsCountUpFromOneAndWrapToZero) {
  EXPECT_EQ(ConnectionList::NextConnectionId(0), 1);
  EXPECT_EQ(ConnectionList::NextConnectionId(41), 42);
  EXPECT_EQ(ConnectionList::NextConnectionId(0x0FFFFFFE), 0x0FFFFFFF);
  EXPECT_EQ(ConnectionList::NextConnectionId(0x0FFFFFFF), 0);

  ConnectionList list;
  list.Allocate();
  EXPECT_EQ(list.Add(1, 10), 1);
  EXPECT_EQ(list.Add(2, 11), 2);
  list.SetLastConnectionId(0x0FFFFFFF);
  // Zero is a valid id here: 0x0FFFFFFF is followed by 0, which differs from the empty result of a
  // refusal, and then by 1.
  EXPECT_EQ(list.Add(6, 12), 0);
  EXPECT_EQ(list.Add(6, 13), 1);
}

TEST(ConnectionList, RefusesBeforeAllocationAndAfterFree) {
  ConnectionList list;
  EXPECT_FALSE(list.Add(1, 1));
  list.Allocate();
  EXPECT_TRUE(list.Add(1, 1));
  list.Free();
  EXPECT_FALSE(list.Add(1, 1));
  EXPECT_FALSE(list.MarkReceived(1));
  EXPECT_FALSE(list.Finish(1, 1));
}

TEST(ConnectionList, FullListRefusesUntilAFinalStateFreesASlot) {
  ConnectionList list;
  list.Allocate();
  // Ids count from 1, so the id 5 used below belongs to the fifth entry.
  for (int i = 0; i < ConnectionList::kCapacity; ++i) ASSERT_TRUE(list.Add(2, i));
  EXPECT_FALSE(list.Add(2, 999));
  // A state that is not final leaves the entry.
  EXPECT_TRUE(list.Finish(5, 5));
  EXPECT_FALSE(list.Add(2, 999));
  EXPECT_TRUE(list.Finish(5, raz::kNetCancelled));
  EXPECT_EQ(list.Count(), ConnectionList::kCapacity - 1);
  EXPECT_TRUE(list.Add(2, 999));
}

TEST(ConnectionList, FinishingAMiddleEntryKeepsSendingOrder) {
  ConnectionList list;
  list.Allocate();
  const int a = *list.Add(1, 100);
  const int b = *list.Add(2, 200);
  const int c = *list.Add(3, 300);
  // The ids are 1, 2 and 3; taking out 2 must leave 1 and 3 reachable under their old ids.
  const auto route = list.Finish(b, raz::kNetFinished);
  ASSERT_TRUE(route);
  EXPECT_EQ(route->requestId, 200);
  EXPECT_EQ(route->model, 2);
  EXPECT_EQ(list.Count(), 2);
  // The entries left are still found, in their order.
  EXPECT_EQ(list.MarkReceived(a)->requestId, 100);
  EXPECT_EQ(list.MarkReceived(c)->requestId, 300);
  EXPECT_FALSE(list.MarkReceived(b));
  EXPECT_FALSE(list.Finish(b, raz::kNetFinished));
}

TEST(ConnectionList, ReplyAfterFinalStateIsNotFound) {
  ConnectionList list;
  list.Allocate();
  const int id = *list.Add(7, 5);
  EXPECT_EQ(list.MarkReceived(id)->model, 7);
  EXPECT_TRUE(list.Finish(id, raz::kNetFinished));
  EXPECT_FALSE(list.MarkReceived(id));
}

TEST(ConnectionList, PrintersNameModelsAndStates) {
  EXPECT_STREQ(raz::ToString(raz::kModelVectorCross), "VectorCross");
  EXPECT_STREQ(raz::ToString(raz::kModelOffRouteReport), "OffRouteReport");
  EXPECT_STREQ(raz::ToString(static_cast<raz::ConnectModle>(55)), "Unknown");
  EXPECT_STREQ(raz::ToString(raz::kNetTimedOut), "TimedOut");
}

}  // namespace
