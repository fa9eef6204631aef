#pragma once
// Grid names, grid levels and cache key texts.
//
// The world is a quadtree over the level-20 pixel plane (2^28 x 2^28, y grows
// south). A grid name is a text of quadrant digits 0 to 3, one per level (bit
// 0 set: east half, bit 1 set: south half), at most 20 digits, kept in
// 21-byte fields. A grid of level L is 256 x 256 pixels of its own level, or
// 2^(28 - L) level-20 pixels on a side.
//
// Every member is static and stateless: safe from any thread.

#include <cstddef>
#include <cstdint>

// A rectangle: north-west corner, width and height.
struct tagGRQRECT {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};

struct tagGRQSIZE {
  int64_t cx = 0;
  int64_t cy = 0;
};

// Bytes of a grid name field (20 digits and the terminator).
constexpr int kGridNameField = 21;
constexpr int kMaxGridLevel = 20;

class CTvVexaEnv {
 public:
  // Level of the grids carrying data kind `kind` at integer zoom `zoom`; -1
  // for none.
  static int GetDataGridLevel(int kind, int zoom);
  // Level whose style items are used at `zoom`; -1 outside 1 to 20.
  static int GetStyleGridLevel(int zoom);
  // Level of the reference grid at `zoom`; -1 outside 1 to 20.
  static int GetReferenceGridLevel(int zoom);
  // Simplification tolerance at `zoom`; -1 outside 1 to 20.
  static int GetSimplifedToleranceWithLevel(int zoom);
  // Angle tolerance of the line simplifier at levels 10 to 18; 0 elsewhere.
  static float GetAngleVDByLevel(int level);

  // Clears the 21-byte field and writes `level` digits (0 to 20) for the
  // point (x, y) given in pixels of that level. A point on a split line
  // belongs to the west or north grid; points off the plane get the edge
  // grid. A level outside 0 to 20 leaves the field empty.
  static void SetGridName(char* name, int64_t x, int64_t y, int level);
  // The grid's rectangle in pixels of its own level (256 x 256).
  static void GetGridArea(const char* name, tagGRQRECT* rect);
  // The grid's rectangle in level-20 pixels.
  static void GetGridArea20(const char* name, tagGRQRECT* rect);
  // Replaces the name by the one dx columns east and dy rows south of it at
  // the same level; clamps to the edge grid past the plane's edge.
  static void GridOffsetNumber(char* name, int dx, int dy);
  // Columns and rows grid b lies east and south of grid a; `size` is left
  // unchanged when a has no area.
  static void GetGridDifferent(const char* a, const char* b, tagGRQSIZE* size);
  static void GridCopy(const char* from, char* to);
  // True when b starts with a (a prefix test).
  static bool IsGridEqual(const char* a, const char* b);

  // The reference grid name for a level-20 centre at integer zoom `zoom`:
  // "302" at reference level 3, "01" at level 2, otherwise the centre's name
  // cut to the reference level. Empty for a zoom without a reference level.
  static void GetReferenceGridName(char* name, int64_t x20, int64_t y20, int zoom);

  // Key texts, written like a bounded formatted print: cut to size - 1
  // characters and always terminated; nothing for a null buffer or size 0.
  // "%s-%s-%d-%d": reference grid, grid name, data kind, style level.
  static void SetTgGridKeyName(char* buffer, size_t size, const char* reference, const char* name, int kind,
                               int styleLevel);
  // "%s-%s-%d-%d": reference grid, building id, floor, level.
  static void SetTgIndoorBuildingKeyName(char* buffer, size_t size, const char* reference, const char* building,
                                         int floor, int level);
  // "%s-%s-%d": reference grid, grid name, 4.
  static void SetTgTmcGridKeyName(char* buffer, size_t size, const char* reference, const char* name);
  // "%s-%d": grid name, data kind (disk store entries, raster tiles).
  static void SetGridKindKeyName(char* buffer, size_t size, const char* name, int kind);
};
