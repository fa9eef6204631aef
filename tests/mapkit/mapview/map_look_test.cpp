// The map as a user sees it, drawn whole by a renderer host from converted
// vector tiles served over loopback HTTP: a labelled city of four z15 tiles
// meeting at one corner, with named streets (one of them one-way), a park
// and water across the corner, buildings and POIs. Each view is compared
// with its golden picture, and what each golden is about is checked apart:
// areas of adjacent grids meet without a seam, a one-way street's arrows
// leave its name clear, a tilted view puts no label in the sky.

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/label/label_items.hpp"
#include "mapengine/render/label/map_labels_manager.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/mapview/qv_geometry.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/overlay/qv_heat_map.hpp"
#include "mapkit/overlay/qv_overlay_models.hpp"
#include "mapkit/overlay/qv_tile_overlay_view.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"
#include "tests/mapkit/mapview/served_city_test.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/tools/mvt_writer.hpp"
#include "tools/tile_service/city_view.hpp"
#include "tools/tile_service/sample_tile_service.hpp"

namespace {

using mvt_test::FeatureSpec;
using mvt_test::LayerTile;
using mvt_test::Segment;

// One tile of the labelled city (variant 0 north-west, 1 north-east, 2
// south-west, 3 south-east of the shared corner).
std::string LabelledCityTile(int variant) {
  const int cx = variant % 2 == 0 ? 4096 : 0, cy = variant < 2 ? 4096 : 0;
  // Streets every 512 units across the tile and its buffer, none along its
  // edges (the park runs across them there); the one at x = 1536 runs one
  // way (south to north along its points).
  std::vector<FeatureSpec> roads, names;
  for (int k = 1; k <= 7; ++k) {
    const int at = k * 512;
    const bool oneWay = at == 1536;
    roads.push_back({2, oneWay ? std::vector<std::uint32_t>{0, 0, 1, 2} : std::vector<std::uint32_t>{0, 0},
                     oneWay ? Segment(at, 4160, at, -64) : Segment(at, -64, at, 4160)});
    roads.push_back({2, {0, 0}, Segment(-64, at, 4160, at)});
  }
  roads.push_back({2, {0, 1}, Segment(-64, 3800, 4160, 3800)});
  std::string tile = LayerTile("road", {"class", "oneway"}, {"street", "primary", "true"}, roads);
  // Their names: the road_label layer holds each named street once.
  names.push_back({2, {0, 0, 1, 2}, Segment(1536, 4160, 1536, -64)});
  names.push_back({2, {0, 0, 1, 3}, Segment(-64, 2048, 4160, 2048)});
  names.push_back({2, {0, 0, 1, 4}, Segment(1024, -64, 1024, 4160)});
  names.push_back({2, {0, 1, 1, 5}, Segment(-64, 3800, 4160, 3800)});
  names.push_back({2, {0, 0, 1, 6}, Segment(-64, 1024, 4160, 1024)});
  tile += LayerTile("road_label", {"class", "name"},
                    {"street", "primary", "Downey Street", "Frederick Street", "Clayton Street", "Oak Street",
                     "Page Street"},
                    names);
  // A park over the shared corner, reaching into the buffer beyond each
  // tile's edge as a clipped source tile's areas do; water in one quarter.
  const int px = cx == 0 ? -64 : 3300, py = cy == 0 ? -64 : 3300;
  tile += LayerTile("landuse", {"class"}, {"park"}, {{3, {0, 0}, mvt_test::Rect(px, py, 860, 860)}});
  if (variant == 1) tile += LayerTile("water", {}, {}, {{3, {}, mvt_test::Rect(2600, 3300, 500, 400)}});
  // A few buildings in each tile's blocks.
  std::vector<FeatureSpec> buildings;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      buildings.push_back({3, {0, static_cast<std::uint32_t>((i + j + variant) % 3)},
                           mvt_test::Rect(100 + i * 512 + 40 * (j % 2), 100 + j * 512, 300, 200 + 60 * (i % 2))});
  tile += LayerTile("building", {"height"}, {"12", "30", "60"}, buildings);
  // POIs.
  std::vector<FeatureSpec> pois = {
      {1, {0, 0, 1, 1}, {mvt_test::Cmd(1, 1), mvt_test::Z(1130), mvt_test::Z(1600)}},
      {1, {0, 2, 1, 3}, {mvt_test::Cmd(1, 1), mvt_test::Z(1400), mvt_test::Z(2900)}},
      {1, {0, 4, 1, 5}, {mvt_test::Cmd(1, 1), mvt_test::Z(1640), mvt_test::Z(1700)}},
      {1, {0, 6, 1, 7}, {mvt_test::Cmd(1, 1), mvt_test::Z(1700), mvt_test::Z(200)}}};
  tile += LayerTile("poi_label", {"name", "maki"},
                    {"Corner Cafe", "cafe", "Saint Mary's Medical Center", "hospital", "Booksmith", "shop",
                     "Far Away School", "school"},
                    pois);
  return tile;
}

// The north-west tile's address: the corner the four share is also one of
// z14 tiles, so grids of every level meet there.
constexpr int kWestX = 5239, kNorthY = 12667;

mvt_convert::GridSet LabelledCity() {
  std::vector<mvt_convert::SourceTile> sources;
  for (int v = 0; v < 4; ++v) {
    mvt_convert::SourceTile s;
    s.z = 15;
    s.x = kWestX + v % 2;
    s.y = kNorthY + v / 2;
    EXPECT_TRUE(mvt::decode(LabelledCityTile(v), s.tile));
    sources.push_back(std::move(s));
  }
  return mvt_convert::make_grid_set(std::move(sources), 15, 17);
}

// The shared corner of the four tiles, level-20 pixels.
constexpr int kCornerX = (kWestX + 1) * 8192, kCornerY = (kNorthY + 1) * 8192;
// A point of the north-west tile in its units (4096 a side, y down).
constexpr int TileX(int u) { return kWestX * 8192 + 2 * u; }
constexpr int TileY(int u) { return kNorthY * 8192 + 2 * u; }

constexpr int kLookW = 320, kLookH = 320;

class MapLook : public map_view_test::ServedCityTest {
 protected:
  MapLook() : ServedCityTest(LabelledCity()) {}
  void TearDown() override {
    host.reset();
    ServedCityTest::TearDown();
  }

