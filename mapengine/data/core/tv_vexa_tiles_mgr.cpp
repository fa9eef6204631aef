/*
 * Lists the grids a camera sees and reports them as request records or a byte summary. A fill
 * picks the kind's list, converts the view to pixels of the kind's level, walks a precomputed
 * spiral around the middle grid and adds the grids that touch the ground footprint. The export
 * calls read what the last fill left in that list, so they belong after it. Indoor buildings sit
 * in a separate heap list that the manager owns and that is only reset and exported here.
 */
#include "mapengine/data/core/tv_vexa_tiles_mgr.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "mapengine/base/device_profile.hpp"
#include "mapengine/render/map_state.hpp"

namespace {

// List position of a data kind, or -1.
int ListOf(int kind) {
  // Kinds 4 and 5 share a list, so filling one replaces the grids of the other.
  switch (kind) {
    case 4:
    case 5:
      return 0;
    case 8:
      return 1;
    case 7:
      return 2;
    case 0:
      return 3;
    case 1:
      return 4;
    case 3:
      return 5;
    default:
      return -1;
  }
}

using Spiral = std::array<std::pair<int8_t, int8_t>, CTvVexaTilesMgr::kSpiralSize>;

// Ring k lists the four axis offsets, then the side offsets pairwise by
// distance from the axes, then the four corners.
constexpr Spiral MakeSpiral() {
  // Ring k adds 4 + 8(k - 1) + 4 = 8k offsets, so the centre and six rings make 1 + 8 * 21 = 169,
  // exactly kSpiralSize; the two must change together.
  Spiral s{};
  int n = 0;
  s[n++] = {0, 0};
  for (int k = 1; k <= 6; ++k) {
    const int8_t K = static_cast<int8_t>(k);
    s[n++] = {0, static_cast<int8_t>(-K)};
    s[n++] = {K, 0};
    s[n++] = {0, K};
    s[n++] = {static_cast<int8_t>(-K), 0};
    for (int j = 1; j < k; ++j) {
      const int8_t J = static_cast<int8_t>(j);
      s[n++] = {static_cast<int8_t>(-J), static_cast<int8_t>(-K)};
      s[n++] = {K, static_cast<int8_t>(-J)};
      s[n++] = {J, K};
      s[n++] = {static_cast<int8_t>(-K), J};
      s[n++] = {J, static_cast<int8_t>(-K)};
      s[n++] = {K, J};
      s[n++] = {static_cast<int8_t>(-J), K};
      s[n++] = {static_cast<int8_t>(-K), static_cast<int8_t>(-J)};
    }
    s[n++] = {static_cast<int8_t>(-K), static_cast<int8_t>(-K)};
    s[n++] = {K, static_cast<int8_t>(-K)};
    s[n++] = {K, K};
    s[n++] = {static_cast<int8_t>(-K), K};
  }
  return s;
}

constexpr Spiral kSpiral = MakeSpiral();

struct IntPoint {
  int64_t x, y;
};

// Even-odd crossing test over the four footprint edges.
bool InFootprint(const IntPoint (&poly)[4], int64_t px, int64_t py) {
  int crossings = 0;
  for (int i = 0; i < 4; ++i) {
    const IntPoint& a = poly[i];
    const IntPoint& b = poly[(i + 1) % 4];
    // A horizontal edge has no single crossing point and would divide by zero below.
    if (a.y == b.y) continue;
    const int64_t lo = a.y < b.y ? a.y : b.y;
    const int64_t hi = a.y < b.y ? b.y : a.y;
    // The range is half-open so that a vertex shared by two edges is not counted twice where the
    // outline passes through it.
    if (py < lo || py >= hi) continue;
    const double x = static_cast<double>(a.x) + static_cast<double>(b.x - a.x) * static_cast<double>(py - a.y) /
                                                    static_cast<double>(b.y - a.y);
    if (x > static_cast<double>(px)) ++crossings;
  }
  return (crossings & 1) != 0;
}

bool IsPointInRect(int64_t x, int64_t y, const tagGRQRECT& r) {
  return r.x <= x && x <= r.x + r.width && r.y <= y && y <= r.y + r.height;
}

// Segment AB crosses segment CD: CD is rotated into the frame where AB runs
// along the positive x axis. Shared end points and collinear segments do not
// count.
bool LineIntersectionFast(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy) {
  auto same = [](float px, float py, float qx, float qy) { return px == qx && py == qy; };
  // Besides ruling out shared ends, this keeps len above 0 for the divisions below.
  if (same(ax, ay, bx, by) || same(cx, cy, dx, dy) || same(ax, ay, cx, cy) || same(bx, by, cx, cy) ||
      same(ax, ay, dx, dy) || same(bx, by, dx, dy)) {
    return false;
  }
  const double ux = static_cast<double>(bx) - ax, uy = static_cast<double>(by) - ay;
  const double len = std::sqrt(ux * ux + uy * uy);
  const double cs = ux / len, sn = uy / len;
  const double c0x = static_cast<double>(cx) - ax, c0y = static_cast<double>(cy) - ay;
  const double d0x = static_cast<double>(dx) - ax, d0y = static_cast<double>(dy) - ay;
  const float yc = static_cast<float>(c0y * cs - c0x * sn);
  const float yd = static_cast<float>(d0y * cs - d0x * sn);
  // yc and yd are signed distances from AB's line. Past this test exactly one of them is negative,
  // so yd - yc cannot be 0 below.
  if ((yc < 0 && yd < 0) || (yc >= 0 && yd >= 0)) return false;
  const float xc = static_cast<float>(c0x * cs + c0y * sn);
  const float xd = static_cast<float>(d0x * cs + d0y * sn);
  // For AB from (0, 0) to (10, 0) and CD from (2, -1) to (6, 3): (2 - 6) * 3 / 4 + 6 = 3, which
  // lies within 0 to 10, so they cross.
  const double crossX = static_cast<double>(xc - xd) * yd / (yd - yc) + xd;
  return crossX >= 0 && crossX <= len;
}

bool TouchesFootprint(const IntPoint (&poly)[4], const tagGRQRECT& r) {
  // Three tests cover the ways the shapes can overlap: a rectangle point inside the footprint, a
  // footprint vertex inside the rectangle, or edges crossing with neither. The costly edge test
  // runs last.
  const int64_t x = r.x, y = r.y, w = r.width, h = r.height;
  if (InFootprint(poly, x, y) || InFootprint(poly, x + w, y) || InFootprint(poly, x + w, y + h) ||
      InFootprint(poly, x, y + h) || InFootprint(poly, x + w / 2, y + h / 2)) {
    return true;
  }
  for (const IntPoint& p : poly) {
    if (IsPointInRect(p.x, p.y, r)) return true;
  }
  const float rx0 = static_cast<float>(x), ry0 = static_cast<float>(y);
  const float rx1 = static_cast<float>(x + w), ry1 = static_cast<float>(y + h);
  const float edges[4][4] = {
      {rx0, ry0, rx1, ry0},  // top
      {rx1, ry0, rx1, ry1},  // right
      {rx1, ry1, rx0, ry1},  // bottom
      {rx0, ry1, rx0, ry0},  // left
  };
  for (const auto& e : edges) {
    for (int i = 0; i < 4; ++i) {
      const IntPoint& a = poly[i];
      const IntPoint& b = poly[(i + 1) % 4];
      if (LineIntersectionFast(e[0], e[1], e[2], e[3], static_cast<float>(a.x), static_cast<float>(a.y),
                               static_cast<float>(b.x), static_cast<float>(b.y))) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

CTvVexaTilesMgr::CTvVexaTilesMgr() : m_buildings(new BuildingsDescription) {}

CTvVexaTilesMgr::~CTvVexaTilesMgr() { delete m_buildings; }

GridsDescription* CTvVexaTilesMgr::GetMapTilesWithType(int kind) {
  const int list = ListOf(kind);
  return list < 0 ? nullptr : &m_lists[list];
}

void CTvVexaTilesMgr::ResetAll() {
  for (GridsDescription& list : m_lists) list.Reset();
  m_buildings->Reset();
}

// The counts are full squares of the spiral, 13 x 13, 11 x 11 and 9 x 9, so the walk ends on a
// whole ring: 6, 5 or 4.
int CTvVexaTilesMgr::GetMaxSortedArrayUsingSize() {
  if (iPadRetina() || isPhone6() || isPhone6plus()) return 169;
  if (isPad() && !isPad1()) return 121;
  return isPhone5() ? 121 : 81;
}

void CTvVexaTilesMgr::SpiralOffset(int i, int* dx, int* dy) {
  if (i < 0 || i >= kSpiralSize) return;
  if (dx != nullptr) *dx = kSpiral[i].first;
  if (dy != nullptr) *dy = kSpiral[i].second;
}

void CTvVexaTilesMgr::FillViewportTilesWithType(const MapState& camera, int kind) {
  GridsDescription* list = GetMapTilesWithType(kind);
  if (list == nullptr) return;
  const int level = CTvVexaEnv::GetDataGridLevel(kind, static_cast<int>(camera.zoom));
  // A kind without a usable level at this zoom stops here, before the count is cleared, so the
  // list keeps what it held.
  if (level < 3 || level > kMaxGridLevel) return;

  const int shift = kMaxGridLevel - level;
  // Also the margin added around the view, in pixels of the level: 32 at level 15, and 256, a
  // whole grid, at level 12.
  const int64_t d = int64_t{1} << shift;
  const tagGRQRECT& v = camera.visibleRect;
  const int64_t x0 = (v.x >> shift) - d;
  const int64_t y0 = (v.y >> shift) - d;
  const int64_t x1 = (v.x >> shift) + (v.width >> shift) + d;
  const int64_t y1 = (v.y >> shift) + (v.height >> shift) + d;

  list->count = 0;

  // Footprint vertices at the level, truncated to integers for the tests.
  IntPoint poly[4];
  for (int i = 0; i < 4; ++i) {
    poly[i].x = static_cast<int64_t>(static_cast<float>(camera.groundP20[i].x >> shift));
    poly[i].y = static_cast<int64_t>(static_cast<float>(camera.groundP20[i].y >> shift));
  }

  char a[kGridNameField], b[kGridNameField], c[kGridNameField];
  // Grids a and b hold the north-west and south-east corners of the widened view and c its middle.
  // SetGridName clamps to the plane, so a view past the edge still gives valid grids.
  CTvVexaEnv::SetGridName(a, x0, y0, level);
  CTvVexaEnv::SetGridName(b, x1, y1, level);
  const int32_t cxMid = static_cast<int32_t>(static_cast<int32_t>(x0) + static_cast<int32_t>(x1)) >> 1;
  const int32_t cyMid = static_cast<int32_t>(static_cast<int32_t>(y0) + static_cast<int32_t>(y1)) >> 1;
  CTvVexaEnv::SetGridName(c, cxMid, cyMid, level);
  tagGRQSIZE before, after;
  // The steps from a to c and from c to b bound the spiral: with a in column 10, c in 12 and b in
  // 13, dx may run from -2 to 1.
  CTvVexaEnv::GetGridDifferent(a, c, &before);
  CTvVexaEnv::GetGridDifferent(c, b, &after);

  // Offsets are applied to C's area directly: inside the plane this is the
  // neighbour's area, and past its edge the edge grid's, as naming the
  // neighbour's centre point would give. The name is made only for a grid
  // that is added.
  tagGRQRECT centre;
  CTvVexaEnv::GetGridArea(c, &centre);
  const int64_t lastCell = (int64_t{256} << level) - 256;
  // Grids clear of the footprint's bounding box by more than the float
  // rounding of the edge tests cannot touch it: skip them untested.
  constexpr int64_t kSlack = 64;
  int64_t bx0 = poly[0].x, by0 = poly[0].y, bx1 = poly[0].x, by1 = poly[0].y;
  for (const IntPoint& p : poly) {
    bx0 = std::min(bx0, p.x);
    by0 = std::min(by0, p.y);
    bx1 = std::max(bx1, p.x);
    by1 = std::max(by1, p.y);
  }
  const int n = GetMaxSortedArrayUsingSize();
  char name[kGridNameField];
  // Offsets come nearest ring first, so whichever limit ends the walk, the outer grids are the
  // ones dropped.
  for (int i = 0; i < n; ++i) {
    if (list->count > GridsDescription::kMaxGrids - 1) break;
    const int dx = kSpiral[i].first, dy = kSpiral[i].second;
    if (dx < -before.cx || dx > after.cx || dy < -before.cy || dy > after.cy) continue;
    tagGRQRECT area{std::clamp<int64_t>(centre.x + dx * int64_t{256}, 0, lastCell),
                    std::clamp<int64_t>(centre.y + dy * int64_t{256}, 0, lastCell), 256, 256};
    if (area.x > bx1 + kSlack || area.x + area.width < bx0 - kSlack || area.y > by1 + kSlack ||
        area.y + area.height < by0 - kSlack) {
      continue;
    }
    if (TouchesFootprint(poly, area)) {
      // Names the centre, not the corner, because a point on a split line goes to the west or
      // north grid: at level 2 the corner x = 512 would name the western neighbour, while 640
      // names this grid.
      CTvVexaEnv::SetGridName(name, area.x + 128, area.y + 128, level);
      list->Add(name, static_cast<uint8_t>(kind), kGridMissing);
    }
  }
}

void CTvVexaTilesMgr::CopyMaptilesToBuffer(uint8_t* buffer, size_t size, int kind) {
  if (buffer == nullptr || size == 0) return;
  if (kind == kIndoorKind) {
    CopyBuildingsToBuffer(buffer, size);
    return;
  }
  const GridsDescription* list = GetMapTilesWithType(kind);
  buffer[0] = 0;
  if (list == nullptr) return;
  size_t pos = 1;
  uint8_t written = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    const size_t n = strnlen(list->names[i], kGridNameField - 1);
    // An entry takes n + 2 bytes and one byte must stay free, so a single 15-digit name needs a
    // size of at least 19.
    if (pos + n + 2 >= size) break;
    buffer[pos++] = static_cast<uint8_t>(n);
    memcpy(buffer + pos, list->names[i], n);
    pos += n;
    buffer[pos++] = list->states[i];
    ++written;
  }
  buffer[0] = written;
}

void CTvVexaTilesMgr::FillExportTiles(vx_maptile_struct* records, int capacity, int kind, int* count) {
  FillExportTiles(records, capacity, GetMapTilesWithType(kind), count);
}

void CTvVexaTilesMgr::FillExportTiles(vx_maptile_struct* records, int capacity, const GridsDescription* list,
                                      int* count) {
  int n = 0;
  if (list != nullptr && records != nullptr) {
    for (int32_t i = 0; i < list->count && n < capacity; ++i) {
      if (list->states[i] != kGridMissing && list->states[i] != kGridRequestAgain) continue;
      vx_maptile_struct& r = records[n];
      // Only the name is written; the record's other fields keep what the caller put there.
      strncpy(r.name, list->names[i], kGridNameField);
      // A name without a terminator in its 21 bytes is dropped: the record is cleared and n stays,
      // so the next grid reuses the slot.
      if (r.name[kGridNameField - 1] != '\0') {
        memset(&r, 0, sizeof(r));
        continue;
      }
      ++n;
    }
  }
  if (count != nullptr) *count = n;
}

void CTvVexaTilesMgr::CopyBuildingsToBuffer(uint8_t* buffer, size_t size) const {
  // Needs a buffer of at least one byte, which CopyMaptilesToBuffer ensures, because byte 0 is
  // written even when nothing fits.
  size_t pos = 1;
  uint8_t written = 0;
  for (int32_t i = 0; i < m_buildings->count; ++i) {
    const BuildingEntry& e = m_buildings->entries[i];
    const size_t n = strnlen(e.id, sizeof(e.id) - 1);
    // The 4 counts the length byte, the two floor bytes and the state byte, so a 10-character id
    // needs a size of at least 16.
    if (pos + n + 4 >= size) continue;
    buffer[pos++] = static_cast<uint8_t>(n);
    memcpy(buffer + pos, e.id, n);
    pos += n;
    memcpy(buffer + pos, &e.floor, sizeof(e.floor));
    pos += sizeof(e.floor);
    buffer[pos++] = m_buildings->states[i];
    ++written;
  }
  buffer[0] = written;
}

void CTvVexaTilesMgr::FillExportIndoorBuildingTiles(vx_maptile_struct* records, int capacity, int* count,
                                                    const BuildingsDescription* list) {
  if (list == nullptr) list = m_buildings;
  int n = 0;
  if (records != nullptr) {
    for (int32_t i = 0; i < list->count && n < capacity; ++i) {
      if (list->states[i] != kGridMissing && list->states[i] != kGridRequestAgain) continue;
      vx_maptile_struct& r = records[n];
      // Clearing first leaves the fields not set below at 0, whatever the record held before.
      memset(&r, 0, sizeof(r));
      // Ids are at most 19 characters, so the name field always ends in NUL.
      strncpy(r.name, list->entries[i].id, sizeof(r.name) - 1);
      r.index = list->entries[i].floor;
      r.version = list->entries[i].version;
      ++n;
    }
  }
  if (count != nullptr) *count = n;
}
