/*
 * Draws a maneuver icon as filled shapes and hands it out as a BMP. GetManeuverIcon turns its
 * input into a key and renders only if the key or the configuration has changed; otherwise the
 * canvas still holds the picture. Shapes are collected in one shared filler and painted by the
 * canvas in one colour at a time, so roads go first and the arrow over them. Icon coordinates lie
 * on a 255 unit square, scaled to the shorter canvas side and centred. Canvas, filler and path
 * lists are members reused by successive renders, which therefore start by clearing them.
 */
#include "raz/maneuver/junction_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "raz/core/route/route_side_records.hpp"
#include "raz/cross/raster/gtl_stroke.hpp"

namespace raz {

namespace {

constexpr float kPi = 3.14159265f;

// Road roles of an icon road (its first attribute).
constexpr uint8_t kRoleEnter = 1;
constexpr uint8_t kRoleLeave = 2;

// Pixels to the sixteenths of a pixel that the shapes take. The fraction is dropped first, so both
// overloads land on whole pixels: 10.9 gives 160, not 174.
long Sub(float v) { return static_cast<long>(static_cast<int>(v)) * 16; }
long Sub(int v) { return static_cast<long>(v) * 16; }

// Stroke set-up: half width trunc(width x 16) / 2 and the matching arc step.
void SetUpStroke(GTL::PolyLine& line, float width, bool flat, bool bevel) {
  line.flat = flat ? 1 : 0;
  line.bevel = bevel ? 1 : 0;
  // A width of 20 gives 320 / 2 = 160, ten pixels to either side. The arc step depends on `hw`, so
  // a stroke reused at another width has to pass through here again.
  line.hw = static_cast<long>(static_cast<int>(width * 16.0f)) / 2;
  line.step = GTL::ArcStep(line.hw);
}

// atan2 with y downwards; a vertical direction gives +-pi/2 directly.
float Angle(float dx, float dy) {
  // With y downwards +pi/2 points to the bottom of the picture. Two equal points also end here and
  // give +pi/2, which DrawIconRoundabout relies on when a road is missing.
  if (dx == 0.0f) return dy >= 0.0f ? kPi / 2 : -kPi / 2;
  return std::atan2(dy, dx);
}

// The drawing code indexes `points` without further checks and needs two points for a line, so
// roads pass this test first.
bool RoadUsable(const ManeuverIconRoad* road) {
  return road != nullptr && road->pointCount >= 2 && road->points != nullptr;
}

}  // namespace

JunctionRenderer::JunctionRenderer() { SetManeuverConfig(255, 255, 0, 0, 0); }

void JunctionRenderer::SetManeuverConfig(int width, int height, int background, int road, int arrow) {
  const bool drawable = width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
  if (!drawable) {
    // Refused: no picture until a drawable size comes.
    m_sizeOk = false;
    // An empty buffer also makes the next drawable size take the creation branch below.
    m_bmp.clear();
    m_bmp.shrink_to_fit();
    m_width = m_height = 0;
    m_reRender = true;
    return;
  }
  if (m_bmp.empty() || width != m_width || height != m_height) {
    // If either buffer cannot be created, m_bmp stays empty, so a later call with the same size
    // tries again instead of being taken for unchanged.
    m_sizeOk = m_canvas.Create(width, height) == 0 && m_filler.Create(width, height) == 0;
    m_bmp.assign(m_sizeOk ? kHeaderSize + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 : 0,
                 0);
    m_width = width;
    m_height = height;
    m_reRender = true;
  }
  const uint32_t bg = static_cast<uint32_t>(background), rd = static_cast<uint32_t>(road),
                 ar = static_cast<uint32_t>(arrow);
  // New colours keep the buffers and only void the cached picture.
  if (bg != m_background || rd != m_road || ar != m_arrow) m_reRender = true;
  m_background = bg;
  m_road = rd;
  m_arrow = ar;
  // The shorter side sets the scale: 400 x 255 gives size 255 and scale 1, and MapPoint shifts x
  // by (400 - 255) / 2 = 72.
  m_size = std::min(width, height);
  m_scale = static_cast<float>(m_size) / 255.0f;
  m_margin = 0;
  m_arrowWidth = 30.0f * m_scale;
  m_roadWidth = 20.0f * m_scale;
  m_headLength = 70.0f * m_scale;
  m_headHalfWidth = 50.0f * m_scale;
}

TPNTNEW<float> JunctionRenderer::MapPoint(int gx, int gy) const {
  TPNTNEW<float> p;
  p.x = static_cast<float>((m_width - m_size) / 2) + static_cast<float>(gx) * m_scale;
  p.y = static_cast<float>((m_height - m_size) / 2) + static_cast<float>(gy) * m_scale;
  // Points within a pixel of the border, or beyond it, move onto the border itself, so that roads
  // run to the edge of the picture: on a 255 canvas x = 1 becomes 0 and 254 becomes 255. The
  // limits are those of the canvas, not of the centred square.
  if (p.x <= 1.0f) p.x = static_cast<float>(m_margin);
  if (p.y <= 1.0f) p.y = static_cast<float>(m_margin);
  if (p.x >= static_cast<float>(m_width - 1)) p.x = static_cast<float>(m_width - m_margin);
  if (p.y >= static_cast<float>(m_height - 1)) p.y = static_cast<float>(m_height - m_margin);
  return p;
}

// Holds what the picture depends on besides the configuration; an input newly used in drawing must
// be added here, or a stale picture is returned. `iconType` is absent because it only decides
// whether a call is refused.
std::vector<uint8_t> JunctionRenderer::Key(const ManeuverIcon& icon, int mainAction, int cityGroup) {
  std::vector<uint8_t> key;
  auto put32 = [&](int v) {
    for (int i = 0; i < 4; ++i) key.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  };
  put32(mainAction);
  put32(cityGroup);
  key.push_back(icon.roadCount);
  for (int r = 0; r < icon.roadCount && icon.roads != nullptr; ++r) {
    const ManeuverIconRoad* road = icon.roads[r];
    if (road == nullptr) {
      key.push_back(0xFF);
      continue;
    }
    key.push_back(road->pointCount);
    key.push_back(road->attribute1);
    key.push_back(road->attribute2);
    if (road->points != nullptr) key.insert(key.end(), road->points, road->points + 2 * road->pointCount);
  }
  return key;
}

unsigned char* JunctionRenderer::GetManeuverIcon(const ManeuverIcon* icon, int iconType, int mainAction,
                                                 int cityGroup, int& size) {
  size = 0;
  // Refused before the cache is touched, so the last picture stays usable for the next call.
  if (icon == nullptr || iconType < 2 || iconType > 12 || iconType == 10 || !m_sizeOk) return nullptr;
  std::vector<uint8_t> key = Key(*icon, mainAction, cityGroup);
  if (m_reRender || key != m_lastIcon) {
    bool ok = Render(*icon, mainAction);
    ++m_renders;
    // Mirror flips the canvas in place, so it belongs inside the render branch: run on a cached
    // picture it would turn it back. `cityGroup` is part of the key for this test.
    if (ok && (mainAction == 11 || mainAction == 12) && icon->roadCount <= 1 &&
        (cityGroup == 8100 || cityGroup == 8200)) {
      Mirror();
    }
    m_lastIcon = std::move(key);
    m_reRender = false;
    // A failure is remembered as well, and the same icon is not rendered again just to fail again.
    m_lastOk = ok;
  }
  if (!m_lastOk) return nullptr;
  // Header and pixels are written anew even for a cached picture, so whatever was done to the
  // returned buffer does not reach the next answer.
  GTL::TDIB<GTL::CCLR::C888>::PlainHeader(m_bmp.data(), m_width, m_height);
  std::memcpy(m_bmp.data() + kHeaderSize, m_canvas.Pixels(), m_canvas.PixelCount() * 4);
  size = static_cast<int>(m_bmp.size());
  return m_bmp.data();
}

void JunctionRenderer::Mirror() {
  uint32_t* p = m_canvas.Pixels();
  const std::size_t row = static_cast<std::size_t>(m_width);
  for (int y = 0; y < m_height; ++y) {
    // Relies on rows of exactly m_width pixels, with no padding between them.
    std::reverse(p + static_cast<std::size_t>(y) * row, p + static_cast<std::size_t>(y + 1) * row);
  }
}

bool JunctionRenderer::Render(const ManeuverIcon& icon, int mainAction) {
  m_canvas.Fill(m_background);
  m_filler.Reset();
  m_arrowPath.clear();
  m_junctionPoints.clear();
  // The U-turn has a fixed picture; the roads of the icon are not looked at.
  if (mainAction == 7) {
    DrawUTurn();
    return true;
  }
  if (mainAction == 11 || mainAction == 12) {
    // It returns false only before it has drawn anything, so the fixed picture starts on a plain
    // background.
    if (DrawIconRoundabout(icon)) return true;
    DrawFixedRoundabout(mainAction == 11 ? 0 : 1);
    return true;
  }
  return DrawJunction(icon);
}

// Adds a head with its tip at `b`, pointing from `a` to `b`, and returns the middle of its base,
// where the shaft should end. Nothing is visible until the caller renders the filler. Equal points
// have no direction and add no head.
TPNT<int> JunctionRenderer::ArrowHead(TPNT<int> a, TPNT<int> b) {
  if (a.x == b.x && a.y == b.y) return b;
  const float dx = static_cast<float>(b.x - a.x), dy = static_cast<float>(b.y - a.y);
  const float len = std::sqrt(dx * dx + dy * dy);
  const float ux = dx / len, uy = dy / len;
  const float nx = static_cast<float>(a.y - b.y) / len, ny = static_cast<float>(b.x - a.x) / len;
  const float l = m_headLength, w = m_headHalfWidth;
  const TPNT<int> base{static_cast<int>(static_cast<float>(b.x) - l * ux),
                       static_cast<int>(static_cast<float>(b.y) - l * uy)};
  const int wnx = static_cast<int>(w * nx), wny = static_cast<int>(w * ny);
  // The wings sweep back behind the base by a quarter of the head's length. At scale 1 with `a`
  // (100, 200) and `b` (100, 50) the base is (100, 120) and the wings are (150, 137) and (50,
  // 137).
  const int bx = static_cast<int>(l / 4 * ux), by = static_cast<int>(l / 4 * uy);
  const TPNT<int> wing1{base.x + wnx - bx, base.y + wny - by};
  const TPNT<int> wing2{base.x - wnx - bx, base.y - wny - by};
  GTL::SimpleVS vs(&m_filler);
  vs.MoveTo(Sub(b.x), Sub(b.y));
  vs.LineTo(Sub(wing1.x), Sub(wing1.y));
  vs.LineTo(Sub(base.x), Sub(base.y));
  vs.LineTo(Sub(wing2.x), Sub(wing2.y));
  vs.Finish();
  return base;
}

bool JunctionRenderer::DrawJunction(const ManeuverIcon& icon) {
  if (icon.roadCount == 0 || icon.roads == nullptr) return false;
  for (int r = 0; r < icon.roadCount; ++r) {
    const ManeuverIconRoad* road = icon.roads[r];
    if (!RoadUsable(road)) return false;
    Points mapped;
    for (int i = 0; i < road->pointCount; ++i) mapped.push_back(MapPoint(road->points[2 * i], road->points[2 * i + 1]));
    if (mapped.size() != road->pointCount) return false;
    if (road->attribute1 == kRoleEnter) {
      // The entering road goes to the front and the leaving road to the end, so the path runs in
      // driving order whichever comes first in the icon.
      m_arrowPath.insert(m_arrowPath.begin(), mapped.begin(), mapped.end());
      m_junctionPoints.push_back(mapped[mapped.size() - 1]);
    } else if (road->attribute1 == kRoleLeave) {
      m_arrowPath.insert(m_arrowPath.end(), mapped.begin(), mapped.end());
      m_junctionPoints.push_back(mapped[0]);
    }
    GTL::PolyLine line(&m_filler);
    SetUpStroke(line, m_roadWidth, true, false);
    line.MoveTo(Sub(mapped[0].x), Sub(mapped[0].y));
    for (uint64_t i = 1; i < mapped.size(); ++i) line.LineTo(Sub(mapped[i].x), Sub(mapped[i].y));
    line.Finish();
    m_canvas.Render(m_road, m_filler);
  }
  // Both roads have flat ends, which leave a notch where they meet at an angle. A disc as wide as
  // the road fills it, but only if the two really share the point.
  if (m_junctionPoints.size() == 2 && std::fabs(m_junctionPoints[0].x - m_junctionPoints[1].x) < 1e-5f &&
      std::fabs(m_junctionPoints[0].y - m_junctionPoints[1].y) < 1e-5f) {
    GTL::CircleVS joint(&m_filler);
    joint.Circle(Sub(m_junctionPoints[0].x), Sub(m_junctionPoints[0].y),
                 static_cast<long>(static_cast<int>(m_roadWidth * 0.5f * 16.0f)));
    m_canvas.Render(m_road, m_filler);
  }
  const uint64_t n = m_arrowPath.size();
  // The roads are on the canvas by now, but without an arrow the result still counts as no
  // picture.
  if (n < 3) return false;
  auto pixel = [&](uint64_t i) {
    return TPNT<int>{static_cast<int>(m_arrowPath[i].x), static_cast<int>(m_arrowPath[i].y)};
  };
  // The head needs the original last point for its tip; only afterwards is the path cut back to
  // the base, so that the wide shaft does not show beside the tip.
  const TPNT<int> base = ArrowHead(pixel(n - 2), pixel(n - 1));
  m_arrowPath[n - 1].x = static_cast<float>(base.x);
  m_arrowPath[n - 1].y = static_cast<float>(base.y);
  if (n <= 4) {
    // Four points are a cubic curve as they stand; with three the middle one serves as both
    // control points.
    const uint64_t c2 = n == 4 ? 2 : 1;
    GTL::BezierVS body(&m_filler);
    SetUpStroke(body.line, m_arrowWidth, true, true);
    body.Bezier(Sub(m_arrowPath[0].x), Sub(m_arrowPath[0].y), Sub(m_arrowPath[1].x), Sub(m_arrowPath[1].y),
                Sub(m_arrowPath[c2].x), Sub(m_arrowPath[c2].y), Sub(m_arrowPath[n - 1].x), Sub(m_arrowPath[n - 1].y));
  }
  m_canvas.Render(m_arrow, m_filler);
  return true;
}

bool JunctionRenderer::DrawIconRoundabout(const ManeuverIcon& icon) {
  if (icon.roadCount == 0 || icon.roads == nullptr) return false;
  const ManeuverIconRoad* enter = nullptr;
  const ManeuverIconRoad* leave = nullptr;
  for (int r = 0; r < icon.roadCount; ++r) {
    const ManeuverIconRoad* road = icon.roads[r];
    if (!RoadUsable(road)) return false;
    if (road->attribute1 == kRoleEnter) enter = road;
    if (road->attribute1 == kRoleLeave && leave == nullptr) leave = road;
  }
  auto point = [&](const ManeuverIconRoad* road, int i) {
    return MapPoint(road->points[2 * i], road->points[2 * i + 1]);
  };
  const TPNTNEW<float> c = enter != nullptr ? point(enter, enter->pointCount - 1) : TPNTNEW<float>{0.0f, 0.0f};
  // On a 255 canvas: outer 63, inner 63 - 20 = 43, middle 53.
  const int outer = m_size / 4;
  const int inner = static_cast<int>(static_cast<float>(outer) - m_roadWidth);
  const int middle = (inner + outer) / 2;

  // Puts down the roads and the arrow. The ring's discs then cover what lies within the outer
  // radius, while the parts beyond it stay visible.
  DrawJunction(icon);  // its outcome does not matter here
  m_filler.Reset();
  m_arrowPath.clear();
  m_junctionPoints.clear();

  GTL::CircleVS circle(&m_filler);
  circle.Circle(Sub(c.x), Sub(c.y), Sub(outer));
  m_canvas.Render(m_road, m_filler);
  // The ring is a disc in road colour with a smaller one in background colour on top, so the two
  // must be rendered apart and in this order.
  circle.Circle(Sub(c.x), Sub(c.y), Sub(inner));
  m_canvas.Render(m_background, m_filler);

  const TPNTNEW<float> e = enter != nullptr ? point(enter, 0) : c;
  const TPNTNEW<float> x = leave != nullptr ? point(leave, leave->pointCount - 1) : c;
  const float f = Angle(e.x - c.x, e.y - c.y);
  float h = Angle(x.x - c.x, x.y - c.y);
  // Keeps h below f, so the sector runs from the exit up to the entry angle. Entering from below
  // (f = pi/2) and leaving to the left (h = pi, now -pi) covers three quarters of the ring, by way
  // of the right and the top. Equal angles give the full circle.
  if (h >= f) h -= 6.2831853f;
  // This is a full sector down to the centre, with radius 53 + 15 = 68 on a 255 canvas; the cut
  // after the arrow's render makes a band of it.
  circle.Fan(Sub(c.x), Sub(c.y), Sub(static_cast<int>(m_arrowWidth * 0.5f + static_cast<float>(middle))), h, f);
  // The stubs: from the ring's middle line halfway on towards each road end.
  GTL::PolyLine stub(&m_filler);
  SetUpStroke(stub, m_arrowWidth, false, false);
  for (const TPNTNEW<float>& end : {e, x}) {
    const float dx = end.x - c.x, dy = end.y - c.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // A missing road has its end at the centre itself; skipping it avoids a division by zero.
    if (len <= 0.0f) continue;
    const float sx = c.x + dx / len * static_cast<float>(middle), sy = c.y + dy / len * static_cast<float>(middle);
    stub.MoveTo(Sub(sx), Sub(sy));
    stub.LineTo(Sub((sx + end.x) * 0.5f), Sub((sy + end.y) * 0.5f));
    stub.Finish();
  }
  m_canvas.Render(m_arrow, m_filler);
  // Cut the band's inner edge. When that radius lies inside the ring's
  // inner disc (as it does for these widths: the band is wider than the
  // ring) a whole circle gives the same picture as the sector without the
  // faint seams its two radial edges leave near the centre.
  const int cut = static_cast<int>(static_cast<float>(middle) - m_arrowWidth * 0.5f);
  // On a 255 canvas 53 - 15 = 38 against 43, so the whole circle is taken.
  if (cut <= inner) {
    circle.Circle(Sub(c.x), Sub(c.y), Sub(cut));
  } else {
    // The cut reaches 0.05 radians past both ends of the band, so that no sliver of arrow colour
    // is left along its radial edges.
    circle.Fan(Sub(c.x), Sub(c.y), Sub(cut), h - 0.05f, f + 0.05f);
  }
  m_canvas.Render(m_background, m_filler);
  return true;
}

void JunctionRenderer::DrawFixedRoundabout(int variant) {
  const int outer = m_size / 3;
  const int inner = static_cast<int>(static_cast<float>(outer) - m_roadWidth);
  const int middle = (inner + outer) / 2;
  const int cx = m_width / 2;
  // The ring moves up to make room for the entry stem below it, or down to make room for the exit
  // at the top.
  const int cy = variant == 0 ? m_height / 2 - m_height / 15 : m_height / 2 + m_size / 15;
  const float l = m_headLength;

  GTL::CircleVS circle(&m_filler);
  circle.Circle(Sub(cx), Sub(cy), Sub(outer));
  m_canvas.Render(m_road, m_filler);
  circle.Circle(Sub(cx), Sub(cy), Sub(inner));
  m_canvas.Render(m_background, m_filler);

  GTL::BezierVS curve(&m_filler);
  SetUpStroke(curve.line, m_arrowWidth, true, true);
  GTL::PolyLine straight(&m_filler);
  SetUpStroke(straight, m_arrowWidth, false, false);
  if (variant == 0) {
    // The car enters from below and turns off to the right.
    const int startY = cy + (middle + outer) / 2;
    // The curve ends half a head length above the ring's centre line, while the head's base lies
    // on that line, so the head covers the joint. On a 255 canvas the curve stops at y = 75 and
    // the head spans 110 to 40.
    curve.Bezier(Sub(cx), Sub(startY), Sub(cx + outer / 3), Sub(cy + outer), Sub(cx + outer), Sub(cy + outer / 3),
                 Sub(cx + middle), Sub(static_cast<float>(cy) - l / 2));
    ArrowHead({cx + middle, cy}, {cx + middle, static_cast<int>(static_cast<float>(cy) - l)});
    straight.MoveTo(Sub(cx), Sub(cy + m_size / 2 - m_margin));
    straight.LineTo(Sub(cx), Sub(startY));
    straight.Finish();
  } else {
    // The car leaves towards the upper right.
    const float k = static_cast<float>(middle) * 0.71f;
    const TPNT<int> q{static_cast<int>(static_cast<float>(cx) + k), static_cast<int>(static_cast<float>(cy) - k)};
    const TPNT<int> t{cx + m_size / 2, cy - m_size / 2};
    curve.Bezier(Sub(cx + outer / 2), Sub(cy + inner), Sub(cx + outer), Sub(cy + outer / 3), Sub(cx + outer),
                 Sub(cy - outer / 3), Sub(q.x), Sub(q.y));
    ArrowHead(q, t);
    const float dx = static_cast<float>(t.x - q.x), dy = static_cast<float>(t.y - q.y);
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > 0.0f) {
      // The share of the way from `q` to `t` that is left once the head is taken off, so the shaft
      // stops at the head's base.
      const float f = 1.0f - l / len;
      straight.MoveTo(Sub(q.x), Sub(q.y));
      straight.LineTo(Sub(static_cast<float>(q.x) + dx * f), Sub(static_cast<float>(q.y) + dy * f));
      straight.Finish();
    }
  }
  m_canvas.Render(m_arrow, m_filler);
}

