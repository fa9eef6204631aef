#pragma once
// The thick line builder: turns a polyline into textured triangles that draw
// it as a band of half width W: one quad per segment, a bevel triangle on
// the outer side of every joint with a mitred inner side (a cut band's
// joint turning by at most 30 degrees is mitred on both sides, one
// row shared by the quads on either side), optional caps at
// the ends, and texture coordinates across the band (and, for dashes, along
// it). A turn sharper than a right angle breaks the polyline into pieces,
// the new piece starting at a copy of the corner.
//
// Vertex formats (fixed; drawables point GL at these strides):
//   one texture, 24 bytes: x, y, z (0), u, v, 0
//   two textures, 36 bytes: x, y, z (0), u1, v1, 0, u2, v2, 0
// Indices are 16-bit independent triangles.
//
// Use: one builder and one merger per drawable build; set the half width,
// cap type, full-caps flag and texture block; then per polyline Reset,
// SetIndexBase(merger vertex count), MoveTo the first point, LineTo the
// others, DoBuilderLine, and AddLineBuilderResult. The merger refuses a
// result that would take it past 65,536 vertices (16-bit indices), so the
// caller can start a new merger (a new draw batch) and build that polyline
// again with index base 0.
//
// Work in any plane units (the grid's GL units). One thread per builder.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mapengine/render/geometry/tv_geometry_utils.hpp"

// Texture coordinates of the band, its caps, and the along-line state.
struct CLineTextureBuilder {
  float uLeft = -0.25f, vLeft = 0.5f, uRight = 0.75f, vRight = 0.5f;
  float u2Left = -0.25f, u2Right = 0.75f;
  // Second-texture cap coordinates.
  float cap2ULeft = -0.25f, cap2VBase = 0.5f, cap2URight = 0.75f, cap2VTip = 0.25f;
  float capULeft = -0.25f, capVBase = 0.5f, capURight = 0.75f, capVTip = 0.25f;
  float period = 1.0f;
  float runningOffset = 0;
  TvPoint segStart, segEnd, segVector;
  float segLength = 0;
  float offsetBefore = 0;
  float divisor = 1.0f, scale = 1.0f;
  bool alongLine = false;

  // Starts the segment start -> end: v continues from the running offset,
  // which moves on by the segment's length folded by the period.
  void SetLine(const TvPoint& start, const TvPoint& end);
  // (u, v) of a point on the left or right edge.
  void CalTexture(const TvPoint& p, bool left, float* u, float* v) const;
};

// Output of one polyline: vertices of 6 (one texture) or 9 floats (two).
class CTriangleList {
 public:
  explicit CTriangleList(bool twoTextures) : m_floats(twoTextures ? 9 : 6) {
    m_vertices.reserve(16 * static_cast<size_t>(m_floats));
    m_indices.reserve(96);
  }
  void Reset() {
    m_vertices.clear();
    m_indices.clear();
    m_whole.clear();
    m_fill.clear();
    indexBase = 0;
    groupBase = 0;
  }
  void AddVertex(const TvPoint& p, float u, float v, float u2 = 0) {
    const size_t at = m_vertices.size();
    m_vertices.resize(at + static_cast<size_t>(m_floats));
    float* out = m_vertices.data() + at;
    out[0] = p.x;
    out[1] = p.y;
    out[2] = 0.0f;
    out[3] = u;
    out[4] = v;
    out[5] = 0.0f;
    if (m_floats == 9) {
      out[6] = u2;
      out[7] = v;
      out[8] = 0.0f;
    }
  }
  void AddCapVertex(const TvPoint& p, float u, float v, float u2, float v2) {
    m_vertices.insert(m_vertices.end(), {p.x, p.y, 0.0f, u, v, 0.0f});
    if (m_floats == 9) m_vertices.insert(m_vertices.end(), {u2, v2, 0.0f});
  }
  // i + group base + index base (into the whole band's list and the fill's
  // too, once the output has them: a cut band's caps).
  void AddIndex(int i) { AddIndexTo(i, true, true, true); }
  // The same into the lists chosen: the output's indices (`own`), the whole
  // band's and the fill's (each once the output has it). Cut caps go to
  // the first and the last, the caps whole to the whole band's.
  void AddIndexTo(int i, bool own, bool whole, bool fill) {
    const auto v = static_cast<uint16_t>(i + groupBase + indexBase);
    if (own) m_indices.push_back(v);
    if (whole && wholeList) m_whole.push_back(v);
    if (fill && fillList) m_fill.push_back(v);
  }
  // Vertex v of this output (counted from its first, not from the group)
  // into the indices or into the list of the whole band.
  void AddVertexIndex(int v) { m_indices.push_back(static_cast<uint16_t>(v + indexBase)); }
  void AddWholeVertexIndex(int v) { m_whole.push_back(static_cast<uint16_t>(v + indexBase)); }
  void AddFillVertexIndex(int v) { m_fill.push_back(static_cast<uint16_t>(v + indexBase)); }
  void BeginGroup() { groupBase = VertexCount(); }

  int VertexCount() const { return static_cast<int>(m_vertices.size()) / m_floats; }
  int IndexCount() const { return static_cast<int>(m_indices.size()); }
  int Stride() const { return m_floats * 4; }
  const float* Vertices() const { return m_vertices.data(); }
  const uint16_t* Indices() const { return m_indices.data(); }
  const std::vector<uint16_t>& WholeIndices() const { return m_whole; }
  const std::vector<uint16_t>& FillIndices() const { return m_fill; }

  int indexBase = 0;
  int groupBase = 0;
  bool wholeList = false;
  bool fillList = false;

