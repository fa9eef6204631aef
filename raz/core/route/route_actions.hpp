#pragma once

#include <cstdint>

namespace raz {

// Maneuver at the end of a segment (or at the end of a link inside it). Codes
// arrive from the route reply as one byte; values without a name here are kept
// and passed on unchanged.
enum MainAction : uint8_t {
  MainAction_None = 0,
  MainAction_TurnLeft = 1,
  MainAction_TurnRight = 2,
  MainAction_SlightLeft = 3,
  MainAction_SlightRight = 4,
  MainAction_TurnHardLeft = 5,
  MainAction_TurnHardRight = 6,
  MainAction_UTurn = 7,
  MainAction_Continue = 8,
  MainAction_MergeLeft = 9,
  MainAction_MergeRight = 10,
  MainAction_EntryRing = 11,
  MainAction_LeaveRing = 12,
  MainAction_SlowDown = 13,
  MainAction_KeepRoad = 14,
};

// Refinement of the main action; a byte of the reply.
enum AssistantAction : uint8_t {
  AssistantAction_None = 0,
  AssistantAction_SpecialTurn5 = 5,
  AssistantAction_SpecialTurn33 = 33,
  AssistantAction_TollGate = 34,     // '"': a toll gate at the segment's end
  AssistantAction_ArriveWay = 35,    // '#': a via point at the segment's end
  AssistantAction_SpecialTurn36 = 36,
};

}  // namespace raz