  // A cold start drawn until every grid and label is drawn.
  test_support::rgba_image Draw(int x20, int y20, float zoom, float tilt, int width = kLookW, int height = kLookH) {
    QVResources::sharedResources().setCoreBasePath((root / "data").string());
    host = QVES1Render::create(width, height);
    EXPECT_TRUE(host);
    if (!host) return {};
    vx_parameter_struct on{};
    on.value1 = 1;
    vx_mapengine_setparameter(host->mapEngine(), 1021, &on);
    vx_projection* p = host->projection();
    vx_projection_set_geocenter(p, x20, y20);
    vx_projection_set_mapzoomer(p, zoom);
    vx_projection_set_cameraHeaderAngle(p, tilt);
    const vexa_tiles::DrawResult d = vexa_tiles::draw_until_done(*host, {0, 1, 7, 8}, 4000);
    EXPECT_TRUE(d.all_drawn) << d.frames << " frames";
    // Labels laid out afresh with every grid there: the first layouts took
    // the grids that had come in by then, and a road's name carried over
    // from one of them would stand where the order of arrival put it.
    vx_parameter_struct off{};
    vx_mapengine_setparameter(host->mapEngine(), 1024, &off);
    vx_mapengine_setparameter(host->mapEngine(), 1024, &on);
    const vexa_tiles::DrawResult again = vexa_tiles::draw_until_done(*host, {0, 1, 7, 8}, 400);
    EXPECT_TRUE(again.all_drawn) << again.frames << " frames";
    platform::graphics::image frame = host->readFrame();
    return test_support::rgba_image{frame.width, frame.height, frame.rgba};
  }
  std::string Golden(const char* name, const test_support::rgba_image& picture) {
    return test_support::compare_with_golden(
        test_support::source_path(std::string("tests/mapkit/mapview/golden/") + name), picture, 8, 0.01);
  }
  const MapLabelsManager& Labels() { return *host->mapEngine()->GetRenderContext()->labelsManager; }
  const MapState& Camera() { return host->mapEngine()->GetRenderContext()->GetMapState(); }
  const LineLabelItem* PlacedRoadName(const std::string& name) {
    for (const auto& item : Labels().Placed()) {
      if (item->GetLabelShapeType() != 1) continue;
      if (std::string(item->desc.Name(), item->desc.Name() + item->desc.NameLength()) == name)
        return static_cast<const LineLabelItem*>(item.get());
    }
    return nullptr;
  }

  // No label layout from the next frame on for a long while, so that a
  // camera move shows what the last layout placed.
  void HoldLayouts() {
    vx_parameter_struct hold{};
    hold.value1 = 1;
    hold.value2 = 100000;
    vx_mapengine_setparameter(host->mapEngine(), 1900, &hold);
  }
  // The level-20 offset between the ground under window point `from` and
  // the ground under `to`: moving the camera's centre by it brings the first
  // to where the second was.
  bool GroundOffset(float fromX, float fromY, float toX, float toY, int64_t* dx, int64_t* dy) {
    float fx = 0, fy = 0, tx = 0, ty = 0;
    if (!Camera().GetMapPlaneWithWin(fromX, fromY, &fx, &fy) || !Camera().GetMapPlaneWithWin(toX, toY, &tx, &ty))
      return false;
    int64_t fx20 = 0, fy20 = 0, tx20 = 0, ty20 = 0;
    Camera().GLtoP20Pixel(fx, fy, &fx20, &fy20);
    Camera().GLtoP20Pixel(tx, ty, &tx20, &ty20);
    *dx = fx20 - tx20;
    *dy = fy20 - ty20;
    return true;
  }
  // Whether the label of this hash is still among the placed ones.
  bool StillPlaced(uint32_t hash) {
    for (const auto& item : Labels().Placed())
      if (item->desc.hashCode == hash) return true;
    return false;
  }

  test_support::temp_dir root;
  std::unique_ptr<QVES1Render> host;
};

// The RGB of a pixel.
struct Rgb {
  int r, g, b;
};
Rgb At(const test_support::rgba_image& p, int x, int y) {
  const std::uint8_t* q = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 4];
  return {q[0], q[1], q[2]};
}
bool Near(Rgb a, Rgb b, int d) { return std::abs(a.r - b.r) <= d && std::abs(a.g - b.g) <= d && std::abs(a.b - b.b) <= d; }

