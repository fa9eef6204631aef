/*
 * Paints an overlay tile in memory and encodes it as a PNG. overlay_png brings the source tiles
 * and the wanted tile to common level-20 pixels, scales the geometry to the picture and hands it
 * to Picture, areas first and then buildings and roads. The border and the label are written last,
 * over the map data.
 */
#include "tools/tile_service/overlay_tiles.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/tile_service/satellite_tiles.hpp"

namespace vexa_tiles {
namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// 3 x 5 glyphs of the digits and '/', one row a byte (bit 2 leftmost).
const std::uint8_t kGlyphs[11][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {1, 1, 2, 4, 4}};

// A square RGBA buffer with straight alpha that starts fully transparent. put() blends and set()
// overwrites; both drop pixels outside the square, so the shapes need no exact clipping.
class Picture {
 public:
  explicit Picture(int side) : m_side(side), m_rgba(static_cast<std::size_t>(side) * side * 4, 0) {}
  // Source-over blend of a straight-alpha colour.
  void put(int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= m_side || y >= m_side) return;
    std::uint8_t* p = &m_rgba[(static_cast<std::size_t>(y) * m_side + x) * 4];
    // The result's alpha is the new one plus what shows through it: 0.5 over 0.5 gives 0.75. The
    // colours are weighted the same way and divided by that sum, as they are stored unmultiplied.
    const double a = c.a / 255.0, da = p[3] / 255.0, oa = a + da * (1 - a);
    // Two fully transparent colours would make mix() divide by zero.
    if (oa <= 0) return;
    auto mix = [&](std::uint8_t s, std::uint8_t d) {
      return static_cast<std::uint8_t>(std::lround((s * a + d * da * (1 - a)) / oa));
    };
    p[0] = mix(c.r, p[0]);
    p[1] = mix(c.g, p[1]);
    p[2] = mix(c.b, p[2]);
    p[3] = static_cast<std::uint8_t>(std::lround(oa * 255));
  }
  // Even-odd scanline fill, sampled at pixel centres. All rings of a polygon must come in one
  // call, so that an inner ring cuts a hole whichever way it winds.
  void fill(const std::vector<std::vector<std::pair<double, double>>>& rings, Rgba c) {
    double top = m_side, bottom = 0;
    for (const auto& r : rings)
      for (auto [x, y] : r) top = std::min(top, y), bottom = std::max(bottom, y);
    // Without points, top stays at the side length and bottom at 0, so no row is visited.
    const int y0 = std::max(0, static_cast<int>(std::floor(top))), y1 = std::min(m_side - 1, static_cast<int>(bottom));
    std::vector<double> xs;
    for (int y = y0; y <= y1; ++y) {
      const double sy = y + 0.5;
      xs.clear();
      for (const auto& r : rings)
        for (std::size_t i = 0; i < r.size(); ++i) {
          auto [ax, ay] = r[i];
          auto [bx, by] = r[(i + 1) % r.size()];
          // Counting an end on the scanline as above it makes a vertex shared by two edges count
          // once. It also leaves out level edges, whose height would be a zero divisor.
          if ((ay <= sy) != (by <= sy)) xs.push_back(ax + (sy - ay) * (bx - ax) / (by - ay));
        }
      std::sort(xs.begin(), xs.end());
      // Sorted crossings pair up as entry and exit, and a pixel is painted when its centre lies
      // between them: 2.2 to 5.5 paints pixels 2 to 5.
      for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
        for (int x = std::max(0, static_cast<int>(std::ceil(xs[i] - 0.5))); x < m_side && x + 0.5 <= xs[i + 1]; ++x)
          put(x, y, c);
    }
  }
  void line(const std::vector<std::pair<double, double>>& l, double width, Rgba c) {
    // Half the width is cut to whole pixels on each side of the centre: 1.5 gives one pixel, 3
    // gives three and 4.5 gives five.
    const int half = std::max(0, static_cast<int>(width / 2));
    for (std::size_t i = 0; i + 1 < l.size(); ++i) {
      auto [x0, y0] = l[i];
      auto [x1, y1] = l[i + 1];
      // Skips segments whose bounding box lies wholly more than 8 pixels outside, further than the
      // brush reaches at the widths used here.
      if (std::max(x0, x1) < -8 || std::min(x0, x1) > m_side + 8 || std::max(y0, y1) < -8 ||
          std::min(y0, y1) > m_side + 8)
        continue;
      // The added step keeps the divisor above zero for a segment of no length and the samples no
      // more than a pixel apart, so the stroke has no gaps.
      const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
      if (steps > 100000) continue;
      for (int s = 0; s <= steps; ++s) {
        const double t = static_cast<double>(s) / steps;
        const int cx = static_cast<int>(x0 + (x1 - x0) * t), cy = static_cast<int>(y0 + (y1 - y0) * t);
        for (int dy = -half; dy <= half; ++dy)
          for (int dx = -half; dx <= half; ++dx) set(cx + dx, cy + dy, c);
      }
    }
  }
  // Opaque write (no blend), for strokes that must not darken where they cross.
  void set(int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= m_side || y >= m_side) return;
    std::uint8_t* p = &m_rgba[(static_cast<std::size_t>(y) * m_side + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
  }
  // Each character takes four cells, three of glyph and one of gap, with a margin of one cell
  // around the text. Five characters at cell 2 need a box of 42 by 14 pixels.
  void text(const std::string& s, int x, int y, int cell, Rgba ink, Rgba back) {
    const int w = static_cast<int>(s.size()) * 4 * cell + cell, h = 7 * cell;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) set(x + i, y + j, back);
    for (std::size_t k = 0; k < s.size(); ++k) {
      const int g = s[k] == '/' ? 10 : s[k] - '0';
      // Other characters keep their place but show only the background.
      if (g < 0 || g > 10) continue;
      for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
          if (kGlyphs[g][row] & (4 >> col))
            for (int j = 0; j < cell; ++j)
              for (int i = 0; i < cell; ++i)
                set(x + cell + static_cast<int>(k) * 4 * cell + col * cell + i, y + cell + row * cell + j, ink);
    }
  }
  const std::vector<std::uint8_t>& rgba() const { return m_rgba; }
  int side() const { return m_side; }