 private:
  int m_floats;
  std::vector<float> m_vertices;
  std::vector<uint16_t> m_indices, m_whole, m_fill;
};

class CLineBuilder {
 public:
  explicit CLineBuilder(bool twoTextures = false);
  virtual ~CLineBuilder() = default;

  void Reset();
  virtual void MoveTo(float x, float y) { MoveTo(x, y, 0); }
  virtual void LineTo(float x, float y) { LineTo(x, y, 0); }
  virtual void MoveTo(float x, float y, float z);
  virtual void LineTo(float x, float y, float z);
  void DoBuilderLine();

  void SetIndexBase(int base) { m_output.indexBase = base; }
  const CTriangleList& Output() const { return m_output; }
  bool TwoTextures() const { return m_two; }
  int PieceCount() const { return static_cast<int>(m_pieceStart.size()); }
  int PieceStart(int i) const { return m_pieceStart[i]; }
  int PiecePoints(int i) const { return m_pieceCount[i]; }
  bool PieceSplit(int i) const { return m_pieceSplit[i] != 0; }
  const std::vector<TvPoint>& Points() const { return m_points; }

  bool fullCaps = false;
  float halfWidth = 0;
  int capType = 0;  // 1: caps
  // The polyline's first cap (of its first piece) and last (of its last
  // piece) left out: where another polyline of the same band goes on
  // straight from that end, whose band covers the cap.
  bool skipFirstCap = false;
  bool skipLastCap = false;
  CLineTextureBuilder texture;
  // With laterals (2, 4 or 6 fractions across the band from its left edge,
  // rising), each band quad is cut along them: with 2, into the one strip
  // between them; with 4, into the sides, from lateral 0 to 1 and 2 to 3,
  // in the output's indices, and the strip from 0 to 3 in its whole-band
  // indices (with the caps too; the middle, 1 to 2, has no list of its own);
  // with 6, into the sides from lateral 0 to 2 and 3 to 5, the whole band
  // from 0 to 5 and, in its fill indices (with the caps too), the strip
  // from 1 to 4.
  // What lies outside the first and the last lateral is left out. A point
  // on a lateral has the position and texture coordinates the band would
  // have there. A joint's bevel is cut the same way, as the quad from the
  // joint's row to the next quad's first row; consecutive quads share their
  // rows. Caps go with the sides (cut as below). Only for texture coordinates
  // across the band (along-line off).
  int lateralCount = 0;  // 0: the band whole
  float laterals[6] = {0, 0, 1, 1, 1, 1};
  // The part of each cap quad that is drawn: across from fraction capFrom
  // to capTo of its width (from its left edge), along from its base up to
  // fraction capReach of its length, with the texture coordinates the whole
  // quad has there (none with capReach 0), in the output's indices; the
  // fill's list (with 6 laterals) takes the part fillCap... gives. The whole
  // band's list, when there is one, gets the cap whole.
  float capFrom = 0, capTo = 1, capReach = 1;
  float fillCapFrom = 0, fillCapTo = 1, fillCapReach = 1;

 protected:
  virtual void DoInnerBuilderLine(int start, int count, bool split, int piece);
  virtual void DoAddCap(const TvPoint& point, const TvPoint& direction, bool isStart, bool split, int piece);
  void BuildPiece(int start, int count, bool split, int piece);
  void AddCap(const TvPoint& b, const TvPoint& d, bool isStart, float capLength);
  void Emit(const TvPoint& p, bool left);
  // A row of the cut band: its points on the laterals between the band's
  // left and right edge points; returns the output index of the first.
  int EmitRow(const TvPoint& left, const TvPoint& right);
  // The strips between the rows emitted at output indices a and b.
  void AddStrips(int a, int b);

  bool m_two;
  std::vector<TvPoint> m_points;
  std::vector<int> m_pieceStart, m_pieceCount, m_pieceSplit;
  std::vector<TvPoint> m_left, m_right;
  CTriangleList m_output;
};

// The two-texture builder: every vertex also carries the second texture
// coordinate, and caps are 0.5 W (full caps) or 4 W / 9 long.
class CLineBuilderInner : public CLineBuilder {
 public:
  CLineBuilderInner() : CLineBuilder(true) {}

 protected:
  void DoInnerBuilderLine(int start, int count, bool split, int piece) override;
};

// Collects the output of many polylines into one vertex and one index array.
class CLinesArraysTess {
 public:
  static constexpr int kMaxVertices = 65536;

  explicit CLinesArraysTess(bool twoTextures) : m_two(twoTextures) {
    m_vertices.reserve(192 * static_cast<size_t>(twoTextures ? 9 : 6));
    m_indices.reserve(192);
  }
  // Appends the builder's output (its indices already carry the index base).
  // false, nothing added, when the vertices would pass 65,536.
  bool AddLineBuilderResult(const CLineBuilder& builder);
  void Reset() {
    m_vertices.clear();
    m_indices.clear();
  }

  int VertexCount() const { return static_cast<int>(m_vertices.size()) / (m_two ? 9 : 6); }
  int IndexCount() const { return static_cast<int>(m_indices.size()); }
  int Stride() const { return m_two ? 36 : 24; }
  const std::vector<float>& Vertices() const { return m_vertices; }
  const std::vector<uint16_t>& Indices() const { return m_indices; }
  // New malloc'ed copies (the caller frees them) and their length in bytes.
  void* GetVexBuffer(int* bytes) const;
  void* GetIndexBuffer(int* bytes) const;

 private:
  bool m_two;
  std::vector<float> m_vertices;
  std::vector<uint16_t> m_indices;
};