// Four grids meet at the corner under a park: the park is one green area,
// no line of the ground colour runs along the grids' edges through it, with
// the edges at any fraction of a pixel (the camera moved by a few level-20
// pixels at a time).
TEST_F(MapLook, TwoGridsMeetWithoutASeam) {
  const test_support::rgba_image first = Draw(kCornerX, kCornerY, 15.6f, 0);
  ASSERT_EQ(first.width, kLookW);
  const Rgb park = At(first, kLookW / 2 + 40, kLookH / 2 + 40);
  ASSERT_GT(park.g, park.r + 20);  // green
  int seams = 0, checked = 0;
  auto scan = [&](const test_support::rgba_image& picture) {
    // Along the row and the column of the corner (the grids' edges) and
    // beside them: a pixel of the ground colour with park on both sides
    // across the edge is a seam.
    for (int d = -100; d <= 100; ++d)
      for (int offset : {-2, -1, 0, 1, 2}) {
        const int x = kLookW / 2 + offset, y = kLookH / 2 + d;  // on the column
        if (Near(At(picture, x - 3, y), park, 6) && Near(At(picture, x + 3, y), park, 6)) {
          ++checked;
          seams += !Near(At(picture, x, y), park, 12);
        }
        const int u = kLookW / 2 + d, v = kLookH / 2 + offset;  // on the row
        if (Near(At(picture, u, v - 3), park, 6) && Near(At(picture, u, v + 3), park, 6)) {
          ++checked;
          seams += !Near(At(picture, u, v), park, 12);
        }
      }
  };
  scan(first);
  for (int step = 1; step <= 8; ++step) {
    vx_projection_set_geocenter(host->projection(), kCornerX + 3 * step, kCornerY + 3 * step);
    const vexa_tiles::DrawResult d = vexa_tiles::draw_until_done(*host, {0, 1, 7, 8}, 400);
    ASSERT_TRUE(d.all_drawn);
    platform::graphics::image frame = host->readFrame();
    scan(test_support::rgba_image{frame.width, frame.height, frame.rgba});
  }
  EXPECT_GT(checked, 2000);
  EXPECT_EQ(seams, 0);
  EXPECT_EQ(Golden("look_two_grids.png", first), "");
}

// A road name at zoom 18: its glyphs stand their own widths apart along
// the street, not a font size each.
TEST_F(MapLook, ARoadNameAtZoom18) {
  const test_support::rgba_image picture = Draw(TileX(1024), TileY(1536), 18.0f, 0, kLookW, 2 * kLookH);
  const LineLabelItem* clayton = PlacedRoadName("Clayton Street");
  ASSERT_NE(clayton, nullptr);
  std::vector<float> xy;
  ASSERT_TRUE(clayton->SlotWindowPositions(Camera(), &xy));
  // "l" and "a" stand closer than "C" and "l" (the first pair), and no
  // two neighbours are a whole font size apart.
  const float font = clayton->desc.fontSize;
  auto gap = [&](int i) { return std::hypot(xy[2 * i + 2] - xy[2 * i], xy[2 * i + 3] - xy[2 * i + 1]); };
  for (int i = 0; i + 1 < clayton->count; ++i) EXPECT_LT(gap(i), font * 0.95f) << i;
  EXPECT_EQ(Golden("look_road_name_zoom18.png", picture), "");
}

// A one-way street's arrows stop short of its name.
TEST_F(MapLook, AnArrowUnderARoadName) {
  const test_support::rgba_image picture = Draw(TileX(1536), TileY(1536), 18.0f, 0, kLookW, 2 * kLookH);
  const LineLabelItem* downey = PlacedRoadName("Downey Street");
  ASSERT_NE(downey, nullptr);
  const TgArrowRoadManger& arrows = host->mapEngine()->GetRenderContext()->arrowRoads;
  ASSERT_FALSE(arrows.Paths().empty());
  std::vector<float> glyphs;
  ASSERT_TRUE(downey->SlotWindowPositions(Camera(), &glyphs));
  float top = 1e9f, bottom = -1e9f;
  for (size_t i = 1; i < glyphs.size(); i += 2) {
    top = std::min(top, glyphs[i]);
    bottom = std::max(bottom, glyphs[i]);
  }
  for (const auto& path : arrows.Paths())
    for (int i = 0; i + 1 < path->PointCount(); ++i) {
      float ax = 0, ay = 0, bx = 0, by = 0;
      ASSERT_TRUE(Camera().GetWinWithGL(path->points[2 * i], path->points[2 * i + 1], &ax, &ay));
      ASSERT_TRUE(Camera().GetWinWithGL(path->points[2 * i + 2], path->points[2 * i + 3], &bx, &by));
      if (std::fabs(ax - glyphs[0]) > 12) continue;  // another street's
      EXPECT_TRUE(std::max(ay, by) <= top - 6 || std::min(ay, by) >= bottom + 6)
          << "arrow " << ay << "-" << by << " under the name at " << top << "-" << bottom;
    }
  EXPECT_EQ(Golden("look_arrow_and_name.png", picture), "");
}

