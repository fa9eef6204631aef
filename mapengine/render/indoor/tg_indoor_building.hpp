#pragma once
// The drawable form of an indoor payload: a TgIndoorBuilding with its
// bounding box, outline, name label and indoor building record, holding one
// TgIndoorFloor per parsed floor (outline and area style layers from the
// indoor style sheet, label items per zoom level 17 to 20); and the key
// record of a building task.
//
// Built once on the expansion worker from a parsed payload and the camera
// values the task took (floor geometry is in that camera's GL units, and the
// building key names its reference grid); handed to the render thread in a
// task result and owned by the building cache from then on. Drawn only on
// the render thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/data/core/tg_map_parameter.hpp"
#include "mapengine/render/indoor/indoor_parser.hpp"
#include "mapengine/render/indoor/vx_indoor_struct.hpp"

class BaseLabelItem;
class PointLabelItem;
class TgLayer;
class TgRenderContext;
class TvVmapV4StyleCache;
class VmapStyleRecord;
struct VmapEngine;
struct VmapIndoorBuildingData;

// The key record of a building task: level 17, the reference grid name, the
// building id, floor and data version.
struct TgIndoorBuildingPrimary {
  uint32_t level = 17;
  std::string reference;
  std::string buildingId;
  int16_t floor = -9999;
  uint16_t version = 0;

  void SetTgIndoorBuildingPrimaryName(const char* reference, const char* id) {
    this->reference = reference != nullptr ? reference : "";
    buildingId = id != nullptr ? id : "";
  }
  // "<reference>-<id>-<floor>-17", at most 63 characters.
  std::string KeyName() const;
};

// What floors and buildings need to build their parts.
struct TgIndoorBuildContext {
  VmapEngine* engine = nullptr;
  const TvVmapV4StyleCache* sheet = nullptr;  // the indoor style sheet, or none
  std::shared_ptr<const TvVmapV4StyleCache> sheetRef;  // kept alive by the building
  TgMapParameter parameters;                  // the camera at expansion time
  int referenceLevel = 12;
  float labelScale = 1.0f, iconSize = 24.0f, bigIconSize = 64.0f;
};

// Level 20 pixels of a payload point (offsets of 1e-9 degree from the
// reference point).
void TgIndoorPointToP20(float refLat, float refLon, const indoor_parser::Point& p, int64_t* x, int64_t* y);

class TgIndoorFloor {
 public:
  static constexpr int kFirstLevel = 17;
  static constexpr int kLevels = 4;

  explicit TgIndoorFloor(int formatVersion);
  ~TgIndoorFloor();
  TgIndoorFloor(const TgIndoorFloor&) = delete;
  TgIndoorFloor& operator=(const TgIndoorFloor&) = delete;

  void processIndoorFloorData(const indoor_parser::Building& building, const indoor_parser::Floor& floor,
                              const TgIndoorBuildContext& ctx);
  // Active floors are lifted by `offset` level-20 pixels and draw their
  // active outlines; inactive ones the others.
  void draw(TgRenderContext* context, bool active, int64_t offset);
  // The labels of a level (17 to 20), or none.
  const std::vector<PointLabelItem*>* getIndoorFloorLabelItems(int level) const;
  void releaseAll();

  const char* name() const { return m_name; }
  int number() const { return m_number; }
  const std::vector<std::unique_ptr<TgLayer>>& outlineLayers() const { return m_outlineLayers; }
  const std::vector<std::unique_ptr<TgLayer>>& areaLayers() const { return m_areaLayers; }
  size_t labelCount() const { return m_labels.size(); }

 private:
  TgLayer* GetIndoorStyleLayer(const TgIndoorBuildContext& ctx, std::vector<std::unique_ptr<TgLayer>>* list,
                               uint16_t cls, uint16_t sub);
  void addIndoorPOIData(const TgIndoorBuildContext& ctx, const indoor_parser::Building& building, uint64_t id,
                        float priority, const char* name, const uint16_t style[2], const indoor_parser::Point& at,
                        int32_t zoomRange);

  std::vector<std::unique_ptr<PointLabelItem>> m_labels;
  std::vector<PointLabelItem*> m_levelLabels[kLevels];
  std::vector<std::unique_ptr<TgLayer>> m_outlineLayers;
  std::vector<std::unique_ptr<TgLayer>> m_areaLayers;
  char m_name[8 + 1] = {};  // the 8-byte field and a terminator
  int8_t m_number = 0;
  int32_t m_formatVersion = 0;
  int32_t m_referenceLevel = 12;
  float m_pixelsPerUnit = 1;  // level-20 pixels per GL unit of the build camera
};

class TgIndoorBuilding {
 public:
  TgIndoorBuilding();
  ~TgIndoorBuilding();
  TgIndoorBuilding(const TgIndoorBuilding&) = delete;
  TgIndoorBuilding& operator=(const TgIndoorBuilding&) = delete;

  // Builds everything from the holder's parsed payload; false (and nothing
  // built) without one.
  bool processIndoorBuildingData(const VmapIndoorBuildingData& data, const TgIndoorBuildContext& ctx);
  void draw(TgRenderContext* context, bool active, int64_t offset);
  // The name label of a level (17 to 20), or none.
  PointLabelItem* getIndoorBuildingPOI(int level) const;
  void releaseAll();

  void SetKeyName(const std::string& key) { m_key = key; }
  const char* GetKeyStr() const { return m_key.c_str(); }
  const std::vector<std::unique_ptr<TgIndoorFloor>>& floors() const { return m_floors; }
  // Level-20 outline, x and y pairs; empty without one.
  const std::vector<int32_t>& outline() const { return m_outline; }
  int outlineCount() const { return static_cast<int>(m_outline.size() / 2); }
  int64_t left = 0, top = 0, width = 0, height = 0;  // bounding box, level-20 pixels
  const vx_indoor_struct* record() const { return m_record; }
  int formatVersion() const { return m_formatVersion; }
  // Level-20 point inside the outline.
  bool hitTest(int32_t x, int32_t y) const;

 private:
  // The sheet whose records the layers and labels point at.
  std::shared_ptr<const TvVmapV4StyleCache> m_sheet;
  std::vector<std::unique_ptr<PointLabelItem>> m_nameLabels;
  PointLabelItem* m_levelNames[TgIndoorFloor::kLevels] = {};
  std::string m_key;
  std::vector<std::unique_ptr<TgIndoorFloor>> m_floors;
  std::vector<int32_t> m_outline;
  vx_indoor_struct* m_record = nullptr;
  int32_t m_formatVersion = 0;
};

// Makes a point label of the indoor kind (12) from a label style record:
// POI id, building id (base 36), level-20 position, priority + 1, upright;
// a name, or an icon-only label; none otherwise.
PointLabelItem* TgIndoorGenIndoorPOI(const TgIndoorBuildContext& ctx, const VmapStyleRecord* record, int level,
                                     uint64_t poiId, uint64_t buildingId, int64_t x20, int64_t y20, float priority,
                                     const char* name);
