/*
 * Works out the camera for a frame and converts points between window, GL units and P20. Zoom,
 * field of view and viewport height give a distance, the distance and the angles give the
 * matrices, and their product and its inverse carry points both ways; pixel sizes and ground
 * corners are then read back through those projections. ReCaculateMapState runs these steps in
 * that order, since each reads fields written by the one before. SetCenterWithP20 has to come
 * earlier, as it picks the reference grid that GL units are measured in.
 */
#include "mapengine/render/map_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mapengine/base/device_profile.hpp"

float MapState::MIN_ZOOMLEVEL = 3.0f;
float MapState::MAX_ZOOMLEVEL = 19.0f;

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr int32_t kMaxPlaneX = 268435455;
constexpr int32_t kMaxPlaneY = 268435422;

struct Vec3 {
  double x, y, z;
};

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector comes back unchanged instead of being divided by zero.
Vec3 Normalise(Vec3 a) {
  const double n = std::sqrt(Dot(a, a));
  return n > 0 ? Vec3{a.x / n, a.y / n, a.z / n} : a;
}
Vec3 Load(const float v[3]) { return {v[0], v[1], v[2]}; }
void Store(Vec3 a, float v[3]) {
  v[0] = static_cast<float>(a.x);
  v[1] = static_cast<float>(a.y);
  v[2] = static_cast<float>(a.z);
}

// Column-major product r = a * b.
void Multiply(const double a[16], const double b[16], double r[16]) {
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  }
}

// Gauss-Jordan inverse; false for a singular matrix.
bool Invert(const double m[16], double out[16]) {
  // The matrix on the left, the identity on the right; the row steps that turn the left half into
  // the identity leave the inverse in the right half.
  double a[4][8];
  for (int row = 0; row < 4; ++row) {
    for (int c = 0; c < 4; ++c) {
      a[row][c] = m[c * 4 + row];
      a[row][c + 4] = row == c ? 1.0 : 0.0;
    }
  }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int row = c + 1; row < 4; ++row) {
      // The largest entry left in the column becomes the pivot, which keeps the division below
      // away from zeros and limits rounding error.
      if (std::fabs(a[row][c]) > std::fabs(a[pivot][c])) pivot = row;
    }
    if (std::fabs(a[pivot][c]) < 1e-300) return false;
    if (pivot != c) std::swap(a[pivot], a[c]);
    const double d = a[c][c];
    for (double& v : a[c]) v /= d;
    for (int row = 0; row < 4; ++row) {
      if (row == c) continue;
      const double f = a[row][c];
      for (int k = 0; k < 8; ++k) a[row][k] -= f * a[c][k];
    }
  }
  for (int row = 0; row < 4; ++row) {
    for (int c = 0; c < 4; ++c) out[c * 4 + row] = a[row][c + 4];
  }
  return true;
}

void ToDouble(const float m[16], double out[16]) {
  for (int i = 0; i < 16; ++i) out[i] = m[i];
}

double Pow2(int e) { return std::ldexp(1.0, e); }

}  // namespace

MapState::MapState() {
  const float scale = scaleFactor();
  // The distance shrinks as the screen's scale factor grows: 2 gives 0.65, 3 gives about 0.433. A
  // scale of zero or less falls back to 0.65.
  distanceScale = scale > 0 ? 0.65f * 2.0f / scale : 0.65f;
}

void MapState::SetViewPort(int32_t x, int32_t y, int32_t w, int32_t h) {
  viewportX = x;
  viewportY = y;
  viewportW = w;
  viewportH = h;
  aspect = h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 1.0f;
}

void MapState::GetViewPort(tagGRQRECT* rect) const {
  if (rect == nullptr) return;
  rect->x = viewportX;
  rect->y = viewportY;
  rect->width = viewportW;
  rect->height = viewportH;
}

