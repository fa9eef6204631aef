/*
 * Turns a polyline into indexed triangles for a textured band with optional end caps. Set the
 * lateral count and texture mode, then call Reset, one MoveTo and the LineTo calls; these collect
 * pieces, cut wherever the line turns by more than a right angle. DoBuilderLine then walks the
 * pieces, and BuildPiece offsets their points to both sides and writes rows or separate quads to
 * m_output, taking coordinates from the shared texture state. CLinesArraysTess joins the output of
 * builders with the same vertex layout and hands out copies of its arrays.
 */
#include "mapengine/render/geometry/line_builder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr double kZero = 1e-11;
// The cosine of the largest turn (30 degrees) at which a cut band's joint is
// one mitred row. A bevel costs the band a second row and twice the strips
// at the joint, and a software rasteriser pays for every triangle; up to
// this turn the mitre's point reaches past the bevel by at most 0.07 of the
// half width (under a pixel for the map's roads), and the texture across
// the row is stretched by at most 3.5 %.
constexpr float kMitredJoint = 0.866f;

bool NonFinite(float v) { return !std::isfinite(v); }
bool IsZero(const TvPoint& p) { return static_cast<double>(TvPoint::Length(p.x, p.y)) <= kZero; }
TvPoint Normalised(TvPoint p) {
  p.normalize();
  return p;
}
TvPoint WithLength(TvPoint p, float length) {
  p.setLength(length);
  return p;
}
float Dot(const TvPoint& a, const TvPoint& b) { return a.x * b.x + a.y * b.y; }
TvPoint Flat(const TvPoint& p) { return {p.x, p.y, 0}; }

}  // namespace

// Call it once per segment and before its vertices are emitted: CalTexture reads the segment
// stored here, and each call moves the running offset on. Only the length beyond whole periods is
// added, so the pattern carries on across the joint. With period 10, divisor 20 and a length of
// 25, the remainder 5 adds 0.25.
void CLineTextureBuilder::SetLine(const TvPoint& start, const TvPoint& end) {
  segStart = start;
  segEnd = end;
  segVector = end - start;
  segLength = TvPoint::Length(segVector.x, segVector.y);
  offsetBefore = runningOffset;
  if (period > 0 && divisor != 0) runningOffset += (segLength - std::trunc(segLength / period) * period) / divisor;
}

void CLineTextureBuilder::CalTexture(const TvPoint& p, bool left, float* u, float* v) const {
  *u = left ? uLeft : uRight;
  if (!alongLine) {
    *v = left ? vLeft : vRight;
    return;
  }
  // Distance of p along the segment from its start.
  const float along = segLength > 0 ? Dot(p - segStart, segVector) / segLength : 0.0f;
  *v = along * (vRight - vLeft) / divisor / scale + offsetBefore;
}

CLineBuilder::CLineBuilder(bool twoTextures) : m_two(twoTextures), m_output(twoTextures) {
  m_points.reserve(16);
  m_pieceStart.reserve(32);
  m_pieceCount.reserve(32);
  m_pieceSplit.reserve(32);
  m_left.reserve(16);
  m_right.reserve(16);
}

void CLineBuilder::Reset() {
  // Derived here from the lateral count and the texture mode, so both must be set before Reset.
  // Four laterals also fill the whole band's list, six the fill list as well.
  m_output.wholeList = (lateralCount == 4 || lateralCount == 6) && !texture.alongLine;
  m_output.fillList = lateralCount == 6 && !texture.alongLine;
  m_points.clear();
  m_pieceStart.clear();
  m_pieceCount.clear();
  m_pieceSplit.clear();
  m_left.clear();
  m_right.clear();
  m_output.Reset();
  texture.runningOffset = 0;
}

void CLineBuilder::MoveTo(float x, float y, float z) {
  m_points.emplace_back(x, y, z);
  m_pieceStart.push_back(0);
  m_pieceCount.push_back(1);
  m_pieceSplit.push_back(0);
}

