#include "mapengine/render/layer/ctv_tg_gl_width_lines.hpp"

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "mapengine/render/geometry/glfloat_point_list.hpp"
#include "mapengine/render/geometry/line_builder.hpp"
#include "mapengine/render/layer/tg_arrow_road_manager.hpp"
#include "mapengine/render/layer/tg_texture_file.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"
#include "mapengine/render/tg_render_context.hpp"

namespace {

int32_t RecordKey(const VmapStyleRecord* record) { return record != nullptr ? record->FirstKey() : 0; }

// One line builder of each vertex format per thread, reused from drawable to
// drawable so that its working arrays keep their room; its settings are put
// back to the constructed ones before a drawable sets its own.
CLineBuilder& ThreadLineBuilder(bool twoTextures) {
  thread_local CLineBuilder one(false);
  thread_local CLineBuilderInner two;
  CLineBuilder& b = twoTextures ? static_cast<CLineBuilder&>(two) : one;
  b.fullCaps = false;
  b.halfWidth = 0;
  b.capType = 0;
  b.skipFirstCap = b.skipLastCap = false;
  b.texture = CLineTextureBuilder{};
  b.lateralCount = 0;
  b.capFrom = 0, b.capTo = 1, b.capReach = 1;
  b.fillCapFrom = 0, b.fillCapTo = 1, b.fillCapReach = 1;
  b.Reset();
  return b;
}

// A segment of a one-way road, for the search of roads running beside it:
// its ends, its road and part, and how far along its part it starts.
struct GapSegment {
  float x0, y0, x1, y1;
  uint32_t road, part;
  float along, length;
};

uint64_t GapCell(int64_t cx, int64_t cy) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) | static_cast<uint32_t>(cy);
}

int64_t GapCellOf(float v, float cell) { return static_cast<int64_t>(std::floor(v / cell)); }

// An end of a road part: where it is, the way out of the part there (unit),
// the length of the part's last stretch up to it and the point that stretch
// comes from, which end of which part.
struct PartEnd {
  float x, y, dx, dy, length, px, py;
  uint32_t part;
  bool first;
};

// The ends of every part of some roads, and the count of those parts.
struct PartEnds {
  std::vector<PartEnd> ends;
  uint32_t parts = 0;
};

// The ends of every part of `roads`, in part order, the first end before the
// last; an end whose part has no point apart from it (at a finite distance)
// is left out.
PartEnds CollectPartEnds(const std::vector<Road>& roads) {
  PartEnds out;
  uint32_t part = 0;
  for (const Road& road : roads) {
    for (int p = 0; p < road.PartCount(); ++p, ++part) {
      const float* pts = road.PartPoints(p);
      const int n = road.PartPointCount(p);
      for (const bool first : {true, false}) {
        // From the end to the first point apart from it.
        const int at = first ? 0 : n - 1, step = first ? 1 : -1;
        for (int i = at + step; i >= 0 && i < n; i += step) {
          const float dx = pts[2 * at] - pts[2 * i], dy = pts[2 * at + 1] - pts[2 * i + 1];
          const float length = std::hypot(dx, dy);
          if (!(length > 0) || !std::isfinite(length)) continue;
          out.ends.push_back({pts[2 * at], pts[2 * at + 1], dx / length, dy / length, length, pts[2 * i], pts[2 * i + 1],
                           part, first});
          break;
        }
      }
    }
  }
  out.parts = part;
  return out;
}

uint64_t EndKey(float x, float y) {
  uint32_t a = 0, b = 0;
  std::memcpy(&a, &x, sizeof a);
  std::memcpy(&b, &y, sizeof b);
  return (static_cast<uint64_t>(a) << 32) | b;
}

// The bits of CTvTgGLWidthLines::CoveredCaps, of `parts` parts whose ends
// are `ends` (CollectPartEnds).
std::vector<uint8_t> CoveredCapsOf(std::vector<PartEnd> ends, uint32_t parts, float reach) {
  // Bit 0: the part's first cap is covered, bit 1: its last. An end's cap
  // reaches `reach` beyond it; another part going on straight from the same
  // point (its way out there opposite, within about a degree) with a first
  // stretch at least that long lays its band over the cap, and the same
  // colour over the same colour changes nothing: the cap is left out, as
  // the other part's cap is over this band.
  std::vector<uint8_t> covered(parts, 0);
  if (!(reach >= 0) || !std::isfinite(reach) || ends.size() < 2) return covered;
  std::sort(ends.begin(), ends.end(),
            [](const PartEnd& a, const PartEnd& b) { return EndKey(a.x, a.y) < EndKey(b.x, b.y); });
  constexpr float kStraight = -0.9998f;
  for (size_t i = 0; i < ends.size();) {
    size_t j = i;
    const uint64_t key = EndKey(ends[i].x, ends[i].y);
    while (j < ends.size() && EndKey(ends[j].x, ends[j].y) == key) ++j;
    // A point where many parts end is looked at whole only up to a bound.
    for (size_t a = i; a < j && a < i + 16; ++a) {
      for (size_t b = a + 1; b < j && b < i + 16; ++b) {
        const PartEnd &e = ends[a], &f = ends[b];
        if (e.part == f.part && e.first == f.first) continue;
        if (e.dx * f.dx + e.dy * f.dy > kStraight || e.length < reach || f.length < reach) continue;
        covered[e.part] |= e.first ? 1 : 2;
        covered[f.part] |= f.first ? 1 : 2;
      }
    }
    i = j;
  }
  return covered;
}

