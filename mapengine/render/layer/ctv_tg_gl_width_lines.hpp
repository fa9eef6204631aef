#pragma once
// Wide road lines of one style: up to two strokes, the back stroke (casing)
// drawn in the back-stroke pass under every road and the front stroke (the
// fill) in the front-stroke pass. The geometry is one textured band per
// road at 0.9 of the wider stroke's GL width: the line texture holds the
// round band and its caps, and the narrower stroke is cut out of the same
// triangles by a widened second texture coordinate (36-byte vertices with
// two strokes, 24 with one).
//
// The dashed drawable builds each stroke on its own (24-byte vertices), with
// texture coordinates along the line by the stroke's dash type and the dash
// texture of that type.
//
// With the line texture's profile (TgLineBand) the band is cut along the
// fractions where the texture turns from clear to not: what is clear for
// both strokes is left out (blended clear texels change no pixel). Two
// strokes are cut also where the fill's texture turns solid: the fill
// covers its solid middle opaquely, so under an opaque fill the casing draws
// only its sides. Each stroke's caps are cut to the part of their quad
// where its texture is not clear (TgLineBand::CapParts): the round end
// fills less than half of it. The pixels are those of the whole band.
//
// One-way roads of one drawable that run side by side closer than about
// two casing widths between their fills (the two carriageways of a street)
// get a strip from one centre line to the other in the band's last batch,
// drawn by the fill alone: no casing or ground shows down the middle of what
// reads as one road (GapStrips).
//
// Line styles: 0 normal; 1 both strokes in the back-stroke pass; 2 both in
// the front-stroke pass; 4 normal with flat ends on the fill (overlap pieces).

#include <algorithm>
#include <memory>
#include <vector>

#include "mapengine/render/label/label_road.hpp"
#include "mapengine/render/layer/tg_gl_drawable_items.hpp"

class CLineBuilder;
struct CLineTextureBuilder;
class GlfloatPointList;
class TgLineBand;
struct VmapEngine;

class CTvTgGLWidthLines : public TgGLDrawableItems {
 public:
  CTvTgGLWidthLines(bool vbo, const VmapStyleRecord* record)
      : TgGLDrawableItems(vbo, record), m_front(24), m_back(24) {}

  // The band's batches are kept in chunks of this many triangles (a run of
  // the band along its roads, with its box), so that under the flat view's
  // cull rectangle the parts of a tile's roads that cannot reach the window
  // are not handed to GL.
  static constexpr uint32_t kChunkTriangles = 64;

  TgGeoType GetGeoType() const override { return kGeoWideLines; }
  void Draw(TgRenderContext* context, int pass) override;
  void OnGLGenarator(TgRenderContext* context, TgGrid* grid) override;
  void GetGLRequiredBufferSize(uint32_t* vertexBytes, uint32_t* indexBytes) const override;
  // (points + total) x 6 < 65,536: a pre-filter; the geometry itself is cut
  // into batches below 65,536 vertices, as sharp turns and caps may make
  // more vertices than six a point.
  bool isValid(int more) const override;

  // Adds the list as one road (every part a polyline) with its arrow value
  // and the length of its road name (0 for a road without name label); 0
  // for a list without parts.
  int AddRoadWithPointList(const GlfloatPointList& points, int arrow, int nameLength = 0);
  // Builds the geometry from the roads at the GL widths.
  virtual void ProcessLinesBuffer(VmapEngine* engine);
  // Hands the visible stretches of its named one-way roads to the render
  // context's arrow manager (Road::PrepareRoadArrowLabel for every road).
  void PrepareRoadsArror(VmapEngine* engine, TgRenderContext* context);
  // The stroke colours with the alpha the map mode asks for (railways and
  // subway lines faded behind a subway selection).
  void ModulateAlphaWithMapMode(const TgRenderContext* context, float front[4], float back[4]) const;

  float frontColor[4] = {0, 0, 0, 0}, backColor[4] = {0, 0, 0, 0};
  float frontGLWidth = 0, backGLWidth = 0;
  int32_t frontStyleWidth = 0, backStyleWidth = 0;
  float frontWindowWidth = -1, backWindowWidth = -1;  // cached, -1 until the first processing
  int32_t lineStyle = 0;
  uint8_t highlight = 0, indoor = 0;
  int PointCount() const { return m_points; }
  // Wide lines: both strokes share Front(); with two strokes its vertices
  // are 36 bytes. Dashed lines: one geometry per stroke.
  const TgGLGeometry& Front() const { return m_front; }
  const TgGLGeometry& Back() const { return m_back; }
  bool TwoStrokes() const { return m_twoStrokes; }

  const std::vector<Road>& Roads() const { return m_roads; }

  // The line texture profile the band is built for (set by the layer before
  // ProcessLinesBuffer; null: the band is drawn whole).
  std::shared_ptr<const TgLineBand> lineBand;
  // The parts of a cut band's batches: the band of one stroke, or the two
  // sides of a two-stroke band (with the caps); the whole two-stroke band
  // (with the caps), for a casing whose middle is seen and a fill drawn
  // with another texture than the band was cut for; the part of the
  // two-stroke band the fill shows in (with the caps).
  enum BandPart : uint32_t { kBandEdges = 0, kBandWhole = 1, kBandFill = 2 };
  bool Cut() const { return m_cut; }
  // The batch parts (bits 1 << part) the casing draws under a fill of
  // colour `front`: only the sides under an opaque fill, unless the band was
  // cut for another texture than the one in use (`current` false).
  uint32_t CasingParts(const float front[4], bool current) const;
  // The parts the fill draws: its own part of a band cut for the texture in
  // use (`current`), else the whole band.
  uint32_t FillParts(bool current) const;

