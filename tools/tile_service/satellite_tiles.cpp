/*
 * Paints a picture of one source tile from its vector layers and packs it as a PNG. satellite_png
 * fills a Canvas in passes, ground first, then water and landuse, then buildings and roads, so
 * what is painted later covers what came before. The finished pixel buffer goes to encode_png,
 * which also takes pictures of other sizes and builds the file from Chunk and Put32.
 */
#include "tools/tile_service/satellite_tiles.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace vexa_tiles {
namespace {

constexpr int kSide = 256;

// High byte first, the byte order PNG uses for its lengths, sizes and checksums.
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length counts the data alone, while the CRC covers the four kind bytes as well; a PNG reader
// refuses the chunk if the two are mixed up.
void Chunk(std::vector<std::uint8_t>& out, const char* kind, const std::vector<std::uint8_t>& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(kind, kind + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

struct Canvas {
  std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(kSide * kSide * 4);
  void set(int x, int y, std::uint32_t rgb) {
    // Pixels outside the picture are dropped here, so fill and line may pass coordinates of
    // geometry that reaches over the tile edge.
    if (x < 0 || y < 0 || x >= kSide || y >= kSide) return;
    std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kSide + x) * 4];
    p[0] = static_cast<std::uint8_t>(rgb >> 16);
    p[1] = static_cast<std::uint8_t>(rgb >> 8);
    p[2] = static_cast<std::uint8_t>(rgb);
    p[3] = 255;
  }
  // Even-odd fill of the rings (tile units scaled to pixels).
  void fill(const std::vector<mvt::Line>& rings, double scale, std::uint32_t rgb) {
    for (int y = 0; y < kSide; ++y) {
      // The row is sampled at its pixel centre, in tile units: with an extent of 4096 the scale is
      // 0.0625 and row 0 samples y = 8.
      const double sy = (y + 0.5) / scale;
      std::vector<double> xs;
      for (const mvt::Line& r : rings)
        for (std::size_t i = 0; i < r.size(); ++i) {
          const mvt::Point& a = r[i];
          const mvt::Point& b = r[(i + 1) % r.size()];
          // An edge counts when exactly one end lies at or above the sample row, so a vertex
          // shared by two edges is not counted twice and horizontal edges, which would divide by
          // zero, drop out.
          if ((a.y <= sy) != (b.y <= sy))
            xs.push_back(a.x + (sy - a.y) * static_cast<double>(b.x - a.x) / static_cast<double>(b.y - a.y));
        }
      std::sort(xs.begin(), xs.end());
      for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
        for (int x = std::max(0, static_cast<int>(std::ceil(xs[i] * scale - 0.5)));
             x < kSide && x + 0.5 <= xs[i + 1] * scale; ++x)
          set(x, y, rgb);
    }
  }
  void line(const mvt::Line& l, double scale, std::uint32_t rgb) {
    for (std::size_t i = 0; i + 1 < l.size(); ++i) {
      const double x0 = l[i].x * scale, y0 = l[i].y * scale, x1 = l[i + 1].x * scale, y1 = l[i + 1].y * scale;
      // One step per pixel of the longer axis leaves no gaps; the added 1 keeps the divisor above
      // zero for a segment of no length.
      const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
      for (int s = 0; s <= steps && steps < 4096; ++s) {
        const double t = static_cast<double>(s) / steps;
        set(static_cast<int>(x0 + (x1 - x0) * t), static_cast<int>(y0 + (y1 - y0) * t), rgb);
      }
    }
  }
};

}  // namespace

std::vector<std::uint8_t> encode_png(int width, int height, const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> rows;
  rows.reserve(static_cast<std::size_t>(height) * (width * 4 + 1));
  for (int y = 0; y < height; ++y) {
    // Each PNG row starts with its filter type; 0 means the bytes follow unfiltered.
    rows.push_back(0);
    rows.insert(rows.end(), rgba.begin() + static_cast<long>(y) * width * 4,
                rgba.begin() + static_cast<long>(y + 1) * width * 4);
  }
  uLongf packed = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> z(packed);
  compress2(z.data(), &packed, rows.data(), static_cast<uLong>(rows.size()), 6);
  z.resize(packed);
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  Put32(header, static_cast<std::uint32_t>(width));
  Put32(header, static_cast<std::uint32_t>(height));
  // Eight bits per channel, colour type 6 (RGBA), then the standard compression, filter and no
  // interlace.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  Chunk(out, "IHDR", header);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}

std::vector<std::uint8_t> satellite_png(const mvt_convert::SourceTile& source) {
  Canvas c;
  // Ground with a seeded grain, so the picture is not flat.
  std::uint32_t seed = static_cast<std::uint32_t>(source.x * 73856093u ^ source.y * 19349663u);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, so the grain is -8 to 7 and no channel below leaves its
      // byte.
      const int g = static_cast<int>(seed >> 28) - 8;
      c.set(x, y, static_cast<std::uint32_t>((0x7A + g) << 16 | (0x74 + g) << 8 | (0x66 + g)));
    }
  for (const mvt::Layer& layer : source.tile.layers) {
    const double scale = static_cast<double>(kSide) / layer.extent;
    for (const mvt::Feature& f : layer.features) {
      if (layer.name == "water" && f.type == mvt::GeomType::polygon) c.fill(f.parts, scale, 0x2B4A66);
      if (layer.name == "landuse" && f.type == mvt::GeomType::polygon) c.fill(f.parts, scale, 0x4F6B3A);
    }
  }
  for (const mvt::Layer& layer : source.tile.layers) {
    const double scale = static_cast<double>(kSide) / layer.extent;
    for (const mvt::Feature& f : layer.features) {
      if (layer.name == "building" && f.type == mvt::GeomType::polygon) c.fill(f.parts, scale, 0x9C9590);
      if (layer.name == "road" && f.type == mvt::GeomType::linestring)
        for (const mvt::Line& l : f.parts) c.line(l, scale, 0x5A5852);
    }
  }
  return encode_png(kSide, kSide, c.rgba);
}

}  // namespace vexa_tiles
