// The overlay views on a real map view: GL points per reference, widths,
// the clip window and stroke textures; what each view asks of the drawing
// kit (recorded); and a real frame of all four kinds against a golden
// picture.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/overlay/gles_utility.hpp"
#include "mapkit/overlay/qv_overlay_view.hpp"
#include "platform/ui/compositor.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"
#include "tests/mapkit/overlay/recording_gl.hpp"

namespace {

using map_view_test::MapViewTest;

// Answers every overlay with the view the test made for it.
class ViewHost : public QVMapViewDelegate {
 public:
  std::shared_ptr<QVOverlayView> viewForOverlay(QVMapView&, const std::shared_ptr<QVOverlay>& o) override {
    for (auto& [overlay, view] : views)
      if (overlay == o.get()) return view;
    return nullptr;
  }
  std::vector<std::pair<const QVOverlay*, std::shared_ptr<QVOverlayView>>> views;
};

std::shared_ptr<const platform::graphics::image> Square(int w, int h, std::uint8_t r = 200) {
  auto image = std::make_shared<platform::graphics::image>();
  image->width = w;
  image->height = h;
  image->rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
    image->rgba[i] = r;
    image->rgba[i + 1] = static_cast<std::uint8_t>((i / 4 % w) * 255 / w);
    image->rgba[i + 2] = 40;
    image->rgba[i + 3] = 255;
  }
  return image;
}

class OverlayViews : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    QVMapViewAccess::resetMapReadyForTesting();
    ShowMapView({0, 0, 200, 200}, map, window, &host);
    if (HasFatalFailure()) return;
    map->setCenterCoordinate(centre);
    map->setZoomLevel(16);
    ticks(2);
  }
  void TearDown() override {
    if (map) {
      kit()->setGLCalls(nullptr);
      map->setDelegate(nullptr);
    }
    map.reset();
    window.reset();
    MapViewTest::TearDown();
  }
  GLESUtility* kit() { return map->render()->glesUtility(); }
  template <class View>
  std::shared_ptr<View> Add(std::shared_ptr<View> v, int level = 1) {
    host.views.emplace_back(v->overlay().get(), v);
    map->addOverlay(v->overlay(), level);
    return v;
  }
  // The kit calls of one glRender.
  overlay_test::GLRecord Record(QVOverlayView& v) {
    kit()->setGLCalls(&overlay_test::recordingGLESCalls());
    overlay_test::record() = overlay_test::GLRecord{};
    v.glRender();
    kit()->setGLCalls(nullptr);
    return overlay_test::record();
  }
  std::shared_ptr<QVPolyline> Street(std::size_t n = 3) {
    std::vector<CLLocationCoordinate2D> cs;
    for (std::size_t i = 0; i < n; ++i)
      cs.push_back({centre.latitude - 0.002 + 0.002 * double(i), centre.longitude - 0.003 + 0.0015 * double(i * i)});
    return QVPolyline::polylineWithCoordinates(cs.data(), cs.size());
  }
  const CLLocationCoordinate2D centre{37.7793, -122.4193};
  ViewHost host;
  QVMapView::ptr map;
  platform::ui::window::ptr window;
};

TEST_F(OverlayViews, GLPointsWidthsAndTheClipWindow) {
  auto line = Street();
  auto view = QVPolylineView::initWithPolyline(line);
  // Not on a map yet: no points, no engine, zero lengths.
  EXPECT_EQ(view->glPointCount(), 0u);
  EXPECT_EQ(view->glWidthForWindowWidth(3), 0);
  EXPECT_EQ(view->glPointForMapPoint({1000, 1000}).x, 0);
  Add(view);
  ASSERT_EQ(view->glPointCount(), 3u);
  EXPECT_EQ(view->mapView(), map.get());
  const QVGLPoint first = view->glPointForMapPoint(line->points()[0]);
  EXPECT_EQ(view->glPoints()[0].x, first.x);
  EXPECT_NE(first.x, 0);
  // Not a number projects to (0, 0).
  EXPECT_EQ(view->glPointForMapPoint({NAN, 5}).y, 0);
  // Recomputed from the same map points on a reference change.
  QVMapViewAccess::renderDelegate(*map).referenceDidChange();
  EXPECT_EQ(view->glPoints()[0].y, first.y);
  // 2.5 points at scale 2 are 5 pixels; 1.7 at scale 1 one pixel.
  EXPECT_DOUBLE_EQ(view->glWidthForWindowWidth(2.5), map->render()->mapLenForPixelLen(5));
  platform::ui::screen::main().set_scale(1);
  EXPECT_DOUBLE_EQ(view->glWidthForWindowWidth(1.7), map->render()->mapLenForPixelLen(1));
  platform::ui::screen::main().set_scale(2);
  // The window: the bounds grown by 50 points, TL, TR, BR, BL.
  view->updateGlWindow();
  const platform::ui::point corners[] = {{-50, -50}, {250, -50}, {250, 250}, {-50, 250}};
  for (int i = 0; i < 4; ++i) {
    const QVGLPoint expected = view->glPointForMapPoint(
        map->mapPointForPoint(corners[i], vx_mapengine_get_mapstate(map->render()->mapEngine())));
    EXPECT_DOUBLE_EQ(view->glWindow()[i].x, expected.x) << i;
    EXPECT_DOUBLE_EQ(view->glWindow()[i].y, expected.y) << i;
  }
  // The map's conversions are not the view's.
  EXPECT_EQ(view->pointForMapPoint({5, 5}).x, 0);
}