// The bits of CTvTgGLWidthLines::SeamEnds for the square `box`, of `parts`
// parts whose ends are `ends`.
std::vector<uint8_t> SeamEndsOf(const std::vector<PartEnd>& ends, uint32_t parts, const float box[4], float reach) {
  std::vector<uint8_t> seams(parts, 0);
  const float x0 = std::min(box[0], box[2]), x1 = std::max(box[0], box[2]);
  const float y0 = std::min(box[1], box[3]), y1 = std::max(box[1], box[3]);
  if (!(x0 < x1) || !(y0 < y1) || !std::isfinite(x1 - x0) || !std::isfinite(y1 - y0) || !(reach >= 0) ||
      !std::isfinite(reach))
    return seams;
  for (const PartEnd& e : ends) {
    const bool onX = e.x == x0 || e.x == x1, onY = e.y == y0 || e.y == y1;
    // On one edge, not a corner (the road may run on into either grid
    // there) and within the square's extent along that edge.
    if (onX == onY || e.x < x0 || e.x > x1 || e.y < y0 || e.y > y1) continue;
    // The stretch to the end comes from inside, across the edge's line, and
    // is long enough that the band's end lies square across its
    // continuation.
    const bool inside = onX ? (e.x == x0 ? e.px > x0 : e.px < x1) : (e.y == y0 ? e.py > y0 : e.py < y1);
    if (inside && e.length >= reach) seams[e.part] |= e.first ? 1 : 2;
  }
  return seams;
}

}  // namespace

std::vector<uint8_t> CTvTgGLWidthLines::CoveredCaps(float reach) const {
  PartEnds ends = CollectPartEnds(m_roads);
  return CoveredCapsOf(std::move(ends.ends), ends.parts, reach);
}

std::vector<uint8_t> CTvTgGLWidthLines::SeamEnds(float reach) const {
  const PartEnds ends = CollectPartEnds(m_roads);
  return SeamEndsOf(ends.ends, ends.parts, tileBox, reach);
}