void JunctionRenderer::DrawUTurn() {
  const int xl = m_width / 2 - m_size / 4, xr = m_width / 2 + m_size / 4;
  const int top = m_height / 2 - m_size / 2 + m_margin, bottom = m_height / 2 + m_size / 2 - m_margin;
  const int bend = m_height / 2 - m_size / 20;
  GTL::PolyLine line(&m_filler);
  SetUpStroke(line, m_roadWidth, true, false);
  // Two plain legs in road colour; the bend at the top is drawn only by the arrow.
  for (int x : {xl, xr}) {
    line.MoveTo(Sub(x), Sub(top));
    line.LineTo(Sub(x), Sub(bottom));
    line.Finish();
  }
  m_canvas.Render(m_road, m_filler);

  // The same line object is set up again for the wider arrow. It climbs the right leg, bends over
  // the top and comes down the left one.
  SetUpStroke(line, m_arrowWidth, true, false);
  line.MoveTo(Sub(xr), Sub(static_cast<int>(static_cast<float>(bottom - m_margin) - 10.0f * m_scale)));
  line.LineTo(Sub(xr), Sub(bend));
  line.BezrTo(Sub(xr), Sub(top), Sub(xl), Sub(top), Sub(xl), Sub(bend));
  line.LineTo(Sub(xl), Sub(static_cast<float>(bottom) - m_headLength));
  line.Finish();
  // The first point only gives the direction, downwards. On a 255 canvas the head's base is at y =
  // 179 and the shaft ends at 184, so the two overlap.
  ArrowHead({xl, m_height / 2 + m_size / 5}, {xl, bottom - static_cast<int>(5.0f * m_scale)});
  m_canvas.Render(m_arrow, m_filler);
}

}  // namespace raz

namespace {

// Guards the pointer's creation and release only, not the calls made on the instance.
std::mutex g_instanceMutex;
std::unique_ptr<raz::JunctionRenderer> g_instance;

}  // namespace

IManeuverRender* CManeuverRenderFactory::GetInstance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  // Built on first use, and again after a Release, then with the constructor's size and colours
  // until the host configures it.
  if (!g_instance) g_instance = std::make_unique<raz::JunctionRenderer>();
  return g_instance.get();
}

void CManeuverRenderFactory::Release() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  // Destroys the renderer with its BMP buffer, so pointers obtained from either must not be used
  // afterwards. Without an instance nothing happens.
  g_instance.reset();
}
