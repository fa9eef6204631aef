#pragma once
// Wide road lines of one style: up to two strokes, the back stroke (casing)
// drawn in the back-stroke pass under every road and the front stroke (the
// fill) in the front-stroke pass, each built with the thick line builder
// into one-texture bands of the stroke's own width. Until the line and dash
// textures are handed over by the host the strokes are drawn in plain
// colour with alpha blending; the dashed drawable draws its strokes solid.
//
// Line styles: 0 normal; 1 both strokes in the back-stroke pass; 2 both in
// the front-stroke pass; 4 normal with flat ends on the fill (overlap pieces).

#include "mapengine/render/layer/tg_gl_drawable_items.hpp"

class GlfloatPointList;
struct VmapEngine;

class CTvTgGLWidthLines : public TgGLDrawableItems {
 public:
  CTvTgGLWidthLines(bool vbo, const VmapStyleRecord* record)
      : TgGLDrawableItems(vbo, record), m_front(24), m_back(24) {}

  TgGeoType GetGeoType() const override { return kGeoWideLines; }
  void Draw(TgRenderContext* context, int pass) override;
  void OnGLGenarator(TgRenderContext* context, TgGrid* grid) override;
  void GetGLRequiredBufferSize(uint32_t* vertexBytes, uint32_t* indexBytes) const override;
  // (points + total) x 6 < 65,536: a pre-filter; the geometry itself is cut
  // into batches below 65,536 vertices.
  bool isValid(int more) const override;

  // Adds every part of the list as a road; 0 for a list without parts.
  int AddRoadWithPointList(const GlfloatPointList& points, int arrow);
  // Builds both strokes' geometry from the roads at the GL widths.
  virtual void ProcessLinesBuffer(VmapEngine* engine);

  float frontColor[4] = {0, 0, 0, 0}, backColor[4] = {0, 0, 0, 0};
  float frontGLWidth = 0, backGLWidth = 0;
  int32_t frontStyleWidth = 0, backStyleWidth = 0;
  float frontWindowWidth = -1, backWindowWidth = -1;  // cached, -1 until the first processing
  int32_t lineStyle = 0;
  uint8_t highlight = 0, indoor = 0;
  int PointCount() const { return m_points; }
  const TgGLGeometry& Front() const { return m_front; }
  const TgGLGeometry& Back() const { return m_back; }

 protected:
  // Builds the roads into `out` as bands of `halfWidth`.
  void BuildStroke(TgGLGeometry* out, float halfWidth, int capType);

  struct RoadParts {
    std::vector<std::vector<float>> parts;  // x, y per point
    int arrow = 0;
  };
  std::vector<RoadParts> m_roads;
  int m_points = 0;
  TgGLGeometry m_front, m_back;
};

class CTvTgGLDashLines : public CTvTgGLWidthLines {
 public:
  using CTvTgGLWidthLines::CTvTgGLWidthLines;
  TgGeoType GetGeoType() const override { return kGeoDashLines; }
  int32_t frontType = 0, backType = 0;
  float dashScale = 0;
};
