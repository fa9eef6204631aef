// Raster layers over the map:
// - the annotation quad tree: 100,000 points inserted, and 10,000
//   tile-sized queries at levels 10 to 16, beside Boost.Geometry's R-tree
//   (quadratic, 16 a node) holding the same points (our query fills a list
//   of pointers as the R-tree fills one of points; the owning form, which
//   takes a share of each object, is timed on a tenth of the queries);
// - one heat-map tile of 100,000 nodes at radius 12, at scale 1 and 2;
// - one tile view frame with 255 tiles listed, all cached (no GL: the
//   listing, the keys, the cache and the corner points).
// The ratio lines compare throughput (items per second) with the anchor;
// the argument of the quad tree runs is their point or query count.

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_memory.hpp"
#include "bench/bench_ratio_reporter.hpp"
#include "bench/bench_smoke.hpp"
#include "mapkit/overlay/qv_heat_map.hpp"
#include "mapkit/overlay/qv_quad_tree.hpp"
#include "mapkit/overlay/qv_tile_overlay_view.hpp"
#include "platform/ui/screen.hpp"

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;

int Points() { return bench_support::SmokeRun() ? 2000 : 100000; }
int Queries() { return bench_support::SmokeRun() ? 100 : 10000; }

// Points over a city of about 40 x 40 km (a level-10 tile and a half), in
// clusters as buildings are.
std::vector<std::shared_ptr<QVHeatMapNode>> CityNodes(int n, QVMapPoint centre, double spread, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> cluster(0, spread / 4), local(0, spread / 60);
  std::vector<std::shared_ptr<QVHeatMapNode>> out;
  out.reserve(static_cast<std::size_t>(n));
  QVMapPoint c = centre;
  for (int i = 0; i < n; ++i) {
    if (i % 50 == 0) c = {centre.x + cluster(rng), centre.y + cluster(rng)};
    const QVMapPoint p{c.x + local(rng), c.y + local(rng)};
    out.push_back(std::make_shared<QVHeatMapNode>(QVCoordinateForMapPoint(p), 1.0f + static_cast<float>(i % 9)));
  }
  return out;
}

const QVMapPoint kCentre{42901504, 103739392};  // San Francisco in map points

// Tile-sized rects at levels 10 to 16 around the city.
std::vector<QVMapRect> TileQueries(int n) {
  std::mt19937 rng(7);
  std::normal_distribution<double> at(0, 40000);
  std::vector<QVMapRect> out;
  for (int i = 0; i < n; ++i) {
    const int z = 10 + i % 7;
    const double side = std::ldexp(256.0, 20 - z);
    const double x = std::floor((kCentre.x + at(rng)) / side) * side, y = std::floor((kCentre.y + at(rng)) / side) * side;
    out.push_back(QVMapRectMake(x, y, side, side));
  }
  return out;
}

std::vector<BPoint> BoostPoints(const std::vector<std::shared_ptr<QVHeatMapNode>>& nodes) {
  std::vector<BPoint> out;
  out.reserve(nodes.size());
  for (const auto& n : nodes) {
    const QVMapPoint p = QVMapPointForCoordinate(n->coordinate());
    out.emplace_back(p.x, p.y);
  }
  return out;
}

void QuadTreeInsert_Ours(benchmark::State& state) {
  const auto nodes = CityNodes(Points(), kCentre, 80000, 1);
  for (auto _ : state) {
    QVQuadTree tree;
    tree.addAnnotations(nodes);
    benchmark::DoNotOptimize(tree.rootNode());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(nodes.size()));
}
BENCHMARK(QuadTreeInsert_Ours)->Arg(100000)->Unit(benchmark::kMillisecond);

