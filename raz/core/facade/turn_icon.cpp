/*
 * Chooses a turn icon code: assistant actions 5 and 33 to 36 override the main action, and main
 * actions outside 1 to 12 give 9.
 */
#include "raz/core/facade/turn_icon.hpp"

namespace raz {

int TurnIconCode(int mainAction, int assistantAction) {
  switch (assistantAction) {
    case 5: return 16;
    case 33: return 13;
    case 34: return 14;
    case 35: return 10;
    case 36: return 15;
    default: break;
  }
  static constexpr int kByMain[13] = {9, 2, 3, 4, 5, 6, 7, 8, 9, 4, 5, 11, 12};
  return mainAction >= 1 && mainAction <= 12 ? kByMain[mainAction] : 9;
}

}  // namespace raz
