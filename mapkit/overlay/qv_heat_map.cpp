/*
 * Turns weighted map points into heat map tile images. Setting data builds a snapshot: a quadtree,
 * the intensities in the tree's query order and a table of maxima per zoom level. Loading a tile
 * adds the intensities near it to a pixel grid, blurs the grid, scales it by the level's maximum
 * and looks up colours in a 1000-entry table, giving premultiplied RGBA bytes. One mutex guards
 * the snapshot and the settings. A snapshot is replaced, not edited, so a load copies the pointer
 * and settings under the lock and does the slow work without it.
 */
#include "mapkit/overlay/qv_heat_map.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/ui/screen.hpp"

namespace T = QVHeatMapTileProviderTools;
using platform::graphics::color;

namespace {

// A float to int for values already known to lie well inside int's range.
int Clamp255(float v) {
  // Written as a negated test so that NaN also gives 0; infinity is caught by the next line, so
  // the cast sees only values between 0 and 255.
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : static_cast<int>(v);
}

// Goes from components in 0..1 to whole numbers in 0..255, cutting the fraction: 0.5 gives 127.
T::color ToToolColor(const color& c) {
  auto comp = [](double v) { return Clamp255(static_cast<float>(v * 255)); };
  return {comp(c.r), comp(c.g), comp(c.b), comp(c.a)};
}

// Map points per tile pixel, a power of two: 1 at zoom 20, 4 at zoom 18. The exponent is clamped
// so that an absurd zoom still gives a finite, non-zero unit to divide by.
double TileUnit(std::int64_t z) { return std::ldexp(1.0, static_cast<int>(std::clamp<std::int64_t>(20 - z, -64, 64))); }

}  // namespace

// Colours and start points pair up by position. A start point is a fraction of the level's
// maximum, so 0.5 is reached where the blurred value is half of it.
QVHeatMapGradient::QVHeatMapGradient()
    : m_colors{color::rgb(0, 0, 1), color::rgb(0, 1, 0), color::rgb(1, 0, 0)}, m_startPoints{0.2, 0.5, 0.9} {}

// ---- provider tools ----

T::Gradient::Gradient(std::vector<color> c, std::vector<float> p, int size)
    : mapSize(size), colors(std::move(c)), startPoints(std::move(p)) {}

// One-dimensional weights with 1 at the centre, not normalised to a sum of 1, so a lone point
// keeps its full intensity at its own cell. Radius 20 gives 41 entries. A radius that is not
// positive, not finite or above 10000 gives an empty kernel, which callers treat as failure.
std::vector<float> T::gaussianKernel(float radius) {
  if (!(radius > 0) || !std::isfinite(radius) || radius > 10000) return {};
  const int e = static_cast<int>(radius);
  // The kernel ends at three standard deviations, where the weight is down to about 0.011, so the
  // cut-off edge hardly shows.
  const float sigma = radius / 3;
  std::vector<float> k(2 * e + 1);
  for (int m = 0; m <= 2 * e; ++m) {
    const float d = static_cast<float>(m - e);
    k[m] = std::exp(-(d * d) / (2 * sigma * sigma));
  }
  return k;
}

