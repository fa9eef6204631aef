#pragma once
// Thin road lines: polylines of one style drawn as one-pixel GL lines, two
// floats a vertex, index pairs per segment, in batches of at most 32,768
// points.

#include "mapengine/render/layer/tg_gl_drawable_items.hpp"

class GlfloatPointList;

class CTvTgGLLines : public TgGLDrawableItems {
 public:
  static constexpr int kMaxPoints = 32768;

  CTvTgGLLines(bool vbo, const VmapStyleRecord* record) : TgGLDrawableItems(vbo, record), m_geometry(8) {}

  TgGeoType GetGeoType() const override { return kGeoThinLines; }
  // Nothing in the back-stroke pass; with shared buffers nothing before the
  // upload.
  void Draw(TgRenderContext* context, int pass) override;
  void OnGLGenarator(TgRenderContext* context, TgGrid* grid) override;
  void GetGLRequiredBufferSize(uint32_t* vertexBytes, uint32_t* indexBytes) const override;
  // The points added so far plus `more` stay below 32,768.
  bool isValid(int more) const override;

  // Adds every part of the list with its points (none for an empty list).
  void AddLine(const GlfloatPointList& points);
  // Builds the vertex and index arrays from the lines added.
  void ProcessLines();

  float color[4] = {0, 0, 0, 1};
  int PointCount() const { return m_points; }
  const TgGLGeometry& Geometry() const { return m_geometry; }

 private:
  std::vector<std::vector<float>> m_parts;  // x, y per point
  int m_points = 0;
  TgGLGeometry m_geometry;
};