void CTvTgGLWidthLines::GapStrips(float limit, float step, std::vector<float>* xy, std::vector<uint32_t>* triangles) const {
  xy->clear();
  triangles->clear();
  if (!(limit > 0) || !(step > 0) || !std::isfinite(limit) || !std::isfinite(step)) return;
  // Segments are listed in square cells of twice `limit` by points at most
  // half a cell apart along them, so every segment within `limit` of a
  // sample is listed in the sample's cell or one of its eight neighbours.
  const float cell = 2 * limit;
  thread_local std::vector<GapSegment> segments;
  thread_local std::vector<std::pair<uint64_t, uint32_t>> listed;
  segments.clear();
  listed.clear();
  // Cells are counted from a cell beyond the one-way roads' lowest x and y,
  // so every cell a sample looks at has a number of 0 or more: a column's
  // cells then follow one another in the sorted list.
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  double total = 0;  // the one-way roads' length
  size_t count = 0;  // and segments
  for (const Road& road : m_roads) {
    if (road.arrow == 0) continue;
    for (int p = 0; p < road.PartCount(); ++p) {
      const float* pts = road.PartPoints(p);
      for (int i = 0; i < road.PartPointCount(p); ++i) {
        x0 = std::min(x0, pts[2 * i]), x1 = std::max(x1, pts[2 * i]);
        y0 = std::min(y0, pts[2 * i + 1]), y1 = std::max(y1, pts[2 * i + 1]);
        if (i > 0) total += std::hypot(pts[2 * i] - pts[2 * i - 2], pts[2 * i + 1] - pts[2 * i - 1]), ++count;
      }
    }
  }
  // The work is bounded: roads this thin beside their drawable's extent (a
  // million cell entries or samples) keep their gaps.
  constexpr double kMostWork = 1 << 20;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) ||
      !(total < kMostWork * step) || !(2 * total / cell + static_cast<double>(count) < kMostWork) ||
      !((x1 - x0) / cell < kMostWork) || !((y1 - y0) / cell < kMostWork))
    return;
  x0 -= cell, y0 -= cell;
  auto cellOf = [&](float x, float y, int64_t* cx, int64_t* cy) {
    *cx = GapCellOf(x - x0, cell);
    *cy = GapCellOf(y - y0, cell);
  };
  for (size_t r = 0; r < m_roads.size(); ++r) {
    const Road& road = m_roads[r];
    if (road.arrow == 0) continue;
    for (int p = 0; p < road.PartCount(); ++p) {
      const float* pts = road.PartPoints(p);
      float along = 0;
      for (int i = 0; i + 1 < road.PartPointCount(p); ++i) {
        const float length = std::hypot(pts[2 * i + 2] - pts[2 * i], pts[2 * i + 3] - pts[2 * i + 1]);
        if (!(length > 0) || !std::isfinite(length)) continue;
        const GapSegment g{pts[2 * i], pts[2 * i + 1], pts[2 * i + 2], pts[2 * i + 3], static_cast<uint32_t>(r),
                           static_cast<uint32_t>(p), along, length};
        along += length;
        const auto index = static_cast<uint32_t>(segments.size());
        segments.push_back(g);
        const int n = static_cast<int>(std::min(std::ceil(2 * length / cell), 65536.0f));
        uint64_t last = 0;
        for (int k = 0; k <= n; ++k) {
          const float t = static_cast<float>(k) / static_cast<float>(n);
          int64_t cx = 0, cy = 0;
          cellOf(g.x0 + t * (g.x1 - g.x0), g.y0 + t * (g.y1 - g.y0), &cx, &cy);
          const uint64_t key = GapCell(cx, cy);
          if (k > 0 && key == last) continue;
          listed.emplace_back(key, index);
          last = key;
        }
      }
    }
  }
  if (segments.size() < 2) return;
  std::sort(listed.begin(), listed.end());

  // The nearest point to the sample (x, y), `along` its part `part` of road
  // `road` on a segment of (dx, dy), closer than `limit`, on a segment
  // running within about 20 degrees of it: either way on a later one-way
  // road or a later part of the same road, against it further on along the
  // same part (the way back of a street drawn as one loop). Each pair is
  // found once, from its first.
  auto partner = [&](uint32_t road, uint32_t part, float along, float x, float y, float dx, float dy, float* fx,
                     float* fy) {
    const float dl = std::hypot(dx, dy);
    float best = limit * limit;
    bool found = false;
    int64_t cx = 0, cy = 0;
    cellOf(x, y, &cx, &cy);
    for (int64_t ox = -1; ox <= 1; ++ox) {
      // The three cells of a column in one run of the list.
      const uint64_t last = GapCell(cx + ox, cy + 1);
      auto it = std::lower_bound(listed.begin(), listed.end(), std::make_pair(GapCell(cx + ox, cy - 1), uint32_t{0}));
      for (; it != listed.end() && it->first <= last; ++it) {
        const GapSegment& g = segments[it->second];
        if (g.road < road || (g.road == road && g.part < part)) continue;
        const float sx = g.x1 - g.x0, sy = g.y1 - g.y0, sl = g.length;
        const bool self = g.road == road && g.part == part;
        const float cosine = (sx * dx + sy * dy) / (sl * dl);
        // The way back of a loop runs against it.
        if (self ? cosine > -0.94f : std::fabs(cosine) < 0.94f) continue;
        // Beyond a segment's ends by at most half the fill (its cap).
        const float t = ((x - g.x0) * sx + (y - g.y0) * sy) / (sl * sl);
        const float over = 0.5f * frontGLWidth / sl;
        if (t < -over || t > 1 + over) continue;
        const float tc = std::clamp(t, 0.0f, 1.0f);
        if (self && g.along + tc * sl <= along) continue;
        const float px = g.x0 + tc * sx, py = g.y0 + tc * sy;
        const float d = (x - px) * (x - px) + (y - py) * (y - py);
        if (d < best) {
          best = d;
          *fx = px;
          *fy = py;
          found = true;
        }
      }
    }
    return found;
  };

  for (size_t r = 0; r < m_roads.size(); ++r) {
    const Road& road = m_roads[r];
    if (road.arrow == 0) continue;
    for (int p = 0; p < road.PartCount(); ++p) {
      const float* pts = road.PartPoints(p);
      const int count = road.PartPointCount(p);
      // The previous sample of this part, whether it had a partner (its pair
      // of strip vertices then the last two out) and the partner.
      bool have = false, held = false;
      float hx = 0, hy = 0, hfx = 0, hfy = 0, along = 0;
      for (int i = 0; i + 1 < count; ++i) {
        const float x0 = pts[2 * i], y0 = pts[2 * i + 1], dx = pts[2 * i + 2] - x0, dy = pts[2 * i + 3] - y0;
        const float length = std::hypot(dx, dy);
        if (!(length > 0) || !std::isfinite(length)) continue;
        const int n = static_cast<int>(std::min(std::ceil(length / step), 65536.0f));
        for (int k = i == 0 ? 0 : 1; k <= n; ++k) {
          const float t = static_cast<float>(k) / static_cast<float>(n);
          const float x = x0 + t * dx, y = y0 + t * dy;
          float fx = 0, fy = 0;
          const bool found =
              partner(static_cast<uint32_t>(r), static_cast<uint32_t>(p), along + t * length, x, y, dx, dy, &fx, &fy);
          const auto at = static_cast<uint32_t>(xy->size() / 2);
          if (found) {
            // The partner's points follow on as this road's do: one strip.
            if (held && std::hypot(fx - hfx, fy - hfy) <= std::hypot(x - hx, y - hy) + limit) {
              triangles->insert(triangles->end(), {at - 2, at - 1, at, at - 1, at + 1, at});
            } else if (have && !held) {
              // A strip starts narrowing from the sample before, so the space
              // between the roads opens as a wedge, not a step.
              xy->insert(xy->end(), {hx, hy});
              triangles->insert(triangles->end(), {at, at + 1, at + 2});
            }
            xy->insert(xy->end(), {x, y, fx, fy});
          } else if (held) {
            // ... and ends so.
            xy->insert(xy->end(), {x, y});
            triangles->insert(triangles->end(), {at - 2, at - 1, at});
          }
          have = true;
          held = found;
          hx = x, hy = y, hfx = fx, hfy = fy;
        }
        along += length;
      }
    }
  }
}