// Blurs an n by n grid in two one-dimensional passes, which costs far less than one square kernel,
// and keeps only cells with a full kernel around them. With n = 296 and 41 weights, e is 20 and
// the result is 256 by 256. An empty result with `side` 0 means the kernel is empty or leaves no
// cell.
std::vector<float> T::convolve(const float* grid, int n, int scale, const std::vector<float>& kernel, int& side) {
  side = 0;
  const int e = static_cast<int>(kernel.size() / 2);
  if (kernel.empty() || n - 2 * e <= 0) return {};
  const int a = std::max(1, scale);
  // On a dense screen a point is stamped on a block of cells, so its weight is shared out again:
  // at scale 2 an intensity of 8 sits in 4 cells and counts as 2 in each.
  const float norm = 1.0f / static_cast<float>(a * a);
  const std::size_t nn = static_cast<std::size_t>(n);
  const int m = n - 2 * e;
  const std::size_t mm = static_cast<std::size_t>(m);
  // Every kept cell's window lies inside the grid, so each sum runs over the
  // whole kernel; both passes add their terms in the order of the source
  // index, a row at a time (which vectorises), so every cell is the same
  // float sum as a cell-by-cell blur gives.
  // Along the first index: row t - e of `mid` from rows t - e .. t + e.
  std::vector<float> mid(mm * nn, 0.0f);
  for (int t = e; t <= n - e - 1; ++t) {
    float* __restrict dst = mid.data() + static_cast<std::size_t>(t - e) * nn;
    for (int j = t - e; j <= t + e; ++j) {
      const float* __restrict src = grid + static_cast<std::size_t>(j) * nn;
      const float kw = kernel[static_cast<std::size_t>(t - j + e)];
      for (std::size_t k = 0; k < nn; ++k) dst[k] += (src[k] * norm) * kw;
    }
  }
  // Along the second index: cell q - e from cells q - e .. q + e.
  std::vector<float> out(mm * mm, 0.0f);
  for (std::size_t t = 0; t < mm; ++t) {
    const float* row = mid.data() + t * nn;
    float* __restrict dst = out.data() + t * mm;
    for (int d = 0; d <= 2 * e; ++d) {
      const float* __restrict src = row + d;
      const float kw = kernel[static_cast<std::size_t>(2 * e - d)];
      for (std::size_t q = 0; q < mm; ++q) dst[q] += src[q] * kw;
    }
  }
  side = m;
  return out;
}

// Splits the table into intervals keyed by their first index. The default gradient at size 1000
// gives 0 (clear blue to blue, length 200), 200 (blue to green, 300), 500 (green to red, 400) and
// 900 (plain red, 100).
std::map<int, T::Gradient::ColorInterval> T::buildColorIntervals(const Gradient& g) {
  std::map<int, Gradient::ColorInterval> out;
  const auto& c = g.colors;
  const auto& p = g.startPoints;
  if (c.empty() || p.empty()) return out;
  const float size = static_cast<float>(g.mapSize);
  // The range is tested before the cast, since converting NaN or a huge float to int is undefined.
  // The key -1 matches no table index, so its interval goes unused.
  auto key = [&](float v) {
    const float k = size * v;
    return k > -1 && k < size + 1 ? static_cast<int>(k) : -1;
  };
  // Below the first start point the first colour fades in from clear, so the
  // map shows a soft edge where the heat ends, not a sheet with a hard rim.
  color clear = c[0];
  clear.a = 0;
  out[0] = {clear, c[0], size * p[0]};
  // A start point that scales to index 0 takes the place of the fade-in entry, because both use
  // key 0.
  for (std::size_t i = 1; i < p.size() && i < c.size(); ++i) out[key(p[i - 1])] = {c[i - 1], c[i], size * (p[i] - p[i - 1])};
  const std::size_t last = std::min(p.size(), c.size()) - 1;
  out[key(p[last])] = {c[last], c[last], size * (1 - p[last])};
  return out;
}

// Components come in as 0..255, so v is on that scale too, while s is 0..1 and h is in degrees.
// Black and greys have no hue and get 0, which also avoids dividing by zero.
void T::rgbToHsv(color c, float& h, float& s, float& v) {
  const float r = static_cast<float>(c.r), g = static_cast<float>(c.g), b = static_cast<float>(c.b);
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  v = mx;
  s = mx == 0 ? 0 : d / mx;
  if (d == 0)
    h = 0;
  else if (mx == r)
    h = 60 * ((g - b) / d + (g < b ? 6 : 0));
  else if (mx == g)
    h = 60 * ((b - r) / d + 2);
  else
    h = 60 * ((r - g) / d + 4);
}

