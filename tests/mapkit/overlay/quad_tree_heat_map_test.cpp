// The annotation quad tree (splits, edges, moved objects, range queries)
// and the heat map (its colour table, the blur's square, margins, scale,
// clamps, snapshots and the blank-tile cases).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mapkit/overlay/qv_heat_map.hpp"
#include "mapkit/overlay/qv_quad_tree.hpp"
#include "platform/ui/screen.hpp"

namespace {

using Obj = std::shared_ptr<QVAnnotation>;

Obj PointAt(double lat, double lon) {
  auto a = std::make_shared<QVPointAnnotation>();
  a->setCoordinate({lat, lon});
  return a;
}

// The coordinate of a map point.
Obj PointAtMap(double x, double y) {
  auto a = std::make_shared<QVPointAnnotation>();
  a->setCoordinate(QVCoordinateForMapPoint({x, y}));
  return a;
}

std::size_t OwnCount(const QVQuadTreeNode* n) { return n ? n->annotations().size() : 0; }

TEST(QVQuadTree, FiveObjectsSplitTheRootAndTheNorthWestHoldsTwo) {
  QVQuadTree tree;
  const double q = kQVMapWorldSide / 4;
  tree.addAnnotation(PointAtMap(q, q));          // north-west
  tree.addAnnotation(PointAtMap(3 * q, q));      // north-east
  tree.addAnnotation(PointAtMap(q, 3 * q));      // south-west
  tree.addAnnotation(PointAtMap(3 * q, 3 * q));  // south-east
  EXPECT_EQ(tree.rootNode()->northWest(), nullptr);
  tree.addAnnotation(PointAtMap(q + 1000, q + 1000));
  const QVQuadTreeNode* root = tree.rootNode();
  ASSERT_NE(root->northWest(), nullptr);
  EXPECT_EQ(OwnCount(root), 0u);
  EXPECT_EQ(OwnCount(root->northWest()), 2u);
  EXPECT_EQ(OwnCount(root->northEast()), 1u);
  EXPECT_EQ(OwnCount(root->southWest()), 1u);
  EXPECT_EQ(OwnCount(root->southEast()), 1u);
  EXPECT_EQ(tree.count(), 5u);
  EXPECT_NE(tree.description().find("count 5"), std::string::npos);
}

TEST(QVQuadTree, TwentyAtOnePlaceSplitTwentyTimes) {
  QVQuadTree tree;
  const CLLocationCoordinate2D c{37.7749, -122.4194};
  std::vector<Obj> objs;
  for (int i = 0; i < 20; ++i) objs.push_back(PointAt(c.latitude, c.longitude));
  tree.addAnnotations(objs);
  const QVMapPoint p = QVMapPointForCoordinate(c);
  const QVQuadTreeNode* n = tree.rootNode();
  int depth = 0;
  while (n->northWest()) {
    const QVQuadTreeNode* kids[] = {n->northWest(), n->northEast(), n->southWest(), n->southEast()};
    for (const QVQuadTreeNode* k : kids)
      if (QVMapRectContainsPoint(k->boundingBox(), p)) n = k;
    ++depth;
  }
  EXPECT_EQ(depth, 20);
  EXPECT_EQ(n->boundingBox().size.width, 256);
  EXPECT_EQ(OwnCount(n), 20u);
  EXPECT_EQ(tree.count(), 20u);
  // The same object again is held once.
  tree.addAnnotation(objs[0]);
  EXPECT_EQ(tree.count(), 20u);
}

TEST(QVQuadTree, EdgesShrunkRootsAndEmptyQueries) {
  QVQuadTree tree;
  for (int i = 0; i < 6; ++i) tree.addAnnotation(PointAtMap(1000 + i * 1e6, 1000 + i * 1e6));
  Obj east = PointAtMap(kQVMapWorldSide, 5000);  // on the root's east edge
  tree.addAnnotation(east);
  EXPECT_EQ(tree.annotationsInBoundingBox(QVMapRectMake(kQVMapWorldSide - 10, 4000, 20, 2000)).size(), 1u);
  EXPECT_TRUE(tree.containsAnnotation(east));
  EXPECT_TRUE(tree.removeAnnotation(east));
  EXPECT_EQ(tree.count(), 6u);
  EXPECT_TRUE(tree.annotationsInBoundingBox(QVMapRectMake(1e8, 1e8, 10, 10)).empty());

  // A root rect shrunk inside the data (as the heat map makes it) still
  // finds everything.
  QVQuadTree shrunk(QVMapRectMake(2000, 2000, 3e6, 3e6));
  for (int i = 0; i < 6; ++i) shrunk.addAnnotation(PointAtMap(1000 + i * 1e6, 1000 + i * 1e6));
  EXPECT_EQ(shrunk.annotationsInBoundingBox(QVMapRectWorld).size(), 6u);
  EXPECT_EQ(shrunk.count(), 6u);

  QVQuadTreeNode node(QVMapRectWorld, 0, {200, 200});
  EXPECT_EQ(node.capacity(), 1u);
  node.addAnnotation(PointAtMap(10, 10));
  EXPECT_EQ(node.northWest(), nullptr);
  node.addAnnotation(PointAtMap(2e8, 2e8));
  EXPECT_NE(node.northWest(), nullptr);  // a second object splits a capacity-1 node
}

TEST(QVQuadTree, MovedObjectsAreFoundAgainOnlyAfterTheirUpdate) {
  QVQuadTree tree;
  std::vector<Obj> objs;
  for (int i = 0; i < 8; ++i) objs.push_back(PointAt(10 + i, 20 + i));
  tree.addAnnotations(objs);
  auto moved = std::dynamic_pointer_cast<QVPointAnnotation>(objs[3]);
  const CLLocationCoordinate2D old = moved->coordinate();
  moved->setCoordinate({-30, 100});
  EXPECT_FALSE(tree.removeAnnotation(moved));
  EXPECT_EQ(tree.count(), 8u);
  tree.updateAnnotation(moved, {1, 1});  // wrong old position: nothing
  EXPECT_EQ(tree.count(), 8u);
  EXPECT_FALSE(tree.containsAnnotation(moved));
  tree.updateAnnotation(moved, {91, 0});  // invalid: nothing
  tree.updateAnnotation(moved, old);
  EXPECT_TRUE(tree.containsAnnotation(moved));
  EXPECT_EQ(tree.count(), 8u);
  tree.removeAllObjects();
  EXPECT_EQ(tree.count(), 0u);
  EXPECT_EQ(tree.boundingBox(), QVMapRectWorld);
}

// Range queries against a plain scan of the points, for rects aligned to
// tile edges (where whole nodes lie inside) and off them: before removals,
// after them and after a move (the tree's queries read a copy of its nodes
// once they have run a while, and every change drops it).
TEST(QVQuadTree, RangeQueriesMatchAScan) {
  std::mt19937 rng(5);
  std::normal_distribution<double> around(0, 30000);
  const QVMapPoint centre{42901504, 103739392};
  QVQuadTree tree;
  QVQuadTreeNode node(QVMapRectWorld, 4, {200, 200});
  std::vector<Obj> objs;
  std::vector<QVMapPoint> points;
  for (int i = 0; i < 1500; ++i) {
    const QVMapPoint p{std::round(centre.x + around(rng)), std::round(centre.y + around(rng))};
    objs.push_back(PointAtMap(p.x, p.y));
    points.push_back(QVMapPointForCoordinate(objs.back()->coordinate()));
  }
  tree.addAnnotations(objs);
  for (const Obj& o : objs) node.addAnnotation(o);
  std::vector<QVMapRect> rects = {QVMapRectWorld, QVMapRectMake(0, 0, 10, 10)};
  for (int i = 0; i < 40; ++i) {
    const double side = std::ldexp(256.0, 20 - (8 + i % 10));
    const double x = std::floor((centre.x + around(rng)) / side) * side, y = std::floor((centre.y + around(rng)) / side) * side;
    rects.push_back(QVMapRectMake(x, y, side, side));                      // on node edges
    rects.push_back(QVMapRectMake(x + 37.5, y - 11.25, side * 0.7, side));  // off them
  }
  std::vector<bool> kept(objs.size(), true);
  auto check = [&](int rounds) {
    std::vector<const QVAnnotation*> fast, withPoints;
    std::vector<QVMapPoint> placed;
    for (int round = 0; round < rounds; ++round)
      for (const QVMapRect& r : rects) {
        std::vector<const QVAnnotation*> expected;
        for (std::size_t i = 0; i < points.size(); ++i)
          if (kept[i] && QVMapRectContainsPoint(r, points[i])) expected.push_back(objs[i].get());
        std::sort(expected.begin(), expected.end());
        std::vector<const QVAnnotation*> owning;
        for (const Obj& o : tree.annotationsInBoundingBox(r)) owning.push_back(o.get());
        std::sort(owning.begin(), owning.end());
        EXPECT_EQ(owning, expected);
        tree.annotationsInBoundingBox(r, fast);
        std::sort(fast.begin(), fast.end());
        EXPECT_EQ(fast, expected);
        tree.annotationsInBoundingBox(r, withPoints, placed);
        ASSERT_EQ(placed.size(), withPoints.size());
        for (std::size_t k = 0; k < placed.size(); ++k)
          EXPECT_EQ(placed[k], QVMapPointForCoordinate(withPoints[k]->coordinate()));
        // Runs of the query order: the same objects and points, in the same
        // order.
        const std::vector<const QVAnnotation*> order = tree.objectsInQueryOrder();
        std::vector<const QVAnnotation*> inRuns;
        std::vector<QVMapPoint> runPoints;
        const bool runs = tree.runsInBoundingBox(r, [&](std::uint32_t b, std::uint32_t e, const QVMapPoint* at) {
          ASSERT_LE(e, order.size());
          for (std::uint32_t k = b; k < e; ++k) inRuns.push_back(order[k]), runPoints.push_back(at[k - b]);
        });
        EXPECT_TRUE(runs);
        EXPECT_EQ(inRuns, withPoints);
        EXPECT_EQ(runPoints, placed);
        std::sort(withPoints.begin(), withPoints.end());
        EXPECT_EQ(withPoints, expected);
        std::vector<Obj> own;
        node.addAnnotationsInBoundingBox(r, own);
        EXPECT_EQ(own.size(), expected.size());
      }
  };
  check(2);
  for (std::size_t i = 0; i < objs.size(); i += 3) {
    ASSERT_TRUE(tree.removeAnnotation(objs[i]));
    ASSERT_TRUE(node.removeAnnotation(objs[i]));
    kept[i] = false;
  }
  check(1);
  EXPECT_EQ(tree.count(), 1000u);
  EXPECT_EQ(node.count(), 1000u);
  // A move: found at its new place only.
  auto moved = std::dynamic_pointer_cast<QVPointAnnotation>(objs[1]);
  const CLLocationCoordinate2D old = moved->coordinate();
  moved->setCoordinate(QVCoordinateForMapPoint({centre.x + 5000.5, centre.y - 7000.25}));
  points[1] = QVMapPointForCoordinate(moved->coordinate());
  tree.updateAnnotation(moved, old);
  ASSERT_TRUE(node.removeAnnotation(moved, old));
  node.addAnnotation(moved);
  check(1);
  // An object added twice may be held by two nodes: no query order then.
  tree.addAnnotation(objs[2]);
  EXPECT_TRUE(tree.objectsInQueryOrder().empty());
  EXPECT_FALSE(tree.runsInBoundingBox(QVMapRectWorld, [](std::uint32_t, std::uint32_t, const QVMapPoint*) {
    ADD_FAILURE() << "a run given";
  }));
}

TEST(QVQuadTree, FillsOnOneThreadWhileAnotherQueries) {
  QVQuadTree tree;
  std::thread filler([&] {
    for (int i = 0; i < 2000; ++i) tree.addAnnotation(PointAt(37 + (i % 50) * 0.01, -122 + (i / 50) * 0.01));
  });
  std::size_t seen = 0;
  for (int i = 0; i < 200; ++i) seen = std::max(seen, tree.annotationsInBoundingBox(QVMapRectWorld).size());
  filler.join();
  EXPECT_LE(seen, 2000u);
  EXPECT_EQ(tree.annotationsInBoundingBox(QVMapRectWorld).size(), 2000u);
}

// ---- heat map ----

namespace T = QVHeatMapTileProviderTools;

TEST(QVHeatMapColours, DefaultTableAndOddGradients) {
  const QVHeatMapGradient def;
  std::vector<T::color> cs;
  for (const auto& c : def.colors()) cs.push_back({int(c.r * 255), int(c.g * 255), int(c.b * 255), int(c.a * 255)});
  const T::Gradient g(cs, {0.2f, 0.5f, 0.9f});
  const auto table = T::makeColorMap(g, 0.6);
  ASSERT_EQ(table.size(), 1000u);
  // The first colour fades in from clear up to the first start point, so the
  // heat's edge is soft; from there on every entry has the full opacity.
  EXPECT_EQ(table[0], (T::color{0, 0, 255, 0}));
  EXPECT_EQ(table[100], (T::color{0, 0, 255, 76}));
  EXPECT_EQ(table[500], (T::color{0, 255, 0, 153}));
  EXPECT_EQ(table[950], (T::color{255, 0, 0, 153}));
  for (size_t i = 1; i < 200; ++i) EXPECT_GE(table[i].a, table[i - 1].a) << i;
  for (size_t i = 200; i < table.size(); ++i) EXPECT_EQ(table[i].a, 153) << i;

  // 0 and 1 are dropped: only 0.5 with the first colour is left.
  const float grid[1] = {1};
  auto px = QVHeatMapTileProvider::heatMapWithRadius(
      0.4f, {platform::graphics::color::rgb(1, 0, 0), platform::graphics::color::rgb(0, 1, 0)}, {0, 0.5, 1}, 1,
      grid, 1, 1, 1);
  ASSERT_TRUE(px);
  ASSERT_EQ(px->size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>((*px)[0]), 255);
  EXPECT_EQ(static_cast<unsigned char>((*px)[1]), 0);
  EXPECT_FALSE(QVHeatMapTileProvider::heatMapWithRadius(1, {platform::graphics::color::rgb(1, 0, 0)}, {0, 1}, 1, grid,
                                                        1, 1, 1));
  EXPECT_FALSE(QVHeatMapTileProvider::heatMapWithRadius(1, {}, {0.5}, 1, grid, 1, 1, 1));

  // 350 to 10 degrees passes through red.
  const T::color mid = T::interpolateColor({255, 0, 43, 255}, {255, 43, 0, 255}, 0.5f);
  EXPECT_EQ(mid.r, 255);
  EXPECT_LE(mid.g, 2);
  EXPECT_LE(mid.b, 2);
  EXPECT_EQ(T::gaussianKernel(12).size(), 25u);
  EXPECT_FLOAT_EQ(T::gaussianKernel(12)[12], 1.0f);
  EXPECT_TRUE(T::gaussianKernel(std::nanf("")).empty());
}

TEST(QVHeatMapColours, ValuesBeyondTheMaximumTakeTheLastEntry) {
  const std::vector<T::color> table = {{1, 1, 1, 255}, {2, 2, 2, 255}};
  std::vector<float> grid = {0, 5, -3, std::nanf("")};
  auto px = T::colorize(grid, 2, table, 1);
  // Row 0: cells (0,0) (1,0); row 1: (0,1) (1,1).
  EXPECT_EQ((*px)[3], 0);  // zero: transparent
  EXPECT_EQ((*px)[4], 2);  // -3: beyond the scale (cell (1,0) = grid[2])
  EXPECT_EQ((*px)[8], 2);  // 5 beyond the maximum
  EXPECT_EQ((*px)[12], 2);
  auto zero = T::colorize({1}, 1, table, 0);  // a maximum of 0
  EXPECT_EQ((*zero)[0], 2);
}

std::shared_ptr<QVHeatMapTileOverlay::Data> Nodes(const std::vector<std::pair<QVMapPoint, float>>& pts) {
  auto d = std::make_shared<QVHeatMapTileOverlay::Data>();
  for (auto [p, w] : pts) d->push_back(std::make_shared<QVHeatMapNode>(QVCoordinateForMapPoint(p), w));
  return d;
}

struct Tile {
  std::shared_ptr<std::string> bytes;
  bool error = false;
  std::string text;
  int calls = 0;
};

Tile Load(QVHeatMapTileOverlay& o, QVTileOverlayPath p) {
  Tile t;
  o.loadTileAtPath(p, [&](std::shared_ptr<std::string> b, const mapkit::Error* e) {
    ++t.calls;
    t.bytes = std::move(b);
    if (e) t.error = true, t.text = e->description;
  });
  return t;
}

unsigned char Alpha(const std::string& px, int side, int x, int y) {
  return static_cast<unsigned char>(px[(static_cast<std::size_t>(y) * side + x) * 4 + 3]);
}

// Tile (x, y) at level 16: pixel (px, py) as a map point (16 map points a pixel).
QVMapPoint InTile(int tx, int ty, double px, double py) { return {(tx * 256 + px) * 16, (ty * 256 + py) * 16}; }

TEST(QVHeatMapTileOverlay, OneNodeColoursTheKernelSquare) {
  QVHeatMapTileOverlay o;
  // A second far node keeps the data rect wide; the node in the middle of
  // tile (100, 200, 16) at pixel (128.5, 128.5).
  o.setData(Nodes({{InTile(100, 200, 128.5, 128.5), 1}, {InTile(140, 240, 10, 10), 1}}));
  const Tile t = Load(o, {100, 200, 16, 1});
  ASSERT_EQ(t.calls, 1);
  ASSERT_TRUE(t.bytes);
  ASSERT_EQ(t.bytes->size(), 256u * 256 * 4);
  int minx = 999, maxx = -1, miny = 999, maxy = -1;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      if (Alpha(*t.bytes, 256, x, y)) minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
  EXPECT_EQ(minx, 116);
  EXPECT_EQ(maxx, 140);
  EXPECT_EQ(miny, 116);
  EXPECT_EQ(maxy, 140);

  // Margins: 10 pixels outside the west edge colours it, 13 does not.
  QVHeatMapTileOverlay near, far;
  near.setData(Nodes({{InTile(100, 200, -10, 100), 1}, {InTile(140, 240, 10, 10), 1}}));
  far.setData(Nodes({{InTile(100, 200, -13, 100), 1}, {InTile(140, 240, 10, 10), 1}}));
  const Tile tn = Load(near, {100, 200, 16, 1}), tf = Load(far, {100, 200, 16, 1});
  ASSERT_TRUE(tn.bytes);
  EXPECT_GT(Alpha(*tn.bytes, 256, 0, 100), 0);
  EXPECT_FALSE(tf.bytes);
  EXPECT_EQ(tf.text, "no data in the path");
}

TEST(QVHeatMapTileOverlay, RetinaTilesAndClampsAndBlankCases) {
  QVHeatMapTileOverlay o;
  EXPECT_EQ(o.radius(), 12);
  EXPECT_DOUBLE_EQ(o.opacity(), 0.6);
  o.setRadius(150);
  EXPECT_EQ(o.radius(), 100);
  o.setOpacity(-1);
  EXPECT_EQ(o.opacity(), 0);
  o.setOpacity(0.6);
  o.setRadius(12);
  EXPECT_EQ(Load(o, {0, 0, 1, 1}).text, "no data in the path");  // no data yet

  auto data = Nodes({{InTile(10, 10, 50, 50), 2}, {InTile(12, 12, 50, 50), 1}});
  o.setData(data);
  const auto table = o.maxIntensities();
  ASSERT_EQ(table.size(), 20u);
  EXPECT_GT(table[0], 0);
  // The same array again does nothing (its table stays the same object).
  const auto tree = o.quadTree();
  o.setData(data);
  EXPECT_EQ(o.quadTree(), tree);

  platform::ui::screen::main().set_scale(2);
  o.setAllowRetinaAdapting(true);
  Tile t = Load(o, {10, 10, 16, 2});
  ASSERT_TRUE(t.bytes);
  EXPECT_EQ(t.bytes->size(), 512u * 512 * 4);
  o.setAllowRetinaAdapting(false);
  t = Load(o, {10, 10, 16, 1});
  ASSERT_TRUE(t.bytes);
  EXPECT_EQ(t.bytes->size(), 256u * 256 * 4);
  // Level 0 and levels past the table are clamped into it.
  EXPECT_EQ(Load(o, {0, 0, 0, 1}).calls, 1);
  EXPECT_EQ(Load(o, {10 << 14, 10 << 14, 30, 1}).calls, 1);

  o.setRadius(0);
  t = Load(o, {10, 10, 16, 1});
  EXPECT_EQ(t.calls, 1);
  EXPECT_FALSE(t.bytes);
  EXPECT_FALSE(t.error);
  EXPECT_TRUE(o.maxIntensities().empty());

  // NaN intensities are left out: the tile is blank.
  QVHeatMapTileOverlay nan;
  nan.setData(Nodes({{InTile(10, 10, 50, 50), std::nanf("")}, {InTile(12, 12, 50, 50), std::nanf("")}}));
  t = Load(nan, {10, 10, 16, 1});
  ASSERT_TRUE(t.bytes);
  bool any = false;
  for (char c : *t.bytes) any |= c != 0;
  EXPECT_FALSE(any);

  // A gradient without a usable start point: "create image failed".
  QVHeatMapTileOverlay bad;
  bad.setData(data);
  bad.setGradient(QVHeatMapGradient({platform::graphics::color::rgb(1, 0, 0)}, {1.0}));
  EXPECT_EQ(Load(bad, {10, 10, 16, 1}).text, "create image failed");
}

std::uint64_t Digest(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The pixels of a dense tile stay exactly what they were: 6000 nodes in
// clusters over tile (100, 200, 16) and its margin, some on cell edges, with
// mixed intensities, at scale 1 and with the screen's scale 2.
TEST(QVHeatMapTileOverlay, DenseTilePixelsArePinned) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> at(-30, 290);
  std::normal_distribution<double> near(0, 6);
  std::vector<std::pair<QVMapPoint, float>> pts;
  for (int c = 0; c < 60; ++c) {
    const double cx = at(rng), cy = at(rng);
    for (int i = 0; i < 100; ++i) {
      const double px = i % 10 == 0 ? std::round(cx) : cx + near(rng), py = i % 10 == 0 ? std::round(cy) : cy + near(rng);
      pts.push_back({InTile(100, 200, px, py), 0.5f + static_cast<float>((c * 7 + i) % 13) * 0.75f});
    }
  }
  pts.push_back({InTile(140, 240, 10, 10), 1});  // keeps the data rect wide
  // The level maxima follow the screen's mode, so the scale is set first.
  platform::ui::screen::main().set_scale(2);
  QVHeatMapTileOverlay o;
  o.setData(Nodes(pts));
  const Tile one = Load(o, {100, 200, 16, 1});
  ASSERT_TRUE(one.bytes);
  ASSERT_EQ(one.bytes->size(), 256u * 256 * 4);
  std::size_t coloured = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) coloured += Alpha(*one.bytes, 256, x, y) != 0;
  EXPECT_GT(coloured, 20000u);
  o.setAllowRetinaAdapting(true);
  const Tile two = Load(o, {100, 200, 16, 2});
  ASSERT_TRUE(two.bytes);
  ASSERT_EQ(two.bytes->size(), 512u * 512 * 4);
  EXPECT_EQ(Digest(*one.bytes), 10650122898640592746u);
  EXPECT_EQ(Digest(*two.bytes), 18279262938016373780u);
}