  // The narrow space between two one-way roads of this drawable that run
  // side by side (the two carriageways of one street): wherever a point of
  // one road's centre line lies closer than `limit` to a segment of a later
  // one-way road running within about 20 degrees of it, a strip from the one
  // centre line to the other, sampled along the first road at most `step`
  // apart. Out: x, y pairs of the strips' vertices and their triangles
  // (three vertex numbers each). Built with the geometry, where the fills'
  // gap is narrower than about two casing widths, and drawn with the fill,
  // so neither casing nor ground shows between the two fills.
  void GapStrips(float limit, float step, std::vector<float>* xy, std::vector<uint32_t>* triangles) const;
  // Per road part, in order: bit 0 set when its first cap lies under the
  // band of another part that goes on straight from the same point, for a
  // cap reaching `reach` beyond its end; bit 1 the same for its last cap.
  std::vector<uint8_t> CoveredCaps(float reach) const;

  // The square the roads were cut to (their grid's, x0, y0, x1, y1 in the
  // roads' coordinates) and one window pixel in those units; set by the
  // layer before ProcessLinesBuffer (a box without area: none).
  float tileBox[4] = {0, 0, 0, 0};
  float windowPixel = 0;
  // Per road part, in order: bit 0 set when its first point lies on an edge
  // of tileBox (not on a corner) and its stretch to that point, at least
  // `reach` long, comes from inside the square, so that the road runs on
  // across the edge in the next grid; bit 1 the same for its last point.
  // There the band of a normal road (line style 0) ends without a cap and
  // runs on a little past the edge (SeamOverlap), under the band of its
  // continuation: every casing of the frame is drawn before every fill, so
  // the two bands read as one, without the doubled edges of two caps.
  std::vector<uint8_t> SeamEnds(float reach) const;
  // How far a band runs on past a seam end: a quarter of a window pixel,
  // and more for a wide band. The two sides overlap by twice that, which
  // closes the wedge between their square ends where the rounding of the
  // seam point turns them apart (by under one unit of the grid's
  // coordinates at their corners for stretches of at least the half width)
  // and leaves no pixel of the seam undrawn; only the overlap draws the
  // band's soft edges twice.
  static float SeamOverlap(float windowPixel, float halfWidth) {
    return std::max(0.25f * windowPixel, halfWidth / 64.0f);
  }

 protected:
  // Feeds every road part through `builder` into batches of `out`; with
  // `skipRepeats` a point equal to the last one fed is left out.
  // With `closeGaps` the gap strips of two-stroke roads follow the roads in
  // the last batch.
  void BuildRoads(CLineBuilder* builder, TgGLGeometry* out, bool skipRepeats, bool closeGaps);
  // The gap strips (GapStrips) appended to the open batch of `out`, their
  // indices into the lists of the whole band (`whole`) and of the fill
  // (`fill`) when the band is cut.
  void AppendGapStrips(TgGLGeometry* out, std::vector<uint16_t>* whole, std::vector<uint16_t>* fill) const;
  // Binds the texture, sets the colour and pointers and draws the batches
  // of `geometry` whose part bit is in `parts`, with the texture
  // coordinates at byte `texCoord` (through the context's drawing state).
  static void DrawStroke(TgRenderContext* context, const TgGLGeometry& geometry, uint32_t texture,
                         const float color[4], int texCoord, uint32_t parts = ~0u);
  // The laterals of the band for the builder's texture coordinates and
  // their count: 2 for one stroke (what it shows), 6 for two (what either
  // shows, the fill's outer laterals, its solid run); 0 when it is not to
  // be cut.
  int CutLaterals(const CLineTextureBuilder& t, float laterals[6]) const;

  std::vector<Road> m_roads;
  int m_points = 0;
  bool m_twoStrokes = false;
  bool m_cut = false;
  std::shared_ptr<const TgLineBand> m_cutFor;  // the profile the band was cut for
  TgGLGeometry m_front, m_back;
};

class CTvTgGLDashLines : public CTvTgGLWidthLines {
 public:
  using CTvTgGLWidthLines::CTvTgGLWidthLines;
  TgGeoType GetGeoType() const override { return kGeoDashLines; }
  void Draw(TgRenderContext* context, int pass) override;
  void ProcessLinesBuffer(VmapEngine* engine) override;

  // Texture coordinates of a dashed stroke of `type`, with `dashScale` the
  // GL length of the dash period of types 3.
  static void generateTexcoordsWithLineType(int type, CLineBuilder* builder, float dashScale);
  // The texture of a stroke type (0 for a type without one).
  static uint32_t BindDashLineTexture(const TgRenderContext* context, int type);
  void ProcessDashLinesBuffer(VmapEngine* engine, bool front);

  int32_t frontType = 0, backType = 0;
  float dashScale = 0;
};