int CTvTgGLWidthLines::AddRoadWithPointList(const GlfloatPointList& points, int arrow, int nameLength) {
  if (points.PartCount() == 0) return 0;
  Road road(points);
  road.arrow = static_cast<uint8_t>(arrow);
  road.nameLength = nameLength;
  m_points += points.Total();
  m_roads.push_back(std::move(road));
  return 1;
}

bool CTvTgGLWidthLines::isValid(int more) const { return (int64_t{more} + m_points) * 6 < 65536; }

void CTvTgGLWidthLines::BuildRoads(CLineBuilder* builder, TgGLGeometry* out, bool skipRepeats, bool closeGaps) {
  // Each polyline's triangles go from the builder straight into the open
  // batch of `out`. A part of k points makes at most about 5k + 2 vertices
  // and 9k + 12 indices (a joint is five vertices and three triangles, the
  // caps four vertices each); the arrays are sized for that once.
  // A joint of a band cut in six is 12 vertices and 48 indices over its
  // lists.
  const bool six = builder->lateralCount == 6;
  const size_t more = six ? 3 : 1, moreIndices = six ? 6 : 1;
  out->Reserve(more * (5 * static_cast<size_t>(m_points) + 8 * m_roads.size()),
               moreIndices * (9 * static_cast<size_t>(m_points) + 12 * m_roads.size()));
  out->OpenBatch();
  std::vector<float> fed, moved;
  // A cut band's whole strips and the fill's, relative to the open batch's
  // first vertex (parts kBandWhole and kBandFill).
  std::vector<uint16_t> whole, fill;
  const std::vector<uint16_t>* const lists[2] = {&whole, &fill};
  // The caps another part's band covers are left out (width lines only).
  // Where a normal road runs on across its grid's edge, its band ends
  // square a little past the edge, without a cap (SeamEnds). Both read the
  // part ends, collected once.
  std::vector<uint8_t> covered, seams;
  if (closeGaps && builder->capType == 1) {
    PartEnds ends = CollectPartEnds(m_roads);
    if (lineStyle == 0) seams = SeamEndsOf(ends.ends, ends.parts, tileBox, builder->halfWidth);
    covered = CoveredCapsOf(std::move(ends.ends), ends.parts, builder->halfWidth);
  }
  const float overlap = SeamOverlap(windowPixel, builder->halfWidth);
  uint32_t part = 0;
  for (const Road& road : m_roads) {
    for (int p = 0; p < road.PartCount(); ++p, ++part) {
      const uint8_t cover = part < covered.size() ? covered[part] : 0;
      const uint8_t seam = part < seams.size() && std::isfinite(overlap) ? seams[part] & ~cover : 0;
      builder->skipFirstCap = ((cover | seam) & 1) != 0;
      builder->skipLastCap = ((cover | seam) & 2) != 0;
      const float* points = road.PartPoints(p);
      size_t n = static_cast<size_t>(road.PartPointCount(p));
      if (seam != 0 && n >= 2) {
        // The end point (with its repeats) moved on along the road's way
        // out there.
        moved.assign(points, points + 2 * n);
        for (const bool first : {true, false}) {
          if ((seam & (first ? 1 : 2)) == 0) continue;
          const size_t at = first ? 0 : n - 1;
          const float x = moved[2 * at], y = moved[2 * at + 1];
          size_t i = at;
          while (moved[2 * i] == x && moved[2 * i + 1] == y && (first ? i + 1 < n : i > 0)) i = first ? i + 1 : i - 1;
          const float dx = x - moved[2 * i], dy = y - moved[2 * i + 1], length = std::hypot(dx, dy);
          if (!(length > 0) || !std::isfinite(length)) continue;
          const float ox = dx / length * overlap, oy = dy / length * overlap;
          for (size_t k = at; moved[2 * k] == x && moved[2 * k + 1] == y; k = first ? k + 1 : k - 1) {
            moved[2 * k] = x + ox, moved[2 * k + 1] = y + oy;
            if (first ? k + 1 >= n : k == 0) break;
          }
        }
        points = moved.data();
      }
      if (skipRepeats) {
        fed.clear();
        for (size_t i = 0; i < n; ++i) {
          const size_t m = fed.size();
          if (m >= 2 && fed[m - 2] == points[2 * i] && fed[m - 1] == points[2 * i + 1]) continue;
          fed.insert(fed.end(), {points[2 * i], points[2 * i + 1]});
        }
        points = fed.data();
        n = fed.size() / 2;
      }
      if (n < 2) continue;
      for (int attempt = 0; attempt < 2; ++attempt) {
        const uint32_t batched = out->OpenBatchVertexCount();
        builder->Reset();
        builder->SetIndexBase(static_cast<int>(batched));
        builder->MoveTo(points[0], points[1]);
        for (size_t i = 1; i < n; ++i) builder->LineTo(points[2 * i], points[2 * i + 1]);
        builder->DoBuilderLine();
        const CTriangleList& made = builder->Output();
        if (batched + static_cast<uint32_t>(made.VertexCount()) <= CLinesArraysTess::kMaxVertices) {
          out->AppendToBatch(made.Vertices(), static_cast<uint32_t>(made.VertexCount()), made.Indices(),
                             static_cast<uint32_t>(made.IndexCount()));
          whole.insert(whole.end(), made.WholeIndices().begin(), made.WholeIndices().end());
          fill.insert(fill.end(), made.FillIndices().begin(), made.FillIndices().end());
          break;
        }
        // This batch is full: the road goes into a new one, built again
        // from index 0 (16-bit indices never wrap).
        if (batched == 0) break;  // too big for any batch
        out->CloseBatch(lists, 2);
        whole.clear();
        fill.clear();
      }
    }
  }
  builder->skipFirstCap = builder->skipLastCap = false;
  if (closeGaps) AppendGapStrips(out, &whole, &fill);
  out->CloseBatch(lists, 2);
}

