#include "mapengine/data/vmp4/chapter_encodings.hpp"

#include <unordered_set>

namespace telvoran {
namespace {

// Map memory per entry at the map's lowest load after growth.
constexpr std::uint64_t kStyleEntryBytes = 24;
// Sets of up to this many pairs look for a repeated key among the pairs kept
// so far; longer ones through a hash set, so that a hostile list cannot make
// the check quadratic.
constexpr std::uint32_t kShortStyleSet = 16;

// Two varints, as two readVarint calls read them: from one window when both
// are one byte long (style keys and values mostly are).
void readTwoVarints(BitReader& reader, std::uint32_t& a, std::uint32_t& b) {
  const std::uint64_t w = reader.peekWindow();
  if ((w & 0x8080000000000000ull) == 0) {
    a = static_cast<std::uint32_t>(w >> 56);
    b = static_cast<std::uint32_t>((w >> 48) & 0xffu);
    reader.skipBits(16);
    return;
  }
  reader.readVarint(a);
  reader.readVarint(b);
}

// The n pairs of a style set appended to `set`, whose pairs from `first` on
// are this set's. A key named twice keeps its first value. Past the end every
// pair reads as key 0 with value 0, and a key named again is dropped: one
// such pair stands for all that follow.
void readShortStyleSet(BitReader& reader, std::uint32_t n, std::vector<pair<int, int>>& set,
                       std::size_t first) {
  for (std::uint32_t i = 0; i < n; ++i) {
    const bool rest_zero = reader.atEnd();
    std::uint32_t key = 0, value = 0;
    readTwoVarints(reader, key, value);
    const int k = static_cast<int>(key);
    bool known = false;
    for (std::size_t j = first; j < set.size(); ++j) known = known || set[j].first == k;
    if (!known) set.push_back({k, static_cast<int>(value)});
    if (rest_zero) break;
  }
}

void readLongStyleSet(BitReader& reader, std::uint32_t n, std::vector<pair<int, int>>& set) {
  std::unordered_set<int> seen;
  for (std::uint32_t i = 0; i < n; ++i) {
    const bool rest_zero = reader.atEnd();
    std::uint32_t key = 0, value = 0;
    readTwoVarints(reader, key, value);
    const int k = static_cast<int>(key);
    if (seen.insert(k).second) set.push_back({k, static_cast<int>(value)});
    if (rest_zero) break;
  }
}

}  // namespace

bool readStyleDelta(BitReader& reader, StyleDelta& delta, DecodeBudget& budget, StyleDeltaLists& lists) {
  std::uint32_t n = 0;
  reader.readVarint(n);
  if (!budget.take(n, kStyleEntryBytes)) return false;
  delta.m_style_set_count = n;
  const std::size_t set_first = lists.m_sets.size();
  if (n != 0) {
    if (n <= kShortStyleSet) {
      readShortStyleSet(reader, n, lists.m_sets, set_first);
    } else {
      readLongStyleSet(reader, n, lists.m_sets);
    }
  }
  delta.m_set_first = static_cast<std::uint32_t>(set_first);
  delta.m_set_size = static_cast<std::uint32_t>(lists.m_sets.size() - set_first);
  std::uint32_t m = 0;
  reader.readVarint(m);
  if (!budget.take(m, kStyleEntryBytes)) return false;
  delta.m_style_remove_count = m;
  const std::size_t remove_first = lists.m_removes.size();
  for (std::uint32_t i = 0; i < m; ++i) {
    // Likewise past the end: removing key 0 once removes it.
    const bool rest_zero = reader.atEnd();
    std::uint32_t key = 0;
    reader.readVarint(key);
    lists.m_removes.push_back(static_cast<int>(key));
    if (rest_zero) break;
  }
  delta.m_remove_first = static_cast<std::uint32_t>(remove_first);
  delta.m_remove_size = static_cast<std::uint32_t>(lists.m_removes.size() - remove_first);
  return true;
}

}  // namespace telvoran
