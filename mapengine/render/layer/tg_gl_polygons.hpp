#pragma once
// Areas and extruded buildings of one style. Flat areas are triangle lists
// filled in the area pass; buildings are roofs, walls (two sides, coloured
// apart) and roof outlines drawn in the building passes with the depth test
// the frame sets. Buildings stand up only while the camera is tilted beyond
// zoom 16; otherwise they are drawn squashed to a hundredth of their height,
// so they read as flat footprints with their outlines (their walls, slivers
// under the roof's edge, left out). Vertices are three
// floats (x, y, z).
//
// Pass bits: 1 flat areas, 2 outlines, 0x20 an indoor floor (no culling,
// full height); the building pass is 8.

#include <string>
#include <vector>

#include "mapengine/render/geometry/tg_mesh_records.hpp"
#include "mapengine/render/layer/tg_gl_drawable_items.hpp"

struct VmapEngine;

class TgGLPolygons : public TgGLDrawableItems {
 public:
  static constexpr int kMaxVertices = 65000;

  TgGLPolygons(bool vbo, const VmapStyleRecord* record)
      : TgGLDrawableItems(vbo, record), m_mesh(12) {}

  TgGeoType GetGeoType() const override { return kGeoPolygons; }
  void Draw(TgRenderContext* context, int pass) override;
  void OnGLGenarator(TgRenderContext* context, TgGrid* grid) override;
  void GetGLRequiredBufferSize(uint32_t* vertexBytes, uint32_t* indexBytes) const override;
  // The vertices taken so far plus `more` stay below 65,000.
  bool isValid(int more) const override {
    return int64_t{m_flatVertices} + m_buildingVertices + more < kMaxVertices;
  }

  // Appends a flat area's triangles (indices already offset by
  // FlatVertexCount()); the record can be reused once this returns.
  void AddTriangles(const TgTriangles& triangles);
  // Appends an extruded footprint whose indices, shifted by `base`, count
  // from this drawable's first building vertex (BuildingVertexCount() when
  // it was built). Flat and building vertices count apart, as each kind's
  // indices start at its own first vertex.
  void AddBuilding(const TgBuilding& building, int base = 0);
  int VertexCount() const { return m_flatVertices + m_buildingVertices; }
  int FlatVertexCount() const { return m_flatVertices; }
  int BuildingVertexCount() const { return m_buildingVertices; }
  // Concatenates what was taken into the draw arrays and releases the
  // collected arrays. With the engine's night flag set the buildings are dropped.
  void ProcessRegionPri(const VmapEngine* engine = nullptr);
  // Whether buildings stand up: with pass bit 0x20, else when the camera is
  // tilted and its integer zoom is above 16.
  static bool IsShow3D(const TgRenderContext* context, int pass);
  // Whether every colour the building pass draws it in (fill, roof, walls,
  // outline) is opaque: nothing drawn before shows through it.
  bool IsOpaque() const;

  float fillColor[4] = {0, 0, 0, 0};
  float roofColor[4] = {0, 0, 0, 0}, outlineColor[4] = {0, 0, 0, 0};
  float wallColor[2][4] = {};
  std::string indoorBuildingId;  // of a building area linked to an indoor building
  // One vertex array; batches: flat areas, roofs, walls of side 0 and 1,
  // roof outlines.
  enum Batch { kAreas = 0, kRoofs, kWalls0, kWalls1, kOutlines };
  const TgGLGeometry& Mesh() const { return m_mesh; }

 private:
  // What the added areas and buildings collect until ProcessRegionPri: the
  // flat vertices and their indices; the building vertices, roofs, the walls
  // of each side and the outlines (each building's side 0, then its side 1).
  std::vector<float> m_flat, m_building;
  std::vector<uint16_t> m_areaIndices, m_roofIndices, m_wallIndices[2], m_outlineIndices;
  // Per building, its part of the roof, wall and outline lists with its
  // footprint's box, so that the draws of a view can leave out the
  // buildings wholly outside it.
  std::vector<TgGLGeometry::Piece> m_buildingPieces[4];
  int m_flatVertices = 0, m_buildingVertices = 0;
  TgGLGeometry m_mesh;
};
