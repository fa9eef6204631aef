// The host and the engine meet at two tables of virtual slots; a change of
// declaration order would break a host built against the other order. On
// the Itanium C++ ABI (g++ and clang on Linux) a pointer to a virtual member
// holds 1 + the slot's byte offset in the table.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "raz/core/facade/itbt.hpp"

namespace {

template <class PMF>
std::size_t Slot(PMF pmf) {
  std::uintptr_t raw = 0;
  std::memcpy(&raw, &pmf, sizeof raw);
  return (raw - 1) / sizeof(void*);
}

TEST(FacadeSlots, EngineOperationsKeepTheirSlots) {
  EXPECT_EQ(Slot(&ITBT::Init), 0u);
  EXPECT_EQ(Slot(&ITBT::ReceiveNetData), 4u);
  EXPECT_EQ(Slot(&ITBT::SetNetRequestState), 5u);
  EXPECT_EQ(Slot(&ITBT::SetGPSInfo), 16u);
  EXPECT_EQ(Slot(&ITBT::PushRouteData), 25u);
  EXPECT_EQ(Slot(&ITBT::GetLinkOwnership), 54u);
  EXPECT_EQ(Slot(&ITBT::SetCrossDisplayMode), 73u);
  EXPECT_EQ(Slot(&ITBT::SetParam), 74u);
  EXPECT_EQ(Slot(&ITBT::SetClientNetType), 85u);
  EXPECT_EQ(Slot(&ITBT::IOParam), 88u);
  EXPECT_EQ(Slot(&ITBT::GetManeuverIcon), 93u);
}

TEST(FacadeSlots, HostCallbacksKeepTheirSlots) {
  EXPECT_EQ(Slot(&IFrameForRAZ::RequestHTTP), 0u);
  EXPECT_EQ(Slot(&IFrameForRAZ::PlayNaviSound), 6u);
  EXPECT_EQ(Slot(&IFrameForRAZ::CarLocationChange), 12u);
  EXPECT_EQ(Slot(&IFrameForRAZ::GetPlayState), 17u);
  EXPECT_EQ(Slot(&IFrameForRAZ::MatchRouteChanged), 20u);
  EXPECT_EQ(Slot(&IFrameForRAZ::UpdateTrack), 24u);
}

}  // namespace
