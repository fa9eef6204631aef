/*
 * Maps zooms to grid levels through fixed tables, and turns points, rectangles and quadtree names
 * into one another. SetGridName halves the plane once per digit and GetGridArea replays the digits
 * to recover the rectangle; offsets, differences and reference names are built on those two. The
 * cache key functions join names and numbers through one bounded print. A name argument that is
 * written must be a full 21-byte field, whatever its level.
 */
#include "mapengine/data/core/tv_vexa_env.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Per zoom 1..20: road map (0), standard map (7), POI (8).
constexpr int kRoadLevels[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 13, 13, 15, 15, 15, 15, 15, 15};
constexpr int kStandardLevels[20] = {1, 2, 3, 4, 4, 6, 7, 8, 8, 10, 10, 12, 12, 14, 14, 14, 14, 14, 14, 14};
constexpr int kPoiLevels[20] = {-1, -1, -1, -1, -1, -1, -1, -1, 9, 10, 10, 12, 13, 13, 15, 15, 15, 15, 15, 15};
constexpr int kStyleLevels[20] = {2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 19};
constexpr int kReferenceLevels[20] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12};
constexpr int kTolerances[20] = {2, 2, 2, 2, 2, 6, 6, 6, 6, 200, 100, 100, 40, 50, 30, 20, 15, -1, -1, -1};

bool InZoomTable(int zoom) { return zoom >= 1 && zoom <= 20; }

// Stops at 20 characters, so a field without a terminator is not read past its end and the level
// shifts below stay within kMaxGridLevel.
size_t NameLength(const char* name) { return name == nullptr ? 0 : strnlen(name, kGridNameField - 1); }

void BoundedPrint(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void BoundedPrint(char* buffer, size_t size, const char* format, ...) {
  if (buffer == nullptr || size == 0) return;
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, size, format, args);
  va_end(args);
}

// A null argument for %s is undefined in the print functions, so a null part becomes empty text.
const char* OrEmpty(const char* text) { return text == nullptr ? "" : text; }

}  // namespace

int CTvVexaEnv::GetDataGridLevel(int kind, int zoom) {
  switch (kind) {
    case 0:
      return InZoomTable(zoom) ? kRoadLevels[zoom - 1] : -1;
    case 7:
      return InZoomTable(zoom) ? kStandardLevels[zoom - 1] : -1;
    case 8:
      return InZoomTable(zoom) ? kPoiLevels[zoom - 1] : -1;
    case 1:
      return zoom >= 15 ? 15 : -1;
    // Kinds 3 to 5 have no lower limit: zoom 19 gives 18 for kind 3 and 17 for kind 4, while zoom
    // 0 passes through as 0.
    case 3:
      return zoom > 18 ? 18 : zoom;
    case 4:
      return zoom > 17 ? 17 : zoom;
    case 5:
      return zoom;
    default:
      return -1;
  }
}

int CTvVexaEnv::GetStyleGridLevel(int zoom) { return InZoomTable(zoom) ? kStyleLevels[zoom - 1] : -1; }

int CTvVexaEnv::GetReferenceGridLevel(int zoom) { return InZoomTable(zoom) ? kReferenceLevels[zoom - 1] : -1; }

int CTvVexaEnv::GetSimplifedToleranceWithLevel(int zoom) { return InZoomTable(zoom) ? kTolerances[zoom - 1] : -1; }

float CTvVexaEnv::GetAngleVDByLevel(int level) {
  if (level >= 10 && level <= 14) return 0.01f;
  if (level == 15) return 0.003f;
  if (level >= 16 && level <= 18) return 0.001f;
  return 0.0f;
}

// Each step compares the point with the middle of the current square and keeps one quadrant. At
// level 2 the side is 1024: for (600, 100), x is past 512 and y is not, giving digit 1; the next
// middles, 768 and 256, are not passed, giving 0, so the name is "10".
void CTvVexaEnv::SetGridName(char* name, int64_t x, int64_t y, int level) {
  if (name == nullptr) return;
  memset(name, 0, kGridNameField);
  if (level < 0 || level > kMaxGridLevel) return;
  const uint64_t side = uint64_t{256} << level;
  int64_t loX = 0, hiX = static_cast<int64_t>(side), loY = 0, hiY = static_cast<int64_t>(side);
  for (int i = 0; i < level; ++i) {
    int digit = 0;
    const int64_t midX = static_cast<int64_t>((static_cast<uint64_t>(loX) + static_cast<uint64_t>(hiX)) / 2);
    const int64_t midY = static_cast<int64_t>((static_cast<uint64_t>(loY) + static_cast<uint64_t>(hiY)) / 2);
    if (x > midX) {
      digit |= 1;
      loX = midX;
    } else {
      hiX = midX;
    }
    if (y > midY) {
      digit |= 2;
      loY = midY;
    } else {
      hiY = midY;
    }
    name[i] = static_cast<char>('0' + digit);
  }
}

