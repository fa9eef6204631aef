#pragma once
// The curve list: the route's curve points ahead of the car, found link by
// link on the route view up to some 5 km ahead, each placed on the route by
// its remaining distance, and which of them guidance has announced. The
// curve prompt asks whether a new curve lies on the car's segment within a
// range ahead and marks it (with the curves close behind it) played.
//
// The items live in a ring of 64 in route order; a curve found while 64 are
// held is not stored. A decoded route has no curve points (the route view
// answers none), so the list stays empty for it.
//
// Threads: guidance mutex.

#include <cstdint>
#include <memory>

class CRouteForDG;

class CTurnInfoPlugin {
 public:
  static constexpr int kCapacity = 64;
  // How far ahead of the car the scan reaches before it pauses, metres.
  static constexpr int kScanAhead = 5000;
  // Curves this close behind an announced one are announced with it.
  static constexpr int kPlayedTogether = 200;

  enum : int { kStateNew = 0, kStatePlayed = 2 };

  // 20 bytes a curve.
  struct Item {
    int32_t segment = 0;
    int32_t remain = 0;  // route remaining distance at the curve point
    int32_t serial = 0;
    int32_t kind = 0;    // low byte of the route's curve record
    int32_t state = kStateNew;
  };
  static_assert(sizeof(Item) == 20);

  CTurnInfoPlugin();

  // Every guidance step: the car's segment and route remaining distance.
  // Recycles the curves the car has passed, then scans on when due.
  void UpdateTurnInfo(CRouteForDG* route, unsigned int segment, unsigned int routeRemain);
  // 1 when the curve announced last still lies ahead within `range`; 2 when
  // the next curve not announced lies ahead within `range` on `segment`;
  // else 0. `distance` receives the metres to that curve.
  int IsNeedPlay(unsigned int segment, unsigned int routeRemain, unsigned int range, unsigned int& distance) const;
  // The next curve, and those within 200 m after it, are announced.
  void UpdatePlayState();
  // Empty ring, scan from the car's segment on again.
  void Reset();

  // Read-outs for tests and tools.
  int Count() const { return m_count; }
  // The held curves, oldest first (index below Count()).
  Item At(int index) const;
  int Nearest() const { return m_nearest; }  // offset from the oldest, -1 none
  bool AllScanned() const { return m_allScanned != 0; }

 private:
  bool live(int slot) const;
  int nextSlot() const;
  int newestSlot() const;
  void recycle(int routeRemain);
  void scan(CRouteForDG& route, int routeRemain);
  void scanLink(CRouteForDG& route, unsigned int segment, unsigned int link, int routeRemain);
  void add(int segment, int remain, int kind, int routeRemain);

  std::unique_ptr<Item[]> m_ring;
  int m_serial = 0;
  int m_count = 0;
  int m_head = -1;
  int m_nearest = -1;
  int m_lastPlayed = -1;
  int m_scanSeg = -1;
  int m_scanLink = -1;
  int m_scanDist = -1;  // route remaining distance the scan has reached
  int m_allScanned = 0;
};