// A POI name is read whole or not at all: when the camera moves between two
// layouts so that a placed POI's name runs over the view's left edge, the
// name is not drawn (not a part of it), and the next layout places it whole
// or not.
TEST_F(MapLook, APoiNameOnTheViewEdgeIsNotDrawnCut) {
  Draw(TileX(1024), TileY(1536), 18.0f, 0, kLookW, 2 * kLookH);
  const PointLabelItem* cafe = nullptr;
  for (const auto& item : Labels().Placed())
    if (item->GetLabelShapeType() == 0 &&
        std::string(item->desc.Name(), item->desc.Name() + item->desc.NameLength()) == "Corner Cafe")
      cafe = static_cast<const PointLabelItem*>(item.get());
  ASSERT_NE(cafe, nullptr);
  const tagGFLOAT64RECT r = GetPointLabelEstimateRect(*cafe, Camera(), 0);
  ASSERT_GT(r.x, 0);
  const uint32_t hash = cafe->desc.hashCode;
  cafe = nullptr;  // a layout may replace the item
  // Layouts held back (one now, then none for many frames), the camera
  // moved right so that the name's middle stands on the left edge.
  HoldLayouts();
  host->render();
  // The ground under the name's middle and under the left edge, a row apart
  // from nothing: the camera moves by their difference.
  const float row = static_cast<float>(r.y + r.height / 2);
  int64_t dx = 0, dy = 0;
  ASSERT_TRUE(GroundOffset(static_cast<float>(r.x + r.width / 2), row, 0, row, &dx, &dy));
  vx_projection_set_geocenter(host->projection(), TileX(1024) + static_cast<int>(dx), TileY(1536));
  for (int i = 0; i < 3; ++i) host->render();
  ASSERT_TRUE(StillPlaced(hash));  // no layout since
  const platform::graphics::image frame = host->readFrame();
  // The restaurant text colour (#B05A1E) in the columns near the left edge.
  int ink = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < 60; ++x) {
      const std::uint8_t* q = &frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4];
      ink += std::abs(q[0] - 0xB0) < 24 && std::abs(q[1] - 0x5A) < 24 && std::abs(q[2] - 0x1E) < 24;
    }
  EXPECT_EQ(ink, 0);
}

// A road name is read whole too: moved between two layouts so that its
// middle glyph stands on the view's top edge, none of its glyphs is drawn.
TEST_F(MapLook, ARoadNameOnTheViewEdgeIsNotDrawnCut) {
  Draw(TileX(1024), TileY(1536), 18.0f, 0, kLookW, 2 * kLookH);
  const LineLabelItem* clayton = PlacedRoadName("Clayton Street");
  ASSERT_NE(clayton, nullptr);
  std::vector<float> xy;
  ASSERT_TRUE(clayton->SlotWindowPositions(Camera(), &xy));
  const float x = xy[0], middle = xy[2 * static_cast<size_t>(clayton->count / 2) + 1];
  const uint32_t hash = clayton->desc.hashCode;
  clayton = nullptr;  // a layout may replace the item
  HoldLayouts();
  host->render();
  int64_t dx = 0, dy = 0;
  ASSERT_TRUE(GroundOffset(x, middle, x, 0, &dx, &dy));
  vx_projection_set_geocenter(host->projection(), TileX(1024), TileY(1536) + static_cast<int>(dy));
  for (int i = 0; i < 3; ++i) host->render();
  ASSERT_TRUE(StillPlaced(hash));  // no layout since
  const platform::graphics::image frame = host->readFrame();
  // The name's dark ink in its column under the top edge.
  int ink = 0;
  for (int y = 0; y < 80; ++y)
    for (int c = static_cast<int>(x) - 15; c <= static_cast<int>(x) + 15; ++c) {
      if (c < 0 || c >= frame.width) continue;
      const std::uint8_t* q = &frame.rgba[(static_cast<size_t>(y) * frame.width + c) * 4];
      ink += q[0] + q[1] + q[2] < 300;
    }
  EXPECT_EQ(ink, 0);
}

// The boxes of the controls over the map hold no label between layouts
// either: a road name and a POI name placed clear of a box across the view
// (a panel over the map), then moved by the camera (layouts held back) so
// that their middles stand in it, leave no ink in the box.
TEST_F(MapLook, NamesMovedUnderAControlBetweenLayoutsAreNotDrawn) {
  struct Case {
    const char* name;
    bool road;
  };
  const Case cases[] = {{"Clayton Street", true}, {"Corner Cafe", false}};
  constexpr float kBoxY = 400, kBoxH = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Draw(TileX(1024), TileY(1536), 18.0f, 0, kLookW, 2 * kLookH);
    const float box[4] = {0, kBoxY, static_cast<float>(kLookW), kBoxH};
    vx_mapengine_set_label_free_rects(host->mapEngine(), box, 1);
    HoldLayouts();
    host->render();  // the one layout: with the box
    const BaseLabelItem* item = nullptr;
    for (const auto& p : Labels().Placed())
      if (p->GetLabelShapeType() == (c.road ? 1 : 0) &&
          std::string(p->desc.Name(), p->desc.Name() + p->desc.NameLength()) == c.name)
        item = p.get();
    ASSERT_NE(item, nullptr);
    float x = 0, y = 0;
    if (c.road) {
      const auto* line = static_cast<const LineLabelItem*>(item);
      std::vector<float> xy;
      ASSERT_TRUE(line->SlotWindowPositions(Camera(), &xy));
      x = xy[2 * static_cast<size_t>(line->count / 2)];
      y = xy[2 * static_cast<size_t>(line->count / 2) + 1];
    } else {
      const tagGFLOAT64RECT r = GetPointLabelEstimateRect(*static_cast<const PointLabelItem*>(item), Camera(), 0);
      x = static_cast<float>(r.x + r.width / 2);
      y = static_cast<float>(r.y + r.height / 2);
    }
    ASSERT_TRUE(y < kBoxY || y > kBoxY + kBoxH) << y;
    const uint32_t hash = item->desc.hashCode;
    item = nullptr;  // a layout may replace the item
    // The camera moved up or down the map so that the middle comes to the
    // box's middle row.
    int64_t dx = 0, dy = 0;
    ASSERT_TRUE(GroundOffset(x, y, x, kBoxY + kBoxH / 2, &dx, &dy));
    vx_projection_set_geocenter(host->projection(), TileX(1024), TileY(1536) + static_cast<int>(dy));
    for (int i = 0; i < 3; ++i) host->render();
    ASSERT_TRUE(StillPlaced(hash));  // no layout since
    const platform::graphics::image frame = host->readFrame();
    // Road-name grey or the restaurant text's orange (far more red than
    // blue, as neither the ground, the buildings nor the roads are) in the
    // box around the name's column.
    int ink = 0;
    for (int row = static_cast<int>(kBoxY); row < static_cast<int>(kBoxY + kBoxH); ++row)
      for (int col = static_cast<int>(x) - 40; col <= static_cast<int>(x) + 40; ++col) {
        if (col < 0 || col >= frame.width) continue;
        const std::uint8_t* q = &frame.rgba[(static_cast<size_t>(row) * frame.width + col) * 4];
        ink += c.road ? q[0] + q[1] + q[2] < 450 : q[0] - q[2] > 60;
      }
    EXPECT_EQ(ink, 0);
    host.reset();
  }
}