void CLineBuilder::LineTo(float x, float y, float z) {
  if (NonFinite(x) || NonFinite(y) || m_pieceCount.empty()) return;
  const TvPoint p(x, y, z);
  // One point gives no direction yet, so the second point is taken without a turn test.
  if (m_pieceCount.back() <= 1) {
    m_points.push_back(p);
    ++m_pieceCount.back();
    return;
  }
  const TvPoint a = m_points.back();
  const TvPoint b = m_points[m_points.size() - 2];
  const TvPoint d1 = Normalised(a - b);
  const TvPoint d2 = Normalised(p - a);
  if (NonFinite(d2.x) || NonFinite(d2.y) || NonFinite(d2.z)) return;
  const float c = std::clamp(Dot(d1, d2), -1.0f, 1.0f);
  if (NonFinite(c)) return;
  // The dot product of the two unit directions is the cosine of the turn. Points (0,0), (10,0),
  // (5,1) give about -0.98: the corner (10,0) ends the first piece and, copied, starts a second
  // one at index 2.
  if (c >= 0) {
    m_points.push_back(p);
    ++m_pieceCount.back();
    return;
  }
  // Sharper than a right angle: a new piece from a copy of the corner.
  m_pieceStart.push_back(static_cast<int>(m_points.size()));
  m_pieceCount.push_back(2);
  m_pieceSplit.push_back(1);
  m_points.push_back(Flat(a));
  m_points.push_back(p);
}

void CLineBuilder::DoBuilderLine() {
  for (int i = 0; i < PieceCount(); ++i) {
    // The edge lists and the texture offset belong to one piece; BuildPiece reads the last entries
    // of the lists as the previous row.
    m_left.clear();
    m_right.clear();
    texture.runningOffset = 0;
    DoInnerBuilderLine(m_pieceStart[i], m_pieceCount[i], m_pieceSplit[i] != 0, i);
  }
}

void CLineBuilder::DoInnerBuilderLine(int start, int count, bool split, int piece) {
  BuildPiece(start, count, split, piece);
}

void CLineBuilderInner::DoInnerBuilderLine(int start, int count, bool split, int piece) {
  BuildPiece(start, count, split, piece);
}

void CLineBuilder::Emit(const TvPoint& p, bool left) {
  float u = 0, v = 0;
  texture.CalTexture(p, left, &u, &v);
  m_output.AddVertex(p, u, v, left ? texture.u2Left : texture.u2Right);
}

int CLineBuilder::EmitRow(const TvPoint& left, const TvPoint& right) {
  const int first = m_output.VertexCount();
  const CLineTextureBuilder& t = texture;
  for (int i = 0; i < lateralCount; ++i) {
    const float f = laterals[i];
    const TvPoint p = Flat(left + (right - left) * f);
    m_output.AddVertex(p, t.uLeft + (t.uRight - t.uLeft) * f, t.vLeft + (t.vRight - t.vLeft) * f,
                       t.u2Left + (t.u2Right - t.u2Left) * f);
  }
  return first;
}

// Joins two rows, given by their first vertex indices. With six laterals the sides run 0 to 2 and
// 3 to 5, the whole band 0 to 5 and the fill 1 to 4; for rows at 0 and 6 the first side is the
// triangles 0, 2, 6 and 2, 6, 8.
void CLineBuilder::AddStrips(int a, int b) {
  const int last = lateralCount - 1;
  if (lateralCount == 2) {
    for (int v : {a, a + 1, b, a + 1, b, b + 1}) m_output.AddVertexIndex(v);
    return;
  }
  // The sides: from the first lateral to the one before the middle, from
  // the one after it to the last (the laterals between are not used).
  const int half = lateralCount / 2;
  for (const auto& [from, to] : {std::pair{0, half - 1}, std::pair{half, last}})
    for (int v : {a + from, a + to, b + from, a + to, b + from, b + to}) m_output.AddVertexIndex(v);
  for (int v : {a, a + last, b, a + last, b, b + last}) m_output.AddWholeVertexIndex(v);
  if (lateralCount == 6)
    for (int v : {a + 1, a + 4, b + 1, a + 4, b + 1, b + 4}) m_output.AddFillVertexIndex(v);
}