void CTvTgGLWidthLines::AppendGapStrips(TgGLGeometry* out, std::vector<uint16_t>* whole,
                                        std::vector<uint16_t>* fill) const {
  const float f = frontGLWidth, k = backGLWidth;
  // Only a casing wider than an opaque fill shows between two fills; the
  // railway and subway lines fade with the map mode.
  const int32_t key = RecordKey(record);
  if (!m_twoStrokes || !(k > f) || !(f > 0) || frontColor[3] < 1.0f || highlight != 0 || indoor != 0 ||
      key == kRailwayRecord || key == kSubwayRecord)
    return;
  // The strips take the casing's coordinate at the band's clear edge and the
  // fill's at its solid middle: the casing leaves them clear, the fill
  // covers them.
  constexpr float kClearU = -0.25f, kSolidU = 0.25f, kBodyV = 0.5f;
  if (lineBand != nullptr &&
      (lineBand->Span(kClearU, kClearU) != TgLineBand::kClear || lineBand->Span(kSolidU, kSolidU) != TgLineBand::kSolid))
    return;
  thread_local std::vector<float> xy;
  thread_local std::vector<uint32_t> triangles;
  // Closed where the space between the fills is narrower than two casing
  // widths (the casings meet there) or than half the fill's width, whichever
  // is wider: what shows there reads as a line down one road, not as the
  // ground between two.
  GapStrips(f + std::max(k - f, 0.5f * f), k, &xy, &triangles);
  if (triangles.empty()) return;
  const uint32_t base = out->OpenBatchVertexCount(), n = static_cast<uint32_t>(xy.size() / 2);
  // Strips that do not fit the batch are left out (the gap shows as before).
  if (uint64_t{base} + n > CLinesArraysTess::kMaxVertices) return;
  thread_local std::vector<float> vertices;
  thread_local std::vector<uint16_t> indices;
  vertices.clear();
  indices.clear();
  for (uint32_t i = 0; i < n; ++i)
    vertices.insert(vertices.end(), {xy[2 * i], xy[2 * i + 1], 0.0f, kClearU, kBodyV, 0.0f, kSolidU, kBodyV, 0.0f});
  for (uint32_t t : triangles) indices.push_back(static_cast<uint16_t>(base + t));
  if (m_cut) {
    // A cut band's fill draws the whole band's list or the fill's.
    out->AppendToBatch(vertices.data(), n, nullptr, 0);
    whole->insert(whole->end(), indices.begin(), indices.end());
    fill->insert(fill->end(), indices.begin(), indices.end());
  } else {
    out->AppendToBatch(vertices.data(), n, indices.data(), static_cast<uint32_t>(indices.size()));
  }
}

