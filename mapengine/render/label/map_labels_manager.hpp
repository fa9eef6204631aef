#pragma once
// Which labels appear. Each layout gathers the candidate label items, sorts
// them (opacity, then kept, then priority) and places them one by one into a
// list of used screen rectangles so no two overlap; it keeps clones of the
// placed items and draws them every frame, fading new ones in. Items placed
// in the previous layout are carried over (their opacity kept) and placed
// first, so labels do not flicker while the map moves.
//
// RQPoiFilterManager holds the screen rectangle that skips labels off screen
// and two lists of host filter rectangles that hide POI labels.
//
// Render thread only, except the filter lists (own mutex).

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/render/label/label_desc.hpp"
#include "mapengine/render/label/label_items.hpp"
#include "mapengine/render/label/label_maker.hpp"

class TgRenderContext;
struct LabelLayoutScratch;

struct vx_poi_filter_rect_struct {
  int32_t x20 = 0;
  int32_t y20 = 0;
  int32_t align = 0;  // 2 centred, 1 right edge at the point, else left edge
  float width = 0;
  float height = 0;
  char key[20] = {};
  int32_t list = 0;  // 0 list A, else list B
  const void* owner = nullptr;
};

class RQPoiFilterManager {
 public:
  virtual ~RQPoiFilterManager() = default;
  virtual void AddPoiFilter(const vx_poi_filter_rect_struct& record);
  virtual void RemovePoiFilter(const char* key, int list);
  virtual void ClearPoiFilter(int list, const void* owner);
  // 1 when the POI label lies under a filter rectangle (its filtered zoom
  // is then set); line labels never.
  virtual int IsFilterLabel(TgRenderContext* context, BaseLabelItem* item);

  void SetScreenRect(const tagGFLOAT64RECT& rect) { m_screen = rect; }
  int IsLabelItemInScreen(TgRenderContext* context, BaseLabelItem* item) const;

 private:
  std::mutex m_mutex;
  std::vector<vx_poi_filter_rect_struct> m_a, m_b;
  tagGFLOAT64RECT m_screen;
};

// The areas (level-20 pixels) of the grids that a frame draws: those of the
// road grids and those of all grids that draw ground (road and standard).
struct LabelGround {
  std::vector<tagGRQRECT> roads;
  std::vector<tagGRQRECT> all;
  // Whether the item's place (a POI's point, the middle glyph of a road
  // name) lies on the ground that carries it.
  bool Holds(const BaseLabelItem& item) const;
};

// The estimated window rectangle of a placed point label, grown by `margin`.
tagGFLOAT64RECT GetPointLabelEstimateRect(const PointLabelItem& item, const MapState& camera, float margin);

// Road tip record handed to the host.
struct vx_roadtip_struct {
  uint16_t name[64];
  int32_t x20;
  int32_t y20;
  uint32_t textColor;
  int32_t styleId;
};

// The placed items by hash code, for the look-ups a layout makes of every
// candidate: open addressing with linear probing in one array of keys beside
// one of items, at most half full, so a look-up reads one line of keys,
// which stays in the cache through a layout of tens of thousands of
// candidates (a node-based map scatters its entries over the heap). A key
// put again takes the new item.
class PlacedLabelIndex {
 public:
  bool Contains(uint32_t key) const { return Find(key) != nullptr; }
  BaseLabelItem* Find(uint32_t key) const {
    if (m_items.empty()) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & m_mask) {
      if (m_items[i] == nullptr) return nullptr;
      if (m_keys[i] == key) return m_items[i];
    }
  }
  // `item` must not be null.
  void Put(uint32_t key, BaseLabelItem* item);
  void Clear();
  size_t Size() const { return m_size; }

 private:
  size_t Home(uint32_t key) const { return static_cast<size_t>((key * 0x9E3779B1u) >> m_shift) & m_mask; }
  void Grow();

  // A slot is free while its item is null.
  std::vector<uint32_t> m_keys;
  std::vector<BaseLabelItem*> m_items;
  size_t m_size = 0;
  size_t m_mask = 0;
  int m_shift = 32;
};

class MapLabelsManager : public LabelUseQuery {
 public:
  static constexpr float kFadeStep = 0.2f;
  // Zoom steps from a road name's spacing: from the first a kept name is
  // spaced again at the next layout, from the second it is not drawn until
  // then (its glyphs a fifth further apart or closer than their widths).
  static constexpr float kRespaceZoom = 0.05f;
  static constexpr float kHideZoom = 0.25f;

