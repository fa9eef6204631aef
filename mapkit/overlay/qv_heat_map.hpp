#pragma once
// Heat maps: weighted points drawn as a coloured, blurred density in tiles
// that the overlay computes itself. For every tile the overlay gathers the
// points within the radius of the tile from a quad tree, adds their
// intensities into a grid of cells and hands the grid to the provider, which
// blurs it with a Gaussian kernel and colours it through a 1000-entry table
// built from the gradient: premultiplied RGBA, rows north to south.
//
// The colour scale is fixed per zoom level: when the data or the radius is
// set, the overlay works out for each level the largest intensity sum of any
// cell of a grid of large cells over the data, and tiles of that level map
// their values against it.
//
// Bad input: points whose intensity is not finite are left out (a map of
// only such points draws blank tiles); the level is clamped into the table;
// cell indices are range-tested before any conversion to integers.
//
// Threads: the host sets data, radius, opacity and gradient; tiles are made
// on the view's loader thread. The tree, the nodes' intensities and the table
// are replaced as one immutable snapshot taken by setData, so a tile being
// made keeps reading the one it took (an intensity changed on a node later
// counts from the next setData with new data).
//
// Ownership: the overlay is shared with the map view; its data is shared read-only and may be replaced whole.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "mapkit/overlay/qv_overlay_models.hpp"
#include "mapkit/overlay/qv_quad_tree.hpp"
#include "mapkit/overlay/qv_tile_overlay.hpp"
#include "platform/graphics/color.hpp"

class QVHeatMapNode : public QVAnnotation {
 public:
  QVHeatMapNode() = default;
  QVHeatMapNode(CLLocationCoordinate2D c, float intensity) : m_coordinate(c), m_intensity(intensity) {}
  CLLocationCoordinate2D coordinate() const override { return m_coordinate; }
  bool respondsToSetCoordinate() const override { return true; }
  void setCoordinate(CLLocationCoordinate2D c) override { m_coordinate = c; }
  float intensity() const { return m_intensity; }
  void setIntensity(float v) { m_intensity = v; }

 private:
  CLLocationCoordinate2D m_coordinate;
  float m_intensity = 0;
};

class QVHeatMapGradient {
 public:
  // Blue, green and red at 0.2, 0.5 and 0.9.
  QVHeatMapGradient();
  QVHeatMapGradient(std::vector<platform::graphics::color> colors, std::vector<double> startPoints)
      : m_colors(std::move(colors)), m_startPoints(std::move(startPoints)) {}
  const std::vector<platform::graphics::color>& colors() const { return m_colors; }
  const std::vector<double>& startPoints() const { return m_startPoints; }

 private:
  std::vector<platform::graphics::color> m_colors;
  std::vector<double> m_startPoints;
};

namespace QVHeatMapTileProviderTools {

struct color {
  int r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const color&, const color&) = default;
};

struct Gradient {
  struct ColorInterval {
    color startColor;
    color endColor;
    float length = 0;
  };
  Gradient(std::vector<color> colors, std::vector<float> startPoints, int mapSize = 1000);
  int mapSize = 1000;
  std::vector<color> colors;
  std::vector<float> startPoints;
};

// 2e + 1 weights exp(-(m - e)^2 / (2 sigma^2)), e = trunc(R), sigma = R / 3;
// empty for R not above 0 or not finite.
std::vector<float> gaussianKernel(float radius);
// The separable blur of an n x n grid (cell (i, j) at i * n + j), keeping
// only the cells whose window lies inside: side n - 2e (empty when none).
std::vector<float> convolve(const float* grid, int n, int scale, const std::vector<float>& kernel, int& side);
std::map<int, Gradient::ColorInterval> buildColorIntervals(const Gradient& g);
color interpolateColor(color c1, color c2, float t);
void rgbToHsv(color c, float& h, float& s, float& v);
void hsvToRgb(float h, float s, float v, float& r, float& g, float& b);
color hsvToColor(float h, float s, float v, int a);
std::vector<color> makeColorMap(const Gradient& g, double opacity);
// m x m premultiplied RGBA pixels (row i, column j from cell (j, i)).
std::shared_ptr<std::string> colorize(const std::vector<float>& grid, int m, const std::vector<color>& table,
                                      float maximum);

}  // namespace QVHeatMapTileProviderTools

class QVHeatMapTileProvider {
 public:
  // The tile as side^2 x 4 bytes of premultiplied RGBA, or null when the
  // gradient has no start point strictly between 0 and 1 or no colour, or
  // the grid is too small for the kernel.
  static std::shared_ptr<std::string> heatMapWithRadius(float radius, const std::vector<platform::graphics::color>& colors,
                                                        const std::vector<double>& startPoints, double opacity,
                                                        const float* intensities, int side, float maxIntensity,
                                                        float screenScale);
};

class QVHeatMapTileOverlay : public QVTileOverlay {
 public:
  QVHeatMapTileOverlay() = default;

  using Data = std::vector<std::shared_ptr<QVHeatMapNode>>;
  // Ignored for null or for the data already set (the same object).
  void setData(std::shared_ptr<const Data> data);
  std::shared_ptr<const Data> data() const;
  // Clamped to 0..100.
  void setRadius(std::int64_t r);
  std::int64_t radius() const;
  // Clamped to 0..1 (NaN to 0).
  void setOpacity(double o);
  double opacity() const;
  void setGradient(const QVHeatMapGradient& g);
  QVHeatMapGradient gradient() const;
  void setAllowRetinaAdapting(bool on);
  bool allowRetinaAdapting() const;

  // Makes the tile on the calling thread; the callback runs once before the
  // call returns.
  void loadTileAtPath(const QVTileOverlayPath& path, ResultBlock result) override;
  bool deliversRawPixels() const override { return true; }

  // The steps of making a tile, each its own operation.
  static QVMapRect boundingMapRectForHeatMapData(const Data* data);
  static QVMapRect mapRectWithTilePath(const QVTileOverlayPath& path);
  static QVMapPoint pointInTileWithMapPoint(QVMapPoint p, const QVMapRect& tile, std::int64_t zoom);
  // One maximum per level 1..max(maximumZ, 11) (index 0 is level 1); empty
  // for radius 0.
  static std::vector<float> getMaxIntensitiesWithRadius(std::int64_t radius, const Data& data, const QVMapRect& rect,
                                                        std::int64_t maximumZ);
  static float getMaxValueWithPoints(const Data& data, const QVMapRect& rect, std::int64_t radius,
                                     std::int64_t screenDim);
  std::vector<float> maxIntensities() const;
  std::shared_ptr<const QVQuadTree> quadTree() const;

 private:
  struct Snapshot {
    std::shared_ptr<const Data> data;
    std::shared_ptr<QVQuadTree> tree;
    // Each node's intensity in the tree's query order (empty when the tree
    // gives none), so a tile sums them without reaching every node.
    std::vector<float> intensities;
    std::vector<float> maxima;
  };
  void rebuildTable();  // under m_mutex

  mutable std::mutex m_mutex;
  std::shared_ptr<const Snapshot> m_snapshot;
  std::int64_t m_radius = 12;
  double m_opacity = 0.6;
  QVHeatMapGradient m_gradient;
  bool m_allowRetinaAdapting = false;
};
