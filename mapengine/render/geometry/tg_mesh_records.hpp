#pragma once
// The meshes a grid's area features become before a polygon drawable copies
// them into its GL buffers: TgTriangles (a flat area's triangles) and
// TgBuilding (an extruded footprint: roof at the building's height, walls
// down to the ground and roof outlines, with walls and outlines split into
// two sides whose walls the drawer colours differently).
//
// Vertices are three floats each; indices are 16-bit, offset by the base
// vertex index the maker is given (the drawable's running vertex count).

#include <cstdint>
#include <vector>

struct TgTriangles {
  int vertexCount = 0;
  int indexCount = 0;  // three per triangle
  std::vector<uint16_t> indices;
  std::vector<float> vertices;  // x, y, z per vertex
};

// Side of the edge (x1, y1) -> (x2, y2): 1 when it runs more along x than
// along y, else 0 (diagonals fall on side 0).
int _bldGetIndex(float x1, float y1, float x2, float y2);

struct TgBuilding {
  int ringVertexCount = 0;  // n
  int vertexCount = 0;      // 2n
  // 0 .. n-1 the footprint at roof height, n .. 2n-1 the footprint at its
  // own z (the ground).
  std::vector<float> vertices;
  int roofIndexCount = 0;
  std::vector<uint16_t> roofIndices;
  // Per side: two triangles per wall (i, j, i+n and j, j+n, i+n) and one
  // index pair per roof edge (i, j). Unbounded: every edge gets its wall.
  std::vector<uint16_t> wallIndices[2];
  std::vector<uint16_t> outlineIndices[2];

  // Fills the record from a footprint ring of n points (x, y, z triples),
  // its roof triangles (indices into the ring), the height and the base
  // vertex index; edges whose start index is in `skipEdges` get neither wall
  // nor outline. Edge i runs from point i to point i + 1 (the last to 0).
  void Build(const float* ring, int n, const uint16_t* roof, int roofCount, float height, int base,
             const std::vector<int>& skipEdges);
  // The same over several rings (an outer ring and its holes) lying one
  // after another in `points` with the sizes `rings`; points after the
  // rings (made where edges cross) take part in the roof only.
  void Build(const float* points, int n, const std::vector<int>& rings, const uint16_t* roof, int roofCount,
             float height, int base, const std::vector<int>& skipEdges);
};

void tv_string_key_free_fuction(void* key);