void MapState::SetCenterWithP20(int32_t x, int32_t y, float z) {
  // Until a first calculation has measured a pixel there is no view size to clamp with, and the
  // centre is taken as given.
  if (viewportH > 0 && glUnitsPerWindowPixel > 0) {
    // Keep the view inside the world, by the previous calculation's scale.
    const double p20PerGl = Pow2(20 - referenceLevel) * 256.0;
    // Half the view's width in P20: pixels times GL units per pixel times P20 per GL unit. At
    // reference level 14 one unit is 2^6 * 256 = 16384 P20. referenceLevel must still be the one
    // the pixel size was measured with, so this comes before it is updated below.
    const int64_t hx = static_cast<int64_t>(viewportW / 2.0 * glUnitsPerWindowPixel * p20PerGl);
    const int64_t hy = static_cast<int64_t>(viewportH / 2.0 * glUnitsPerWindowPixel * p20PerGl);
    int64_t cx = x, cy = y;
    if (cx < hx) cx = hx;
    if (cx > kMaxPlaneX - hx) cx = kMaxPlaneX - hx;
    if (cy < hy) cy = hy;
    if (cy > kMaxPlaneY - hy) cy = kMaxPlaneY - hy;
    x = static_cast<int32_t>(cx);
    y = static_cast<int32_t>(cy);
  }
  centerX = x;
  centerY = y;
  zoom = std::max(MIN_ZOOMLEVEL, std::min(MAX_ZOOMLEVEL, z));
  const int izoom = static_cast<int>(zoom);
  // Each step feeds the next: the zoom gives the level, centre and zoom give the grid's name, the
  // name gives its rectangle, and the GL centre is measured in that rectangle.
  referenceLevel = CTvVexaEnv::GetReferenceGridLevel(izoom);
  CTvVexaEnv::GetReferenceGridName(referenceName, centerX, centerY, izoom);
  CTvVexaEnv::GetGridArea20(referenceName, &referenceRect);
  P20toGLcoordinate(centerX, centerY, &glCenterX, &glCenterY);
}

// The stored centre goes through the clamp again too, so it can move if the pixel size has changed
// since it was set.
void MapState::ReCalGLCenter() { SetCenterWithP20(centerX, centerY, zoom); }

void MapState::P20toGLcoordinate(double x, double y, float* gx, float* gy) const {
  if (referenceRect.width <= 0 || referenceRect.height <= 0 || gx == nullptr || gy == nullptr) return;
  *gx = static_cast<float>((x - static_cast<double>(referenceRect.x)) / static_cast<double>(referenceRect.width));
  *gy = static_cast<float>((y - static_cast<double>(referenceRect.y)) / static_cast<double>(referenceRect.height));
}

void MapState::GLtoP20Pixel(float gx, float gy, int64_t* x, int64_t* y) const {
  // The cast drops the fraction towards zero before the grid's corner is added, so points west or
  // north of the corner round towards it.
  if (x != nullptr) *x = static_cast<int64_t>(static_cast<double>(gx) * referenceRect.width) + referenceRect.x;
  if (y != nullptr) *y = static_cast<int64_t>(static_cast<double>(gy) * referenceRect.height) + referenceRect.y;
}

void MapState::CaluCameraDistance() {
  const int z = static_cast<int>(zoom);
  const int level = CTvVexaEnv::GetReferenceGridLevel(z);
  const double t = 2.0 * std::tan(fov / 2.0 * kDegree);
  // The distance from which viewportH pixels, at the size a pixel has on whole zoom z, fill the
  // field of view; d1 is the same for z + 1 and so half of it. With a height of 1024, a field of
  // view of 70 and z two levels above the reference level, d0 is 1 / 1.4004 = 0.714. Half way to
  // the next zoom gives 0.536, and a distanceScale of 0.65 makes that 0.348.
  const double d0 = (1.0 / 256.0) / Pow2(z - level) * viewportH / t;
  const double d1 = (1.0 / 256.0) / Pow2(z + 1 - level) * viewportH / t;
  cameraDistance = static_cast<float>((d0 + (zoom - z) * (d1 - d0)) * distanceScale);
}

double MapState::ZoomScale(double zoom) {
  // Infinities are answered here because zoom - z below would be infinity minus infinity, a NaN.
  if (!std::isfinite(zoom)) return std::isnan(zoom) ? zoom : (zoom > 0 ? HUGE_VAL : 0.0);
  // Zoom 16.5 gives 65536 / 0.75, about 87381, where an exponential law would give about 92682.
  const double z = std::floor(zoom);
  // The distance runs from d at z to d / 2 at z + 1: d (1 - f / 2).
  return std::exp2(z) / (1 - (zoom - z) / 2);
}