// Walks the centre line with c as the current corner, s as the vector leading into it and d as
// that segment's unit normal. The left edge lies on the side of (y, -x) of the direction. Fewer
// than two points draw nothing.
void CLineBuilder::BuildPiece(int start, int count, bool split, int piece) {
  if (count < 2) return;
  const float w = halfWidth;
  const TvPoint* pts = m_points.data() + start;
  texture.runningOffset = 0;
  TvPoint s = pts[1] - pts[0];
  TvPoint n = Normalised(TvPoint(s.y, -s.x));
  const TvPoint o = IsZero(n) ? n : WithLength(n, w);
  m_left.push_back(Flat(pts[0] + o));
  m_right.push_back(Flat(pts[0] - o));
  DoAddCap(pts[0], s, true, split, piece);
  // Rows can be shared by neighbouring quads because their coordinates depend only on the place
  // across the band. With the texture running along the line, a corner's v depends on its segment,
  // so corners are emitted again for each one.
  const bool cut = (lateralCount == 2 || lateralCount == 4 || lateralCount == 6) && !texture.alongLine;
  int row = cut ? EmitRow(m_left.back(), m_right.back()) : 0;
  TvPoint c = pts[1];
  TvPoint d = n;
  for (int i = 2; i < count; ++i) {
    const TvPoint q = pts[i];
    const TvPoint qc = q - c;
    const TvPoint h = Normalised(TvPoint(qc.y, -qc.x));
    const float k = std::clamp(Dot(d, h), -1.0f, 1.0f);
    // Here the mitre length below would divide by zero. As c, s and d stay as they are, the
    // skipped point leaves no trace in the band.
    if (std::fabs(static_cast<double>(k) + 1.0) < kZero) continue;  // straight back: joined to the next point
    TvPoint l = d + h;
    // The root is the cosine of half the turn, so the tip meets both offset edges. For a right
    // angle k is 0, and a half width of 4 gives a mitre length of about 5.66.
    if (!IsZero(l)) l.setLength(w / std::sqrt(0.5f * k + 0.5f));
    if (cut && k >= kMitredJoint) {
      // A gentle turn: one mitred row, no bevel.
      m_left.push_back(Flat(c + l));
      m_right.push_back(Flat(c - l));
      const int joined = EmitRow(m_left.back(), m_right.back());
      AddStrips(row, joined);
      row = joined;
    } else {
      const TvPoint pl = m_left.back(), pr = m_right.back();
      // d and h are unit normals (or left at zero length): scaling them is
      // setting their length.
      const TvPoint dW = d * w, hW = h * w;
      // Positive when the left edge is on the outside of the turn. Going along (1,0) to the corner
      // (10,0) and then along (0,1), with half width 1, gives turn 1: the left edge gets (10,-1)
      // and then the joint (11,0), while the right edge has the single mitre point (9,1).
      const float turn = d.x * h.y - d.y * h.x;
      TvPoint newLeft, newRight, joint;
      if (turn > 0) {
        newLeft = c + dW;
        newRight = c - l;
        joint = c + hW;
      } else {
        newLeft = c + l;
        newRight = c - dW;
        joint = c - hW;
      }
      newLeft = Flat(newLeft);
      newRight = Flat(newRight);
      joint = Flat(joint);
      // s leads into c, so c - s is the start of the segment just finished. This must come before
      // the Emit calls below.
      if (texture.alongLine) texture.SetLine(c - s, c);
      m_left.push_back(newLeft);
      // Only the outer edge gets the extra point, so the last entries of both lists are now the
      // corners where the next segment starts.
      m_right.push_back(newRight);
      (turn > 0 ? m_left : m_right).push_back(joint);
      if (cut) {
        // The quad to the joint, then the bevel as a quad from the joint's
        // row to the next quad's first row (one of its corners shared).
        const int joined = EmitRow(newLeft, newRight);
        const int next = EmitRow(m_left.back(), m_right.back());
        AddStrips(row, joined);
        AddStrips(joined, next);
        row = next;
      } else {
        m_output.BeginGroup();
        Emit(pl, true);
        Emit(pr, false);
        Emit(newLeft, true);
        Emit(newRight, false);
        Emit(joint, turn > 0);
        // The first two triangles are the quad up to the corner, the third is the bevel between
        // the mitre point and the two outer points.
        for (int idx : {0, 1, 2, 1, 2, 3, 2, 3, 4}) m_output.AddIndex(idx);
      }
    }
    s = qc;
    c = q;
    d = h;
  }
  const TvPoint oe = WithLength(d, w);
  m_left.push_back(Flat(c + oe));
  m_right.push_back(Flat(c - oe));
  if (texture.alongLine) texture.SetLine(c - s, c);
  const size_t nl = m_left.size(), nr = m_right.size();
  // Each list holds at least the start entry and the one just added, so the index two from the end
  // is valid. The cut band uses only the last two corners, since its previous row is already
  // written.
  const TvPoint corners[4] = {m_left[nl - 2], m_right[nr - 2], m_left[nl - 1], m_right[nr - 1]};
  if (cut) {
    AddStrips(row, EmitRow(corners[2], corners[3]));
  } else {
    m_output.BeginGroup();
    Emit(corners[0], true);
    Emit(corners[1], false);
    Emit(corners[2], true);
    Emit(corners[3], false);
    for (int idx : {0, 1, 2, 1, 2, 3}) m_output.AddIndex(idx);
  }
  DoAddCap(c, s, false, split, piece);
}

