/*
 * Offers plain functions over vx_projection that convert between three systems: geo (world pixels
 * of level 20), map (GL units relative to the reference rectangle) and win (window pixels).
 * Setting the centre or zoom refreshes the GL centre at once, while angle and tilt are only stored
 * and need a recalculation afterwards. A null projection is tolerated, giving zero, null, false or
 * no write, and null outputs are skipped where this code does the writing itself.
 */
#include "mapengine/render/camera/vx_projection.hpp"

#include <cmath>

#include "mapengine/render/camera/tv_gl_utils.hpp"

void vx_projection_destroy(vx_projection* p) { delete p; }

// The angle and tilt setters redo no derived value themselves, so call this, or the as-drawn
// variant, after a group of changes and before reading matrices or converting points.
void vx_projection_recalculate(vx_projection* p) {
  if (p == nullptr) return;
  p->ReCalGLCenter();
  p->CaluCameraDistance();
  p->CalculateCameraMatrices(0);
  p->CalContextValue(nullptr);
}

void vx_projection_recalculate_as_drawn(vx_projection* p) {
  if (p != nullptr) p->RecalculateAsDrawn();
}

void vx_projection_get_bound(const vx_projection* p, int* width, int* height) {
  if (p == nullptr) return;
  if (width != nullptr) *width = p->viewportW;
  if (height != nullptr) *height = p->viewportH;
}

void vx_projection_get_reference_rect(const vx_projection* p, int64_t* x, int64_t* y, int64_t* w, int64_t* h) {
  if (p == nullptr) return;
  if (x != nullptr) *x = p->referenceRect.x;
  if (y != nullptr) *y = p->referenceRect.y;
  if (w != nullptr) *w = p->referenceRect.width;
  if (h != nullptr) *h = p->referenceRect.height;
}

void vx_projection_get_geocenter(const vx_projection* p, int* x, int* y) {
  if (p == nullptr) return;
  if (x != nullptr) *x = p->centerX;
  if (y != nullptr) *y = p->centerY;
}

void vx_projection_set_geocenter(vx_projection* p, int x, int y) {
  if (p == nullptr) return;
  p->centerX = x;
  p->centerY = y;
  p->ReCalGLCenter();
}

void vx_projection_get_mapcenter(const vx_projection* p, float* x, float* y) {
  if (p == nullptr) return;
  if (x != nullptr) *x = p->glCenterX;
  if (y != nullptr) *y = p->glCenterY;
}

void vx_projection_getcenter_map(const vx_projection* p, float* x, float* y) { vx_projection_get_mapcenter(p, x, y); }

namespace {

// Both centre setters in map units end here. The pixel centre is stored in whole pixels, and
// ReCalGLCenter must come last, once centerX and centerY hold the new values. The 32-bit casts
// suffice for points in the world, which is 256 * 2^20 = 268435456 pixels wide at level 20.
void StoreMapCentre(vx_projection* p, float x, float y) {
  p->glCenterX = x;
  p->glCenterY = y;
  int64_t px = 0, py = 0;
  p->GLtoP20Pixel(x, y, &px, &py);
  p->centerX = static_cast<int32_t>(px);
  p->centerY = static_cast<int32_t>(py);
  p->ReCalGLCenter();
}

}  // namespace

// Brings the zoom into its range before converting, unlike vx_projection_setcenter_withmap, which
// converts with the zoom as it stands. A NaN zoom becomes the maximum, since fmin returns its
// other argument.
void vx_projection_set_mapcenter(vx_projection* p, float x, float y) {
  if (p == nullptr) return;
  p->zoom = std::fmax(MapState::MIN_ZOOMLEVEL, std::fmin(MapState::MAX_ZOOMLEVEL, p->zoom));
  StoreMapCentre(p, x, y);
}

void vx_projection_setcenter_withmap(vx_projection* p, float x, float y) {
  if (p == nullptr) return;
  StoreMapCentre(p, x, y);
}