int CTvTgGLWidthLines::CutLaterals(const CLineTextureBuilder& t, float laterals[6]) const {
  if (lineBand == nullptr) return 0;
  float from = 0, solidFrom = 0, solidTo = 0, to = 0;
  if (!lineBand->Parts(t.uLeft, t.uRight, &from, &solidFrom, &solidTo, &to)) return 0;
  if (!m_twoStrokes) {
    if (!(0 <= from && from <= solidFrom && solidFrom < solidTo && solidTo <= to && to <= 1)) return 0;
    laterals[0] = from;
    laterals[1] = to;
    return 2;
  }
  // The casing reads the first coordinates, the fill the second: the band
  // keeps what either shows, its middle is the fill's solid run, and the
  // fill shows only between its own outer laterals (clear beyond them).
  float fillFrom = 0, fillTo = 0;
  if (!lineBand->Parts(t.u2Left, t.u2Right, &fillFrom, &solidFrom, &solidTo, &fillTo)) return 0;
  from = std::min(from, fillFrom);
  to = std::max(to, fillTo);
  if (!(0 <= from && from <= fillFrom && fillFrom <= solidFrom && solidFrom < solidTo && solidTo <= fillTo &&
        fillTo <= to && to <= 1))
    return 0;
  const float cut[6] = {from, fillFrom, solidFrom, solidTo, fillTo, to};
  std::copy(cut, cut + 6, laterals);
  return 6;
}

namespace {

// The part of a cap quad that coordinates u from `uLeft` to `uRight`
// across and v from `vBase` to `vTip` along show of `band` (see
// CLineBuilder::capFrom); the whole quad when the band cannot tell.
void CapPart(const TgLineBand* band, float uLeft, float uRight, float vBase, float vTip, float* from, float* to,
             float* reach) {
  *from = 0, *to = 1, *reach = 1;
  float f = 0, e = 0, r = 0;
  if (band == nullptr || !band->CapParts(uLeft, uRight, vBase, vTip, &f, &e, &r)) return;
  if (!(0 <= f && f <= e && e <= 1 && 0 <= r && r <= 1)) return;
  *from = f, *to = e, *reach = r;
}

}  // namespace