  explicit MapLabelsManager(TgRenderContext* context);
  ~MapLabelsManager() override;
  MapLabelsManager(const MapLabelsManager&) = delete;
  MapLabelsManager& operator=(const MapLabelsManager&) = delete;

  // Empties the used rectangles and keeps the viewport grown by `margin` as
  // the screen rectangle; its area.
  float ResetLablesRects(const tagGFLOAT64RECT& viewport, float margin);
  // One layout of `candidates` (not owned) with the frame's flags: 1 in bits
  // 0-2 drops every placed item, 8 the placed line labels, 0x10 the subway
  // labels, 0x20 admits indoor POIs.
  void ProcessAllGirdsLabels(int flags, const std::vector<BaseLabelItem*>& candidates);
  // Draws the placed items (always-shown first) and fades them in by the
  // frame ratio; registers the texts that have no texture yet. With the
  // ground drawn this frame, an item made from a grid stands only on it: a
  // road name within a drawn road grid's area, a POI name within a drawn
  // road or standard grid's, so no name shows before the geometry under it,
  // nor after it has gone.
  void DrawLabels(float frameRatio, const LabelGround* ground = nullptr);

  // 2 off the screen rectangle or reaching above the ground's top row, 1
  // over a used rectangle (touching is not overlapping), 0 free; the
  // rectangle grown by the margins first.
  int IsLabelRectUsed(const tagGFLOAT64RECT& rect, float marginX, float marginY) const;
  void SetLabelSpaceUsed(const tagGFLOAT64RECT& rect, float marginX, float marginY);
  // Whether a placed POI's name now runs over the view's edge.
  bool CutByViewEdge(const PointLabelItem& item) const;
  // Whether a placed road name now has glyphs on both sides of the view's
  // edge.
  bool CutByViewEdge(const LineLabelItem& item) const;
  // Whether a placed POI's name or a glyph of a placed road name now stands
  // in one of the boxes of the host's controls over the map.
  bool UnderControls(const PointLabelItem& item) const;
  bool UnderControls(const LineLabelItem& item) const;
  void AddLabelSpace(const tagGFLOAT64RECT& rect);
  // Road names by their text alone: the hash code keys a name with its
  // style, so two pieces of one street of different classes escape it. A
  // road name stands at most once within a distance on screen: whether one
  // of name text hash `nameHash`, centred at window point (cx, cy) and
  // `length` pixels long, would stand nearer to one placed in this layout
  // than the longer's length (end to end).
  bool SameNameNear(uint32_t nameHash, float cx, float cy, float length) const;
  // The hash of a road name's text, and where its glyphs stand on screen
  // (false when one lies behind the eye).
  static uint32_t NameTextHash(const LabelDesc& desc);
  bool RoadNameSpot(const LineLabelItem& item, float* cx, float* cy, float* length) const;
  // The placed item's rectangle for a POI; 1 with a free anchor found (stored
  // in the description), trying the anchors 2, 32, 8, 128 in turn.
  int CaculatePoiLabelRect(PointLabelItem* item, tagGFLOAT64RECT* rect);

  // What CaculatePoiLabelRect needs of a POI item, copied out of it: the
  // sizes of its text and icon, its window point and how it may be turned.
  // 28 bytes: a layout keeps one for every POI candidate and reads them in
  // rank order, so each with the candidate's hash code fills half a line.
  struct PoiFootprint {
    // An anchor of 256 or more, held as 1: like it, no side of the point,
    // so it is tried alone and never replaced.
    static constexpr uint8_t kOtherAnchor = 1;
    float px = 0, py = 0;  // window point
    float textWidth = 0, textHeight = 0, iconWidth = 0, iconHeight = 0;
    uint8_t anchor = 0;  // the first anchor tried; the free one found
    uint8_t visible : 1 = 0;  // the point lies before the eye
    uint8_t iconOnly : 1 = 0, boxed : 1 = 0, alwaysShown : 1 = 0;
    uint8_t bigIcon : 1 = 0;  // an icon id above 2000: the text stands under it
    uint8_t turned : 1 = 0;  // the free anchor found is not the first one
  };
  PoiFootprint FootprintOf(const PointLabelItem& item) const;
  // CaculatePoiLabelRect on a footprint: the anchor found is left in it.
  int PlaceFootprint(PoiFootprint& poi, tagGFLOAT64RECT* rect) const;

  // An indoor POI with a room (see PointLabelItem::room20): its icon with
  // the name centred under it, else over it, the whole within the room as
  // the camera shows it; a name too wide for the room is shortened to fit.
  // 1 with the rectangle (grown by the spans) and the anchor stored; the
  // name is shortened in `item` itself.
  int PlaceRoomLabel(PointLabelItem* item, tagGFLOAT64RECT* rect);