TEST_F(OverlayViews, StrokeTexturesMustBeSquareWithAPowerOfTwoSide) {
  auto view = Add(QVPolylineView::initWithPolyline(Street()));
  const GLuint loaded = view->loadStrokeTextureImage(Square(64, 64));
  EXPECT_NE(loaded, 0u);
  EXPECT_EQ(view->loadStrokeTextureImage(Square(64, 32)), 0u);
  EXPECT_EQ(view->loadStrokeTextureImage(Square(48, 48)), 0u);
  // A 3x picture of 21.33 points is 64 pixels: taken.
  auto scaled = std::make_shared<platform::graphics::image>(*Square(64, 64));
  scaled->scale = 3;
  EXPECT_NE(view->loadStrokeTextureImage(scaled), 0u);
  EXPECT_NE(view->strokeTextureID(), 0u);
  view->loadStrokeTextureImage(nullptr);
  EXPECT_EQ(view->strokeTextureID(), 0u);
  // Set as an image, loaded on first use.
  view->setTextureImage(Square(32, 32));
  EXPECT_NE(view->strokeTextureID(), 0u);
}

TEST_F(OverlayViews, WhatEachViewAsksOfTheKit) {
  // Polylines: one point, or width 0, draw nothing; a fill colour stays clear.
  auto single = Add(QVPolylineView::initWithPolyline(Street(1)));
  single->setLineWidth(3);
  EXPECT_TRUE(Record(*single).draws.empty());
  auto line = Add(QVPolylineView::initWithPolyline(Street()));
  EXPECT_TRUE(Record(*line).draws.empty());
  line->setFillColor(platform::graphics::color::rgb(1, 0, 0, 1));
  EXPECT_EQ(line->fillColor(), platform::graphics::color::clear());
  line->setLineWidth(3);
  line->setStrokeColor(platform::graphics::color::rgb(1, 0, 0, 1));
  overlay_test::GLRecord r = Record(*line);
  ASSERT_FALSE(r.draws.empty());
  EXPECT_NE(r.draws[0].texture, 0u);  // the kit's own line texture
  const GLuint plain = r.draws[0].texture;
  // With a texture: the textured line, the style not used.
  line->loadStrokeTextureImage(Square(64, 64));
  r = Record(*line);
  ASSERT_FALSE(r.draws.empty());
  EXPECT_EQ(r.draws.back().texture, line->strokeTextureID());
  EXPECT_NE(line->strokeTextureID(), plain);

  // A polygon: filled only by default; outlined at width 2.
  std::vector<CLLocationCoordinate2D> ring = {{centre.latitude - 0.001, centre.longitude - 0.001},
                                              {centre.latitude - 0.001, centre.longitude + 0.001},
                                              {centre.latitude + 0.001, centre.longitude}};
  auto polygon = Add(QVPolygonView::initWithPolygon(QVPolygon::polygonWithCoordinates(ring.data(), 3)));
  const std::size_t fillOnly = Record(*polygon).draws.size();
  EXPECT_GE(fillOnly, 1u);
  polygon->setLineWidth(2);
  EXPECT_GT(Record(*polygon).draws.size(), fillOnly);

  // A circle: one fan of its outline.
  auto circle = Add(QVCircleView::initWithCircle(QVCircle::circleWithCenterCoordinate(centre, 100)));
  r = Record(*circle);
  ASSERT_EQ(r.draws.size(), 1u);
  EXPECT_EQ(r.draws[0].mode, static_cast<GLenum>(GL_TRIANGLE_FAN));

  // A ground image at half alpha: its texture over the four corners,
  // modulated white at 0.5 (premultiplied); alpha 1 later: opaque.
  auto ground = QVGroundOverlay::groundOverlayWithCoordinate(centre, 16, Square(64, 64));
  ground->setAlpha(0.5);
  auto groundView = Add(QVGroundOverlayView::initWithGroundOverlay(ground), 0);
  ASSERT_NE(groundView->textureID(), 0u);
  r = Record(*groundView);
  ASSERT_EQ(r.draws.size(), 1u);
  EXPECT_EQ(r.draws[0].texture, groundView->textureID());
  EXPECT_FLOAT_EQ(r.draws[0].colour[0], 0.5f);
  EXPECT_FLOAT_EQ(r.draws[0].colour[3], 0.5f);
  ground->setAlpha(1);
  EXPECT_FLOAT_EQ(Record(*groundView).draws[0].colour[3], 1.0f);
  // No image: no texture, nothing drawn.
  auto bare = Add(QVGroundOverlayView::initWithGroundOverlay(QVGroundOverlay::groundOverlayWithCoordinate(centre, 16, nullptr)), 0);
  EXPECT_TRUE(Record(*bare).draws.empty());

  // Bad input is drawn as far as it can be: a coordinate out of range or a
  // map point that is not a number is left out; a circle of negative radius
  // has nothing to draw.
  std::vector<CLLocationCoordinate2D> bad = {centre, {NAN, centre.longitude}, {95, 0},
                                             {centre.latitude + 0.001, centre.longitude}};
  auto fromCoordinates = QVPolyline::polylineWithCoordinates(bad.data(), bad.size());
  EXPECT_EQ(fromCoordinates->pointCount(), 2u);
  const QVMapPoint raw[] = {fromCoordinates->points()[0], {NAN, 5}, fromCoordinates->points()[1]};
  auto holed = Add(QVPolylineView::initWithPolyline(QVPolyline::polylineWithPoints(raw, 3)));
  holed->setLineWidth(3);
  EXPECT_EQ(holed->glPointCount(), 2u);
  EXPECT_FALSE(Record(*holed).draws.empty());
  auto negative = Add(QVCircleView::initWithCircle(QVCircle::circleWithCenterCoordinate(centre, -5)));
  EXPECT_TRUE(Record(*negative).draws.empty());

  // The accuracy circle: a translucent blue disc.
  map->addOverlay(map->userLocationAccuracyCircle());
  map->userLocationAccuracyCircle()->setCoordinate(centre);
  map->userLocationAccuracyCircle()->setRadius(60);
  auto accuracy = map->viewForOverlay(map->userLocationAccuracyCircle().get());
  accuracy->referenceDidChange();
  r = Record(*accuracy);
  ASSERT_EQ(r.draws.size(), 1u);
  EXPECT_NEAR(r.draws[0].colour[2], 227 / 255.0, 0.01);
  EXPECT_NEAR(r.draws[0].colour[3], 0.3, 0.01);
}