double MapState::ZoomForScale(double scale) {
  // Zero, negative and NaN scales have no zoom and give NaN; an infinite scale gives infinity.
  if (!(scale > 0) || !std::isfinite(scale)) return std::isnan(scale) || !(scale > 0) ? std::nan("") : HUGE_VAL;
  double z = std::floor(std::log2(scale));
  double r = scale / std::exp2(z);  // in [1, 2) but for rounding at the ends
  if (r >= 2) {
    z += 1;
    r /= 2;
  } else if (r < 1) {
    z -= 1;
    r *= 2;
  }
  // Solves r = 1 / (1 - f / 2) for the fraction f = 2 - 2 / r. A scale of 87381.33 has z = 16 and
  // r = 1.3333, so the zoom is 16 + 2 - 1.5 = 16.5.
  return z + 2 - 2 / r;
}

void MapState::CalculateCameraMatrices(float far) {
  const double r = rotation * kDegree;
  const double t = tilt * kDegree;
  const double d = cameraDistance;
  // The eye sits at distance d from the centre, leaning back from the vertical by the tilt and
  // turned by the rotation. With both at 0 it is straight above the centre; a tilt alone moves it
  // south, since y grows southwards. The target lies one unit from the eye towards the centre, so
  // back has length one.
  const Vec3 e{glCenterX - d * std::sin(r) * std::sin(t), glCenterY + d * std::cos(r) * std::sin(t), d * std::cos(t)};
  const Vec3 g{glCenterX - (d - 1) * std::sin(r) * std::sin(t), glCenterY + (d - 1) * std::cos(r) * std::sin(t),
               (d - 1) * std::cos(t)};
  const Vec3 u = Normalise({std::sin(r) * std::cos(t), -std::cos(r) * std::cos(t), std::sin(t)});
  const Vec3 b = Sub(e, g);
  Store(e, eye);
  Store(g, target);
  Store(u, up);
  Store(b, back);
  Store(Cross(u, b), side);

  const Vec3 bn = Normalise(b);
  const Vec3 xr = Normalise(Cross(bn, u));
  const Vec3 yr = Cross(xr, bn);
  // The third row of the view matrix points forwards, so depth is positive in front of the eye.
  // The projection's element 11 of +1 and the w test in GetWinWithGLDouble rely on this sign.
  const Vec3 fr{-bn.x, -bn.y, -bn.z};
  const Vec3 rows[3] = {xr, yr, fr};
  std::memset(viewMatrix, 0, sizeof(viewMatrix));
  for (int row = 0; row < 3; ++row) {
    viewMatrix[0 * 4 + row] = static_cast<float>(rows[row].x);
    viewMatrix[1 * 4 + row] = static_cast<float>(rows[row].y);
    viewMatrix[2 * 4 + row] = static_cast<float>(rows[row].z);
    viewMatrix[3 * 4 + row] = static_cast<float>(-Dot(rows[row], e));
  }
  viewMatrix[15] = 1.0f;

  const double tanHalf = std::tan(fov / 2.0 * kDegree);
  double n = d / 8.0;
  double f = far;
  // A given far plane is used only for tilts above 40. Otherwise both planes come from the ground
  // in view, and the frustum corners are filled from the provisional depths d / 8 and 4 d before
  // those are replaced.
  if (!(far != 0 && tilt > 40)) {
    f = 4.0 * d;
    // The near and far rectangles of the view volume, in front of the eye.
    const Vec3 side3 = Normalise(Load(side));
    const double depths[2] = {n, f};
    for (int k = 0; k < 2; ++k) {
      const Vec3 c{e.x - depths[k] * bn.x, e.y - depths[k] * bn.y, e.z - depths[k] * bn.z};
      const double h = depths[k] * tanHalf;
      const double w = h * aspect;
      const double su[4] = {h, h, -h, -h};
      const double ss[4] = {-w, w, -w, w};
      for (int i = 0; i < 4; ++i) {
        const Vec3 p{c.x + su[i] * u.x + ss[i] * side3.x, c.y + su[i] * u.y + ss[i] * side3.y,
                     c.z + su[i] * u.z + ss[i] * side3.z};
        Store(p, frustum[k * 4 + i]);
      }
    }
    // Depths of the ground seen through the middle of the top and bottom edges.
    const double farGround = e.z / (bn.z - tanHalf * u.z);
    const double nearGround = e.z / (bn.z + tanHalf * u.z);
    n = nearGround / 8.0;
    f = farGround * 1.01;
  }
  nearPlane = static_cast<float>(n);
  farPlane = static_cast<float>(f);
  std::memset(projectionMatrix, 0, sizeof(projectionMatrix));
  projectionMatrix[0] = static_cast<float>(1.0 / (aspect * tanHalf));
  projectionMatrix[5] = static_cast<float>(1.0 / tanHalf);
  // With the divide by w, which is the depth, these two terms take depth n to -1 and depth f to
  // +1.
  projectionMatrix[10] = static_cast<float>((f + n) / (f - n));
  projectionMatrix[14] = static_cast<float>(2.0 * f * n / (n - f));
  projectionMatrix[11] = 1.0f;
  double pm[16], vm[16];
  ToDouble(projectionMatrix, pm);
  ToDouble(viewMatrix, vm);
  Multiply(pm, vm, winMatrix);
  // On a singular matrix Invert returns before writing, so winInverse still holds an older
  // camera's values; the flag must be tested before it is used.
  winInverseOk = Invert(winMatrix, winInverse) ? 1 : 0;
}

