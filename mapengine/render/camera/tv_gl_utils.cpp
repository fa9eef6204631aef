/*
 * Converts points between object space, window, degrees and map pixels. The four glu functions are
 * thin wrappers over two templates, whose type parameter sets the precision of the vector
 * arithmetic, while the matrices stay single precision. The two projection classes take their
 * scale from the same MetresPerPixel but differ in formula, rounding and edge handling, so their
 * pixels are not interchangeable. Nothing here keeps state, and output pointers of the public
 * functions may be null where a caller needs only some of the results.
 */
#include "mapengine/render/camera/tv_gl_utils.hpp"

#include <cmath>

namespace {

// v = m * in, column-major m.
template <typename T>
void Transform(const float m[16], const T in[4], T out[4]) {
  // The matrix entries are widened to T before each product, so the double variant loses nothing
  // further here. in and out must not overlap, since out[0] is written while in is still needed.
  for (int row = 0; row < 4; ++row) {
    out[row] = static_cast<T>(m[row]) * in[0] + static_cast<T>(m[4 + row]) * in[1] + static_cast<T>(m[8 + row]) * in[2] +
               static_cast<T>(m[12 + row]) * in[3];
  }
}

// r = a * b, column-major, in single precision.
void MultiplyF(const float a[16], const float b[16], float r[16]) {
  // Column c of the result is a applied to column c of b, so the product applies b first and a
  // second. r must be separate from both inputs.
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  }
}

// Inverse by cofactors in single precision; false when the determinant is 0.
bool InvertF(const float m[16], float inv[16]) {
  // These sixteen terms form the adjugate, already transposed into column-major order; they become
  // the inverse only after the division by the determinant below. inv must not alias m, which is
  // read throughout.
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // The first row of the adjugate times the first column of m gives the determinant, so no further
  // cofactors are needed. On a false return inv already holds unscaled terms and must not be used.
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0.0f) return false;
  const float r = 1.0f / det;
  for (int i = 0; i < 16; ++i) inv[i] *= r;
  return true;
}

template <typename T>
int Project(T ox, T oy, T oz, const float model[16], const float proj[16], const int32_t vp[4], T* wx, T* wy, T* wz) {
  const T in[4] = {ox, oy, oz, T(1)};
  T eye[4], clip[4];
  Transform(model, in, eye);
  Transform(proj, eye, clip);
  // The perspective division below needs a w away from zero. A point behind the eye, with negative
  // w, still passes and is projected, so a return of 1 does not mean that the point is visible.
  if (std::fabs(clip[3]) <= T(1e-10)) return 0;
  const T x = clip[0] / clip[3], y = clip[1] / clip[3], z = clip[2] / clip[3];
  // Maps the clip range -1 to 1 onto the viewport: with x = 0.5, origin 0 and width 800 the result
  // is 800 * 0.75 = 600.
  if (wx != nullptr) *wx = static_cast<T>(vp[0]) + static_cast<T>(vp[2]) * (x * T(0.5) + T(0.5));
  if (wy != nullptr) *wy = static_cast<T>(vp[1]) + static_cast<T>(vp[3]) * (y * T(0.5) + T(0.5));
  if (wz != nullptr) *wz = z * T(0.5) + T(0.5);
  return 1;
}

