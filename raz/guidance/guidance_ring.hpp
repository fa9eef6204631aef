#pragma once
// The ring the guidance pools keep their items in: `kRing` slots, the live
// items running from `m_head` for `m_count` in route order, each with the
// route remaining distance at it (`distance`), so an item is ahead while its
// distance is below the car's own remaining distance. The pools load and
// recycle; the index arithmetic and the walk from the last announced item
// are here.

class CGuidanceRing {
 public:
  static constexpr int kRing = 64;

  static int getNextID(int i) { return (i + 1) % kRing; }
  int getLastID() const { return m_count == 0 ? -1 : (m_head + m_count - 1) % kRing; }
  int getEndID() const { return (m_head + m_count) % kRing; }
  int Count() const { return m_count; }

 protected:
  bool live(int i) const;
  // The item after `i` in the ring, -1 when `i` is the last one.
  int after(int i) const;
  // The item after the last announced one (the head when none was or it
  // left the ring), -1 when there is none.
  int afterLastPlayed() const;

  int m_count = 0;
  int m_head = 0;
  int m_nearest = 0;
  int m_lastPlayed = -1;
};

// The ring with its items.
template <class ItemT>
class CGuidanceItemRing : public CGuidanceRing {
 public:
  using Item = ItemT;

  // Item at ring index `i` (for tests and read-outs).
  const Item& At(int i) const { return m_items[i % kRing]; }

 protected:
  static bool ahead(const Item& item, int routeRemain) { return item.distance < routeRemain; }

  Item m_items[kRing];
};
