#pragma once
// Lane pictures and lane advice: decoding the two lane words of a link,
// placing the lanes to take among the road's lanes, the best lane and the
// sentences of the advice.

#include <string>

namespace lane {

inline constexpr unsigned char kNoLane = 15;

// Lane codes that carry straight-on traffic.
bool isAheadCapable(int code);

// Decodes the back-lane and take-lane words (4 bits per lane, lowest
// nibble leftmost, 15 ends) and places the lanes to take on the leftmost
// fitting lanes, or the rightmost for right-hand maneuvers. False when the
// words are empty or the lanes to take fit nowhere; the outputs are then all
// kNoLane.
bool parseLaneInfo(unsigned int backWord, unsigned int takeWord, unsigned char back[8], unsigned char take[8],
                   int mainAction);

// Index of the rightmost lane of the road.
int lastLaneIndex(const unsigned char back[8]);

struct BestLane {
  int count = 0;        // lanes to take
  int best = -1;        // recommended lane, -1 none
  int last = 0;         // index of the rightmost lane
  int code = kNoLane;   // code of the first lane to take
};
BestLane calcBestLane(const unsigned char back[8], const unsigned char take[8], int mainAction, int assistantAction);

bool isAllAheadLane(const unsigned char back[8]);
// Lanes read twice before one maneuver that contradict each other.
bool isConfusedLane(const unsigned char previous[8], const unsigned char current[8]);

// "请向…并线" towards the best lane.
std::u16string describeLaneInfo(int best, int last);

// The warnings for particular lane layouts. `applies` with an empty text
// means nothing needs saying; not `applies` means the general sentence.
struct Special {
  bool applies = false;
  std::u16string text;
};
Special descSpecialLaneInfo(const unsigned char back[8], const unsigned char take[8], const BestLane& best);

// Advice for a straight-on junction before the maneuver; `ahead` is the
// distance to the junction, `e` from the junction to the maneuver, `bound`
// the near limit of the road. Empty when nothing is said.
std::u16string straightAdvice(const unsigned char back[8], int best, int e, int bound, int mainAction, int ahead);

}  // namespace lane
