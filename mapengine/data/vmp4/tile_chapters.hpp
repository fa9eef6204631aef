#pragma once
// Tile-level chapters: the global tile attributes (format version and tile
// position), references to other tiles, and road connectivity (decoded and
// kept, never assembled into the tile).

#include <cstdint>

#include "mapengine/data/vmp4/chapter.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"

namespace telvoran {

class GlobalTileAttributeChapter : public Chapter {
 public:
  GlobalTileAttributeChapter() : Chapter(eCompress_None) {}
  CHAPTER getChapterId() const override { return eGlobal_Tile_Attribute_Chapter; }
  bool isValid() const override { return true; }

  // The format version in force for every chapter after this one.
  std::uint32_t m_tile_version = 2;
  std::uint32_t m_tile_x = 0;
  std::uint32_t m_tile_y = 0;
  std::uint32_t m_tile_level = 0;

 protected:
  int decode(const std::uint8_t* payload, int length) override;
};

class TileReferencesChapter : public Chapter {
 public:
  TileReferencesChapter() : Chapter(eCompress_None) {}
  CHAPTER getChapterId() const override { return eTile_References_Chapter; }
  bool isValid() const override { return m_references.size() != 0; }

  std::uint32_t m_reference_count = 0;
  vector<TileReference> m_references;

 protected:
  int decode(const std::uint8_t* payload, int length) override;
};

struct ConnectingRoad {
  std::uint32_t m_value1 = 0;
  std::uint32_t m_value2 = 0;
};

struct Junction {
  std::uint32_t m_pair_count = 0;
  std::uint8_t m_reserved = 0;
  vector<ConnectingRoad> m_pairs;
};

class ConnectivityChapter : public Chapter {
 public:
  ConnectivityChapter() : Chapter(eCompress_Zlib) {}
  CHAPTER getChapterId() const override { return eConnectivity_Chapter; }
  bool isValid() const override { return m_junctions.size() != 0; }

  std::uint32_t m_header_value = 0;
  std::uint32_t m_junction_count = 0;
  vector<Junction> m_junctions;

 protected:
  int decode(const std::uint8_t* payload, int length) override;
};

}  // namespace telvoran