 private:
  int m_side;
  std::vector<std::uint8_t> m_rgba;
};

}  // namespace

std::vector<std::uint8_t> overlay_png(const std::vector<mvt_convert::SourceTile>& sources, int z, long long x,
                                      long long y, int scale) {
  if (z < 0 || z > 22 || scale < 1 || scale > 3) return {};
  const long long n = 1LL << z;
  if (x < 0 || y < 0 || x >= n || y >= n) return {};
  Picture pic(256 * scale);
  // Level-20 pixels of the tile's north-west corner, and pixels per level-20 pixel.
  const double unit = std::ldexp(1.0, 20 - z) * 256;
  // A level-15 tile spans 32 * 256 = 8192 level-20 pixels, so at scale 2 its 512-pixel picture has
  // k = 0.0625.
  const double ox = x * unit, oy = y * unit, k = pic.side() / unit;
  for (const mvt_convert::SourceTile& s : sources) {
    const double sunit = std::ldexp(1.0, 20 - s.z) * 256;
    const double sx = s.x * sunit, sy = s.y * sunit;
    // Source tiles that only touch an edge of this tile are left out.
    if (sx >= ox + unit || sx + sunit <= ox || sy >= oy + unit || sy + sunit <= oy) continue;
    // The first pass lays down water and land use from every source, so that a neighbouring tile's
    // areas cannot tint buildings and roads already painted.
    for (int pass = 0; pass < 2; ++pass) {
      for (const mvt::Layer& layer : s.tile.layers) {
        const double f = sunit / layer.extent;
        auto to_px = [&](const mvt::Line& l) {
          std::vector<std::pair<double, double>> out;
          out.reserve(l.size());
          for (const mvt::Point& p : l) out.emplace_back((sx + p.x * f - ox) * k, (sy + p.y * f - oy) * k);
          return out;
        };
        for (const mvt::Feature& ft : layer.features) {
          std::vector<std::vector<std::pair<double, double>>> rings;
          if (pass == 0 && ft.type == mvt::GeomType::polygon && (layer.name == "water" || layer.name == "landuse")) {
            for (const mvt::Line& r : ft.parts) rings.push_back(to_px(r));
            pic.fill(rings, layer.name == "water" ? Rgba{30, 110, 230, 90} : Rgba{40, 170, 70, 80});
          } else if (pass == 1 && ft.type == mvt::GeomType::polygon && layer.name == "building") {
            for (const mvt::Line& r : ft.parts) rings.push_back(to_px(r));
            pic.fill(rings, Rgba{235, 120, 30, 120});
          } else if (pass == 1 && ft.type == mvt::GeomType::linestring && layer.name == "road") {
            // Strokes go through set(), so their alpha replaces the fill beneath instead of
            // blending with it.
            for (const mvt::Line& l : ft.parts) pic.line(to_px(l), 1.5 * scale, Rgba{110, 40, 200, 150});
          }
        }
      }
    }
  }
  const int side = pic.side();
  const Rgba border{200, 30, 60, 220};
  for (int i = 0; i < side; ++i)
    for (int t = 0; t < 2 * scale; ++t) {
      pic.set(i, t, border);
      pic.set(i, side - 1 - t, border);
      pic.set(t, i, border);
      pic.set(side - 1 - t, i, border);
    }
  // The label starts 4 * scale pixels in, clear of the border, which is 2 * scale wide.
  pic.text(std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y), 4 * scale, 4 * scale, 2 * scale,
           Rgba{255, 255, 255, 255}, Rgba{200, 30, 60, 220});
  return encode_png(side, side, pic.rgba());
}

}  // namespace vexa_tiles