void T::hsvToRgb(float h, float s, float v, float& r, float& g, float& b) {
  if (!(s > 0)) {
    r = g = b = v;
    return;
  }
  float hh = std::fmod(h, 360.0f);
  // `fmod` keeps the sign, so a negative hue is moved up by a turn; a NaN becomes 0 before it can
  // reach the integer cast.
  if (!(hh >= 0)) hh = std::isfinite(hh) ? hh + 360 : 0;
  hh /= 60;
  // Adding 360 to a tiny negative hue can round to exactly 360, which would be sector 6; the clamp
  // keeps it in the last sector.
  const int sector = std::clamp(static_cast<int>(hh), 0, 5);
  const float f = hh - static_cast<float>(sector);
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
}

T::color T::hsvToColor(float h, float s, float v, int a) {
  float r, g, b;
  hsvToRgb(h, s, v, r, g, b);
  return {Clamp255(r), Clamp255(g), Clamp255(b), std::clamp(a, 0, 255)};
}

// Blends in HSV so that the steps between two hues stay vivid: blue (240) to green (120) passes
// through cyan (180) at the middle. Alpha is blended on its own.
T::color T::interpolateColor(color c1, color c2, float t) {
  if (!std::isfinite(t)) t = 0;
  float h1, s1, v1, h2, s2, v2;
  rgbToHsv(c1, h1, s1, v1);
  rgbToHsv(c2, h2, s2, v2);
  // Takes the shorter way round the colour circle. From 350 to 10 the second hue becomes 370, so
  // the middle is 360, which wraps to 0, and not 180.
  if (h1 - h2 > 180)
    h2 += 360;
  else if (h2 - h1 > 180)
    h1 += 360;
  const float h = std::fmod(h1 + (h2 - h1) * t, 360.0f);
  const float s = s1 + (s2 - s1) * t, v = v1 + (v2 - v1) * t;
  const int a = Clamp255(static_cast<float>(c1.a) + static_cast<float>(c2.a - c1.a) * t);
  return hsvToColor(h, s, v, a);
}

// Walks the indices upward and switches interval whenever one starts. With the default gradient,
// entry 350 is 150 steps into the interval at 200 of length 300, so t is 0.5 and the entry is
// cyan.
std::vector<T::color> T::makeColorMap(const Gradient& g, double opacity) {
  const auto intervals = buildColorIntervals(g);
  std::vector<color> table(static_cast<std::size_t>(std::max(0, g.mapSize)));
  if (intervals.empty()) return table;
  Gradient::ColorInterval current = intervals.begin()->second;
  int start = 0;
  for (int i = 0; i < g.mapSize; ++i) {
    if (auto it = intervals.find(i); it != intervals.end()) {
      current = it->second;
      start = i;
    }
    // A zero or negative length, as from equal or descending start points, holds the start colour
    // and avoids the division.
    const float t = current.length > 0 ? static_cast<float>(i - start) / current.length : 0.0f;
    table[i] = interpolateColor(current.startColor, current.endColor, t);
  }
  // Opacity changes alpha only; `colorize` multiplies the colours by it later.
  if (opacity != 1)
    for (auto& c : table) c.a = Clamp255(static_cast<float>(c.a * opacity));
  return table;
}