void CTvTgGLWidthLines::ProcessLinesBuffer(VmapEngine*) {
  const float f = frontGLWidth, k = backGLWidth;
  if (std::fabs(f) < 1e-11f && std::fabs(k) < 1e-11f) return;
  m_twoStrokes = f > 0 && k > 0;
  const float m = std::max(f, k);
  const float c = m_twoStrokes ? std::min((k - f) / (2 * m), 0.2f) : 0.0f;
  CLineBuilder* const builder = &ThreadLineBuilder(m_twoStrokes);
  CLineTextureBuilder& t = builder->texture;
  builder->fullCaps = true;
  builder->halfWidth = 0.9f * m;
  t.uLeft = -0.25f, t.vLeft = 0.5f, t.uRight = 0.75f, t.vRight = 0.5f;
  t.u2Left = -0.25f - c, t.u2Right = 0.75f + c;
  t.cap2ULeft = -0.25f - c, t.cap2VBase = 0.5f, t.cap2URight = 0.75f + c;
  t.cap2VTip = (indoor != 0 ? 0.01f : 0.25f) - 0.5f * c;
  t.capULeft = -0.25f, t.capVBase = 0.5f, t.capURight = 0.75f, t.capVTip = indoor != 0 ? 0.01f : 0.25f;
  t.alongLine = false;
  if (lineStyle == 0) {
    builder->capType = 1;
  } else if (lineStyle == 4) {
    builder->capType = 1;
    t.capULeft = -0.25f, t.capVBase = 0.1f, t.capURight = 0.75f, t.capVTip = 0.1f;
  } else {
    builder->capType = 0;
  }
  // One stroke: the band between the outer laterals. Two: the casing's
  // sides and middle apart, the fill over its own part of the band.
  builder->lateralCount = CutLaterals(t, builder->laterals);
  m_cut = builder->lateralCount != 0;
  // The caps of a cut band are cut to what their texture shows: the first
  // cap coordinates (the casing's, or the one stroke's) for the lists drawn
  // with them, the second for the fill's list.
  if (m_cut && builder->capType == 1) {
    CapPart(lineBand.get(), t.capULeft, t.capURight, t.capVBase, t.capVTip, &builder->capFrom, &builder->capTo,
            &builder->capReach);
    if (m_twoStrokes)
      CapPart(lineBand.get(), t.cap2ULeft, t.cap2URight, t.cap2VBase, t.cap2VTip, &builder->fillCapFrom,
              &builder->fillCapTo, &builder->fillCapReach);
  }
  m_cutFor = m_cut ? lineBand : nullptr;
  m_front = TgGLGeometry(m_twoStrokes ? 36 : 24);
  m_back = TgGLGeometry(24);
  m_front.SetChunkTriangles(kChunkTriangles);
  if (m > 0) BuildRoads(builder, &m_front, false, true);
}

void CTvTgGLWidthLines::GetGLRequiredBufferSize(uint32_t* vertexBytes, uint32_t* indexBytes) const {
  *vertexBytes += m_front.VertexBytes() + m_back.VertexBytes();
  *indexBytes += m_front.IndexBytes() + m_back.IndexBytes();
}

void CTvTgGLWidthLines::OnGLGenarator(TgRenderContext* context, TgGrid* grid) {
  if (vbo == 0 || uploaded != 0) return;
  if (m_front.Upload(context, grid) && m_back.Upload(context, grid)) uploaded = 1;
}

void CTvTgGLWidthLines::ModulateAlphaWithMapMode(const TgRenderContext* context, float front[4], float back[4]) const {
  std::copy(frontColor, frontColor + 4, front);
  std::copy(backColor, backColor + 4, back);
  if (context == nullptr) return;
  const int32_t key = RecordKey(record);
  float alpha = -1;
  if (context->isInMapMode(0) != 0) {
    if (key == kRailwayRecord) alpha = 0.5f;
    if (key == kSubwayRecord) alpha = 0.35f;
  } else if (context->isInMapMode(1) == 2 && key == kSubwayRecord && highlight == 0) {
    alpha = 0.35f;
  }
  if (alpha >= 0) front[3] = back[3] = alpha;
}

void CTvTgGLWidthLines::DrawStroke(TgRenderContext* context, const TgGLGeometry& geometry, uint32_t texture,
                                   const float color[4], int texCoord, uint32_t parts) {
  if (geometry.Batches().empty()) return;
  TgDrawingState& state = context->GetDrawingState();
  state.BindTexture(texture);
  state.SetColor(color);
  geometry.Draw(GL_TRIANGLES, 3, texCoord, &state, parts);
}

uint32_t CTvTgGLWidthLines::CasingParts(const float front[4], bool current) const {
  if (!m_cut || !m_twoStrokes) return ~0u;
  // Under an opaque fill the casing's middle is never seen: the fill of the
  // same road covers it later in this frame.
  const bool hidden = current && frontGLWidth > 0 && front[3] >= 1.0f;
  return hidden ? 1u << kBandEdges : 1u << kBandWhole;
}

uint32_t CTvTgGLWidthLines::FillParts(bool current) const {
  if (!m_cut || !m_twoStrokes) return ~0u;
  // Beyond its own laterals the fill's texture is clear for the profile the
  // band was cut for: drawn there, it would leave every pixel as it was.
  return current ? 1u << kBandFill : 1u << kBandWhole;
}