// Follows the digits down from the whole plane: "10" takes the north-east quadrant and then its
// north-west one, ending at x 512, y 0. An empty or null name gives the whole plane at level 0,
// 256 x 256.
void CTvVexaEnv::GetGridArea(const char* name, tagGRQRECT* rect) {
  if (rect == nullptr) return;
  const size_t level = NameLength(name);
  const int64_t side = int64_t{256} << level;
  int64_t loX = 0, hiX = side, loY = 0, hiY = side;
  for (size_t i = 0; i < level; ++i) {
    const int digit = (name[i] - '0') & 3;
    const int64_t midX = (loX + hiX) / 2;
    const int64_t midY = (loY + hiY) / 2;
    if (digit & 1) {
      loX = midX;
    } else {
      hiX = midX;
    }
    if (digit & 2) {
      loY = midY;
    } else {
      hiY = midY;
    }
  }
  rect->x = loX;
  rect->y = loY;
  rect->width = hiX - loX;
  rect->height = hiY - loY;
}

void CTvVexaEnv::GetGridArea20(const char* name, tagGRQRECT* rect) {
  if (rect == nullptr) return;
  GetGridArea(name, rect);
  // Each level doubles the pixel scale: for "10" the shift is 18 and the width 256 becomes 2^26.
  const int shift = kMaxGridLevel - static_cast<int>(NameLength(name));
  rect->x <<= shift;
  rect->y <<= shift;
  rect->width <<= shift;
  rect->height <<= shift;
}

void CTvVexaEnv::GridOffsetNumber(char* name, int dx, int dy) {
  if (name == nullptr) return;
  // Level and area are taken before SetGridName clears the name. The centre point used below stays
  // off the split lines, where SetGridName would choose the west or north grid.
  const int level = static_cast<int>(NameLength(name));
  tagGRQRECT area;
  GetGridArea(name, &area);
  // The neighbour's centre point, wrapped to 32 bits as the engine computes it.
  const int32_t px = static_cast<int32_t>(area.x + static_cast<int64_t>(dx) * area.width + area.width / 2);
  const int32_t py = static_cast<int32_t>(area.y + static_cast<int64_t>(dy) * area.height + area.height / 2);
  SetGridName(name, px, py, level);
}

void CTvVexaEnv::GetGridDifferent(const char* a, const char* b, tagGRQSIZE* size) {
  if (size == nullptr) return;
  tagGRQRECT ra, rb;
  GetGridArea(a, &ra);
  GetGridArea(b, &rb);
  // Each area is in pixels of its own name's level, so the results are columns and rows only when
  // both names have the same length.
  if (ra.width == 0 || ra.height == 0) return;
  size->cx = (rb.x - ra.x) / ra.width;
  size->cy = (rb.y - ra.y) / ra.height;
}

void CTvVexaEnv::GridCopy(const char* from, char* to) {
  if (from == nullptr || to == nullptr) return;
  memcpy(to, from, kGridNameField);
}

bool CTvVexaEnv::IsGridEqual(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  // An empty a is a prefix of everything, so it matches any b that is not null.
  return strncmp(a, b, strlen(a)) == 0;
}

void CTvVexaEnv::GetReferenceGridName(char* name, int64_t x20, int64_t y20, int zoom) {
  if (name == nullptr) return;
  memset(name, 0, kGridNameField);
  const int level = GetReferenceGridLevel(zoom);
  if (level == 3) {
    memcpy(name, "302", 3);
  } else if (level == 2) {
    memcpy(name, "01", 2);
  } else if (level > 0) {
    // Digits run from the coarsest level down, so cutting the level-20 name leaves the ancestor
    // grid's name: zoom 12 has reference level 8 and keeps 8 digits.
    SetGridName(name, x20, y20, kMaxGridLevel);
    memset(name + level, 0, kGridNameField - level);
  }
}

void CTvVexaEnv::SetTgGridKeyName(char* buffer, size_t size, const char* reference, const char* name, int kind,
                                  int styleLevel) {
  BoundedPrint(buffer, size, "%s-%s-%d-%d", OrEmpty(reference), OrEmpty(name), kind, styleLevel);
}

void CTvVexaEnv::SetTgIndoorBuildingKeyName(char* buffer, size_t size, const char* reference, const char* building,
                                            int floor, int level) {
  BoundedPrint(buffer, size, "%s-%s-%d-%d", OrEmpty(reference), OrEmpty(building), floor, level);
}

void CTvVexaEnv::SetTgTmcGridKeyName(char* buffer, size_t size, const char* reference, const char* name) {
  BoundedPrint(buffer, size, "%s-%s-%d", OrEmpty(reference), OrEmpty(name), 4);
}

void CTvVexaEnv::SetGridKindKeyName(char* buffer, size_t size, const char* name, int kind) {
  BoundedPrint(buffer, size, "%s-%d", OrEmpty(name), kind);
}
