#include "mapengine/data/vmp4/chapter_encodings.hpp"

#include <optional>
#include <unordered_set>

namespace telvoran {
namespace {

// Map memory per entry at the map's lowest load after growth.
constexpr std::uint64_t kStyleEntryBytes = 24;

}  // namespace

void readSomeLabelReferences(BitReader& reader, std::uint32_t count,
                             vector<SmartPointer<Label>>& labels, MemoryPool* pool) {
  if (labels.empty()) labels.reserveOptPooled(pool, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    readLabelReference(reader,
                       *labels.emplace_back_made([pool] { return makeSmartPointerOptIn<Label>(pool); }));
  }
}

bool readStyleDelta(BitReader& reader, StyleDelta& delta, DecodeBudget& budget, MemoryPool* pool) {
  std::uint32_t n = 0;
  reader.readVarint(n);
  if (!budget.take(n, kStyleEntryBytes)) return false;
  delta.m_style_set_count = n;
  if (n != 0) delta.m_style_set.reserveOptPooled(pool, n);
  // A key named twice keeps its first value; long lists are checked through a
  // set so a hostile list cannot make this quadratic (made only for those:
  // most deltas are a few pairs).
  std::optional<std::unordered_set<int>> seen;
  if (n > 16) seen.emplace();
  for (std::uint32_t i = 0; i < n; ++i) {
    // Past the end every pair reads as key 0 with value 0, and a key named
    // again is dropped: one such pair stands for all that follow.
    const bool rest_zero = reader.atEnd();
    std::uint32_t key = 0, value = 0;
    reader.readVarint(key);
    reader.readVarint(value);
    const int k = static_cast<int>(key);
    bool known = false;
    if (n <= 16) {
      for (const pair<int, int>& kv : delta.m_style_set) known = known || kv.first == k;
    } else {
      known = !seen->insert(k).second;
    }
    if (!known) delta.m_style_set.push_back({k, static_cast<int>(value)});
    if (rest_zero) break;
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
