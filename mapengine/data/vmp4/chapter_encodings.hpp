#pragma once
// The small encodings that the road, point and polygon chapters share: label
// references, style deltas and level groups.

#include <cstdint>
#include <cstring>
#include <vector>

#include "mapengine/data/vmp4/bit_reader.hpp"
#include "mapengine/data/vmp4/decode_limits.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"

namespace telvoran {

// A style delta of a chapter record: keys set to values (the first value of
// a key named twice wins) and keys removed. Most records carry none; the
// pairs and keys of those that do are runs of one list of their chapter (see
// StyleDeltaLists), so a record holds no storage of its own.
struct StyleDelta {
  std::uint32_t m_style_set_count = 0;     // pairs as read
  std::uint32_t m_style_remove_count = 0;  // keys as read
  std::uint32_t m_set_first = 0;           // the pairs kept
  std::uint32_t m_set_size = 0;
  std::uint32_t m_remove_first = 0;        // the keys removed
  std::uint32_t m_remove_size = 0;
};
// The style pairs and removed keys of all records of one chapter, in the
// order read.
struct StyleDeltaLists {
  std::vector<pair<int, int>> m_sets;
  std::vector<int> m_removes;
  // Room for the deltas of about `records` records (a few pairs and keys for
  // every other record), so that the lists seldom grow while they are read.
  void reserveFor(std::uint32_t records) {
    m_sets.reserve(records);
    m_removes.reserve(records / 2);
  }
  const pair<int, int>* sets(const StyleDelta& delta) const { return m_sets.data() + delta.m_set_first; }
  const int* removes(const StyleDelta& delta) const { return m_removes.data() + delta.m_remove_first; }
};

// Readers for the records' fixed-width fields, inline here for the per-record
// loops; each reads exactly what the BitReader call it names reads.
// readInt64(out, 64): eight whole bytes, least significant first.
inline void readWholeInt64(BitReader& reader, std::uint64_t& out) {
  out = __builtin_bswap64(reader.peekWhole64());
  reader.skipBits(64);
}
// readFloat: four whole bytes taken as an IEEE 754 single.
inline void readWholeFloat(BitReader& reader, float& out) {
  std::uint32_t u = 0;
  reader.readInt32(u, 32);
  std::memcpy(&out, &u, sizeof out);
}
// readBytes(out, n): n 8-bit fields, seven from each window.
inline void readByteRun(BitReader& reader, std::uint8_t* out, std::uint32_t n) {
  for (; n >= 7; n -= 7, out += 7) {
    const std::uint64_t w = reader.peekWindow();
    for (int i = 0; i < 7; ++i) out[i] = static_cast<std::uint8_t>(w >> (56 - 8 * i));
    reader.skipBits(56);
  }
  if (n == 0) return;
  const std::uint64_t w = reader.peekWindow();
  for (std::uint32_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(w >> (56 - 8 * i));
  reader.skipBits(8 * n);
}

// A label reference as a chapter record keeps it until the feature is made:
// the position of the text in the label pool, and the label's attribute (a
// shield's kind). A chapter keeps the references of all its records in one
// list, in the order they are read; a record names its run of them.
struct LabelReference {
  std::uint32_t m_pool_offset = 0;
  std::uint32_t m_value = 0;
};
struct LabelSpan {
  std::uint32_t m_first = 0;
  std::uint32_t m_count = 0;
};
// `count` label references (varint pool offset, varint attribute or kind;
// the caller has charged them to the tile's budget) appended to `list`;
// gives their run.
inline LabelSpan readLabelReferences(BitReader& reader, std::uint32_t count,
                                     std::vector<LabelReference>& list) {
  const LabelSpan span{static_cast<std::uint32_t>(list.size()), count};
  for (std::uint32_t i = 0; i < count; ++i) {
    LabelReference& ref = list.emplace_back();
    reader.readVarint(ref.m_pool_offset);
    reader.readVarint(ref.m_value);
  }
  return span;
}

// Reads a style delta, its pairs and keys onto `lists`; false when its
// counts exceed the tile's budget.
bool readStyleDelta(BitReader& reader, StyleDelta& delta, DecodeBudget& budget, StyleDeltaLists& lists);

// Level groups over `record_count` records: `set_all(level)` gives every
// record the default level, then `set_one(index, level)` each grouped index.
// Returns false at the first index not below `record_count` (its value in
// `bad_index`, the reader left just after it). Indices past the end of the
// payload read as 0, so a group's count is not bounded by the bytes left;
// once the payload is spent the rest of a group is applied as one index 0.
// `index_width` receives the groups' index width.
struct LevelGroupsResult {
  bool ok = true;
  std::uint32_t bad_index = 0;
  int index_width = 1;
};
template <class SetAll, class SetOne>
LevelGroupsResult readLevelGroups(BitReader& reader, std::uint32_t record_count, SetAll set_all,
                                  SetOne set_one) {
  LevelGroupsResult result;
  std::uint32_t w = 0, d = 0, v = 0, k = 0;
  std::int32_t g = 0;
  reader.readInt32(w, 5);
  reader.readInt32(d, 5);
  reader.readInt32(g, 5);
  result.index_width = static_cast<int>(w) + 1;
  set_all(static_cast<std::int32_t>(d) - 1);
  for (std::int32_t group = 0; group < g; ++group) {
    reader.readInt32(v, 5);
    reader.readVarint(k);
    for (std::uint32_t i = 0; i < k; ++i) {
      const bool rest_zero = reader.atEnd();
      std::uint32_t index = 0;
      reader.readInt32(index, result.index_width);
      if (index >= record_count) {
        result.ok = false;
        result.bad_index = index;
        return result;
      }
      set_one(index, static_cast<std::int32_t>(v) - 1);
      if (rest_zero) break;
    }
  }
  return result;
}

}  // namespace telvoran