// Road names laid out for one zoom are not drawn at a zoom far from it (a
// zoom animation, a flight): once the camera stops there, the first frame
// that sees it still lays the names out again, so they come back at once
// rather than after the frames the layout otherwise waits for a camera to
// settle.
TEST_F(MapLook, NamesHiddenByAZoomAreLaidOutWhenTheCameraStops) {
  Draw(TileX(1024), TileY(1536), 18.0f, 0, kLookW, 2 * kLookH);
  ASSERT_NEAR(Labels().LayoutZoom(), 18.0f, 1e-3f);
  vx_projection_set_mapzoomer(host->projection(), 18.4f);
  host->render();  // the camera moved
  host->render();  // the first frame with the camera where it was
  EXPECT_NEAR(Labels().LayoutZoom(), 18.4f, 1e-3f);
}

// Names laid out on a flat view and then tilted at the same zoom: the far
// part of each street is drawn shorter, and a name whose glyphs would run
// into each other there is spaced again or left out. On screen, neighbouring
// glyphs of every placed name stand at least most of their advances apart.
TEST_F(MapLook, NamesStaySpacedWhenTheViewTilts) {
  Draw(TileX(1536), TileY(3300), 17.5f, 0, kLookW, 2 * kLookH);
  vx_projection_set_cameraHeaderAngle(host->projection(), 60.0f);
  const vexa_tiles::DrawResult d = vexa_tiles::draw_until_done(*host, {0, 1, 7, 8}, 400);
  ASSERT_TRUE(d.all_drawn);
  int names = 0, squeezed = 0;
  for (const auto& item : Labels().Placed()) {
    if (item->GetLabelShapeType() != 1) continue;
    const auto& line = static_cast<const LineLabelItem&>(*item);
    std::vector<float> xy;
    ASSERT_TRUE(line.SlotWindowPositions(Camera(), &xy));
    ++names;
    auto width = [&](int slot) {
      return static_cast<float>(line.chars[static_cast<size_t>(line.reversed ? line.count - 1 - slot : slot)].displayWidth);
    };
    for (int i = 0; i + 1 < line.count; ++i) {
      const float have = std::hypot(xy[2 * i + 2] - xy[2 * i], xy[2 * i + 3] - xy[2 * i + 1]);
      if (have < 0.85f * (width(i) + width(i + 1)) / 2) {
        ++squeezed;
        ADD_FAILURE() << std::string(line.desc.Name(), line.desc.Name() + line.desc.NameLength()) << " glyph " << i << ": "
                      << have << " pixels from the next";
        break;
      }
    }
  }
  EXPECT_GT(names, 0);
  EXPECT_EQ(squeezed, 0);
}

// A host takes the GL context the host before it left: the map drawn there
// (tilted, with the sky, buildings and labels) is the one a new context
// shows, and the host before left none of its textures or buffers in it.
TEST_F(MapLook, AHostInTheContextOfTheOneBeforeDrawsTheSameMap) {
  platform::gl::offscreen_context::drop_kept();
  const test_support::rgba_image fresh = Draw(TileX(1536), TileY(3300), 17.5f, 60.0f, kLookW, 2 * kLookH);
  EXPECT_FALSE(platform::gl::offscreen_context::has_kept());
  host.reset();
  ASSERT_TRUE(platform::gl::offscreen_context::has_kept());
  {
    std::unique_ptr<platform::gl::offscreen_context> kept = platform::gl::offscreen_context::take_or_create(8, 8);
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(kept->make_current());
    int textures = 0, buffers = 0;
    for (GLuint name = 1; name <= 20000; ++name) {
      textures += glIsTexture(name) == GL_TRUE ? 1 : 0;
      buffers += glIsBuffer(name) == GL_TRUE ? 1 : 0;
    }
    EXPECT_EQ(textures, 0);
    EXPECT_EQ(buffers, 0);
    platform::gl::offscreen_context::keep(std::move(kept));
  }
  ASSERT_TRUE(platform::gl::offscreen_context::has_kept());
  const test_support::rgba_image again = Draw(TileX(1536), TileY(3300), 17.5f, 60.0f, kLookW, 2 * kLookH);
  EXPECT_FALSE(platform::gl::offscreen_context::has_kept());
  ASSERT_EQ(again.width, fresh.width);
  ASSERT_EQ(again.height, fresh.height);
  size_t differing = 0;
  for (size_t i = 0; i < fresh.pixels.size(); ++i) differing += fresh.pixels[i] != again.pixels[i] ? 1 : 0;
  EXPECT_EQ(differing, 0u);
}

