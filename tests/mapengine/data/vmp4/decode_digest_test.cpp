// Decode results pinned by digest: seeded encoder-made tiles of every kind,
// and damaged copies of them, are decoded and every field the decoder hands
// out (with the sharing of style maps, sections and labels between records,
// the return code and the log lines) goes into one 64-bit digest per case,
// checked against fixed values. Any change to what a tile decodes to, or to
// how a damaged tile is refused, changes a digest.
//
// The values depend on the encoder's seeded feature sets, drawn from
// std::mt19937_64 (whose sequence the standard fixes) in an order the language
// fixes, so every compiler makes the same tiles.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "mapengine/base/log_capture.hpp"
#include "mapengine/data/vmp4/zerudar_decoder.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"

namespace {

using telvoran::MapTile;
using telvoran::ZerudarDecoder;
namespace vt = vmp4_test;

// FNV-1a over the fields in a fixed order; every variable-length part is
// preceded by its length.
class Digest {
 public:
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      m_h ^= b[i];
      m_h *= 0x100000001b3ull;
    }
  }
  template <class T>
  void add(T v) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes(&v, sizeof v);
  }
  void text(const char* p, std::size_t n) {
    add<std::uint64_t>(n);
    bytes(p, n);
  }
  // A text with its bytes: a string of the model or a label's text.
  template <class S>
  void text(const S& s) {
    add<std::uint8_t>(s.hasBlock() ? 1 : 0);
    text(s.data(), s.length());
  }
  // The position at which a shared record was first seen in this tile, so
  // that the sharing between records is part of the digest.
  void identity(const void* p) {
    if (p == nullptr) {
      add<std::int64_t>(-1);
      return;
    }
    const auto [it, fresh] = m_seen.emplace(p, m_seen.size());
    add<std::uint64_t>(it->second);
    add<std::uint8_t>(fresh ? 1 : 0);
  }
  // Starts the numbering of shared records again for a new tile: records
  // of different tiles are never shared, and an address that a freed tile
  // held may come back in the next one, so numbering across tiles would
  // follow the allocator rather than the decode.
  void newTile() { m_seen.clear(); }
  std::uint64_t value() const { return m_h; }

 private:
  std::uint64_t m_h = 0xcbf29ce484222325ull;
  std::map<const void*, std::uint64_t> m_seen;
};

void digestStyle(Digest& d, const telvoran::SmartPointer<telvoran::StyleMap>& style) {
  d.identity(style.get());
  if (!style) return;
  std::map<int, int> sorted;
  telvoran::StyleMap::iterator it;
  it.reset(*style);
  while (it.next()) sorted[it.key()] = it.value();
  d.add<std::uint64_t>(style->size());
  d.add<std::uint64_t>(sorted.size());
  for (const auto& [k, v] : sorted) {
    d.add(k);
    d.add(v);
  }
}

template <class L>
void digestLabels(Digest& d, const telvoran::vector<telvoran::SmartPointer<L>>& labels) {
  d.add<std::uint32_t>(labels.size());
  for (const auto& label : labels) {
    d.identity(label.get());
    d.text(label->m_text);
    d.add(label->m_valid);
    d.add(label->m_language);
    d.add(label->m_reserved);
    d.add(label->m_pool_offset);
    d.add(label->m_label_attr);
    if constexpr (std::is_same_v<L, telvoran::Shield>) d.add(label->m_shield_kind);
  }
}

template <class F>
void digestFeature(Digest& d, const F& f) {
  d.add(f.m_id);
  d.add(f.m_min_level);
  d.add(f.m_coord_bits);
  d.add(f.m_max_level);
  digestLabels(d, f.m_labels);
  d.add<std::uint32_t>(f.m_sections.size());
  for (const auto& section : f.m_sections) {
    d.identity(section.get());
    d.add(section->m_ring_value);
    d.add<std::uint32_t>(section->m_points.size());
    for (const auto& p : section->m_points) {
      d.add(p.m_x);
      d.add(p.m_y);
      d.add(p.m_z);
      d.add(p.m_curve_control);
      d.add(p.m_point_reserved);
      d.add(p.m_coast_edge);
    }
  }
  d.add<std::uint32_t>(f.m_point_characteristics.size());
  for (const auto& pc : f.m_point_characteristics) {
    d.add(pc->m_section_index);
    d.add(pc->m_point_index);
    d.add(pc->m_char_value1);
    d.add(pc->m_char_value2);
    d.add(pc->m_char_value3);
    d.bytes(pc->m_char_flags, sizeof pc->m_char_flags);
  }
  digestStyle(d, f.m_style);
}