template <typename T>
int UnProject(T wx, T wy, T wz, const float model[16], const float proj[16], const int32_t vp[4], float* ox, float* oy,
              float* oz) {
  // Both sizes are divisors below, so an empty viewport is refused before any work.
  if (vp[2] == 0 || vp[3] == 0) return 0;
  float f[16], inv[16];
  MultiplyF(proj, model, f);
  if (!InvertF(f, inv)) return 0;
  // Undoes the viewport mapping of Project: 600 in a viewport of width 800 from 0 becomes 600 /
  // 800 * 2 - 1 = 0.5. Depth 0 to 1 likewise becomes -1 to 1.
  const T in[4] = {(wx - static_cast<T>(vp[0])) / static_cast<T>(vp[2]) * T(2) - T(1),
                   (wy - static_cast<T>(vp[1])) / static_cast<T>(vp[3]) * T(2) - T(1), T(2) * wz - T(1), T(1)};
  T out[4];
  Transform(inv, in, out);
  if (std::fabs(out[3]) <= T(1e-10)) return 0;
  if (ox != nullptr) *ox = static_cast<float>(out[0] / out[3]);
  if (oy != nullptr) *oy = static_cast<float>(out[1] / out[3]);
  if (oz != nullptr) *oz = static_cast<float>(out[2] / out[3]);
  return 1;
}

constexpr double kMaxLatitude = 85.0511287798;

// Level 0 gives 40075016 / 256 = 156543.03125, and each further level halves it. The pass through
// float is exact, because 40075016 fits a float's mantissa and n is a power of two.
double MetresPerPixel(int level) {
  const double n = 256.0 * std::ldexp(1.0, level);
  return static_cast<double>(static_cast<float>(40075016.0 / n));
}

// The negated comparison also sends NaN to 0, which a plain v <= 0 would let through to the
// integer cast. The upper limit is the last pixel, 255 at level 0.
int64_t ClampPixel(double v, double n) {
  if (!(v > 0)) return 0;
  if (v > n - 1) return static_cast<int64_t>(n - 1);
  return static_cast<int64_t>(v);
}

}  // namespace

int gluProject(float ox, float oy, float oz, const float model[16], const float proj[16], const int32_t viewport[4],
               float* wx, float* wy, float* wz) {
  return Project<float>(ox, oy, oz, model, proj, viewport, wx, wy, wz);
}

int gluProjectDouble(double ox, double oy, double oz, const float model[16], const float proj[16],
                     const int32_t viewport[4], double* wx, double* wy, double* wz) {
  return Project<double>(ox, oy, oz, model, proj, viewport, wx, wy, wz);
}

int gluUnProject(float wx, float wy, float wz, const float model[16], const float proj[16], const int32_t viewport[4],
                 float* ox, float* oy, float* oz) {
  return UnProject<float>(wx, wy, wz, model, proj, viewport, ox, oy, oz);
}

int gluUnProjectDouble(double wx, double wy, double wz, const float model[16], const float proj[16],
                       const int32_t viewport[4], float* ox, float* oy, float* oz) {
  return UnProject<double>(wx, wy, wz, model, proj, viewport, ox, oy, oz);
}

void CVEProjection::LatLongToPixels(double latitude, double longitude, int level, int64_t* px, int64_t* py) {
  const double n = 256.0 * std::ldexp(1.0, level);
  const double e = MetresPerPixel(level);
  if (latitude < -kMaxLatitude) latitude = -kMaxLatitude;
  // Holding the latitude short of the poles keeps s away from 1 and -1, where the logarithm below
  // would be infinite.
  const double s =
      latitude >= kMaxLatitude ? std::sin(1.4844222044237039) : std::sin(latitude * 3.1415926 / 180.0);
  if (longitude < -180) longitude = -180;
  // Shifts metres from the Greenwich meridian to metres from the west edge. At level 0, longitude
  // 0 gives 20037508 / 156543.03125 + 0.5 = 128.5, hence pixel 128; longitude 180 reaches 256.5
  // and is clamped to 255.
  const double xm = longitude >= 180 ? 40075016.0009862 : longitude * 3.1415926 / 180.0 * 6378137.0 + 20037508.0;
  // The logarithm is twice the usual Mercator ordinate, so the factor is about half the earth
  // radius 6378137. Subtracting from the half circumference makes y grow southward.
  const double ym = std::trunc(20037508.0 - 3189068.0 * std::log((1 + s) / (1 - s)));
  if (px != nullptr) *px = ClampPixel(xm / e + 0.5, n);
  if (py != nullptr) *py = ClampPixel(ym / e + 0.5, n);
}