// Writes m by m pixels of four bytes. The grid's first index runs along x, so the outer loop over
// output rows reads the second index; swapping them would mirror the tile across its diagonal.
std::shared_ptr<std::string> T::colorize(const std::vector<float>& grid, int m, const std::vector<color>& table,
                                         float maximum) {
  auto out = std::make_shared<std::string>(static_cast<std::size_t>(m) * m * 4, '\0');
  if (table.empty()) return out;
  const int top = static_cast<int>(table.size()) - 1;
  // Matches the 1000-entry table that `heatMapWithRadius` builds: a value equal to the maximum
  // lands at about index 999, and larger values take the top entry.
  const float k = 999.0f / maximum;
  auto* px = reinterpret_cast<unsigned char*>(out->data());
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j, px += 4) {
      const float v = grid[static_cast<std::size_t>(j) * m + i];
      // The buffer starts zeroed, so cells without heat stay fully transparent. The skip also
      // keeps 0 times an infinite factor out of the lookup when the maximum is 0.
      if (v == 0) continue;
      const float f = v * k;
      const int index = (f > -1 && f < 1000) ? std::min(static_cast<int>(f), top) : top;
      const color& c = table[index];
      // Premultiplied alpha: blue 255 at alpha 127 is stored as 127.
      px[0] = static_cast<unsigned char>(c.r * c.a / 255);
      px[1] = static_cast<unsigned char>(c.g * c.a / 255);
      px[2] = static_cast<unsigned char>(c.b * c.a / 255);
      px[3] = static_cast<unsigned char>(c.a);
    }
  }
  return out;
}

// `intensities` is a square of `side` cells that already includes the blur margin, which the
// convolution removes. A null result means that no image can be made from the arguments.
std::shared_ptr<std::string> QVHeatMapTileProvider::heatMapWithRadius(float radius, const std::vector<color>& colors,
                                                                      const std::vector<double>& startPoints,
                                                                      double opacity, const float* intensities,
                                                                      int side, float maxIntensity, float screenScale) {
  if (!intensities || side <= 0 || !(screenScale > 0) || !std::isfinite(screenScale)) return nullptr;
  std::vector<float> kernel = T::gaussianKernel(radius * screenScale);
  if (kernel.empty()) return nullptr;
  std::vector<float> points;
  // Points at or outside 0 and 1 are dropped, NaN included; the shorter of the two lists then sets
  // how many pairs are used.
  for (double p : startPoints)
    if (p > 0 && p < 1) points.push_back(static_cast<float>(p));
  if (points.empty() || colors.empty()) return nullptr;
  std::vector<T::color> cs;
  for (std::size_t i = 0; i < colors.size() && i < points.size(); ++i) cs.push_back(ToToolColor(colors[i]));
  points.resize(cs.size());
  const T::Gradient gradient(std::move(cs), std::move(points), 1000);
  int m = 0;
  const std::vector<float> blurred =
      T::convolve(intensities, side, static_cast<int>(std::min(screenScale, 64.0f)), kernel, m);
  if (m <= 0) return nullptr;
  return T::colorize(blurred, m, T::makeColorMap(gradient, opacity), maxIntensity);
}

// ---- the overlay ----

void QVHeatMapTileOverlay::setData(std::shared_ptr<const Data> data) {
  std::lock_guard hold(m_mutex);
  // The same list set again is recognised by its pointer and costs nothing; a null list leaves the
  // current snapshot in place.
  if (!data || (m_snapshot && m_snapshot->data == data)) return;
  auto next = std::make_shared<Snapshot>();
  next->data = data;
  next->tree = QVQuadTree::initWithBoundingBox(boundingMapRectForHeatMapData(data.get()));
  next->tree->addAnnotations(*data);
  // `intensities` must stay in this order: the tree reports query hits as index ranges into it,
  // and the loader reads the values without touching the nodes.
  const std::vector<const QVAnnotation*> order = next->tree->objectsInQueryOrder();
  next->intensities.reserve(order.size());
  // The snapshot's tree holds only the nodes of its data.
  for (const QVAnnotation* a : order) next->intensities.push_back(static_cast<const QVHeatMapNode*>(a)->intensity());
  next->maxima = getMaxIntensitiesWithRadius(m_radius, *data, next->tree->boundingBox(), maximumZ());
  m_snapshot = std::move(next);
}

std::shared_ptr<const QVHeatMapTileOverlay::Data> QVHeatMapTileOverlay::data() const {
  std::lock_guard hold(m_mutex);
  return m_snapshot ? m_snapshot->data : nullptr;
}

