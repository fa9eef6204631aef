#pragma once
// Bounds that keep a decode of untrusted tile bytes finite: no chapter may
// inflate beyond kMaxInflatedChapterBytes, and all chapters of one tile share
// one memory budget, charged before anything is allocated for a count read
// from the data. Real tiles use a small fraction of either bound.

#include <cstdint>

namespace telvoran {

inline constexpr std::int64_t kMaxInflatedChapterBytes = 64LL << 20;
inline constexpr std::uint64_t kTileDecodeBudgetBytes = 64ULL << 20;
// What the budget takes for each label and each shield reference of a
// record: the label's record with room for a short text. Fixed numbers, not
// the records' sizes, so that which tiles the budget refuses does not follow
// the layout of the records (each still covers its record's pooled block).
inline constexpr std::uint64_t kLabelReferenceBytes = 72;
inline constexpr std::uint64_t kShieldReferenceBytes = 80;
// Likewise for a vertex pool's section and each of its points, a point
// characteristic group and a junction of the connectivity chapter.
inline constexpr std::uint64_t kSectionBytes = 104;
inline constexpr std::uint64_t kPointBytes = 16;
inline constexpr std::uint64_t kPointGroupBytes = 40;
inline constexpr std::uint64_t kJunctionBytes = 40;

// True when `count` items of `unit` each add up to more than `room`: the
// same test as count > room / unit (unit != 0), without the division, which
// is slow and runs for every record of a tile.
inline bool exceeds(std::uint64_t count, std::uint64_t unit, std::uint64_t room) {
  std::uint64_t total = 0;
  return __builtin_mul_overflow(count, unit, &total) || total > room;
}

// Memory budget of one tile decode, in bytes of decoded records.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::uint64_t bytes = kTileDecodeBudgetBytes) : m_left(bytes) {}
  // Takes count records of `unit` bytes each; false (and nothing taken) when
  // the budget cannot cover them.
  bool take(std::uint64_t count, std::uint64_t unit) {
    if (unit != 0 && exceeds(count, unit, m_left)) return false;
    m_left -= count * unit;
    return true;
  }
  std::uint64_t left() const { return m_left; }

 private:
  std::uint64_t m_left;
};

}  // namespace telvoran
