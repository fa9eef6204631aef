#pragma once
// Even-odd point-in-polygon test on integer outlines (level-20 pixels), used
// by the indoor hit tests and the map-centre test.

#include <cstdint>

// True when (x, y) lies inside the outline of `count` vertices; vertex k is
// (points[k * stride], points[k * stride + 1]), so `points` holds at least
// (count - 1) * stride + 2 values. A stride or count below 1 gives false.
//
// An edge counts when one end lies at or above y and the other strictly
// below (half-open, so a point level with a vertex counts that vertex once)
// and at least one end has x at or left of the point's x; the inside flag
// flips when the edge's crossing abscissa at y is left of x. The abscissa is
// compared exactly, in 128-bit integers, so points next to slanted edges are
// never misplaced by rounding.
bool VexaMGR_IntPointInPolygon(int32_t x, int32_t y, const int32_t* points, int count, int stride);
