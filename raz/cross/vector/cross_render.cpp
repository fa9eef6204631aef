/*
 * Draws one decoded junction onto the shared raster canvas and hands the result out as a BMP.
 * RenderCross sets up the canvas, then lays down outlines, fills, centre lines, the link between
 * entering and leaving road and last the route with its arrow, so each layer covers the one
 * before. GetBuf copies the pixels behind a header and gives null until RenderCross has set up a
 * canvas. Geometry stays in picture units until Canvas doubles it; line widths are already canvas
 * pixels.
 */
#include "raz/cross/vector/cross_render.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raz/cross/raster/render.hpp"
#include "raz/cross/vector/cross_pict.hpp"

namespace {

// Canvas pixels. Each outline is 4 wider than its fill (20 against 16, 30 against 26), which
// leaves a rim of 2 pixels on both sides of a road.
constexpr int kNarrowOutline = 20;
constexpr int kBroadOutline = 30;
constexpr int kNarrowFill = 16;
constexpr int kBroadFill = 26;
constexpr int kCentreLine = 2;
constexpr int kRouteWidth = 10;
// This and the margin and head sizes below are picture units, so 70 here is 140 pixels on the
// canvas.
constexpr double kArrowReach = 70.0;
constexpr int kMargin = 30;
constexpr double kHeadLength = 12.0;
constexpr double kHeadHalfWidth = 7.0;

// Leaving takes precedence: a road with both bits set counts as leaving, and Entering refuses it.
bool Leaving(const CCrossRoad& r) { return (r.m_flags & CCrossRoad::kLeaving) != 0; }
bool Entering(const CCrossRoad& r) { return !Leaving(r) && (r.m_flags & CCrossRoad::kEntering) != 0; }
bool Broad(const CCrossRoad& r) {
  const uint32_t low = r.m_flags & 0xFF;
  return (low >> 4) == 1 && ((low & 0xF) == 0 || (low & 0xF) == 6);
}

TPNT<int> Canvas(int x, int y) { return {x * 2, y * 2}; }
TPNT<int> Canvas(const tagShapeNodeCoor& p) { return Canvas(p.x, p.y); }

// Writes the low byte first whatever the host's byte order, as BMP fields require: 54 becomes 36
// 00 00 00 in hex.
void Put32(unsigned char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

CCrossRender::CCrossRender(int width, int height)
    : m_width(width), m_height(height), m_render(CRenderFactory::GetInstance()) {}

CCrossRender::~CCrossRender() { CRenderFactory::Release(); }

void CCrossRender::Segments(const CCrossRoad& road, int width, unsigned int colour, bool dashed, int count) {
  const std::vector<tagShapeNodeCoor>& p = road.m_points;
  // A count of n draws n segments and so needs n + 1 points: count 2 stops after point 2. A
  // negative count takes the whole road, and a road of fewer than two points draws nothing.
  const size_t last = count < 0 ? p.size() : std::min(p.size(), static_cast<size_t>(count) + 1);
  for (size_t i = 1; i < last; ++i) {
    if (dashed) {
      m_render->DashLineEx(Canvas(p[i - 1]), Canvas(p[i]), width, colour, 0, 0);
    } else {
      m_render->DrawLine(Canvas(p[i - 1]), Canvas(p[i]), width, colour);
    }
  }
}

bool CCrossRender::PlaceArrow(const CCrossRoad& road, Arrow& arrow) const {
  const std::vector<tagShapeNodeCoor>& p = road.m_points;
  if (p.size() < 2) return false;
  // The arrow lies on the first segment reaching past 70 units, or the last.
  size_t segment = 1;
  double walked = 0;
  for (; segment < p.size(); ++segment) {
    const double dx = static_cast<double>(p[segment].x) - p[segment - 1].x;
    const double dy = static_cast<double>(p[segment].y) - p[segment - 1].y;
    walked += std::sqrt(dx * dx + dy * dy);
    // Segments of 40, 40 and 50 give 40, then 80, so the second one carries the arrow and
    // segmentsBefore is 1. The test for the last point keeps the index valid on short roads.
    if (walked > kArrowReach || segment + 1 == p.size()) break;
  }
  arrow.segmentsBefore = static_cast<int>(segment - 1);
  const double sx = p[segment - 1].x, sy = p[segment - 1].y;
  double vx = p[segment].x - sx, vy = p[segment].y - sy;
  const int frameW = m_width / 2, frameH = m_height / 2;
  auto tipX = [&] { return static_cast<int>(sx + vx); };
  auto tipY = [&] { return static_cast<int>(sy + vy); };
  int tx = tipX(), ty = tipY();
  // In a 200 x 200 frame a tip from 30 to 170 stays where it is. Beyond that it is halved towards
  // the segment start at least once, and then only has to lie in the full frame: start (100,100)
  // with tip (100,190) ends at (100,145).
  if (tx < kMargin || ty < kMargin || tx > frameW - kMargin || ty > frameH - kMargin) {
    // Pull the tip back towards the start until it lies inside the frame.
    bool inside = false;
    for (int halving = 0; halving < 10 && !inside; ++halving) {
      vx /= 2;
      vy /= 2;
      tx = tipX();
      ty = tipY();
      inside = tx >= 0 && tx < frameW && ty >= 0 && ty < frameH;
    }
    if (!inside) return false;
  }
  const double length = std::hypot(tx - sx, ty - sy);
  // Too short a shaft gives no usable direction for the head.
  if (!(length > 1.0)) return false;
  double angle = std::atan2(ty - sy, tx - sx);
  const double bx = tx - kHeadLength * std::cos(angle);
  const double by = ty - kHeadLength * std::sin(angle);
  // When the base falls exactly on the start there is no direction between them, so the first
  // angle is kept.
  if (bx != sx || by != sy) angle = std::atan2(by - sy, bx - sx);
  // The wings stand at right angles to the shaft, 7 units either side of the base. Start (50,50)
  // and tip (50,100) give base (50,88) and wings (43,88) and (57,88).
  const double wx = kHeadHalfWidth * -std::sin(angle), wy = kHeadHalfWidth * std::cos(angle);
  auto round = [](double v) { return static_cast<int>(v + 0.5); };
  arrow.startX = static_cast<int>(sx);
  arrow.startY = static_cast<int>(sy);
  arrow.tipX = round(tx);
  arrow.tipY = round(ty);
  arrow.baseX = round(bx);
  arrow.baseY = round(by);
  arrow.wing1X = round(bx + wx);
  arrow.wing1Y = round(by + wy);
  arrow.wing2X = round(bx - wx);
  arrow.wing2Y = round(by - wy);
  return true;
}

// The arrow is placed before anything is drawn, so a refused road leaves the canvas unchanged. The
// shaft stops at the base, not the tip, because its 10 pixel width would blunt the point of the
// head.
bool CCrossRender::LeavingRoad(const CCrossRoad& road) {
  Arrow a;
  if (!PlaceArrow(road, a)) return false;
  Segments(road, kRouteWidth, kRoute, false, a.segmentsBefore);
  const TPNT<int> head[3] = {Canvas(a.tipX, a.tipY), Canvas(a.wing1X, a.wing1Y), Canvas(a.wing2X, a.wing2Y)};
  m_render->DrawPolyon(head, 3, 1, kRoute, kRoute);
  m_render->DrawLine(Canvas(a.startX, a.startY), Canvas(a.baseX, a.baseY), kRouteWidth, kRoute);
  return true;
}

bool CCrossRender::RenderCross(const CCrossPict* picture) {
  // Fetched again at each use, because the destructor of any renderer releases the shared factory
  // object.
  m_render = CRenderFactory::GetInstance();
  m_drawn = m_render->Initial(m_width, m_height, "", kBackground) != 0;
  if (picture == nullptr) return false;
  const std::vector<CCrossRoad*>& roads = picture->m_roads;
  // Narrow roads first, broad ones over them, in each of the two passes.
  for (const auto& [width, colour] : {std::pair{0, kOutline}, std::pair{1, kFill}}) {
    for (bool broad : {false, true}) {
      // In this loop width is only the pass number, 0 for outlines and 1 for fills; w is the real
      // line width. All outlines come before any fill, so fills merge where roads meet.
      const int w = width == 0 ? (broad ? kBroadOutline : kNarrowOutline) : (broad ? kBroadFill : kNarrowFill);
      for (const CCrossRoad* road : roads) {
        if (road != nullptr && Broad(*road) == broad) Segments(*road, w, colour, false);
      }
    }
  }
  for (const CCrossRoad* road : roads) {
    if (road != nullptr) Segments(*road, kCentreLine, kOutline, true);
  }

  // The connection from the entering road's end to the leaving road's start.
  const tagShapeNodeCoor* enterEnd = nullptr;
  const tagShapeNodeCoor* leaveStart = nullptr;
  for (const CCrossRoad* road : roads) {
    if (road == nullptr || road->m_points.empty()) continue;
    // An x of 0 counts as no usable point. The first leaving start is kept, while a later entering
    // end replaces an earlier one until both are known.
    if (Leaving(*road) && leaveStart == nullptr && road->m_points.front().x != 0) leaveStart = &road->m_points.front();
    if (Entering(*road) && road->m_points.back().x != 0) enterEnd = &road->m_points.back();
    if (enterEnd != nullptr && leaveStart != nullptr) {
      if (enterEnd->x != leaveStart->x || enterEnd->y != leaveStart->y) {
        m_render->DrawLine(Canvas(*enterEnd), Canvas(*leaveStart), kRouteWidth, kRoute);
      }
      break;
    }
  }

  bool arrowDrawn = false;
  for (const CCrossRoad* road : roads) {
    if (road == nullptr) continue;
    if (Leaving(*road)) {
      // One leaving road without room for an arrow fails the whole picture, and the roads after it
      // get no route colour.
      if (!LeavingRoad(*road)) return false;
      arrowDrawn = true;
    } else if (Entering(*road)) {
      Segments(*road, kRouteWidth, kRoute, false);
    }
  }
  return arrowDrawn;
}

unsigned char* CCrossRender::GetBuf() {
  m_render = CRenderFactory::GetInstance();
  const unsigned int* pixels = m_render->GetRenderBuf();
  if (!m_drawn || pixels == nullptr) return nullptr;
  const size_t bytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4;
  auto* out = new unsigned char[bytes + kBmpHeader];
  std::memset(out, 0, kBmpHeader);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out + 2, static_cast<uint32_t>(bytes + kBmpHeader));
  Put32(out + 10, kBmpHeader);
  Put32(out + 14, 40);
  Put32(out + 18, static_cast<uint32_t>(m_width));
  // The negative height marks the rows as stored from the top, so the canvas can be copied without
  // flipping; 400 is written as 0xFFFFFE70.
  Put32(out + 22, static_cast<uint32_t>(-m_height));
  out[26] = 1;
  out[28] = 32;
  Put32(out + 34, static_cast<uint32_t>(bytes));
  Put32(out + 38, 2834);
  Put32(out + 42, 2834);
  std::memcpy(out + kBmpHeader, pixels, bytes);
  return out;
}

ICrossRender* CCrossRenderFactory::CreateCrossRender(int width, int height, const char* fontPath) {
  if (fontPath == nullptr) return nullptr;
  return new CCrossRender(width, height);
}