// Tilted to show the sky: the ground ends at the horizon, and no label
// stands above it.
TEST_F(MapLook, ATiltedViewWithAHorizon) {
  const test_support::rgba_image picture = Draw(TileX(1536), TileY(3300), 17.5f, 60.0f, kLookW, 2 * kLookH);
  ASSERT_EQ(Camera().sky, 1);
  ASSERT_FALSE(Labels().Placed().empty());
  const double horizon = Camera().horizonWinY;
  for (const auto& item : Labels().Placed()) {
    if (item->GetLabelShapeType() == 1) {
      const auto& line = static_cast<const LineLabelItem&>(*item);
      std::vector<float> xy;
      ASSERT_TRUE(line.SlotWindowPositions(Camera(), &xy));
      for (size_t i = 1; i < xy.size(); i += 2) EXPECT_GE(xy[i] - line.desc.fontSize / 2.0, horizon);
    } else {
      const auto& point = static_cast<const PointLabelItem&>(*item);
      float wx = 0, wy = 0;
      ASSERT_TRUE(point.WindowPosition(Camera(), &wx, &wy));
      EXPECT_GE(wy, horizon);
    }
  }
  // Below the horizon row the ground shows, not the sky: no pale blue of the
  // sky in the rows under it (the ground, its streets and parks are not blue).
  const int row = static_cast<int>(std::ceil(horizon));
  ASSERT_GT(row, 4);
  auto skyBlue = [](Rgb c) { return c.b > c.r + 10; };
  int skyAbove = 0, skyBelow = 0;
  for (int x = 0; x < picture.width; ++x) {
    skyAbove += skyBlue(At(picture, x, row - 3));
    for (int y = row + 2; y < row + 6 && y < picture.height; ++y) skyBelow += skyBlue(At(picture, x, y));
  }
  EXPECT_EQ(skyAbove, picture.width);
  EXPECT_LT(skyBelow, picture.width / 10);
  EXPECT_EQ(Golden("look_tilted_horizon.png", picture), "");
}

// The labelled city in a map view of a window, drawn until done.
class CityInAMapView : public MapLook {
 protected:
  void SetUp() override {
    MapLook::SetUp();
    platform::ui::application::shared().reset();
    platform::ui::screen::main().reset();
    QVResources::sharedResources().setCoreBasePath((root / "data").string());
    std::string error;
    map = QVMapView::create({0, 0, 240, 320}, &error);
    ASSERT_TRUE(map) << error;
    map->setDelegate(&heatHost);
    window = platform::ui::window::make({0, 0, 240, 320});
    window->add_subview(map);
    window->make_key_and_visible();
    for (int i = 0; i < 50 && map->projectionState() != 2; ++i) platform::ui::run_loop::main().tick();
    ASSERT_EQ(map->projectionState(), 2);
    map->setCenterCoordinate(QVCoordinateForMapPoint({static_cast<double>(TileX(1536)), static_cast<double>(TileY(1560))}));
    map->setZoomLevel(17.6);
    // The view draws a frame every tick, far faster than the grids come
    // over loopback on a busy machine: drawn until done, for at most 30 s.
    vexa_tiles::DrawResult d;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!d.all_drawn && std::chrono::steady_clock::now() < deadline)
      d = vexa_tiles::draw_view_until_done(*map, {0, 1, 7, 8}, 500);
    int listed = 0;
    const bool kinds = vexa_tiles::kinds_drawn(map->render()->mapEngine(), {0, 1, 7, 8}, &listed);
    ASSERT_TRUE(d.all_drawn) << d.frames << " frames, grids drawn " << kinds << " of " << listed
                             << ", labels drawn " << vexa_tiles::labels_drawn(map->render()->mapEngine());
  }
  void TearDown() override {
    if (map) map->setDelegate(nullptr);
    heatHost.view.reset();
    map.reset();
    window.reset();
    platform::ui::application::shared().reset();
    MapLook::TearDown();
  }
  test_support::rgba_image Shot() {
    const platform::graphics::image shot = platform::ui::compositor::snapshot(*window);
    return test_support::rgba_image{shot.width, shot.height, shot.rgba};
  }

  map_view_test::TileOverlayHost heatHost;
  QVMapView::ptr map;
  platform::ui::window::ptr window;
};

// The pixels of a picture that are not wholly opaque.
int SeeThrough(const std::vector<std::uint8_t>& rgba) {
  int n = 0;
  for (size_t i = 3; i < rgba.size(); i += 4) n += rgba[i] != 255;
  return n;
}

// A window's picture is opaque, and so is every picture the map view makes
// of itself: its GL frame, its snapshot with and without the annotations and
// the window's screenshot, although labels, roads and areas are blended.
TEST_F(CityInAMapView, EveryPictureIsOpaque) {
  const test_support::rgba_image shot = Shot();
  ASSERT_GT(shot.width, 0);
  EXPECT_EQ(SeeThrough(shot.pixels), 0);
  const platform::graphics::image frame = map->render()->readFrame();
  ASSERT_GT(frame.width, 0);
  EXPECT_EQ(SeeThrough(frame.rgba), 0);
  for (bool annotations : {false, true}) {
    const std::optional<platform::graphics::image> snap = map->takeSnapshotInRect(map->bounds(), annotations);
    ASSERT_TRUE(snap) << annotations;
    ASSERT_GT(snap->width, 0);
    EXPECT_EQ(SeeThrough(snap->rgba), 0) << "snapshot, annotations " << annotations;
  }
}