bool MapState::Unproject(double wx, double wy, double* gx, double* gy) const {
  if (viewportW <= 0 || viewportH <= 0 || winInverseOk == 0) return false;
  const double* inv = winInverse;
  // Window rows count downwards, GL rows upwards.
  const double yw = viewportH - wy;
  const double nx = 2.0 * (wx - viewportX) / viewportW - 1.0;
  const double ny = 2.0 * (yw - viewportY) / viewportH - 1.0;
  Vec3 pts[2];
  for (int k = 0; k < 2; ++k) {
    // The same window point on the near plane (-1) and on the far plane (+1); the two span the
    // ray.
    const double in[4] = {nx, ny, k == 0 ? -1.0 : 1.0, 1.0};
    double o[4] = {};
    for (int row = 0; row < 4; ++row) {
      for (int c = 0; c < 4; ++c) o[row] += inv[c * 4 + row] * in[c];
    }
    if (o[3] == 0) return false;
    pts[k] = {o[0] / o[3], o[1] / o[3], o[2] / o[3]};
  }
  // The ray from the near point through the far one must come down to the
  // ground ahead: a ray that rises (above the horizon) meets the ground's
  // plane only behind the eye, which is no point of the view.
  const double dz = pts[0].z - pts[1].z;
  if (!(dz > 0) || pts[0].z < 0) return false;
  // The fraction of the way from the near point at which the height reaches 0: heights 6 and -2
  // give 6 / 8 = 0.75. It may exceed 1, so ground beyond the far plane is still found.
  const double k = pts[0].z / dz;
  *gx = pts[0].x + k * (pts[1].x - pts[0].x);
  *gy = pts[0].y + k * (pts[1].y - pts[0].y);
  return true;
}

bool MapState::GetMapPlaneWithWin(float wx, float wy, float* gx, float* gy) const {
  double x = 0, y = 0;
  if (!Unproject(wx, wy, &x, &y)) return false;
  if (gx != nullptr) *gx = static_cast<float>(x);
  if (gy != nullptr) *gy = static_cast<float>(y);
  return true;
}

bool MapState::GetMapPlaneWithWinDouble(double wx, double wy, double* gx, double* gy) const {
  // Rows above the horizon look at the sky: they map to the horizon row.
  if (sky != 0 && wy < effViewportY) wy = effViewportY;
  double x = 0, y = 0;
  if (!Unproject(wx, wy, &x, &y)) return false;
  if (gx != nullptr) *gx = x;
  if (gy != nullptr) *gy = y;
  return true;
}

bool MapState::GetWinWithGLDouble(double gx, double gy, double* wx, double* wy, double* depth) const {
  const double* pv = winMatrix;
  const double in[4] = {gx, gy, 0.0, 1.0};
  double o[4] = {};
  for (int row = 0; row < 4; ++row) {
    for (int c = 0; c < 4; ++c) o[row] += pv[c * 4 + row] * in[c];
  }
  // w is the distance ahead of the eye; dividing by a negative one would mirror points from behind
  // the eye into the view.
  if (o[3] <= 0) return false;
  const double px = viewportX + (o[0] / o[3] + 1.0) / 2.0 * viewportW;
  const double py = viewportY + (o[1] / o[3] + 1.0) / 2.0 * viewportH;
  if (wx != nullptr) *wx = px;
  if (wy != nullptr) *wy = viewportH - py;
  if (depth != nullptr) *depth = (o[2] / o[3] + 1.0) / 2.0;
  return true;
}