// Called with the mutex held. The copy shares the tree and the data and replaces only the maxima,
// so loads still using the old snapshot are not disturbed.
void QVHeatMapTileOverlay::rebuildTable() {
  if (!m_snapshot) return;
  auto next = std::make_shared<Snapshot>(*m_snapshot);
  next->maxima = getMaxIntensitiesWithRadius(m_radius, *next->data, next->tree->boundingBox(), maximumZ());
  m_snapshot = std::move(next);
}

void QVHeatMapTileOverlay::setRadius(std::int64_t r) {
  std::lock_guard hold(m_mutex);
  // Radius 0 switches the drawing off: the table becomes empty and tile loads answer with neither
  // image nor error.
  m_radius = std::clamp<std::int64_t>(r, 0, 100);
  rebuildTable();
}

std::int64_t QVHeatMapTileOverlay::radius() const {
  std::lock_guard hold(m_mutex);
  return m_radius;
}

void QVHeatMapTileOverlay::setOpacity(double o) {
  std::lock_guard hold(m_mutex);
  // NaN fails the comparison and becomes 0.
  m_opacity = o > 0 ? std::min(o, 1.0) : 0.0;
}

double QVHeatMapTileOverlay::opacity() const {
  std::lock_guard hold(m_mutex);
  return m_opacity;
}

void QVHeatMapTileOverlay::setGradient(const QVHeatMapGradient& g) {
  std::lock_guard hold(m_mutex);
  m_gradient = g;
}

QVHeatMapGradient QVHeatMapTileOverlay::gradient() const {
  std::lock_guard hold(m_mutex);
  return m_gradient;
}

void QVHeatMapTileOverlay::setAllowRetinaAdapting(bool on) {
  std::lock_guard hold(m_mutex);
  m_allowRetinaAdapting = on;
}

bool QVHeatMapTileOverlay::allowRetinaAdapting() const {
  std::lock_guard hold(m_mutex);
  return m_allowRetinaAdapting;
}

std::vector<float> QVHeatMapTileOverlay::maxIntensities() const {
  std::lock_guard hold(m_mutex);
  return m_snapshot ? m_snapshot->maxima : std::vector<float>{};
}

std::shared_ptr<const QVQuadTree> QVHeatMapTileOverlay::quadTree() const {
  std::lock_guard hold(m_mutex);
  return m_snapshot ? m_snapshot->tree : nullptr;
}

// With fewer than two usable points there is no extent to divide by, so the whole world is used.
QVMapRect QVHeatMapTileOverlay::boundingMapRectForHeatMapData(const Data* data) {
  if (!data || data->empty()) return QVMapRectZero;
  if (data->size() == 1) return QVMapRectWorld;
  std::vector<QVMapPoint> points;
  points.reserve(data->size());
  for (const auto& n : *data)
    if (n) points.push_back(QVMapPointForCoordinate(n->coordinate()));
  if (points.size() < 2) return QVMapRectWorld;
  return QVMapRectInset(CommonTool::mapRectForMapPoints(points), 100, 100);
}

// A tile is 256 pixels wide at any zoom. At zoom 18 a pixel is 4 map points, so the side is 1024
// and the tile with x = 3 starts at 3072.
QVMapRect QVHeatMapTileOverlay::mapRectWithTilePath(const QVTileOverlayPath& path) {
  const double s = TileUnit(path.z) * 256;
  return QVMapRectMake(static_cast<double>(path.x) * s, static_cast<double>(path.y) * s, s, s);
}

QVMapPoint QVHeatMapTileOverlay::pointInTileWithMapPoint(QVMapPoint p, const QVMapRect& tile, std::int64_t zoom) {
  const double u = TileUnit(zoom);
  return {(p.x - tile.origin.x) / u, (p.y - tile.origin.y) / u};
}

