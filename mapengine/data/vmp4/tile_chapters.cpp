/*
 * Unpacks three kinds of tile-level chapter from bit-packed payloads into their members. Each
 * decode starts its own BitReader at the payload's beginning, and fields have no tags, so the
 * order and widths of the reads are the format. List counts pass admit before storage is sized
 * from them; a refusal ends the decode with -1.
 */
#include "mapengine/data/vmp4/tile_chapters.hpp"

#include "mapengine/data/vmp4/bit_reader.hpp"

namespace telvoran {

int GlobalTileAttributeChapter::decode(const std::uint8_t* payload, int length) {
  BitReader reader(payload, static_cast<std::size_t>(length));
  reader.readVarint(m_tile_version);
  // Column and row take 26 bits each whatever the level, which is only read after them.
  reader.readInt32(m_tile_x, 26);
  reader.readInt32(m_tile_y, 26);
  reader.readInt32(m_tile_level, 6);
  return 0;
}

int TileReferencesChapter::decode(const std::uint8_t* payload, int length) {
  BitReader reader(payload, static_cast<std::size_t>(length));
  reader.readVarint(m_reference_count);
  if (!admit(m_reference_count, sizeof(TileReference))) return -1;
  m_references.reallocate(m_reference_count);
  for (std::uint32_t i = 0; i < m_reference_count; ++i) {
    // The bit width of a reference's column and row is its zoom level.
    TileReference ref;
    std::uint32_t w = 0;
    // Five bits limit the level to 31. A reference takes 5 + 2 * w bits: at level 3 that is 11,
    // with column and row from 0 to 7.
    reader.readInt32(w, 5);
    reader.readInt32(ref.m_x, static_cast<int>(w));
    reader.readInt32(ref.m_y, static_cast<int>(w));
    ref.m_level = w;
    m_references.push_back(ref);
  }
  return 0;
}

int ConnectivityChapter::decode(const std::uint8_t* payload, int length) {
  BitReader reader(payload, static_cast<std::size_t>(length));
  reader.readVarint(m_header_value);
  reader.readVarint(m_junction_count);
  if (!admit(m_junction_count, kJunctionBytes)) return -1;
  m_junctions.reallocate(m_junction_count);
  for (std::uint32_t i = 0; i < m_junction_count; ++i) {
    m_junctions.push_back(Junction());
    // The junction is appended empty and filled in place, so a pair count refused below leaves it
    // in the list without pairs, after the complete ones.
    Junction& junction = m_junctions.getLast();
    reader.readVarint(junction.m_pair_count);
    if (!admit(junction.m_pair_count, sizeof(ConnectingRoad))) return -1;
    junction.m_pairs.reallocate(junction.m_pair_count);
    for (std::uint32_t p = 0; p < junction.m_pair_count; ++p) {
      ConnectingRoad pair;
      reader.readVarint(pair.m_value1);
      reader.readVarint(pair.m_value2);
      junction.m_pairs.push_back(pair);
    }
  }
  return 0;
}

}  // namespace telvoran