bool MapState::GetWinWithGL(float gx, float gy, float* wx, float* wy) const {
  double x = 0, y = 0;
  if (!GetWinWithGLDouble(gx, gy, &x, &y)) return false;
  if (wx != nullptr) *wx = static_cast<float>(x);
  if (wy != nullptr) *wy = static_cast<float>(y);
  return true;
}

bool MapState::GroundP20(double wx, double wy, int64_t* x, int64_t* y) const {
  double gx = 0, gy = 0;
  // The double variant is the one that moves rows above the horizon down to it, which the label
  // bounds depend on.
  if (!GetMapPlaneWithWinDouble(wx, wy, &gx, &gy)) return false;
  GLtoP20Pixel(static_cast<float>(gx), static_cast<float>(gy), x, y);
  return true;
}

void MapState::CalContextValue(const MapStatePointL* point) {
  effViewportX = viewportX;
  effViewportY = viewportY;
  effViewportW = viewportW;
  effViewportH = viewportH;
  if (point != nullptr) {
    float gx = 0, gy = 0;
    double wx = 0, wy = 0;
    P20toGLcoordinate(static_cast<double>(point->x), static_cast<double>(point->y), &gx, &gy);
    // A point behind the eye or at or above the window's top row leaves the effective viewport
    // starting at the viewport's own top.
    if (GetWinWithGLDouble(gx, gy, &wx, &wy) && wy > 0) effViewportY = static_cast<int32_t>(wy);
  }
  float ax = 0, ay = 0, bx = 0, by = 0;
  const float mid = static_cast<float>(effViewportH) / 2.0f;
  // The mean ground length of a pixel along this row, from two points on it. If either misses the
  // ground the earlier value stays. The next SetCenterWithP20 clamps with the result.
  if (effViewportW != effViewportX && GetMapPlaneWithWin(static_cast<float>(effViewportX), mid, &ax, &ay) &&
      GetMapPlaneWithWin(static_cast<float>(effViewportW), mid, &bx, &by)) {
    glUnitsPerWindowPixel = static_cast<float>(std::hypot(bx - ax, by - ay) / std::abs(effViewportW - effViewportX));
  }
  glUnitsPerPixelAtZoom =
      static_cast<float>((1.0 / 256.0) / Pow2(static_cast<int>(zoom) - CTvVexaEnv::GetReferenceGridLevel(static_cast<int>(zoom))));
  SetMapPlaneCorners();
}

void MapState::SetMapPlaneCorners() {
  const float ex = static_cast<float>(effViewportX), ey = static_cast<float>(effViewportY);
  const float ew = static_cast<float>(effViewportW), eh = static_cast<float>(effViewportH);
  const float wx[4] = {ex, ex + ew, ex + ew, ex};
  const float wy[4] = {ey + eh, ey + eh, ey, ey};
  // GL order: bottom-left, bottom-right, top-left, top-right.
  const int glSlot[4] = {0, 1, 3, 2};
  // The extremes start reversed so that the first corner found sets all four. If none is found the
  // size comes out negative, and no rectangle on the plane then overlaps such label bounds.
  int64_t minX = 2147483647, minY = 2147483647, maxX = -2147483647, maxY = -2147483647;
  for (int i = 0; i < 4; ++i) {
    float gx = 0, gy = 0;
    // A corner that misses the ground keeps its values from an earlier calculation and does not
    // count towards the box.
    if (!GetMapPlaneWithWin(wx[i], wy[i], &gx, &gy)) continue;
    groundGL[glSlot[i]] = {gx, gy};
    int64_t px = 0, py = 0;
    GLtoP20Pixel(gx, gy, &px, &py);
    groundP20[i] = {static_cast<int32_t>(px), static_cast<int32_t>(py)};
    minX = std::min(minX, px);
    minY = std::min(minY, py);
    maxX = std::max(maxX, px);
    maxY = std::max(maxY, py);
  }
  visibleRect = {minX, minY, maxX - minX, maxY - minY};

  // Label bounds: in the sky mode their top corners may lie above the
  // horizon row, where the ground is behind the eye; they are taken on that
  // row instead.
  const float m = static_cast<float>(labelMargin);
  // The more the camera tilts, the lower the label area starts, by up to a quarter of the height:
  // at tilt 40 and height 1000 it is 0.643 * 250, about 161 rows.
  const float s = static_cast<float>(std::sin(tilt * kDegree) * static_cast<int>(eh / 4));
  const float lx[4] = {ex - m, ew - ex + m, ex - m, ew - ex + m};
  const float ly[4] = {ey + eh + m, ey + eh + m, ey + s - m, ey + s - m};
  minX = 2147483647, minY = 2147483647, maxX = -2147483647, maxY = -2147483647;
  for (int i = 0; i < 4; ++i) {
    int64_t px = 0, py = 0;
    if (!GroundP20(lx[i], ly[i], &px, &py)) continue;
    minX = std::min(minX, px);
    minY = std::min(minY, py);
    maxX = std::max(maxX, px);
    maxY = std::max(maxY, py);
  }
  labelBounds = {minX, minY, maxX - minX, maxY - minY};
  float gx = 0, gy = 0;
  P20toGLcoordinate(static_cast<double>(minX), static_cast<double>(minY), &gx, &gy);
  labelBoundsGLX = gx;
  labelBoundsGLY = gy;
  if (referenceRect.width > 0 && referenceRect.height > 0) {
    labelBoundsGLW = static_cast<float>(static_cast<double>(labelBounds.width) / referenceRect.width);
    labelBoundsGLH = static_cast<float>(static_cast<double>(labelBounds.height) / referenceRect.height);
  }
}

