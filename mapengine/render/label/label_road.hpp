#pragma once
// The road geometry behind road labels: Road keeps one polyline of a line
// drawable in GL units and finds where its road-name label, road shield or
// subway station bubble fits on screen beside the labels already placed.
// SimpleRoad and LabelRoad are the fixed-capacity scratch paths of those
// searches (they live on the stack: nothing is allocated unless a label is
// placed).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mapengine/render/label/label_desc.hpp"
#include "mapengine/render/label/label_items.hpp"

class GlfloatPointList;
class LineLabelItem;
struct VmapEngine;
class PointLabelItem;
class TgRenderContext;

struct SimpleRoad {
  static constexpr int kCapacity = 95;
  float x[kCapacity] = {};
  float y[kCapacity] = {};
  uint16_t code[kCapacity] = {};
  uint16_t count = 0;
  uint8_t arrow = 0;

  // Ignores a point equal to the last one and points beyond the 95th.
  void AddPoint(float px, float py, uint16_t c = 0);
  void Reset() { count = 0; }
};

class LabelRoad {
 public:
  static constexpr int kParts = 36;
  static constexpr int kPoints = 64;
  virtual ~LabelRoad() = default;

  // Starts a part (a current one-point part is overwritten); ignored with 36
  // parts.
  void MoveTo(float px, float py);
  // Appends to the current part; ignores a repeated point and points beyond
  // the 64th.
  void LineTo(float px, float py);
  // Drops a trailing one-point part.
  void AddOver();

  // Only the first partCount parts and the first points[p] entries of a
  // part are set: the arrays are not cleared when a LabelRoad is made (28 KB
  // a road name tried, each layout).
  int partCount = 0;
  uint8_t points[kParts];
  float x[kParts][kPoints];
  float y[kParts][kPoints];
  float segment[kParts][kPoints];  // segment i runs from point i to i + 1
  float total[kParts];
};

class Road {
 public:
  Road() = default;
  // The parts of the list (z dropped).
  explicit Road(const GlfloatPointList& list);
  // One part from x, y pairs.
  Road(const float* xy, int pointCount);

  void AddPart(const float* xy, int pointCount);
  // Links the road to its line label and up to two point labels (not owned).
  void SetRoadName(LineLabelItem* line, PointLabelItem* shield, PointLabelItem* bubble);

  // Places the road name character by character on the longest nearly
  // straight visible run of the road; 1 on success (the characters' places
  // are reserved), 0 otherwise.
  int PrepareLineLabel(TgRenderContext* context, LineLabelItem* label);
  // Puts the shield on the middle visible point; 1 with its rectangle grown
  // by the spans.
  int PrepareShieldLabel(TgRenderContext* context, PointLabelItem* shield, tagGFLOAT64RECT* rect);
  // Puts the bubble on the first free point of the first part.
  int PrepareSubwayPointLineLabel(TgRenderContext* context, PointLabelItem* bubble, tagGFLOAT64RECT* rect);

  // Direction arrows of a named one-way road (a road-name label and a
  // non-zero arrow value) above zoom 16: every segment that touches the
  // visible ground and is longer than 128 window pixels becomes arrow path,
  // consecutive ones one path, handed to the render context's arrow
  // manager. Parts of three or more points are thinned first where the
  // zoom's simplification angle is positive: an interior point is left out
  // when the cosine between (previous kept point - point) and (next point -
  // previous kept point) exceeds 0.99, that is where the path runs back
  // over the point (a spike).
  void PrepareRoadArrowLabel(VmapEngine* engine, TgRenderContext* context) const;

  // Asks the memory for the road's points (of a long road the first ones)
  // and part lists ahead of a search over them (the road itself must be at
  // hand: see PrefetchRoad).
  void PrefetchParts() const {
    PrefetchLabelBytes(m_xy.data(), std::min<size_t>(m_xy.size() * sizeof(float), 256));
    __builtin_prefetch(m_parts.data());
    __builtin_prefetch(m_starts.data());
  }
  // Asks the memory for the road record itself.
  static void PrefetchRoad(const Road* road) {
    if (road != nullptr) PrefetchLabelBytes(road, sizeof(Road));
  }

  int PartCount() const { return static_cast<int>(m_parts.size()); }
  int PartPointCount(int part) const { return m_parts[static_cast<size_t>(part)]; }
  // x, y pairs of the part.
  const float* PartPoints(int part) const { return m_xy.data() + 2 * static_cast<size_t>(m_starts[static_cast<size_t>(part)]); }
  int TotalPoints() const { return static_cast<int>(m_xy.size() / 2); }

  uint8_t arrow = 0;
  int32_t nameLength = 0;
  LineLabelItem* lineLabel = nullptr;
  PointLabelItem* shieldLabel = nullptr;
  PointLabelItem* bubbleLabel = nullptr;

 private:
  // The visible pieces of the road against the camera's visible GL rectangle.
  void ClipToView(TgRenderContext* context, LabelRoad* out) const;

  std::vector<float> m_xy;
  std::vector<uint16_t> m_parts;  // point count per part
  std::vector<uint32_t> m_starts; // first point of each part
};
