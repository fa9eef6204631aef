#include "examples/map_kit_overlay.hpp"

#include <algorithm>
#include <cmath>

#include "mapengine/render/engine/vx_mapengine.hpp"

namespace map_example {

namespace {

// Level-20 pixels per tile coordinate unit of a source tile.
GeoPoint ToGeo(const mvt_convert::SourceTile& s, std::uint32_t extent, const mvt::Point& p) {
  const double side = std::ldexp(256.0, 20 - s.z);  // a tile's side in level-20 pixels
  return {(s.x + static_cast<double>(p.x) / extent) * side, (s.y + static_cast<double>(p.y) / extent) * side};
}

struct Box {
  double x0, y0, x1, y1;
  bool holds(const GeoPoint& p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

// The length of the line's segments whose both ends are in the box.
double LengthInside(const std::vector<GeoPoint>& line, const Box& box) {
  double sum = 0;
  for (std::size_t i = 1; i < line.size(); ++i)
    if (box.holds(line[i - 1]) && box.holds(line[i]))
      sum += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
  return sum;
}

// The ring's area when at least half of its points are in the box, else 0.
double AreaInside(const std::vector<GeoPoint>& ring, const Box& box) {
  const auto inside = std::count_if(ring.begin(), ring.end(), [&](const GeoPoint& p) { return box.holds(p); });
  if (2 * static_cast<std::size_t>(inside) < ring.size()) return 0;
  double s = 0;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
    s += ring[j].x * ring[i].y - ring[i].x * ring[j].y;
  return std::fabs(s) / 2;
}

QVColor Rgba(int r, int g, int b, double a) { return QVColor::rgba(r / 255.0, g / 255.0, b / 255.0, a); }

}  // namespace

KitOverlay pick_kit_overlay(const std::vector<mvt_convert::SourceTile>& sources, int cx, int cy, double halfWidth,
                            double halfHeight) {
  const Box box{cx - halfWidth, cy - halfHeight, cx + halfWidth, cy + halfHeight};
  KitOverlay best;
  double bestLength = 0, bestArea = 0;
  for (const mvt_convert::SourceTile& s : sources) {
    if (const mvt::Layer* roads = s.tile.layer("road_label")) {
      for (const mvt::Feature& f : roads->features) {
        const std::string* name = f.tag("name");
        const std::string* kind = f.tag("class");
        if (f.type != mvt::GeomType::linestring || name == nullptr || kind == nullptr) continue;
        if (*kind != "primary" && *kind != "secondary" && *kind != "tertiary" && *kind != "trunk") continue;
        for (const mvt::Line& part : f.parts) {
          std::vector<GeoPoint> line;
          for (const mvt::Point& p : part) line.push_back(ToGeo(s, roads->extent, p));
          // Streets that bend (four points or more) first.
          const double length = LengthInside(line, box) * (line.size() >= 4 ? 4 : 1);
          if (length > bestLength) {
            bestLength = length;
            best.street = std::move(line);
            best.streetName = *name;
          }
        }
      }
    }
    for (const char* layerName : {"landuse", "water"}) {
      const mvt::Layer* layer = s.tile.layer(layerName);
      if (layer == nullptr) continue;
      for (const mvt::Feature& f : layer->features) {
        const std::string* kind = f.tag("class");
        const bool park = kind != nullptr && (*kind == "park" || *kind == "grass");
        if (f.type != mvt::GeomType::polygon || f.parts.empty() || (std::string(layerName) == "landuse" && !park))
          continue;
        // The outer ring only, of an area that this tile holds whole: a ring
        // that reaches the tile's edge (or its buffer beyond) is the piece of
        // an area clipped there, and drawn alone it would end in a straight
        // edge through the park.
        const mvt::Line& outer = f.parts.front();
        const auto extent = static_cast<std::int64_t>(layer->extent);
        const bool clipped = std::any_of(outer.begin(), outer.end(), [&](const mvt::Point& p) {
          return p.x <= 0 || p.y <= 0 || p.x >= extent || p.y >= extent;
        });
        if (clipped) continue;
        std::vector<GeoPoint> ring;
        for (const mvt::Point& p : outer) ring.push_back(ToGeo(s, layer->extent, p));
        const double area = ring.size() >= 3 ? AreaInside(ring, box) : 0;
        if (area > bestArea) {
          bestArea = area;
          best.area = std::move(ring);
          best.areaKind = std::string(layerName) == "water" ? "water" : *kind;
        }
      }
    }
  }
  return best;
}

void KitOverlayDrawer::render(QVES1Render* host, int stage) {
  if (stage != 5 || m_overlay.empty()) return;
  GLESUtility* kit = host->glesUtility();
  vx_projection* p = host->projection();
  if (kit == nullptr || p == nullptr) return;
  const double pixel = vx_projection_get_mapLenWithWin(p, 1);  // GL length of one pixel
  // The clip window: the view grown by a quarter of its smaller side.
  const double w = host->backingWidth(), h = host->backingHeight(), m = std::min(w, h) / 4;
  const double corners[4][2] = {{-m, -m}, {w + m, -m}, {w + m, h + m}, {-m, h + m}};
  QVGLPoint window[4];
  for (int i = 0; i < 4; ++i) {
    float gx = 0, gy = 0;
    vx_projection_win2map(p, &gx, &gy, corners[i][0], corners[i][1]);
    window[i] = {gx, gy};
  }
  const double limit = 2.5 * pixel;
  auto project = [&](const std::vector<GeoPoint>& geo, double dx, double dy) {
    m_points.clear();
    for (const GeoPoint& g : geo) {
      float gx = 0, gy = 0;
      vx_projection_geo2map(p, static_cast<int>(std::lround(g.x)), static_cast<int>(std::lround(g.y)), &gx, &gy);
      m_points.push_back({gx + dx, gy + dy});
    }
    return static_cast<int>(m_points.size());
  };

  const QVColor fill = m_overlay.areaKind == "water" ? Rgba(40, 110, 220, 0.45) : Rgba(30, 160, 70, 0.45);
  const QVColor edge = m_overlay.areaKind == "water" ? Rgba(20, 60, 150, 0.9) : Rgba(20, 100, 40, 0.9);
  kit->setClipWindow(window, 4);
  int n = project(m_overlay.area, 0, 0);
  kit->drawRegionUsingTriangleFan(false, m_points.data(), n, &fill, 2 * pixel, &edge, 0, false, QVLineJoinRound,
                                  limit);

  const QVColor street = Rgba(220, 40, 60, 0.95);
  kit->setClipWindow(window, 4);
  n = project(m_overlay.street, 0, 0);
  kit->drawColoredLinesWithPoints(m_points.data(), n, &street, 8 * pixel, false, QVLineJoinRound, QVLineCapArrow,
                                  false, limit);
  // The dashed copy, 16 pixels to the left of the street's overall direction.
  const QVGLPoint a = m_points.front(), b = m_points.back();
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  const double ox = len > 0 ? -(b.y - a.y) / len * 16 * pixel : 0, oy = len > 0 ? (b.x - a.x) / len * 16 * pixel : 0;
  const QVColor dash = Rgba(40, 90, 230, 0.95);
  kit->setClipWindow(window, 4);
  n = project(m_overlay.street, ox, oy);
  kit->drawColoredLinesWithPoints(m_points.data(), n, &dash, 6 * pixel, false, QVLineJoinRound, QVLineCapButt, true,
                                  limit);
  ++m_frames;
}

}  // namespace map_example