void QuadTreeInsert_Rtree(benchmark::State& state) {
  const auto nodes = CityNodes(Points(), kCentre, 80000, 1);
  for (auto _ : state) {
    // The R-tree is handed positions; ours projects every coordinate.
    bgi::rtree<BPoint, bgi::quadratic<16>> tree;
    for (const auto& n : nodes) {
      const QVMapPoint p = QVMapPointForCoordinate(n->coordinate());
      tree.insert(BPoint(p.x, p.y));
    }
    benchmark::DoNotOptimize(tree.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(nodes.size()));
}
BENCHMARK(QuadTreeInsert_Rtree)->Arg(100000)->Unit(benchmark::kMillisecond);

void QuadTreeQuery_Ours(benchmark::State& state) {
  const auto nodes = CityNodes(Points(), kCentre, 80000, 1);
  QVQuadTree tree;
  tree.addAnnotations(nodes);
  const std::vector<QVMapRect> rects = TileQueries(Queries());
  std::size_t found = 0;
  std::vector<const QVAnnotation*> hits;
  for (auto _ : state) {
    found = 0;
    for (const QVMapRect& r : rects) {
      tree.annotationsInBoundingBox(r, hits);
      found += hits.size();
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rects.size()));
}
BENCHMARK(QuadTreeQuery_Ours)->Arg(10000)->Unit(benchmark::kMillisecond);

// The owning form: a share of every object found.
void QuadTreeQueryOwning(benchmark::State& state) {
  const auto nodes = CityNodes(Points(), kCentre, 80000, 1);
  QVQuadTree tree;
  tree.addAnnotations(nodes);
  const std::vector<QVMapRect> rects = TileQueries(Queries() / 10);
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const QVMapRect& r : rects) found += tree.annotationsInBoundingBox(r).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(QuadTreeQueryOwning)->Unit(benchmark::kMillisecond);

void QuadTreeQuery_Rtree(benchmark::State& state) {
  const auto nodes = CityNodes(Points(), kCentre, 80000, 1);
  const std::vector<BPoint> points = BoostPoints(nodes);
  bgi::rtree<BPoint, bgi::quadratic<16>> tree(points.begin(), points.end());
  const std::vector<QVMapRect> rects = TileQueries(Queries());
  std::size_t found = 0;
  std::vector<BPoint> hits;
  for (auto _ : state) {
    found = 0;
    for (const QVMapRect& r : rects) {
      hits.clear();
      // Half-open like the map rect: the east and south edges excluded.
      const double e = 1e-6;
      tree.query(bgi::within(BBox(BPoint(r.origin.x - e, r.origin.y - e),
                                  BPoint(r.origin.x + r.size.width - e, r.origin.y + r.size.height - e))),
                 std::back_inserter(hits));
      found += hits.size();
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rects.size()));
}
BENCHMARK(QuadTreeQuery_Rtree)->Arg(10000)->Unit(benchmark::kMillisecond);

// One tile of the densest part: all the nodes within a level-16 tile and
// its margin. Arguments: the screen scale the tile is made for (1, or 2 with
// retina adapting) and the input size (1x, 4x or 16x the nodes).
void HeatMapTile(benchmark::State& state) {
  const bool retina = state.range(0) == 2;
  const int times = static_cast<int>(state.range(1));
  platform::ui::screen::main().set_scale(2);
  const double side = std::ldexp(256.0, 4);  // a level-16 tile in map points
  const QVMapPoint corner{std::floor(kCentre.x / side) * side, std::floor(kCentre.y / side) * side};
  bench_support::PeakRss rss;
  auto data = std::make_shared<QVHeatMapTileOverlay::Data>(
      CityNodes(Points() * times, {corner.x + side / 2, corner.y + side / 2}, side * 3, 3));
  QVHeatMapTileOverlay heat;
  heat.setRadius(12);
  heat.setAllowRetinaAdapting(retina);
  heat.setData(data);
  const QVTileOverlayPath path{static_cast<std::int64_t>(corner.x / side), static_cast<std::int64_t>(corner.y / side), 16,
                               retina ? 2.0 : 1.0};
  std::size_t bytes = 0;
  for (auto _ : state) {
    heat.loadTileAtPath(path, [&](std::shared_ptr<std::string> d, const mapkit::Error*) { bytes = d ? d->size() : 0; });
    benchmark::DoNotOptimize(bytes);
  }
  rss.Report(state);
  state.counters["tile_bytes"] = static_cast<double>(bytes);
  state.counters["nodes"] = static_cast<double>(data->size());
}
BENCHMARK(HeatMapTile)
    ->ArgNames({"scale", "size"})
    ->Args({1, 1})
    ->Args({1, 4})
    ->Args({1, 16})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

// 255 level-16 names (15 x 17 tiles), every tile cached with a texture.
void TileViewFrame(benchmark::State& state) {
  std::vector<std::string> names;
  const std::int64_t x0 = 10480, y0 = 25320;
  for (std::int64_t dy = 0; dy < 17; ++dy)
    for (std::int64_t dx = 0; dx < 15; ++dx) {
      std::string key;
      for (int level = 15; level >= 0; --level)
        key.push_back(static_cast<char>('0' + (((x0 + dx) >> level) & 1) + 2 * (((y0 + dy) >> level) & 1)));
      names.push_back(key);
    }
  auto view = QVTileOverlayView::initWithTileOverlay(QVTileOverlay::initWithURLTemplate("http://127.0.0.1:1/{z}/{x}/{y}"));
  view->setLoaderThreadEnabled(false);
  view->glRenderTiles(names);
  // Every queued tile gets a texture name, as after its upload.
  if (auto list = view->loadList().lock()) {
    std::lock_guard hold(list->mutex);
    for (auto& r : list->requests) r.renderDic->textured = true, r.renderDic->textureID = 1;
    list->requests.clear();
  }
  for (auto _ : state) {
    view->glRenderTiles(names);
    benchmark::DoNotOptimize(view->tilesDrawnLastFrame());
  }
  state.counters["tiles"] = static_cast<double>(names.size());
  state.counters["drawn"] = static_cast<double>(view->tilesDrawnLastFrame());
}
BENCHMARK(TileViewFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// Adds how the heat-map tile's time grows with its input.
class OverlayReporter : public bench_support::RatioReporter {
 public:
  OverlayReporter() : RatioReporter("Ours", {"Rtree"}) {}
  void Finalize() override {
    RatioReporter::Finalize();
    const double one = Time("HeatMapTile/scale:1/size:1");
    std::printf("heat-map tile (scale 1) at 4x the nodes / at 1x: %.1f; at 16x / at 1x: %.1f (goal 20 or below)\n",
                Time("HeatMapTile/scale:1/size:4") / one, Time("HeatMapTile/scale:1/size:16") / one);
  }
};

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  OverlayReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