void digestPolygons(Digest& d, const telvoran::SmartPointer<telvoran::vector<telvoran::PolygonFeature<int>>>& list) {
  d.add<std::uint8_t>(list ? 1 : 0);
  if (!list) return;
  d.add<std::uint32_t>(list->size());
  for (const auto& a : *list) {
    digestFeature(d, a);
    d.add(a.m_area_attr);
    d.add(a.m_area_flag);
    d.text(a.m_name);
    d.text(a.m_name2);
    d.add(a.m_has_extra_id);
    d.add(a.m_extra_id);
    d.bytes(a.m_extra_bytes, sizeof a.m_extra_bytes);
    d.add(a.m_extra_value);
  }
}

void digestTile(Digest& d, const MapTile& tile) {
  d.add(tile.m_x);
  d.add(tile.m_y);
  d.add(tile.m_level);
  d.add(tile.m_tile_type);
  d.add(tile.m_curve_flags);
  d.add<std::uint32_t>(tile.m_roads.size());
  for (const auto& road : tile.m_roads) {
    digestFeature(d, *road);
    d.add(road->m_road_attr1);
    d.add(road->m_road_attr2);
    d.add(road->m_road_attr3);
    d.add(road->m_road_attr4);
    d.add(road->m_road_extra);
    digestLabels(d, road->m_shields);
  }
  d.add<std::uint8_t>(tile.m_points ? 1 : 0);
  if (tile.m_points) {
    d.add<std::uint32_t>(tile.m_points->size());
    for (const auto& poi : *tile.m_points) {
      digestFeature(d, poi);
      d.add(poi.m_poi_id);
      d.add(poi.m_poi_attr1);
      d.add(poi.m_poi_attr2);
      d.add<std::uint32_t>(poi.m_station_ids.size());
      for (std::int64_t id : poi.m_station_ids) d.add(id);
      d.add(poi.m_indoor_business_id);
      d.add(poi.m_has_parent);
      d.add(poi.m_parent_id);
    }
  }
  digestPolygons(d, tile.m_areas);
  digestPolygons(d, tile.m_buildings);
  d.add<std::uint8_t>(tile.m_meshes ? 1 : 0);
  if (tile.m_meshes) {
    d.add<std::uint32_t>(tile.m_meshes->size());
    for (const auto& m : *tile.m_meshes) {
      d.add(m.m_id);
      d.add<std::uint32_t>(m.m_mesh.vertex_count());
      for (std::uint32_t i = 0; i < m.m_mesh.vertex_count(); ++i) d.add(m.m_mesh.vertex(i));
      d.add<std::uint32_t>(m.m_mesh.sub_mesh_count());
      for (std::uint32_t i = 0; i < m.m_mesh.sub_mesh_count(); ++i) {
        const auto& sub = m.m_mesh.sub_mesh(i);
        d.add<std::uint32_t>(sub->indices.size());
        for (std::uint16_t index : sub->indices) d.add(index);
        d.add<std::uint8_t>(sub->texture ? 1 : 0);
        if (sub->texture) {
          d.bytes(sub->texture->name, sizeof sub->texture->name);
          d.add(sub->texture->length);
          if (sub->texture->data) d.bytes(sub->texture->data.get(), sub->texture->length);
        }
      }
      digestStyle(d, m.m_style);
    }
  }
  d.add<std::uint32_t>(tile.m_tile_references.size());
  for (const auto& r : tile.m_tile_references) {
    d.add(r.m_x);
    d.add(r.m_y);
    d.add(r.m_level);
  }
}

// Decodes `bytes` into `tile` and digests the return code, the log lines and
// the tile as it then is.
void digestDecode(Digest& d, MapTile& tile, const vt::Bytes& bytes) {
  d.newTile();
  telvoran::LogCapture log;
  d.add(ZerudarDecoder::decodeTile(tile, bytes.data(), static_cast<int>(bytes.size())));
  const std::vector<std::string> lines = log.lines();
  d.add<std::uint64_t>(lines.size());
  for (const std::string& line : lines) d.text(line.data(), line.size());
  digestTile(d, tile);
}

struct DigestCase {
  const char* name;
  std::uint64_t seed;
  vt::RandomTileOptions options;
  bool compress;
  bool cut_trailing_zeros;
  std::uint64_t whole;    // the tile decoded into an empty tile
  std::uint64_t over;     // decoded into a tile that holds another tile
  std::uint64_t damaged;  // seeded damaged copies, one after another
};

vt::RandomTileOptions opts(std::uint32_t version, bool curves, int precise, int meshes, int scale = 1) {
  vt::RandomTileOptions o;
  o.version = version;
  o.curves = curves;
  o.precise_roads = precise;
  o.precise_areas = precise;
  o.meshes = meshes;
  o.roads = 50 * scale;
  o.areas = 25 * scale;
  o.buildings = 25 * scale;
  o.pois = 30 * scale;
  return o;
}