// The compass, the scale bar and the logo stand over the map: no label is
// placed under them, street names and POI names alike, and a host's own view
// over the map keeps them out as well once added.
TEST_F(CityInAMapView, LabelsKeepOutOfTheControls) {
  map->setShowsCompass(true);
  map->setRotationDegree(30);
  auto button = std::make_shared<platform::ui::view>(platform::ui::rect(100, 150, 44, 44));
  window->add_subview(button);
  map->addLabelFreeView(button);
  vexa_tiles::DrawResult d;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!d.all_drawn && std::chrono::steady_clock::now() < deadline)
    d = vexa_tiles::draw_view_until_done(*map, {0, 1, 7, 8}, 500);
  ASSERT_TRUE(d.all_drawn);
  const MapState& camera = map->render()->mapEngine()->GetRenderContext()->GetMapState();
  const double s = camera.viewportW / map->bounds().width();
  std::vector<platform::ui::rect> controls;
  for (const std::shared_ptr<platform::ui::view>& v :
       {std::shared_ptr<platform::ui::view>(map->compassView()), std::shared_ptr<platform::ui::view>(map->scaleView()),
        std::shared_ptr<platform::ui::view>(map->logoImageView()), button}) {
    const platform::ui::rect f = map->convert_rect_from(v->bounds(), v.get());
    controls.push_back({f.x() * s, f.y() * s, f.width() * s, f.height() * s});
  }
  auto under = [&](double x, double y, double w, double h) {
    for (const platform::ui::rect& c : controls)
      if (x < c.max_x() && x + w > c.min_x() && y < c.max_y() && y + h > c.min_y()) return true;
    return false;
  };
  int labels = 0;
  for (const auto& item : map->render()->mapEngine()->GetRenderContext()->labelsManager->Placed()) {
    const std::string name(item->desc.Name(), item->desc.Name() + item->desc.NameLength());
    if (item->GetLabelShapeType() == 1) {
      const auto& line = static_cast<const LineLabelItem&>(*item);
      std::vector<float> xy;
      if (!line.SlotWindowPositions(camera, &xy)) continue;
      ++labels;
      const float half = line.desc.fontSize / 2.0f;
      for (size_t i = 0; i + 1 < xy.size(); i += 2)
        EXPECT_FALSE(under(xy[i] - half, xy[i + 1] - half, 2 * half, 2 * half)) << name << " glyph " << i / 2;
    } else {
      const auto& point = static_cast<const PointLabelItem&>(*item);
      if (point.alwaysShown) continue;
      ++labels;
      const tagGFLOAT64RECT r = GetPointLabelEstimateRect(point, camera, 0);
      EXPECT_FALSE(under(r.x + 2, r.y + 2, r.width - 4, r.height - 4)) << name;
    }
  }
  EXPECT_GE(labels, 3);
}

// A marker moving with the map (the navigation map's car, a pin) over a
// named street: once the map keeps names clear of it, no glyph of a street
// name and no POI name stands under it, drawn or laid out again.
TEST_F(CityInAMapView, NamesKeepClearOfAMarkerOverTheirStreet) {
  GLMapper* engine = map->render()->mapEngine();
  MapLabelsManager& labels = *engine->GetRenderContext()->labelsManager;
  const MapState& camera = engine->GetRenderContext()->GetMapState();
  const double s = camera.viewportW / map->bounds().width();
  // The middle glyph of a street name in view.
  std::vector<float> xy;
  for (const auto& item : labels.Placed()) {
    if (item->GetLabelShapeType() != 1) continue;
    const auto& line = static_cast<const LineLabelItem&>(*item);
    if (line.SlotWindowPositions(camera, &xy) && line.count >= 3) break;
    xy.clear();
  }
  ASSERT_FALSE(xy.empty()) << "no street name in view";
  const size_t middle = (xy.size() / 4) * 2;
  const platform::ui::point at{xy[middle] / s, xy[middle + 1] / s};
  auto pin = std::make_shared<QVPointAnnotation>();
  pin->setCoordinate(map->convertPoint(at, map.get()));
  map->addAnnotation(pin);
  for (int i = 0; i < 4; ++i) platform::ui::run_loop::main().tick();
  QVAnnotationView::ptr view = map->viewForAnnotation(pin.get());
  ASSERT_TRUE(view);
  map->addLabelFreeMark(view);
  // The map moves a little, as under a following camera, and stops.
  map->setCenterCoordinate(map->convertPoint({at.x + 3, at.y}, map.get()));
  vexa_tiles::DrawResult d;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!d.all_drawn && std::chrono::steady_clock::now() < deadline)
    d = vexa_tiles::draw_view_until_done(*map, {0, 1, 7, 8}, 500);
  ASSERT_TRUE(d.all_drawn);
  const platform::ui::rect f = map->convert_rect_from(view->bounds(), view.get());
  ASSERT_GT(f.width(), 0);
  const double x0 = f.x() * s, y0 = f.y() * s, x1 = f.max_x() * s, y1 = f.max_y() * s;
  auto under = [&](double x, double y, double w, double h) { return x < x1 && x + w > x0 && y < y1 && y + h > y0; };
  for (const auto& item : labels.Placed()) {
    const std::string name(item->desc.Name(), item->desc.Name() + item->desc.NameLength());
    if (item->GetLabelShapeType() == 1) {
      const auto& line = static_cast<const LineLabelItem&>(*item);
      std::vector<float> at2;
      if (!line.SlotWindowPositions(camera, &at2)) continue;
      const float half = line.desc.fontSize / 2.0f;
      for (size_t i = 0; i + 1 < at2.size(); i += 2)
        EXPECT_FALSE(under(at2[i] - half, at2[i + 1] - half, 2 * half, 2 * half)) << name << " glyph " << i / 2;
    } else {
      const auto& point = static_cast<const PointLabelItem&>(*item);
      if (point.alwaysShown) continue;
      const tagGFLOAT64RECT r = GetPointLabelEstimateRect(point, camera, 0);
      EXPECT_FALSE(under(r.x + 2, r.y + 2, r.width - 4, r.height - 4)) << name;
    }
  }
}