// Estimates the hottest spot by summing intensities in square buckets about one blur diameter wide
// and keeping the largest sum. With radius 20 and a `screenDim` of 64000, the longer side of the
// rect is split into 1600 buckets.
float QVHeatMapTileOverlay::getMaxValueWithPoints(const Data& data, const QVMapRect& rect, std::int64_t radius,
                                                  std::int64_t screenDim) {
  if (radius <= 0) return 0;
  const std::int64_t cells = screenDim / (2 * radius);
  const double longer = std::max(rect.size.width, rect.size.height);
  const double s = static_cast<double>(cells) / longer;
  std::unordered_map<std::uint64_t, float> sums;
  sums.reserve(data.size());
  float best = 0;
  for (const auto& n : data) {
    if (!n || !std::isfinite(n->intensity())) continue;
    const QVMapPoint p = QVMapPointForCoordinate(n->coordinate());
    const double cx = (p.x - rect.origin.x) * s, cy = (p.y - rect.origin.y) * s;
    // Range first: a degenerate rect gives infinite or NaN cells.
    if (!(cx > -2e9 && cx < 2e9 && cy > -2e9 && cy < 2e9)) continue;
    // Going through a signed 32-bit value keeps negative cells distinct, and the two halves of the
    // key cannot overlap.
    const auto col = static_cast<std::uint32_t>(static_cast<std::int32_t>(cx));
    const auto row = static_cast<std::uint32_t>(static_cast<std::int32_t>(cy));
    float& sum = sums[(static_cast<std::uint64_t>(col) << 32) | row];
    sum += n->intensity();
    if (sum > best) best = sum;
  }
  return best;
}

// Entry L - 1 belongs to zoom level L. Only levels 6 to 11 are computed, each with twice the
// `screenDim` of the one before; lower levels copy level 6 and higher ones copy level 11, which
// limits the passes over the data to six.
std::vector<float> QVHeatMapTileOverlay::getMaxIntensitiesWithRadius(std::int64_t radius, const Data& data,
                                                                     const QVMapRect& rect, std::int64_t maximumZ) {
  if (radius <= 0) return {};
  const platform::ui::size mode = platform::ui::screen::main().current_mode();
  const double d = std::max(mode.width, mode.height);
  const std::int64_t dim = static_cast<std::int64_t>(d);
  // Room for every level the view can ask: at least 1..11, and up to the
  // overlay's maximum level.
  const std::int64_t levels = std::clamp<std::int64_t>(maximumZ, 11, 64);
  std::vector<float> table(static_cast<std::size_t>(levels));
  for (int L = 6; L <= 11; ++L) table[L - 1] = getMaxValueWithPoints(data, rect, radius, (std::int64_t{1} << (L - 1)) * dim);
  for (int L = 1; L <= 5; ++L) table[L - 1] = table[5];
  for (std::int64_t L = 12; L <= levels; ++L) table[L - 1] = table[10];
  return table;
}