  void AddPointLabelItem(BaseLabelItem* item, const tagGFLOAT64RECT& rect);
  void AddLineLabelItem(BaseLabelItem* item);
  bool IsLabelExist(const BaseLabelItem& item) const { return m_index.Contains(item.desc.hashCode); }
  // The same question for a road name or a road shield: one index holds all.
  bool IsLineLabelExist(const BaseLabelItem& item) const { return IsLabelExist(item); }
  bool IsRoadShieldLabelExist(const BaseLabelItem& item) const { return IsLabelExist(item); }
  BaseLabelItem* GetLableItem(const BaseLabelItem& item) const;
  void ClearLabelItems();
  void ClearLineLabels();
  void ClearSubwayPointLineLabels();

  // Reports the visible road names to the host's road tips callback.
  int SendRoadNameTip(void (*fn)(void* context, const void* tips, int count), void* context);

  // Composes and uploads, right here, every text that drawing found missing:
  // missing glyphs are asked of `request`. The engine does this on its loader
  // worker; hosts without one (tests, single-threaded tools) call this.
  int FillRequiredTexturesNow(vx_label_glyph_request_fn request, void* requestContext);

  bool IsDescInUse(const SimpleLabelDesc& desc) const override;

  // Passed to the style look-up when the grids' labels are made: 1 prefers
  // a feature's 10007 style.
  uint8_t styleLookupMode = 1;

  RQPoiFilterManager& Filter() { return m_filter; }
  const std::vector<std::unique_ptr<BaseLabelItem>>& Placed() const { return m_placed; }
  // The last DrawLabels drew an item that had not fully faded in: the next
  // one draws it more opaque.
  bool Fading() const { return m_fading; }
  // The last DrawLabels left out a road name whose glyphs the camera had
  // spread apart since the layout: a layout is due.
  bool Spread() const { return m_spread; }
  const std::vector<tagGFLOAT64RECT>& UsedRects() const { return m_used; }
  float LayoutZoom() const { return m_layoutZoom; }
  const tagGFLOAT64RECT& ScreenRect() const { return m_screen; }
  // The window row where the ground starts: on a view that shows the sky,
  // the row under the sky picture's horizon band; else the far top. Labels
  // reach no higher, so none stands in the sky.
  double GroundTop() const { return m_groundTop; }
  // Whether the rectangle lies inside the view itself (the screen rectangle
  // without its margin) and on the ground.
  bool InsideView(const tagGFLOAT64RECT& rect) const;
  // Whether the rectangle lies partly in the view and partly out of it.
  bool CrossesViewEdge(const tagGFLOAT64RECT& rect) const;
  // Whether the rectangle overlaps one of the controls' boxes.
  bool InControlBox(const tagGFLOAT64RECT& rect) const;

 private:
  void AddGridsLabels(int flags, std::vector<BaseLabelItem*>& candidates);
  // A kept road name at its previous glyphs: placed, covered by a label
  // placed before it, or no longer wholly in the view.
  enum class KeptLine { kPlaced, kCovered, kOutOfView };
  KeptLine AddPreframeLineLabel(LineLabelItem* item);
  void Reindex();
  // The used rectangles are also filed in a grid of screen cells, so a test
  // looks only at the rectangles near it.
  void CellRange(const tagGFLOAT64RECT& r, int* x0, int* y0, int* x1, int* y1) const;
  void DropPlacedIf(bool (*drop)(const BaseLabelItem&));

  TgRenderContext* m_context;
  // The working lists of a layout, kept for the next one: a layout of tens
  // of thousands of candidates would otherwise ask the system for fresh
  // pages for them every time.
  std::unique_ptr<LabelLayoutScratch> m_scratch;
  float m_layoutZoom = 0;
  tagGFLOAT64RECT m_screen;
  double m_groundTop = -1e30;
  tagGFLOAT64RECT m_view;
  float m_screenArea = 0;
  std::vector<tagGFLOAT64RECT> m_used;
  static constexpr float kCell = 64;
  int m_cellsX = 1, m_cellsY = 1;
  std::vector<std::vector<uint32_t>> m_cells;
  std::vector<std::unique_ptr<BaseLabelItem>> m_placed;
  bool m_fading = false;
  bool m_spread = false;
  // The road names placed in this layout: name text hash, centre, length.
  struct PlacedName {
    uint32_t hash;
    float x, y, length;
  };
  std::vector<PlacedName> m_names;
  PlacedLabelIndex m_index;
  RQPoiFilterManager m_filter;
};