// Prints the three digests of a case as the table below writes them, so a
// deliberate change of decode results can be pinned again.
std::string shown(std::uint64_t whole, std::uint64_t over, std::uint64_t damaged) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "0x%016llxull, 0x%016llxull, 0x%016llxull",
                static_cast<unsigned long long>(whole), static_cast<unsigned long long>(over),
                static_cast<unsigned long long>(damaged));
  return buf;
}

void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

class DecodeDigest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DecodeDigest, DecodeResultsMatchTheirPinnedDigests) {
  const DigestCase& c = GetParam();
  vt::TileContent content = vt::randomTileContent(c.seed, c.options);
  content.compress = c.compress;
  content.cut_trailing_zeros = c.cut_trailing_zeros;
  const vt::Bytes bytes = vt::encodeTile(content);

  Digest whole;
  MapTile tile;
  digestDecode(whole, tile, bytes);

  // Over a tile that already holds content (the decoder then builds a fresh
  // tile and replaces it only on success).
  Digest over;
  MapTile held;
  held.m_tile_type = 7;
  const vt::Bytes other = vt::encodeTile(vt::randomTileContent(c.seed + 100, opts(3, false, 0, 0)));
  ASSERT_EQ(ZerudarDecoder::decodeTile(held, other.data(), static_cast<int>(other.size())), 0);
  digestDecode(over, held, bytes);

  // Damaged copies: a few bytes after the chapter table overwritten, or the
  // tile cut short, at seeded places; each decoded into an empty tile.
  Digest damaged;
  std::mt19937_64 rng(c.seed * 7919 + 1);
  const std::size_t table_end = 8 + 10 * (bytes[6] | bytes[7] << 8);
  for (int copy = 0; copy < 48; ++copy) {
    vt::Bytes bad = bytes;
    if (copy % 8 == 7) {
      bad.resize(table_end + rng() % (bad.size() - table_end));
    } else {
      const int hits = 1 + static_cast<int>(rng() % 4);
      for (int h = 0; h < hits; ++h) {
        bad[table_end + rng() % (bad.size() - table_end)] = static_cast<std::uint8_t>(rng());
      }
    }
    MapTile out;
    digestDecode(damaged, out, bad);
  }

  EXPECT_EQ(shown(whole.value(), over.value(), damaged.value()), shown(c.whole, c.over, c.damaged));
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, DecodeDigest,
    ::testing::Values(
        DigestCase{"Version2", 11, opts(2, false, 0, 0), true, false,
                   0x800488d4d56efb12ull, 0x066411967f004547ull, 0xe537939f938f446bull},
        DigestCase{"Version3", 12, opts(3, false, 0, 0), true, false,
                   0x9c22c7254adbf319ull, 0x7c8b5cf2f070d232ull, 0xe2e2a3ad964aa13bull},
        DigestCase{"Version4Meshes", 13, opts(4, false, 0, 2), true, false,
                   0xb89792d8514d43c4ull, 0x2b8511a6f3b0ba9full, 0xd24496774ee65be3ull},
        DigestCase{"Curves", 14, opts(3, true, 0, 0), true, false,
                   0x23f2546d3d757299ull, 0x59d11b78d4bf3a26ull, 0x0c929bc8caedc97dull},
        DigestCase{"Precise", 15, opts(3, false, 12, 0), true, false,
                   0xbffa488533feac17ull, 0xe03b9009ddaa79c4ull, 0x1d749d969851ee47ull},
        DigestCase{"Uncompressed", 16, opts(4, true, 5, 1), false, false,
                   0x423f37201546be7eull, 0x8e5061fca38d72c7ull, 0xac2af8330886e2c2ull},
        DigestCase{"UncompressedV2", 17, opts(2, false, 4, 0), false, false,
                   0x2ef9e7c6d701578full, 0x67203ac4c338a314ull, 0xb9616bb53870f5c9ull},
        DigestCase{"CutTrailingZeros", 18, opts(3, true, 3, 1), true, true,
                   0x45b5a40616158625ull, 0x7047af599b8721fcull, 0xce39bde40653dc45ull},
        DigestCase{"CutTrailingZerosUncompressed", 19, opts(4, false, 3, 1), false, true,
                   0x95e78901fdefcf7full, 0x092d9685ca65985cull, 0xc3f9054f719bd869ull},
        DigestCase{"Large", 20, opts(3, false, 0, 0, 8), true, false,
                   0x491395df7c85e22aull, 0x4966dda8bb7b2763ull, 0x933d7274ea95426bull},
        DigestCase{"LargeUncompressed", 21, opts(4, true, 20, 2, 6), false, false,
                   0x5af32a2872c2fa88ull, 0xf2ce6242146eb5d7ull, 0xef5c734ecc932c11ull}),
    [](const ::testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.name); });

}  // namespace