void CTvTgGLWidthLines::Draw(TgRenderContext* context, int pass) {
  if (context == nullptr) return;
  if (pass != kPassBackStroke && pass != kPassFrontStroke) return;
  const bool subway = RecordKey(record) == kSubwayRecord;
  if (highlight != 0) {
    if (context->isInMapMode(1) == 0 || !context->isInSelectedSubwayIds(static_cast<int64_t>(key))) return;
    context->subwayLineDrawn = 1;
  } else if (subway && context->isInMapMode(1) == 2 && context->isInSelectedSubwayIds(static_cast<int64_t>(key))) {
    return;  // its highlight drawable draws it
  }
  bool back = false, front = false;
  switch (lineStyle) {
    case 1: back = front = pass == kPassBackStroke; break;
    case 2: back = front = pass == kPassFrontStroke; break;
    default:
      back = pass == kPassBackStroke;
      front = pass == kPassFrontStroke;
      break;
  }
  if (vbo != 0 && uploaded == 0) return;
  // Thin lines of the same pass switch texturing and blending off.
  context->CommitDrawingState(kDrawingStateBlendTexture);
  float fc[4], bc[4];
  // Over satellite imagery the look's own (opaque) colours hold: a fill made
  // translucent here would pile up into light knots wherever two pieces of
  // road overlap, at every junction and join.
  ModulateAlphaWithMapMode(context, fc, bc);
  const uint32_t texture = context->textures[kTexWideLine];
  // A band cut for another line texture than the one bound draws the
  // casing's middle as well.
  const bool current = m_cut && m_cutFor.get() == context->lineBand.get();
  if (back && backGLWidth > 0) DrawStroke(context, m_front, texture, bc, 12, CasingParts(fc, current));
  if (front && frontGLWidth > 0)
    DrawStroke(context, m_front, texture, fc, m_twoStrokes ? 24 : 12, FillParts(current));
}

void CTvTgGLWidthLines::PrepareRoadsArror(VmapEngine* engine, TgRenderContext* context) {
  for (const Road& road : m_roads) road.PrepareRoadArrowLabel(engine, context);
}

// Dashed lines.

void CTvTgGLDashLines::generateTexcoordsWithLineType(int type, CLineBuilder* builder, float dashScale) {
  CLineTextureBuilder& t = builder->texture;
  t.u2Left = -0.25f, t.u2Right = 0.75f;
  if (type == 2) {
    t.uLeft = -0.25f, t.vLeft = 0.5f, t.uRight = 0.75f, t.vRight = 0.5f;
    t.alongLine = false;
    t.period = 1;
    t.divisor = std::numeric_limits<float>::infinity();
    t.scale = 0;
    return;
  }
  // Types without a listed pattern are dashed like type 3.
  float period = dashScale;
  if (type == 4) period = dashScale / 4;
  if (type == 5 || type == 8 || type == 9 || type == 11 || type == 12) period = dashScale / 2;
  t.uLeft = -0.25f, t.vLeft = 0, t.uRight = 0.75f, t.vRight = 1;
  t.alongLine = true;
  t.period = period;
  t.divisor = period;
  t.scale = 1;
}

uint32_t CTvTgGLDashLines::BindDashLineTexture(const TgRenderContext* context, int type) {
  if (context == nullptr) return 0;
  switch (type) {
    case 2: return context->textures[kTexWideLine];
    case 3:
    case 4: return context->textures[kTexDash34];
    case 5: return context->textures[kTexDash5];
    case 8:
    case 9:
    case 11:
    case 12: return context->textures[kTexDash891112];
    default: return 0;
  }
}

void CTvTgGLDashLines::ProcessDashLinesBuffer(VmapEngine*, bool front) {
  CLineBuilder& builder = ThreadLineBuilder(false);
  builder.fullCaps = true;
  builder.capType = 0;
  generateTexcoordsWithLineType(front ? frontType : backType, &builder, dashScale);
  builder.halfWidth = 0.9f * (front ? frontGLWidth : backGLWidth);
  TgGLGeometry& out = front ? m_front : m_back;
  out = TgGLGeometry(24);
  out.SetChunkTriangles(kChunkTriangles);
  BuildRoads(&builder, &out, true, false);
}

void CTvTgGLDashLines::ProcessLinesBuffer(VmapEngine* engine) {
  m_twoStrokes = false;
  m_front = TgGLGeometry(24);
  m_back = TgGLGeometry(24);
  if (frontGLWidth > 0) ProcessDashLinesBuffer(engine, true);
  if (backGLWidth > 0) ProcessDashLinesBuffer(engine, false);
}

void CTvTgGLDashLines::Draw(TgRenderContext* context, int pass) {
  if (context == nullptr || pass != kPassFrontStroke) return;
  if (vbo != 0 && uploaded == 0) return;
  if (std::fabs(frontGLWidth) < 1e-11f && std::fabs(backGLWidth) < 1e-11f) return;
  context->CommitDrawingState(kDrawingStateBlendTexture);
  float fc[4], bc[4];
  ModulateAlphaWithMapMode(context, fc, bc);
  DrawStroke(context, m_back, BindDashLineTexture(context, backType), bc, 12);
  DrawStroke(context, m_front, BindDashLineTexture(context, frontType), fc, 12);
}