TEST_F(OverlayViews, AFrameOfEveryKindLooksAsDrawn) {
  auto ground = QVGroundOverlay::groundOverlayWithCoordinate({centre.latitude + 0.0006, centre.longitude - 0.0006}, 16,
                                                            Square(64, 64, 230));
  ground->setAlpha(0.8);
  Add(QVGroundOverlayView::initWithGroundOverlay(ground), 0);
  std::vector<CLLocationCoordinate2D> ring = {{centre.latitude - 0.0012, centre.longitude - 0.0002},
                                              {centre.latitude - 0.0012, centre.longitude + 0.0014},
                                              {centre.latitude + 0.0002, centre.longitude + 0.0014},
                                              {centre.latitude - 0.0004, centre.longitude + 0.0006}};
  auto polygon = Add(QVPolygonView::initWithPolygon(QVPolygon::polygonWithCoordinates(ring.data(), ring.size())), 0);
  polygon->setFillColor(platform::graphics::color::rgb(0.3, 0.7, 0.3, 0.6));
  polygon->setLineWidth(2);
  polygon->setStrokeColor(platform::graphics::color::rgb(0.1, 0.4, 0.1, 1));
  auto circle = Add(QVCircleView::initWithCircle(QVCircle::circleWithCenterCoordinate(centre, 60)));
  circle->setLineWidth(1.5);
  auto line = Add(QVPolylineView::initWithPolyline(Street()));
  line->setLineWidth(4);
  line->setLineJoinType(QVLineJoinRound);
  line->setLineCapType(QVLineCapArrow);
  line->setStrokeColor(platform::graphics::color::rgb(0.85, 0.2, 0.2, 0.9));
  ticks(3);
  const platform::graphics::image shot = platform::ui::compositor::snapshot(*window);
  test_support::rgba_image actual{shot.width, shot.height, shot.rgba};
  // The window's picture is opaque, with the translucent overlays over it.
  int seeThrough = 0;
  for (size_t i = 3; i < shot.rgba.size(); i += 4) seeThrough += shot.rgba[i] != 255;
  EXPECT_EQ(seeThrough, 0);
  EXPECT_EQ(test_support::compare_with_golden(test_support::source_path("tests/mapkit/overlay/golden/overlay_views.png"),
                                              actual, 24, 0.01),
            "");
}

}  // namespace