// A heat map over the labelled city in a map view: an overlay of one level
// is drawn under every label (level 0) or over every label (level 1), street
// names and POI names alike, as any other overlay of that level is.
class HeatMapOverLabels : public CityInAMapView {
 protected:  // Adds a heat map covering the view at `level` and draws until its tiles
  // are all drawn; the picture.
  test_support::rgba_image WithHeatMap(int level) {
    auto nodes = std::make_shared<QVHeatMapTileOverlay::Data>();
    const CLLocationCoordinate2D c = map->centerCoordinate();
    for (int i = -12; i <= 12; ++i)
      for (int j = -12; j <= 12; ++j)
        nodes->push_back(std::make_shared<QVHeatMapNode>(
            CLLocationCoordinate2D{c.latitude + i * 0.00012, c.longitude + j * 0.00012}, 1.0f + static_cast<float>((i + j + 24) % 5)));
    heat = std::make_shared<QVHeatMapTileOverlay>();
    heat->setRadius(14);
    heat->setData(nodes);
    map->addOverlay(heat, level);
    EXPECT_TRUE(heatHost.view);
    if (!heatHost.view) return {};
    QVTileOverlayView& view = *heatHost.view;
    // Its tiles come from the overlay's loader thread: ticked until all are
    // drawn on eight frames in a row, for at most 30 s.
    int settled = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (settled < 8 && std::chrono::steady_clock::now() < deadline) {
      platform::ui::run_loop::main().tick();
      const int drawn = view.tilesDrawnLastFrame();
      const bool done = view.hasLoader() && view.queuedTiles() == 0 && drawn > 0 &&
                        static_cast<std::size_t>(drawn) == view.cachedTiles();
      settled = done ? settled + 1 : 0;
    }
    EXPECT_GE(settled, 8);
    return Shot();
  }
  // The text pixels of the placed labels, in window pixels of the shot:
  // the darkest pixel in the box of each road name glyph and of each POI
  // name, with what kind of label it is.
  struct Ink {
    int x, y;
    bool roadName;
  };
  std::vector<Ink> Inks(const test_support::rgba_image& base) {
    std::vector<Ink> out;
    const MapState& camera = map->render()->mapEngine()->GetRenderContext()->GetMapState();
    const double toShot = static_cast<double>(base.width) / camera.viewportW;
    auto darkest = [&](double cx, double cy, double half, bool road) {
      int bx = -1, by = -1, best = 255 * 3;
      for (int y = static_cast<int>((cy - half) * toShot); y <= static_cast<int>((cy + half) * toShot); ++y)
        for (int x = static_cast<int>((cx - half) * toShot); x <= static_cast<int>((cx + half) * toShot); ++x) {
          if (x < 0 || y < 0 || x >= base.width || y >= base.height) continue;
          const Rgb c = At(base, x, y);
          if (c.r + c.g + c.b < best) {
            best = c.r + c.g + c.b;
            bx = x;
            by = y;
          }
        }
      if (bx >= 0 && best < 3 * 150) out.push_back({bx, by, road});
    };
    for (const auto& item : map->render()->mapEngine()->GetRenderContext()->labelsManager->Placed()) {
      if (item->GetLabelShapeType() == 1) {
        const auto& line = static_cast<const LineLabelItem&>(*item);
        std::vector<float> xy;
        if (!line.SlotWindowPositions(camera, &xy)) continue;
        for (size_t i = 0; i + 1 < xy.size(); i += 2) darkest(xy[i], xy[i + 1], 3, true);
      } else {
        const auto& point = static_cast<const PointLabelItem&>(*item);
        if (point.desc.NameLength() == 0) continue;
        const tagGFLOAT64RECT r = GetPointLabelEstimateRect(point, camera, 0);
        darkest(r.x + r.width / 2, r.y + r.height / 2, 4, false);
      }
    }
    return out;
  }

  std::shared_ptr<QVHeatMapTileOverlay> heat;
};

TEST_F(HeatMapOverLabels, OneLevelDrawsUnderOrOverAllLabels) {
  const test_support::rgba_image base = Shot();
  const std::vector<Ink> inks = Inks(base);
  int roads = 0, pois = 0;
  for (const Ink& i : inks) (i.roadName ? roads : pois)++;
  ASSERT_GT(roads, 4);
  ASSERT_GT(pois, 0);
  // Under the labels: every name's ink stays as it was.
  const test_support::rgba_image under = WithHeatMap(0);
  for (const Ink& i : inks)
    EXPECT_TRUE(Near(At(under, i.x, i.y), At(base, i.x, i.y), 24)) << (i.roadName ? "road" : "POI") << " name at " << i.x << "," << i.y;
  map->removeOverlay(heat);
  heatHost.view.reset();
  // Over the labels: every name's ink is tinted, road names and POI names
  // alike.
  const test_support::rgba_image over = WithHeatMap(1);
  int tintedRoads = 0, tintedPois = 0;
  for (const Ink& i : inks)
    if (!Near(At(over, i.x, i.y), At(base, i.x, i.y), 24)) (i.roadName ? tintedRoads : tintedPois)++;
  EXPECT_EQ(tintedRoads, roads);
  EXPECT_EQ(tintedPois, pois);
  EXPECT_EQ(Golden("look_heat_map_over_labels.png", over), "");
}

}  // namespace
