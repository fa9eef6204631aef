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

// The n pairs of a style set into `set` (which has room for them). A key
// named twice keeps its first value. Past the end every pair reads as key 0
// with value 0, and a key named again is dropped: one such pair stands for
// all that follow.
void readShortStyleSet(BitReader& reader, std::uint32_t n, vector<pair<int, int>>& set) {
  for (std::uint32_t i = 0; i < n; ++i) {
    const bool rest_zero = reader.atEnd();
    std::uint32_t key = 0, value = 0;
    readTwoVarints(reader, key, value);
    const int k = static_cast<int>(key);
    bool known = false;
    for (const pair<int, int>& kv : set) known = known || kv.first == k;
    if (!known) set.push_back({k, static_cast<int>(value)});
    if (rest_zero) break;
  }
}

void readLongStyleSet(BitReader& reader, std::uint32_t n, vector<pair<int, int>>& set) {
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

bool readStyleDelta(BitReader& reader, StyleDelta& delta, DecodeBudget& budget, MemoryPool* pool) {
  std::uint32_t n = 0;
  reader.readVarint(n);
  if (!budget.take(n, kStyleEntryBytes)) return false;
  delta.m_style_set_count = n;
  if (n != 0) {
    delta.m_style_set.reserveOptPooled(pool, n);
    if (n <= kShortStyleSet) {
      readShortStyleSet(reader, n, delta.m_style_set);
    } else {
      readLongStyleSet(reader, n, delta.m_style_set);
    }
  }
  std::uint32_t m = 0;
  reader.readVarint(m);
  if (!budget.take(m, kStyleEntryBytes)) return false;
  delta.m_style_remove_count = m;
  if (m != 0) delta.m_style_remove.reserveOptPooled(pool, m);
  for (std::uint32_t i = 0; i < m; ++i) {
    // Likewise past the end: removing key 0 once removes it.
    const bool rest_zero = reader.atEnd();
    std::uint32_t key = 0;
    reader.readVarint(key);
    delta.m_style_remove.push_back(static_cast<int>(key));
    if (rest_zero) break;
  }
  return true;
}

}  // namespace telvoran