// Decides whether a piece end gets a cap and how long it is. The skip flags apply only to the
// outer ends of the line, not to the ends made by a split; a start cap also needs fullCaps or a
// split. With half width 9, two textures give 4.5 for full caps and 4 otherwise; one texture gives
// 9, or about 4 without full caps when the cap spans at least half of the texture's u.
void CLineBuilder::DoAddCap(const TvPoint& point, const TvPoint& direction, bool isStart, bool split, int piece) {
  if (capType != 1) return;
  if (isStart ? skipFirstCap && piece == 0 : skipLastCap && piece == PieceCount() - 1) return;
  if (isStart && !(fullCaps || split)) return;
  float capLength = halfWidth;
  if (m_two) {
    capLength = fullCaps ? halfWidth * 0.5f : halfWidth * 4.0f / 9.0f;
  } else if (!fullCaps && std::fabs(texture.capURight - texture.capULeft) >= 0.5f) {
    capLength = halfWidth * 0.444444f;
  }
  AddCap(point, direction, isStart, capLength);
}

void CLineBuilder::AddCap(const TvPoint& b, const TvPoint& dir, bool isStart, float capLength) {
  TvPoint c = isStart ? dir * -1.0f : dir;
  c.normalize();
  c.setLength(capLength);
  const TvPoint f = b + c;
  if (NonFinite(f.x) || NonFinite(f.y)) return;
  TvPoint r = WithLength(Normalised(TvPoint(c.y, -c.x)), halfWidth);
  // At the start c points backwards, which would swap the sides; the flip keeps r on the band's
  // left edge, so the cap's u matches the band's.
  if (isStart) r = r * -1.0f;
  const TvPoint corners[4] = {Flat(b + r), Flat(b - r), Flat(f + r), Flat(f - r)};
  for (const TvPoint& p : corners)
    if (NonFinite(p.x) || NonFinite(p.y)) return;
  const CLineTextureBuilder& t = texture;
  const bool ownCut = capFrom > 0 || capTo < 1 || capReach < 1;
  // The fill limits count only when Reset has switched the fill list on.
  const bool fillCut = m_output.fillList && (fillCapFrom > 0 || fillCapTo < 1 || fillCapReach < 1);
  const bool cut = ownCut || fillCut;
  // The cap whole: for every list, or only for the whole band's when it is
  // cut.
  if (!cut || m_output.wholeList) {
    m_output.BeginGroup();
    m_output.AddCapVertex(corners[0], t.capULeft, t.capVBase, t.cap2ULeft, t.cap2VBase);
    m_output.AddCapVertex(corners[1], t.capURight, t.capVBase, t.cap2URight, t.cap2VBase);
    m_output.AddCapVertex(corners[2], t.capULeft, t.capVTip, t.cap2ULeft, t.cap2VTip);
    m_output.AddCapVertex(corners[3], t.capURight, t.capVTip, t.cap2URight, t.cap2VTip);
    // The flags choose the lists in the order own, whole band, fill; a list whose cap is cut gets
    // its triangles from the part below instead.
    for (int idx : {0, 1, 2, 1, 2, 3}) m_output.AddIndexTo(idx, !ownCut, true, !fillCut);
  }
  // A part that shows: its corners and coordinates where the whole quad has
  // them (the quad maps them linearly).
  auto part = [&](float from, float to, float reach, bool own, bool fill) {
    // A cut that leaves no length or no width adds nothing.
    if (!(reach > 0) || !(to > from)) return;
    auto across = [](float a, float b, float f) { return a + (b - a) * f; };
    const TvPoint tip = b + c * reach;
    // Fractions run from the left edge to the right: 0 gives r, 0.25 half of r, 0.5 the centre and
    // 1 gives -r.
    const TvPoint sideFrom = r * (1.0f - 2.0f * from), sideTo = r * (1.0f - 2.0f * to);
    const float uFrom = across(t.capULeft, t.capURight, from), uTo = across(t.capULeft, t.capURight, to);
    const float u2From = across(t.cap2ULeft, t.cap2URight, from), u2To = across(t.cap2ULeft, t.cap2URight, to);
    const float vTip = across(t.capVBase, t.capVTip, reach), v2Tip = across(t.cap2VBase, t.cap2VTip, reach);
    m_output.BeginGroup();
    m_output.AddCapVertex(Flat(b + sideFrom), uFrom, t.capVBase, u2From, t.cap2VBase);
    m_output.AddCapVertex(Flat(b + sideTo), uTo, t.capVBase, u2To, t.cap2VBase);
    m_output.AddCapVertex(Flat(tip + sideFrom), uFrom, vTip, u2From, v2Tip);
    m_output.AddCapVertex(Flat(tip + sideTo), uTo, vTip, u2To, v2Tip);
    for (int idx : {0, 1, 2, 1, 2, 3}) m_output.AddIndexTo(idx, own, false, fill);
  };
  // When both cuts have the same limits, one set of vertices serves both lists, and the second
  // call is left out.
  const bool same = fillCapFrom == capFrom && fillCapTo == capTo && fillCapReach == capReach;
  if (ownCut) part(capFrom, capTo, capReach, true, fillCut && same);
  if (fillCut && !(ownCut && same)) part(fillCapFrom, fillCapTo, fillCapReach, false, true);
}