float vx_projection_get_mapzoomer(const vx_projection* p) { return p != nullptr ? p->zoom : 0.0f; }

// Too low a zoom is raised to the minimum, but too high a one is not simply lowered. If the
// maximum were 20, 20.4 would be stored, while 21 would leave the old zoom in place.
void vx_projection_set_mapzoomer(vx_projection* p, float zoom) {
  if (p == nullptr) return;
  if (zoom < MapState::MIN_ZOOMLEVEL) {
    p->zoom = MapState::MIN_ZOOMLEVEL;
  } else if (zoom > MapState::MAX_ZOOMLEVEL) {
    // A zoom whose integer part is beyond the maximum is ignored; a fraction
    // above it is clamped by the recalculation below.
    if (std::trunc(zoom) <= MapState::MAX_ZOOMLEVEL) p->zoom = zoom;
  } else {
    p->zoom = zoom;
  }
  p->ReCalGLCenter();
}

float vx_projection_get_mapzoomermax(const vx_projection*) { return MapState::MAX_ZOOMLEVEL; }
float vx_projection_get_mapzoomermin(const vx_projection*) { return MapState::MIN_ZOOMLEVEL; }

float vx_projection_get_mapangle(const vx_projection* p) { return p != nullptr ? p->rotation : 0.0f; }
void vx_projection_set_mapangle(vx_projection* p, float angle) {
  if (p != nullptr) p->rotation = angle;
}

float vx_projection_get_cameraHeaderAngle(const vx_projection* p) { return p != nullptr ? p->tilt : 0.0f; }
void vx_projection_set_cameraHeaderAngle(vx_projection* p, float angle) {
  // Tilt is held between 0 and 65, so 80 is stored as 65 and -5 as 0.
  if (p != nullptr) p->tilt = std::fmax(0.0f, std::fmin(65.0f, angle));
}

void vx_projection_geo2map(const vx_projection* p, int x, int y, float* gx, float* gy) {
  if (p != nullptr) p->P20toGLcoordinate(x, y, gx, gy);
}

void vx_projection_map2geo(const vx_projection* p, int* x, int* y, float gx, float gy) {
  if (p == nullptr) return;
  int64_t px = 0, py = 0;
  p->GLtoP20Pixel(gx, gy, &px, &py);
  if (x != nullptr) *x = static_cast<int>(px);
  if (y != nullptr) *y = static_cast<int>(py);
}

void vx_projection_map2win(const vx_projection* p, double* wx, double* wy, float gx, float gy) {
  if (p != nullptr) p->GetWinWithGLDouble(gx, gy, wx, wy);
}

// When the window point has no place on the map plane, gx and gy stay untouched and no result
// reports it, so callers should set them beforehand.
void vx_projection_win2map(const vx_projection* p, float* gx, float* gy, double wx, double wy) {
  if (p == nullptr) return;
  double x = 0, y = 0;
  if (!p->GetMapPlaneWithWinDouble(wx, wy, &x, &y)) return;
  if (gx != nullptr) *gx = static_cast<float>(x);
  if (gy != nullptr) *gy = static_cast<float>(y);
}

// Gives geo coordinates as fractions of a pixel, where vx_projection_map2geo gives whole ones, and
// reports failure instead of leaving it silent.
bool vx_projection_win2geo_exact(const vx_projection* p, double* x, double* y, double wx, double wy) {
  if (p == nullptr) return false;
  // With the sky shown, rows above effViewportY are rejected before any conversion.
  if (p->sky != 0 && wy < p->effViewportY) return false;
  double gx = 0, gy = 0;
  if (!p->GetMapPlaneWithWinDouble(wx, wy, &gx, &gy) || !std::isfinite(gx) || !std::isfinite(gy)) return false;
  const double rx = static_cast<double>(p->referenceRect.x), ry = static_cast<double>(p->referenceRect.y);
  // One GL unit spans the reference rectangle: with x = 5000 and width 1024, gx = 0.5 gives 5512.
  if (x != nullptr) *x = gx * static_cast<double>(p->referenceRect.width) + rx;
  if (y != nullptr) *y = gy * static_cast<double>(p->referenceRect.height) + ry;
  return true;
}