namespace {

// Sky mode per integer zoom: the camera's tilt, the horizon copy's field of
// view and the camera's field of view.
struct SkyRow {
  float tilt, copyFov, fov;
};

// The tables are indexed by zoom - 16 and differ only in their last two rows: zoom 18 gives tilt
// 57, or 55 in modes 5 and 6. Null means that the camera's own values stand.
const SkyRow* SkyRowFor(int zoom, bool subwayMode) {
  static constexpr SkyRow kPlain[4] = {{50, 50, 70}, {54, 55, 75}, {57, 57, 80}, {60, 60, 85}};
  static constexpr SkyRow kModes56[4] = {{50, 50, 70}, {54, 55, 75}, {55, 56, 78}, {55, 56, 78}};
  if (zoom < 16 || zoom > 19) return nullptr;  // zoom 20 keeps the camera's values
  return subwayMode ? &kModes56[zoom - 16] : &kPlain[zoom - 16];
}

}  // namespace

float MapState::DrawnTilt(int mode) const {
  // The zoom's fraction is dropped: a tilt of 60 is drawn as 40 at zoom 15.9 and as 54 at zoom
  // 17.8. Any tilt above 40 takes its row's value, so 41 at zoom 16 is drawn as 50.
  if (tilt <= 40 || static_cast<int>(zoom) < 16) return tilt > 40 ? 40 : tilt;
  const SkyRow* row = SkyRowFor(static_cast<int>(zoom), mode == 5 || mode == 6);
  return row != nullptr ? row->tilt : tilt;
}

void MapState::RecalculateAsDrawn() {
  // The recalculation overwrites the tilt and, in the sky mode, the field of view. Once they are
  // put back, the matrices belong to the drawn values and no longer to these two fields.
  const float askedTilt = tilt, askedFov = fov;
  ReCaculateMapState(drawMode);
  tilt = askedTilt;
  fov = askedFov;
}