// Both checks come before the first insert, so a refused result leaves the arrays unchanged. The
// layouts must match because a vertex takes 9 floats with two textures and 6 with one.
bool CLinesArraysTess::AddLineBuilderResult(const CLineBuilder& builder) {
  const CTriangleList& out = builder.Output();
  if (out.Stride() != Stride()) return false;
  if (VertexCount() + out.VertexCount() > kMaxVertices) return false;
  const size_t floats = static_cast<size_t>(out.VertexCount()) * (m_two ? 9 : 6);
  m_vertices.insert(m_vertices.end(), out.Vertices(), out.Vertices() + floats);
  m_indices.insert(m_indices.end(), out.Indices(), out.Indices() + out.IndexCount());
  return true;
}

// Returns a malloc copy that the caller frees. Empty data still allocates one byte, so null means
// that the allocation failed; the size is reported in either case.
void* CLinesArraysTess::GetVexBuffer(int* bytes) const {
  const size_t n = m_vertices.size() * sizeof(float);
  if (bytes != nullptr) *bytes = static_cast<int>(n);
  void* copy = malloc(n > 0 ? n : 1);
  if (copy != nullptr && n > 0) memcpy(copy, m_vertices.data(), n);
  return copy;
}

// Same ownership and empty case as GetVexBuffer; the size is in bytes, two per index.
void* CLinesArraysTess::GetIndexBuffer(int* bytes) const {
  const size_t n = m_indices.size() * sizeof(uint16_t);
  if (bytes != nullptr) *bytes = static_cast<int>(n);
  void* copy = malloc(n > 0 ? n : 1);
  if (copy != nullptr && n > 0) memcpy(copy, m_indices.data(), n);
  return copy;
}
