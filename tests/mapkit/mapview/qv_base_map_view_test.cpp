/*
 * Drives a 200 x 100 pt base map view, mostly by ticking the main run loop under a manual clock,
 * and reads the results back from the engine's projection, the render surface and a log kept by
 * the delegate. Frames are drawn only while the view's loop runs, so tests that need them call
 * startAnimation first; the others use setters and interpolation directly. The last test needs no
 * view and checks how a map layer shares animations with its delegate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/internal/qv_base_map_view_access.hpp"
#include "mapkit/mapview/qv_base_map_view.hpp"
#include "mapkit/mapview/qv_map_layer.hpp"
#include "platform/ui/animation.hpp"
#include "platform/ui/gl_layer.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"

namespace {

using map_view_test::MapViewTest;
using BaseViewMethod = QVBaseMapViewDelegateMethod;

// Logs its callbacks in order, so tests can count them and see which came first. Its flags change
// what respondsTo answers, which lets one recorder stand for delegates with and without a method.
class BaseViewRecorder : public QVBaseMapViewDelegate {
 public:
  // Tests flip the flags after setDelegate, so the view has to ask again while it draws rather
  // than keep the first answers.
  bool respondsTo(BaseViewMethod m) const override {
    if (m == BaseViewMethod::mapCenterDidMove) return hasCenterDidMove;
    if (m == BaseViewMethod::centerPointAtZoomLevelUsingScreenAnchor) return anchors;
    if (m == BaseViewMethod::centerPointAtRotationDegreeUsingScreenAnchor) return anchors;
    if (m == BaseViewMethod::centerPointAtCameraHeaderDegreeUsingScreenAnchor) return anchors;
    return true;
  }
  void animationRenderOver() override { log.push_back("over"); }
  void mapDidChanged() override { log.push_back("changed"); }
  void mapDidReloaded() override { log.push_back("reloaded"); }
  void mapCenterDidMove() override { log.push_back("moved"); }
  QVMapPoint centerPointAtZoomLevelUsingScreenAnchor(double) override {
    log.push_back("anchor");
    return anchorCentre;
  }
  bool hasCenterDidMove = true;
  bool anchors = false;
  QVMapPoint anchorCentre{1000, 1000};
  std::vector<std::string> log;
};

class BaseMapView : public MapViewTest {
 protected:
  // The fixture's SetUp must come first: it resets the screen and sets the bundle path before the
  // view is made.
  void SetUp() override {
    MapViewTest::SetUp();
    std::string error;
    view = QVBaseMapView::create({0, 0, 200, 100}, &error);
    ASSERT_TRUE(view) << error;
    view->setDelegate(&recorder);
  }
  // gtest calls TearDown even when SetUp failed, so view may be null. It is released before the
  // fixture resets the application and restores the resource paths.
  void TearDown() override {
    if (view) view->setDelegate(nullptr);
    view.reset();
    MapViewTest::TearDown();
  }
  // The camera as the engine has it after the last frame.
  float EngineZoom() { return vx_projection_get_mapzoomer(view->render()->projection()); }
  float EngineTilt() { return vx_projection_get_cameraHeaderAngle(view->render()->projection()); }
  // The completion counts through a raw pointer, so the counter must outlive the animation's
  // completion.
  QVBasicAnimation::ptr Zoom(double from, double to, double duration, int* done = nullptr) {
    auto a = QVBasicAnimation::animationWithKeyPath(kQVAnimationKeyPathZoomer);
    a->fromValue = from;
    a->toValue = to;
    a->setDuration(duration);
    if (done) a->setCompletion([done] { ++*done; });
    return a;
  }
  BaseViewRecorder recorder;
  QVBaseMapView::ptr view;
};

TEST_F(BaseMapView, StartsWithItsDefaultsAndAGlLayer) {
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(view->animationFrameInternal(), 1);
  EXPECT_EQ(view->maxFrame(), 1);
  EXPECT_EQ(view->animationCount(), 0u);
  ASSERT_TRUE(view->glLayer());
  EXPECT_TRUE(view->glLayer()->opaque);
  EXPECT_EQ(view->content_scale_factor(), 2);
  EXPECT_NE(view->render()->mapEngine(), nullptr);
  view->drawView();  // nothing while the loop is stopped
  EXPECT_TRUE(recorder.log.empty());
}

// Any frame gives a surface of whole pixels, at least one and no more than
// a GL surface can be on a side.
TEST_F(BaseMapView, SurfaceSidesStayWithinWhatASurfaceCanBe) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Points are doubled to pixels, then held to 1 to 65536: 0.2 pt gives 0.4 and so 1, -5 and NaN
  // also give 1, 3 pt gives 6, and 1e12 pt is cut to 65536.
  const struct {
    double width, height;
    int w, h;
  } rows[] = {{0.2, -5, 1, 1}, {nan, 3, 1, 6}, {1e12, 0.5, 65536, 1}};
  for (const auto& row : rows) {
    std::string error;
    QVBaseMapView::ptr v = QVBaseMapView::create({0, 0, row.width, row.height}, &error);
    ASSERT_TRUE(v) << row.width << " " << error;
    EXPECT_EQ(v->render()->backingWidth(), row.w) << row.width;
    EXPECT_EQ(v->render()->backingHeight(), row.h) << row.width;
  }
}

TEST_F(BaseMapView, TheFramebufferFollowsTheLayersSize) {
  view->startAnimation();
  ticks(1);
  EXPECT_EQ(view->render()->backingWidth(), 400);
  EXPECT_EQ(view->render()->backingHeight(), 200);
  // The new size reaches the surface through a layout and then a frame: 150 x 120 pt becomes 300 x
  // 240 pixels.
  view->set_frame({0, 0, 150, 120});
  view->layout_subviews();
  ticks(1);
  EXPECT_EQ(view->render()->backingWidth(), 300);
  EXPECT_EQ(view->render()->backingHeight(), 240);
  EXPECT_GT(view->render()->framesPresented(), 0);
  ASSERT_TRUE(view->glLayer()->frame());
  EXPECT_EQ(view->glLayer()->frame()->pixels().width, 300);
  view->stopAnimation();
}

TEST_F(BaseMapView, ALayoutIsReportedOnceAtTheEndOfTheNextFrame) {
  view->startAnimation();
  ticks(2);
  // Reports from the first frames must not count. The three ticks after the layout show that later
  // frames do not repeat its report.
  recorder.log.clear();
  view->layout_subviews();
  ticks(3);
  EXPECT_EQ(std::count(recorder.log.begin(), recorder.log.end(), "changed"), 1);
  view->stopAnimation();
}

TEST_F(BaseMapView, AZeroDurationAnimationEndsInItsFirstFrame) {
  view->startAnimation();
  int done = 0;
  // With no duration the first frame already gives the engine the end value 12, runs the
  // completion and takes the animation off the list.
  view->addAnimation(Zoom(5, 12, 0, &done));
  ticks(1);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(view->animationCount(), 0u);
  EXPECT_FLOAT_EQ(EngineZoom(), 12);
  EXPECT_EQ(recorder.log.front(), "over");
  view->stopAnimation();
}

TEST_F(BaseMapView, AnAnimationShowsItsStartFirstAndItsEndLast) {
  view->startAnimation();
  int done = 0;
  view->addAnimation(Zoom(5, 11, 0.1, &done));
  ticks(1);
  // The first frame draws elapse 0, so the start value is seen before any time is added.
  EXPECT_FLOAT_EQ(EngineZoom(), 5);
  int frames = 1;
  while (done == 0 && frames < 20) {
    ticks(1);
    ++frames;
  }
  EXPECT_EQ(done, 1);
  // 0.1 s at 1/60 s a frame: frame k shows elapse (k - 1) / 60, so progress
  // 1 comes in the seventh frame, or the eighth when the six repeated
  // additions fall just short of 0.1.
  EXPECT_GE(frames, 7);
  EXPECT_LE(frames, 8);
  EXPECT_FLOAT_EQ(EngineZoom(), 11);
  view->stopAnimation();
}

// The loop is not started, so these completions come from the add and remove calls themselves, not
// from a frame. A key path holds one animation: a second zoom ends the first and the count stays
// 1.
TEST_F(BaseMapView, AReplacedAnimationCompletesAtOnce) {
  int first = 0, second = 0;
  view->addAnimation(Zoom(5, 11, 1, &first));
  view->addAnimation(Zoom(5, 8, 1, &second));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(view->animationCount(), 1u);
  view->removeAnimationKeyPath(kQVAnimationKeyPathZoomer);
  EXPECT_EQ(second, 1);
  view->removeAnimationKeyPath(kQVAnimationKeyPathZoomer);  // not registered: nothing
  EXPECT_EQ(second, 1);
}

TEST_F(BaseMapView, TheThrottleWaitsForQuietAndNeverCutsARunningAnimation) {
  view->startAnimation();
  EXPECT_EQ(view->displayLinkFrameInterval(), 1);
  // No restore yet: the first 5-s tick throttles.
  ticks(5 * 60 + 1);
  // 301 ticks just pass 5 s. The interval counts display frames, so 30 means 60 / 30 = 2 frames a
  // second, the rate sent below.
  EXPECT_EQ(view->animationFrameInternal(), 30);
  EXPECT_EQ(view->displayLinkFrameInterval(), 30);
  ASSERT_FALSE(QVBaseMapViewAccess::sentFrameRates(*view).empty());
  EXPECT_EQ(QVBaseMapViewAccess::sentFrameRates(*view).back(), 2);
  // An animation restores the full rate; while it runs nothing throttles.
  view->addAnimation(Zoom(5, 6, 100));
  EXPECT_EQ(view->animationFrameInternal(), 1);
  EXPECT_EQ(QVBaseMapViewAccess::sentFrameRates(*view).back(), 60);
  // These 30 s lie well inside the animation's 100 s, so several 5-s checks pass while it runs.
  ticks(30 * 60);
  EXPECT_EQ(view->animationFrameInternal(), 1);
  view->removeAnimationKeyPath(kQVAnimationKeyPathZoomer);
  // Quiet again: throttled within 5 to 10 s.
  ticks(5 * 60 - 10);
  // Only 290 ticks have passed since the removal, and a 5-s check may or may not have throttled
  // yet, so this value is not asserted. The next 320 make 610 in all, just past 10 s.
  const std::int64_t early = view->animationFrameInternal();
  ticks(5 * 60 + 20);
  EXPECT_EQ(view->animationFrameInternal(), 30);
  (void)early;
  view->stopAnimation();
  EXPECT_EQ(view->displayLinkFrameInterval(), 0);
}

// The display link takes the larger of the cap and the throttle interval: cap 2 with interval 1
// gives 2, or 30 frames a second, and interval 30 gives 2 a second. Resuming lifts only the
// throttle, so the cap remains.
TEST_F(BaseMapView, TheCapAndTheThrottleMeet) {
  view->startAnimation();
  view->setMaxFrame(2);
  EXPECT_EQ(view->displayLinkFrameInterval(), 2);
  view->decreaseFrequency();
  EXPECT_EQ(view->displayLinkFrameInterval(), 30);
  EXPECT_EQ(QVBaseMapViewAccess::sentFrameRates(*view).back(), 2);
  view->resumeFrequency();
  EXPECT_EQ(view->displayLinkFrameInterval(), 2);
  EXPECT_EQ(QVBaseMapViewAccess::sentFrameRates(*view).back(), 30);
  const std::size_t sent = QVBaseMapViewAccess::sentFrameRates(*view).size();
  // Intervals of 0 and 61 and caps of 0 and 100 are out of range and ignored: no rate is sent and
  // the cap stays 2.
  view->setAnimationFrameInternal(0);
  view->setAnimationFrameInternal(61);
  view->setMaxFrame(0);
  view->setMaxFrame(100);
  EXPECT_EQ(QVBaseMapViewAccess::sentFrameRates(*view).size(), sent);
  EXPECT_EQ(view->maxFrame(), 2);
  view->stopAnimation();
}

TEST_F(BaseMapView, CameraSettersClamp) {
  vx_projection* p = view->render()->projection();
  view->setZoomLevelWithProjection(p, 25);
  EXPECT_FLOAT_EQ(vx_projection_get_mapzoomer(p), 19);
  view->setZoomLevelWithProjection(p, 1);
  EXPECT_FLOAT_EQ(vx_projection_get_mapzoomer(p), 3);
  // NaN ends at 3, which is both the lowest zoom and the value set just before.
  view->setZoomLevelWithProjection(p, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(vx_projection_get_mapzoomer(p), 3);
  view->setHeaderAngleWithProjection(p, 60);
  EXPECT_FLOAT_EQ(view->getHeaderAngleWithProjection(p), 40);
  // A negative tilt is ignored, not raised to 0, so the 40 from the call before stays.
  view->setHeaderAngleWithProjection(p, -5);
  EXPECT_FLOAT_EQ(view->getHeaderAngleWithProjection(p), 40);
  EXPECT_FALSE(view->isInSkyMode());
  // Enabling the sky model raises the tilt cap from 40 to 65.
  view->setSkyModelEnabled(true);
  view->setHeaderAngleWithProjection(p, 60);
  EXPECT_FLOAT_EQ(view->getHeaderAngleWithProjection(p), 60);
  EXPECT_TRUE(view->isInSkyMode());
  view->setHeaderAngleWithProjection(p, 70);
  EXPECT_FLOAT_EQ(view->getHeaderAngleWithProjection(p), 65);
  // Disabling it pulls the current tilt from 65 back to 40 at once, without another call to the
  // tilt setter.
  view->setSkyModelEnabled(false);
  EXPECT_FLOAT_EQ(view->getHeaderAngleWithProjection(p), 40);
  EXPECT_FLOAT_EQ(view->getHeaderAngleWithProjection(nullptr), -1);
  view->setZoomLevelWithProjection(nullptr, 5);  // nothing
}

TEST_F(BaseMapView, AnimatedTiltStopsAtItsCap) {
  view->startAnimation();
  auto a = QVBasicAnimation::animationWithKeyPath(kQVAnimationKeyPathCamera);
  a->fromValue = 0.0;
  // No duration is set, so it is 0 and the end value applies in the first frame. Animated tilt has
  // the same cap as the setter: 60 becomes 40.
  a->toValue = 60.0;
  view->addAnimation(a);
  ticks(2);
  EXPECT_FLOAT_EQ(EngineTilt(), 40);
  view->stopAnimation();
}

TEST_F(BaseMapView, KeyFramesPickTheirSegment) {
  auto k = QVKeyFrameAnimation::animationWithKeyPath(kQVAnimationKeyPathZoomer);
  k->setValues({4.0, 8.0, 16.0});
  k->setKeyTimes({0.0, 0.5, 1.0});
  k->setDuration(1);
  k->setElapse(0);
  EXPECT_FALSE(view->interpolationForAnimation(k.get()).has_value());  // at the first key time
  k->setElapse(0.25);
  // 0.25 is halfway through the first segment (0 to 0.5), so 4 to 8 gives 6; 0.75 is halfway
  // through the second, so 8 to 16 gives 12.
  EXPECT_DOUBLE_EQ(std::get<double>(*view->interpolationForAnimation(k.get())), 6);
  k->setElapse(0.75);
  EXPECT_DOUBLE_EQ(std::get<double>(*view->interpolationForAnimation(k.get())), 12);
  k->setTimingFunctions({QVMediaTimingFunction::functionWithType(9)});
  k->setElapse(0.25);
  EXPECT_DOUBLE_EQ(std::get<double>(*view->interpolationForAnimation(k.get())), 6);  // in-out midpoint
  // More key times than values: only the frames both have count.
  k->setValues({4.0, 8.0});
  k->setKeyTimes({0.0, 0.5, 0.5, 1.0});
  k->setElapse(0.9);
  // Only key times 0 and 0.5 have values, so 0.9 lies past the last usable frame and gives its
  // value, 8.
  EXPECT_DOUBLE_EQ(std::get<double>(*view->interpolationForAnimation(k.get())), 8);
  // Two equal key times: the segment gives its end value.
  k->setValues({4.0, 8.0, 16.0});
  k->setKeyTimes({0.0, 0.5, 0.5});
  k->setElapse(0.5);
  // The result is 8, the value at the first of the two 0.5 key times, not the 16 at the second.
  EXPECT_DOUBLE_EQ(std::get<double>(*view->interpolationForAnimation(k.get())), 8);
  k->setValues({});
  EXPECT_FALSE(view->interpolationForAnimation(k.get()).has_value());
  // A basic animation's values and a wrong value kind.
  auto centre = QVBasicAnimation::animationWithKeyPath(kQVAnimationKeyPathCenterMapPoint);
  centre->fromValue = QVMapPoint{0, 100};
  centre->toValue = QVMapPoint{100, 300};
  centre->setDuration(2);
  centre->setElapse(1);
  EXPECT_EQ(std::get<QVMapPoint>(*view->interpolationForAnimation(centre.get())), (QVMapPoint{50, 200}));
  // A point and a number cannot be blended, so the result is empty rather than an exception from
  // the variant.
  centre->toValue = 5.0;
  EXPECT_FALSE(view->interpolationForAnimation(centre.get()).has_value());
  auto other = QVBasicAnimation::animationWithKeyPath("opacity");
  other->fromValue = 0.0;
  other->toValue = 1.0;
  EXPECT_FALSE(view->interpolationForAnimation(other.get()).has_value());
}

TEST_F(BaseMapView, AMovedCentreHoldsBackTheAnchorCorrection) {
  recorder.anchors = true;
  view->startAnimation();
  auto centre = QVBasicAnimation::animationWithKeyPath(kQVAnimationKeyPathCenterMapPoint);
  // Start and end are the same point, yet drawing this animation still counts as a centre move and
  // is reported.
  centre->fromValue = QVMapPoint{134217728, 134217728};
  centre->toValue = QVMapPoint{134217728, 134217728};
  centre->setDuration(1);
  view->addAnimation(centre);
  view->addAnimation(Zoom(10, 12, 1));
  ticks(1);
  // The centre moved first in this frame: the zoom asks no anchor centre.
  EXPECT_EQ(std::count(recorder.log.begin(), recorder.log.end(), "anchor"), 0);
  EXPECT_EQ(std::count(recorder.log.begin(), recorder.log.end(), "moved"), 1);
  // With the centre animation gone and its move already reported, the zoom may ask for its anchor
  // centre again.
  view->removeAnimationKeyPath(kQVAnimationKeyPathCenterMapPoint);
  ticks(1);
  EXPECT_EQ(std::count(recorder.log.begin(), recorder.log.end(), "anchor"), 1);
  // A delegate without mapCenterDidMove leaves the flag set.
  recorder.hasCenterDidMove = false;
  view->addAnimation(centre);
  ticks(1);
  // Reporting the move is what clears the flag; with no method to report to, it is still true
  // after the frame.
  EXPECT_TRUE(view->mapCenterMoved());
  view->stopAnimation();
}

TEST_F(BaseMapView, AReloadIsReportedAfterTheNextFrame) {
  view->startAnimation();
  view->reload();
  // The engine is dropped at once and made again in the next frame, so code running between the
  // two must expect null.
  EXPECT_EQ(view->render()->mapEngine(), nullptr);
  ticks(1);
  EXPECT_NE(view->render()->mapEngine(), nullptr);
  EXPECT_EQ(std::count(recorder.log.begin(), recorder.log.end(), "reloaded"), 1);
  const platform::ui::point g = view->glPointForMapPoint({134217728, 134217728});
  EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y));
  view->stopAnimation();
}

// Takes camera animations away from the layer: both questions answer false for a key that starts
// with the camera prefix and true for other keys. The DidAdd and DidRemove calls note the keys
// passed to the delegate.
class LayerTaker : public QVMapLayerDelegate {
 public:
  bool mapLayerCanHandleAnimation(QVMapLayer&, const std::shared_ptr<platform::ui::animation>&,
                                  const std::string& key) override {
    return key.rfind("kQVAnimationKeyPath", 0) != 0;
  }
  void mapLayerDidAddAnimation(QVMapLayer&, const std::shared_ptr<platform::ui::animation>&,
                               const std::string& key) override {
    added.push_back(key);
  }
  bool mapLayerCanHandleAnimationForKey(QVMapLayer&, const std::string& key) override {
    return key.rfind("kQVAnimationKeyPath", 0) != 0;
  }
  void mapLayerDidRemoveAnimationForKey(QVMapLayer&, const std::string& key) override { removed.push_back(key); }
  std::vector<std::string> added, removed;
};

TEST_F(MapViewTest, TheMapLayerHandsCameraAnimationsToItsDelegate) {
  auto layer = QVMapLayer::make();
  LayerTaker taker;
  layer->setCoreAnimationDelegate(&taker);
  auto a = platform::ui::basic_animation::make("kQVAnimationKeyPathZoomer", 3.0, 5.0, 1);
  layer->add_animation(a, "kQVAnimationKeyPathZoomer");
  EXPECT_EQ(taker.added, std::vector<std::string>{"kQVAnimationKeyPathZoomer"});
  EXPECT_EQ(layer->animation_for_key("kQVAnimationKeyPathZoomer"), nullptr);
  auto b = platform::ui::basic_animation::make("opacity", 0.0, 1.0, 1);
  // The key decides, not the animated property: "fade" lacks the prefix, so the layer keeps this
  // one.
  layer->add_animation(b, "fade");
  EXPECT_NE(layer->animation_for_key("fade"), nullptr);
  // The layer holds nothing under this key, but the removal still reaches the delegate.
  layer->remove_animation("kQVAnimationKeyPathZoomer");
  EXPECT_EQ(taker.removed.size(), 1u);
  // Without a delegate the layer removes the animation itself. Clearing the pointer also matters
  // because taker is destroyed before layer.
  layer->setCoreAnimationDelegate(nullptr);
  layer->remove_animation("fade");
  EXPECT_EQ(layer->animation_for_key("fade"), nullptr);
}

}  // namespace