void MapState::ReCaculateMapState(int mode) {
  drawMode = mode;
  // Cleared before the copy is made: with the flag set, the copy's horizon lookup would move its
  // top row to the horizon row of an earlier frame.
  sky = 0;
  if (tilt <= 40 || static_cast<int>(zoom) < 16) {
    CaluCameraDistance();
    tilt = DrawnTilt(mode);
    CalculateCameraMatrices(0);
    CalContextValue(nullptr);
    return;
  }

  // Taken before the tilt and field of view change, so that the copy gets its own settings from
  // the camera's original ones.
  MapState copy = *this;
  tilt = DrawnTilt(mode);
  if (const SkyRow* row = SkyRowFor(static_cast<int>(zoom), mode == 5 || mode == 6)) {
    copy.fov = row->copyFov;
    fov = row->fov;
  }
  // The horizon: the far point, in the middle of the top row, of the camera
  // one zoom out at tilt 40.
  copy.tilt = 40;
  // One zoom out the copy may use another reference grid, so its GL units can differ from this
  // camera's. The horizon is therefore handed over in P20 and converted again below.
  copy.SetCenterWithP20(copy.centerX, copy.centerY, copy.zoom - 1);
  copy.CaluCameraDistance();
  copy.CalculateCameraMatrices(0);
  MapStatePointL horizon;
  double hx = 0, hy = 0;
  if (copy.GetMapPlaneWithWinDouble((viewportX + viewportW) / 2, viewportY, &hx, &hy)) {
    copy.GLtoP20Pixel(static_cast<float>(hx), static_cast<float>(hy), &horizon.x, &horizon.y);
  } else {
    horizon = {centerX, centerY};
  }

  CaluCameraDistance();
  // Starting from the centre makes the distance 0 if the reference grid has no area and the
  // conversion writes nothing.
  float gx = glCenterX, gy = glCenterY;
  P20toGLcoordinate(static_cast<double>(horizon.x), static_cast<double>(horizon.y), &gx, &gy);
  const double dist = std::hypot(static_cast<double>(gx) - glCenterX, static_cast<double>(gy) - glCenterY);
  const double t = tilt * 2 * 3.141592 / 360;
  // The depth of ground lying dist ahead of the centre in the viewing direction: at tilt 50,
  // distance 0.35 and dist 1 it is 0.35 + 0.766 = 1.116. The tilt is above 40 here, so the value
  // is used as the far plane.
  CalculateCameraMatrices(static_cast<float>(cameraDistance + std::sin(t) * dist));
  // Set before the context values so that the label bounds already take
  // rows above the horizon on the horizon row.
  sky = 1;
  CalContextValue(&horizon);

  double wx = 0, wy = 0, depth = 0;
  if (GetWinWithGLDouble(gx, gy, &wx, &wy, &depth)) {
    horizonWinX = static_cast<float>(wx);
    horizonWinY = static_cast<float>(wy);
    horizonWinDepth = static_cast<float>(depth);
  }
  horizonX = horizon.x;
  horizonY = horizon.y;
}

float MapState::GetGlUnitWithWinByY(float len, float wy) const {
  float ax = 0, ay = 0, bx = 0, by = 0;
  // Two points on the row give its mean pixel length; when either misses the ground, as above the
  // horizon, the answer is 0.
  if (viewportW == viewportX || !GetMapPlaneWithWin(static_cast<float>(viewportX), wy, &ax, &ay) ||
      !GetMapPlaneWithWin(static_cast<float>(viewportW), wy, &bx, &by)) {
    return 0.0f;
  }
  return static_cast<float>(len * std::hypot(bx - ax, by - ay) / std::abs(viewportX - viewportW));
}

bool MapState::IsInScreen(float wx, float wy) const {
  const float m = static_cast<float>(labelMargin);
  return wx > viewportX - m && wx < viewportX + viewportW + 2 * m && wy > viewportY - m &&
         wy < viewportY + viewportH + 2 * m;
}

bool MapState::IsInViewPortWithP20(int64_t x, int64_t y) const {
  float gx = 0, gy = 0, wx = 0, wy = 0;
  // The test is made in the window because a turned or tilted view is not an upright rectangle in
  // P20, where a box test would let outside points through.
  P20toGLcoordinate(static_cast<double>(x), static_cast<double>(y), &gx, &gy);
  if (!GetWinWithGL(gx, gy, &wx, &wy)) return false;
  return wx > viewportX && wx < viewportX + viewportW && wy > viewportY && wy < viewportY + viewportH;
}

bool MapState::IsInLabelsBoundWithP20(int64_t x, int64_t y) const {
  float gx = 0, gy = 0, wx = 0, wy = 0;
  P20toGLcoordinate(static_cast<double>(x), static_cast<double>(y), &gx, &gy);
  if (!GetWinWithGL(gx, gy, &wx, &wy)) return false;
  return IsInScreen(wx, wy);
}

bool MapState::IsInLabelsBoundWithP20Rect(const tagGRQRECT& rect) const {
  // Rectangles that only touch at an edge count as overlapping.
  return rect.x <= labelBounds.x + labelBounds.width && labelBounds.x <= rect.x + rect.width &&
         rect.y <= labelBounds.y + labelBounds.height && labelBounds.y <= rect.y + rect.height;
}

void MapState::CopyToMapState(MapState* other) const {
  // A byte copy holds only while the record owns nothing through pointers, so a string or vector
  // field would break it. Copying onto itself is skipped, as memcpy does not allow overlapping
  // ranges.
  if (other != nullptr && other != this) std::memcpy(static_cast<void*>(other), static_cast<const void*>(this), sizeof(MapState));
}
