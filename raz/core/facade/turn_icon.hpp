#pragma once
// The turn icon code the host shows for a segment's maneuver, from its main
// and assistant action.

namespace raz {

int TurnIconCode(int mainAction, int assistantAction);

}  // namespace raz