TEST(QVHeatMapTileOverlay, DataRects) {
  EXPECT_EQ(QVHeatMapTileOverlay::boundingMapRectForHeatMapData(nullptr), QVMapRectZero);
  QVHeatMapTileOverlay::Data none;
  EXPECT_EQ(QVHeatMapTileOverlay::boundingMapRectForHeatMapData(&none), QVMapRectZero);
  EXPECT_EQ(QVHeatMapTileOverlay::boundingMapRectForHeatMapData(Nodes({{{5000, 5000}, 1}}).get()), QVMapRectWorld);
  const QVMapRect r = QVHeatMapTileOverlay::boundingMapRectForHeatMapData(Nodes({{{1000, 2000}, 1}, {{5000, 9000}, 1}}).get());
  EXPECT_NEAR(r.origin.x, 1100, 1e-3);
  EXPECT_NEAR(r.origin.y, 2100, 1e-3);
  EXPECT_NEAR(r.size.width, 3800, 1e-3);
  EXPECT_NEAR(r.size.height, 6800, 1e-3);
  const QVMapRect t = QVHeatMapTileOverlay::mapRectWithTilePath({3, 5, 4, 1});
  EXPECT_EQ(t, QVMapRectMake(3 * 16777216.0, 5 * 16777216.0, 16777216.0, 16777216.0));
}

}  // namespace