// Calls `result` once, on the calling thread and after the mutex is released, so the callback may
// use the overlay's accessors without deadlock.
void QVHeatMapTileOverlay::loadTileAtPath(const QVTileOverlayPath& path, ResultBlock result) {
  std::shared_ptr<const Snapshot> snap;
  std::int64_t r;
  double opacity;
  QVHeatMapGradient gradient;
  bool retina;
  {
    std::lock_guard hold(m_mutex);
    snap = m_snapshot;
    r = m_radius;
    opacity = m_opacity;
    gradient = m_gradient;
    retina = m_allowRetinaAdapting;
  }
  if (!result) return;
  if (r == 0) return result(nullptr, nullptr);
  const mapkit::Error noData{mapkit::kQVMapKitErrorDomain, -1, "no data in the path"};
  if (!snap) return result(nullptr, &noData);
  const QVMapRect tile = mapRectWithTilePath(path);
  const double u = TileUnit(path.z);
  // The negative inset grows the tile by the radius on each side, so points just outside still
  // spread their heat into it and neighbouring tiles meet without a seam.
  const QVMapRect query = QVMapRectInset(tile, -static_cast<double>(r) * u, -static_cast<double>(r) * u);
  const double w = retina ? platform::ui::screen::main().scale() : 1.0;
  // Tile plus margins in screen pixels: radius 20 at scale 2 gives 592, and the blur with a kernel
  // radius of 40 brings it back to 512.
  const int n = static_cast<int>(w * static_cast<double>(256 + 2 * r));
  const int block = static_cast<int>(std::ceil(w));
  std::vector<float> grid;
  bool any = false;
  // Stamps one point on the grid. With radius 20 and scale 2, a point at tile pixel 10.5 moves to
  // 30.5, is cut to 30 and fills cells 60 and 61 along that axis.
  const auto add = [&](float intensity, QVMapPoint at) {
    if (!std::isfinite(intensity)) return;
    const QVMapPoint p = pointInTileWithMapPoint(at, tile, path.z);
    const double fx = p.x + static_cast<double>(r), fy = p.y + static_cast<double>(r);
    // Tested before the casts, so NaN and far-off places never reach an int; the loop bounds then
    // drop cells past the grid's edge.
    if (!(fx > -1 && fx < n && fy > -1 && fy < n)) return;
    const int cx = static_cast<int>(fx), cy = static_cast<int>(fy);
    if (cx < 0 || cy < 0) return;
    const int i0 = static_cast<int>(cx * w), j0 = static_cast<int>(cy * w);
    for (int i = i0; i < i0 + block && i < n; ++i)
      for (int j = j0; j < j0 + block && j < n; ++j) grid[static_cast<std::size_t>(i) * n + j] += intensity;
  };
  const std::vector<float>& intensities = snap->intensities;
  // The quick way: the tree hands over index ranges with their map points, where `at` counts from
  // the start of the range. The grid is allocated at the first range, so empty tiles cost no
  // memory.
  const bool runs = !intensities.empty() &&
                    snap->tree->runsInBoundingBox(query, [&](std::uint32_t b, std::uint32_t e, const QVMapPoint* at) {
                      if (b == e || e > intensities.size()) return;
                      if (!any) grid.assign(static_cast<std::size_t>(n) * n, 0.0f);
                      any = true;
                      for (std::uint32_t k = b; k < e; ++k) add(intensities[k], at[k - b]);
                    });
  if (!runs) {
    std::vector<const QVAnnotation*> found;  // the snapshot keeps them alive
    std::vector<QVMapPoint> points;          // where the snapshot placed them
    snap->tree->annotationsInBoundingBox(query, found, points);
    any = !found.empty();
    // Assigning clears whatever the range query may have added before it gave up, so no point
    // counts twice.
    if (any) grid.assign(static_cast<std::size_t>(n) * n, 0.0f);
    // The snapshot's tree holds only the nodes of its data.
    for (std::size_t k = 0; k < found.size(); ++k) add(static_cast<const QVHeatMapNode*>(found[k])->intensity(), points[k]);
  }
  if (!any) return result(nullptr, &noData);
  if (snap->maxima.empty()) return result(nullptr, nullptr);
  // Zoom 0 uses the entry for level 1, and a zoom beyond the table uses the last one.
  const std::size_t level = static_cast<std::size_t>(std::clamp<std::int64_t>(path.z, 1, static_cast<std::int64_t>(snap->maxima.size())));
  auto bytes = QVHeatMapTileProvider::heatMapWithRadius(static_cast<float>(r), gradient.colors(), gradient.startPoints(),
                                                        opacity, grid.data(), n, snap->maxima[level - 1],
                                                        static_cast<float>(w));
  if (!bytes) {
    const mapkit::Error e{mapkit::kQVMapKitErrorDomain, -1, "create image failed"};
    return result(nullptr, &e);
  }
  result(std::move(bytes), nullptr);
}