// Inverts the formula above without clamping, so pixels outside the world give longitudes beyond
// 180 degrees. No half pixel is added: at level 0, px 128 gives exactly longitude 0.
void CVEProjection::PixelsToLatLong(int64_t px, int64_t py, int level, double* latitude, double* longitude) {
  const double e = MetresPerPixel(level);
  if (latitude != nullptr) {
    *latitude = (1.5707963 - 2 * std::atan(std::exp(-(20037508.0 - static_cast<double>(py) * e) / 6378137.0))) *
                57.295780490442965;
  }
  if (longitude != nullptr) *longitude = (static_cast<double>(px) * e - 20037508.0) / 6378137.0 * 57.295780490442965;
}

void CVEProjection::QuadKeyToTitle(const char* quadkey, int64_t* tileX, int64_t* tileY) {
  int64_t x = 0, y = 0;
  if (quadkey != nullptr) {
    // Reading stops after 62 digits, which keeps the highest shifted bit, 2^61, within a signed
    // 64-bit number.
    size_t len = 0;
    while (quadkey[len] != '\0' && len < 62) ++len;
    for (size_t i = 0; i < len; ++i) {
      // The first digit is the coarsest level and so sets the highest bit. For "13" the '1' adds 2
      // to x and the '3' adds 1 to both, giving tile 3, 1.
      const int64_t bit = int64_t{1} << (len - 1 - i);
      switch (quadkey[i]) {
        case '1': x |= bit; break;
        case '2': y |= bit; break;
        case '3': x |= bit; y |= bit; break;
        default: break;
      }
    }
  }
  if (tileX != nullptr) *tileX = x;
  if (tileY != nullptr) *tileY = y;
}

void CGMProjection::LatLonToMeters(double latitude, double longitude, double* mx, double* my) {
  if (longitude < -180) longitude = -180;
  const double x = longitude >= 180 ? 20037508.0 : longitude * 20037508.0 / 180.0;
  if (latitude < -kMaxLatitude) latitude = -kMaxLatitude;
  // This is half the angle from the south pole. The limits on latitude keep its tangent positive
  // and finite, so the logarithm is defined.
  const double a = latitude >= kMaxLatitude ? 1.527609252211852 : (90.0 + latitude) * 3.1415926 / 360.0;
  const double y = std::log(std::tan(a)) / 0.017453292222222222 * 20037508.0 / 180.0;
  if (mx != nullptr) *mx = x;
  if (my != nullptr) *my = y;
}

void CGMProjection::LatLongToPixels(double latitude, double longitude, int level, int64_t* px, int64_t* py) {
  const double n = 256.0 * std::ldexp(1.0, level);
  const double e = MetresPerPixel(level);
  double x = 0, y = 0;
  LatLonToMeters(latitude, longitude, &x, &y);
  if (px != nullptr) *px = static_cast<int64_t>(std::trunc((x + 20037508.0) / e));
  // The metres grow northward, so the row is counted from the south edge and then taken from the
  // full height. Unclamped, a result can equal n: at level 0, longitude 180 gives px 256, one past
  // the last column.
  if (py != nullptr) *py = static_cast<int64_t>(n) - static_cast<int64_t>(std::trunc((y + 20037508.0) / e));
}

// Bits combine at corners: for a rectangle at 0, 0 of 100 by 50, the point -5, 60 gives 1 + 4 = 5,
// while 100, 50 gives 0. When the codes of two points share a bit, both lie beyond the same edge,
// so the segment between them misses the rectangle.
int tv_utils_rect_encodePoint(const tagGRQRECT& rect, int64_t x, int64_t y) {
  int code = 0;
  if (x < rect.x) code |= 1;
  if (x > rect.x + rect.width) code |= 2;
  if (y < rect.y) code |= 8;
  if (y > rect.y + rect.height) code |= 4;
  return code;
}
