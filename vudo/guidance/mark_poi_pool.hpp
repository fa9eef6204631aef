#pragma once
// The points of interest the route marks on its links, for the stretch of
// route just ahead of the walker (at most 5 km), so guidance can announce a
// POI as the walker passes it. Filled lazily as the guidance cursor moves;
// what lies behind is forgotten. Used only under guidance's route mutex.
//
// Items are appended in route order, so their remaining distances decrease
// from head to tail. The ring holds 256 items; while 256 are pending the
// pool stops filling and goes on once items are dropped.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vudo {

class CRouteForDG;

class CMarkPOIPool {
 public:
  static constexpr int kSlots = 256;
  static constexpr int kAhead = 5000;  // metres

  struct Item {
    int segment = 0;
    int remain = 0;  // route remaining distance at the POI (m)
    int sequence = 0;
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
    uint32_t type = 0;
    int32_t fvalue = 0;
    const char16_t* name = nullptr;
    int nameLength = 0;
    bool played = false;
  };

  CMarkPOIPool() { Clear(); }
  void Clear();

  int UpdateMarkPOI(const CRouteForDG& view, int cursorSegment, int routeRemain);
  // 0 nothing due; 1 the last played POI is still ahead within the window;
  // 2 the next POI is due on the cursor segment. `distance` the metres to it.
  int IsNeedPlay(int cursorSegment, int routeRemain, int window, int& distance) const;
  const Item* getActiveItem(bool lastPlayed) const;
  void UpdatePlayState();

  int Count() const { return m_count; }
  bool FilledToEnd() const { return m_filledToEnd; }
  const Item& At(int position) const { return m_items[static_cast<size_t>(Slot(position))]; }

 private:
  int Slot(int position) const { return (m_head + position) % kSlots; }
  // Position (from the head) of the last played item, -1 none.
  int LastPlayedPosition() const;
  void Forget(int routeRemain);
  bool Append(const Item& item, int routeRemain);

  std::array<Item, kSlots> m_items{};
  int m_sequence = 0;
  int m_count = 0;
  int m_head = 0;
  int m_nearest = 0;
  int m_lastPlayed = -1;  // slot
  int m_fillSegment = -1;
  int m_fillLink = -1;
  int m_fillRemain = 0;
  bool m_filledToEnd = false;
};

}  // namespace vudo