double vx_projection_scale_for_zoom(double zoom) { return MapState::ZoomScale(zoom); }

double vx_projection_zoom_for_scale(double scale) { return MapState::ZoomForScale(scale); }

// Applies one scale to the whole window; the variant below takes the row as well, because under
// tilt the scale changes from row to row.
float vx_projection_get_mapLenWithWin(const vx_projection* p, int length) {
  return p != nullptr ? static_cast<float>(length) * p->glUnitsPerWindowPixel : 0.0f;
}

float vx_projection_get_mapLenWithWinbyY(const vx_projection* p, int length, int row) {
  return p != nullptr ? p->GetGlUnitWithWinByY(static_cast<float>(length), static_cast<float>(row)) : 0.0f;
}

// Measures rather than scales: the centre is projected to the window, moved right by length
// pixels, brought back to the map plane and compared with the centre in geo pixels. The result
// therefore holds for the centre's row, and is 0 when either conversion fails.
float vx_projection_get_geoLenWithWin(const vx_projection* p, int length) {
  if (p == nullptr) return 0.0f;
  float gx = 0, gy = 0;
  p->P20toGLcoordinate(p->centerX, p->centerY, &gx, &gy);
  double wx = 0, wy = 0, ex = 0, ey = 0;
  if (!p->GetWinWithGLDouble(gx, gy, &wx, &wy)) return 0.0f;
  if (!p->GetMapPlaneWithWinDouble(wx + length, wy, &ex, &ey)) return 0.0f;
  int64_t x1 = 0, y1 = 0;
  p->GLtoP20Pixel(static_cast<float>(ex), static_cast<float>(ey), &x1, &y1);
  // Squares in 64 bits: a window length at zoom 3 spans millions of pixels.
  const int64_t dx = x1 - p->centerX, dy = y1 - p->centerY;
  return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

// Divides by the width of one reference-level tile in level 20 pixels. At reference level 15 that
// is 256 * 32 = 8192, so a length of 4096 gives 0.5.
float vx_projection_get_mapLenWithGeo(const vx_projection* p, int length) {
  if (p == nullptr) return 0.0f;
  return static_cast<float>(length / 256.0 / std::ldexp(1.0, 20 - p->referenceLevel));
}

void vx_projection_get_cameraInfo(const vx_projection* p, float eye[3], float target[3], float up[3]) {
  if (p == nullptr) return;
  for (int i = 0; i < 3; ++i) {
    if (eye != nullptr) eye[i] = p->eye[i];
    if (target != nullptr) target[i] = p->target[i];
    if (up != nullptr) up[i] = p->up[i];
  }
}

// Both matrix getters hand out the projection's own storage, not a copy, so the pointer must not
// be used after vx_projection_destroy.
const float* vx_projection_get_viewMatrix(const vx_projection* p) { return p != nullptr ? p->viewMatrix : nullptr; }
const float* vx_projection_get_projectionMatrix(const vx_projection* p) {
  return p != nullptr ? p->projectionMatrix : nullptr;
}

// Longitude comes first here but second in CVEProjection, hence the swapped arguments. Longitude
// 0, latitude 0 gives 134217728 for both, half the world's width at level 20.
void vx_projection_lonlat2geo(int* x, int* y, double longitude, double latitude) {
  int64_t px = 0, py = 0;
  CVEProjection::LatLongToPixels(latitude, longitude, 20, &px, &py);
  if (x != nullptr) *x = static_cast<int>(px);
  if (y != nullptr) *y = static_cast<int>(py);
}

void vx_projection_geo2lonlat(int x, int y, double* longitude, double* latitude) {
  CVEProjection::PixelsToLatLong(x, y, 20, latitude, longitude);
}
