#pragma once
// WGS-84 positions (satellite positioning) shifted into the offset datum the
// map data is drawn in, so that the user's location and host coordinates
// land where the map shows them. Outside the region the offset covers a
// position passes unchanged.
//
// The region is a mask of half-degree cells over 73..135 degrees east and
// 3.5..54 degrees north (row and column truncated toward zero, so positions
// down to half a cell below those edges fall into the first row and column).
// The shift inside it is the closed-form datum transform (without the
// per-call time and jitter terms the navigation engines add), evaluated
// directly rather than through a per-cell coefficient table.
//
// No state; any thread.

// Degrees, east and north positive.
void vmap_coord_offsetLonLat(double* outLongitude, double* outLatitude, double longitude, double latitude);

// Whether a position lies in a cell of the region mask.
bool vmap_coord_inOffsetRegion(double longitude, double latitude);
