#pragma once
// The host's projections: private byte copies of the engine's camera that the
// host edits and converts with, then hands back with vx_mapengine_set_mapstate
// at the start of a frame. Every entry only reads or writes the record and
// runs the camera's own operations on it; none takes a lock, so a projection
// is used by one thread at a time.
//
// Units: geo = level-20 pixels (int), map = GL units of the record's
// reference grid (float), win = window pixels with y down (double). Angles
// in degrees. A null projection is ignored by every entry (outputs are left
// alone, values answer 0).

#include <cstdint>

#include "mapengine/render/map_state.hpp"

using vx_projection = MapState;

// vx_projection_create (a copy of the engine's live camera) is part of the
// engine interface (vx_mapengine.hpp).
void vx_projection_destroy(vx_projection* p);
void vx_projection_recalculate(vx_projection* p);
// The projection's matrices, effective viewport and horizon as the next
// frame draws it: the engine's tilt rule and sky mode of the zoom applied
// (in the map mode the engine last drew with), the camera's own centre,
// zoom, rotation, tilt and field of view left as they were. Conversions
// through it land where the next frame shows them.
void vx_projection_recalculate_as_drawn(vx_projection* p);

void vx_projection_get_bound(const vx_projection* p, int* width, int* height);
void vx_projection_get_reference_rect(const vx_projection* p, int64_t* x, int64_t* y, int64_t* w, int64_t* h);
void vx_projection_get_geocenter(const vx_projection* p, int* x, int* y);
void vx_projection_set_geocenter(vx_projection* p, int x, int y);
void vx_projection_get_mapcenter(const vx_projection* p, float* x, float* y);
void vx_projection_getcenter_map(const vx_projection* p, float* x, float* y);
void vx_projection_set_mapcenter(vx_projection* p, float x, float y);
void vx_projection_setcenter_withmap(vx_projection* p, float x, float y);
float vx_projection_get_mapzoomer(const vx_projection* p);
void vx_projection_set_mapzoomer(vx_projection* p, float zoom);
float vx_projection_get_mapzoomermax(const vx_projection* p);
float vx_projection_get_mapzoomermin(const vx_projection* p);
float vx_projection_get_mapangle(const vx_projection* p);
void vx_projection_set_mapangle(vx_projection* p, float angle);
float vx_projection_get_cameraHeaderAngle(const vx_projection* p);
void vx_projection_set_cameraHeaderAngle(vx_projection* p, float angle);

void vx_projection_geo2map(const vx_projection* p, int x, int y, float* gx, float* gy);
void vx_projection_map2geo(const vx_projection* p, int* x, int* y, float gx, float gy);
void vx_projection_map2win(const vx_projection* p, double* wx, double* wy, float gx, float gy);
void vx_projection_win2map(const vx_projection* p, float* gx, float* gy, double wx, double wy);
// The ground point under a window point in level-20 pixels, unrounded (for
// moves that must keep a ground point under a finger to a fraction of a
// pixel); false when the ray misses the ground, and in the sky mode for a
// point above the horizon row (the sky is drawn there: no ground shows).
bool vx_projection_win2geo_exact(const vx_projection* p, double* x, double* y, double wx, double wy);
// The camera's zoom law: the magnification at a zoom (2^z at whole levels,
// the inverse of the linearly interpolated camera distance between them),
// and the zoom of a magnification. A zoom about a point that ends between
// levels must convert with these, not with 2^z.
double vx_projection_scale_for_zoom(double zoom);
double vx_projection_zoom_for_scale(double scale);

float vx_projection_get_mapLenWithWin(const vx_projection* p, int length);
float vx_projection_get_mapLenWithWinbyY(const vx_projection* p, int length, int row);
float vx_projection_get_geoLenWithWin(const vx_projection* p, int length);
float vx_projection_get_mapLenWithGeo(const vx_projection* p, int length);
void vx_projection_get_cameraInfo(const vx_projection* p, float eye[3], float target[3], float up[3]);
const float* vx_projection_get_viewMatrix(const vx_projection* p);
const float* vx_projection_get_projectionMatrix(const vx_projection* p);

void vx_projection_lonlat2geo(int* x, int* y, double longitude, double latitude);
void vx_projection_geo2lonlat(int x, int y, double* longitude, double* latitude);
