#pragma once
// One offline junction package file: its header and range table, the index
// block of the one range loaded at a time (entering roads, their leaving
// roads and an R-tree over the entering roads), and the pictures read from
// the data area for the last look-up.
//
// Every size and offset of the file is checked in 64 bits against the file
// length before it is used; a block that breaks the format holds no roads.
//
// The R-tree is loaded in spatial order, but a look-up weighs its candidates
// as a tree loaded in record order would hand them out (record order, cut
// into result blocks of 512, the newest block first), so among equally good
// roads it picks the same one whatever the tree's layout.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "raz/cross/rtree/rtree.hpp"

struct tag_CrossSearchKey;
struct tag_RoadKey;
struct tag_PNGPicture;

namespace raz_cross {

// Bearings as stored: b = trunc(((a < pi/2 ? pi/2 : 5pi/2) - a) * 65535 / 2pi),
// low 16 bits; and back to an angle in radians.
uint16_t EncodeBearing(double angle);
double DecodeBearing(uint16_t bearing);
// Unsigned difference in degrees (0..180) between a stored bearing and an angle.
double DirectionDifference(uint16_t bearing, double angle);
// Half width in engine units of the search box around a point at latitude y.
int SearchHalfWidth(uint32_t y);

}  // namespace raz_cross

// The header as read; version 1 files leave the stamp 0.
struct tag_CrossFileHeadv2 {
  uint8_t version = 0;
  uint8_t style = 0;
  uint16_t edition = 0;
  uint32_t stamp = 0;
  uint32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  uint32_t indexSize = 0;
  uint32_t dataSize = 0;
  bool operator==(const tag_CrossFileHeadv2&) const = default;
};

struct tag_CrossRange {
  uint32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  uint32_t blockOffset = 0;
  uint32_t blockLength = 0;
};

// A leaving road in memory; x, y absolute.
struct OutRoadIndex {
  int32_t x = 0;
  int32_t y = 0;
  uint16_t bearing = 0;
  uint8_t formWay = 0;
  uint8_t carried = 0;
  uint32_t arrowOffset = 0;
  uint32_t arrowLength = 0;
};

// An entering road in memory. The search rectangle comes first: the R-tree
// holds pointers to it.
struct InRoadIndex {
  int32_t rect[4] = {0, 0, 0, 0};
  uint32_t x = 0;
  uint32_t y = 0;
  uint16_t bearing = 0;
  uint8_t formWay = 0;
  uint8_t outCount = 0;
  uint32_t backOffset = 0;
  uint32_t backLength = 0;
  uint32_t firstOut = 0;  // index of its first leaving road in the reader's leaving array
};

class CCrossDataRW {
 public:
  CCrossDataRW() = default;
  ~CCrossDataRW() { reset(); }
  CCrossDataRW(const CCrossDataRW&) = delete;
  CCrossDataRW& operator=(const CCrossDataRW&) = delete;

  // Resets, opens the file and reads its header (and range table); 1 when the
  // file is a package, else 0 (the reader then matches no key).
  int Init(const char* path, uint8_t style);
  const char* GetFilePath() const { return m_path.c_str(); }
  // 1 when the file's header still equals the stored one.
  int CheckHeader() const;
  // Inactive readers keep only header and range table.
  void SetActiveState(uint8_t active);
  // 1 when the package covers the key's entering point.
  int CheckRect(const tag_CrossSearchKey& key) const;
  // 0 nothing, 1 entering road only, 2 entering and leaving road.
  int HaveCross(const tag_CrossSearchKey& key);
  // As HaveCross; fills the record with the pictures read (owned here, valid
  // until the next look-up of this reader or until it turns inactive).
  int GetCross(const tag_CrossSearchKey& key, tag_PNGPicture* picture);

  uint8_t Style() const { return m_style; }
  bool Valid() const { return m_valid; }
  bool Missing() const { return m_missing; }
  const tag_CrossFileHeadv2& Header() const { return m_header; }
  // The loaded range's entering roads (empty when none is loaded).
  const std::vector<InRoadIndex>& InRoads() const { return m_inRoads; }
  bool HasTree() const { return m_tree.Root() != nullptr; }
  // Index of the loaded range (version 2), -1 when none.
  int LoadedRange() const { return m_loadedRange; }

  // Entering road for a key (null when none); exposed for tests and benches.
  const InRoadIndex* searchInRoad(const tag_RoadKey& in) const;
  const OutRoadIndex* searchOutRoad(const InRoadIndex& in, const tag_RoadKey& out) const;
  // Selects and loads the range holding the point; 1 when one holds it.
  int searchRange(uint32_t x, uint32_t y);

 private:
  bool loadFileHead(std::FILE* file, tag_CrossFileHeadv2& header, uint64_t& headerLength) const;
  bool loadRangeIndexData(std::FILE* file);
  void loadActiveIndex();
  bool loadIndexBlock(const std::vector<unsigned char>& block);
  void makeTree();
  bool getPic(uint32_t offset, uint32_t length, std::vector<unsigned char>& out) const;
  void releaseSource();
  void reset();
  uint64_t dataStart() const;

  std::vector<tag_CrossRange> m_ranges;
  uint32_t m_rangeCount = 0;
  uint32_t m_rangeTableSize = 0;
  int m_loadedRange = -1;
  std::string m_path;
  tag_CrossFileHeadv2 m_header;
  uint64_t m_fileLength = 0;
  uint8_t m_style = 0;
  uint8_t m_active = 0;
  bool m_missing = false;
  bool m_valid = false;
  bool m_loaded = false;

  std::vector<InRoadIndex> m_inRoads;
  std::vector<OutRoadIndex> m_outRoads;
  std::vector<const int*> m_treeItems;
  CrossRTree m_tree;

  std::vector<unsigned char> m_back;
  std::vector<unsigned char> m_arrow;
};
