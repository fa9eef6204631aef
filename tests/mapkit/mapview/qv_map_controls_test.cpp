#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "mapengine/data/store/disk_file.hpp"
#include "mapengine/render/indoor/tg_indoor_building_db.hpp"
#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_compass_view.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/mapview/qv_scale_view.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/window.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using map_view_test::MapViewTest;
namespace fs = std::filesystem;

// The control drawn over a plain backdrop, compared with its golden.
std::string ControlsGolden(const std::shared_ptr<platform::ui::view>& control, platform::graphics::color backdrop,
                           const std::string& name) {
  const platform::ui::rect f = control->frame();
  auto back = std::make_shared<platform::ui::view>(platform::ui::rect(0, 0, f.width() + 8, f.height() + 8));
  back->set_background_color(backdrop);
  control->set_center({4 + f.width() / 2, 4 + f.height() / 2});
  back->add_subview(control);
  const platform::graphics::image shot = platform::ui::compositor::snapshot(*back);
  test_support::rgba_image picture{shot.width, shot.height, shot.rgba};
  return test_support::compare_with_golden(test_support::source_path("tests/mapkit/mapview/golden/" + name), picture,
                                           12, 0.01);
}

class MapControls : public MapViewTest {};

// The segment search and the legend, from points per metre.
TEST_F(MapControls, ScaleBarSegmentsAndLegends) {
  struct Case {
    double pointsPerMeter;
    int segments;
    double segmentPoints;
    const char* legend;
  } cases[] = {
      {0.3, 2, 75, "0 | 250 | 500 米"},
      {0.03, 2, 75, "0 | 2.5 | 5 千米"},       // 2500 m
      {0.06, 2, 60, "0 | 1000 | 2000 米"},     // 1000 m stays in metres
      {0.012, 2, 60, "0 | 5 | 10 千米"},       // 2500 m is too short: 5000 m
      {40, 0, 200, "0 米"},                    // 5 m already longer than the bar
      {8, 3, 40, "0 | 5 | 10 | 15 米"},
      {1e-9, 3, 50, ""},
  };
  auto bar = QVScaleView::make();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pointsPerMeter);
    bar->setDistanceInMeters(k.pointsPerMeter);
    EXPECT_EQ(bar->segmentNumber(), k.segments);
    EXPECT_NEAR(bar->resultSegmentLength(), k.segmentPoints, 1e-6 * k.segmentPoints);
    if (k.pointsPerMeter > 1e-6) EXPECT_EQ(bar->legendText(), k.legend);
    EXPECT_DOUBLE_EQ(bar->outlineView()->frame().width(), k.segments * bar->resultSegmentLength());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bar->segmentViews()[static_cast<size_t>(i)]->hidden(), i >= k.segments);
  }
  // Bad scales leave the bar as it is.
  const int updates = bar->updates();
  for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::denorm_min()}) {
    bar->setDistanceInMeters(bad);
  }
  EXPECT_EQ(bar->updates(), updates + 1);  // a denormal scale is taken, and its search ends
  EXPECT_EQ(QVScaleUnitsView::getFormattedString(2), "2");
  EXPECT_EQ(QVScaleUnitsView::getFormattedString(2.5), "2.5");
  EXPECT_EQ(QVScaleUnitsView::getFormattedString(0.05), "0.05");
  EXPECT_EQ(QVScaleUnitsView::getFormattedString(1.205), "1.2");
}

TEST_F(MapControls, ScaleBarGoldensInBothStyles) {
  auto bar = QVScaleView::make();
  bar->setDistanceInMeters(0.3);
  EXPECT_EQ(ControlsGolden(bar, platform::graphics::color::rgb8(242, 239, 233), "scale_bar_regular.png"), "");
  auto light = QVScaleView::make();
  light->setUseRegularStyle(false);
  light->setDistanceInMeters(0.03);
  EXPECT_TRUE(light->unitsView()->useLightText());
  EXPECT_EQ(ControlsGolden(light, platform::graphics::color::rgb8(40, 60, 50), "scale_bar_light.png"), "");
}

// At every turn the red arrow reads one way: its red reaches far from the
// centre towards north and hardly at all towards south, and it is much
// longer than it is wide (a triangle about as wide as long, turned by a
// third, looks like one pointing the other way).
TEST_F(MapControls, CompassArrowPointsNorthAtEveryTurn) {
  for (int degree = 0; degree < 360; degree += 15) {
    auto compass = QVCompassView::compassViewWithDegree(degree);
    auto back = std::make_shared<platform::ui::view>(platform::ui::rect(0, 0, 44, 44));
    back->set_background_color(platform::graphics::color::rgb8(242, 239, 233));
    compass->set_center({22, 22});
    back->add_subview(compass);
    const platform::graphics::image shot = platform::ui::compositor::snapshot(*back);
    const double cx = shot.width / 2.0, cy = shot.height / 2.0, s = shot.width / 44.0;
    // North on screen: the map turned by `degree` turns north the other way.
    const double t = degree * 3.14159265358979 / 180;
    const double nx = -std::sin(t), ny = -std::cos(t);
    double most = -1e9, least = 1e9, across = 0;
    int red = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x) {
        const std::uint8_t* p = &shot.rgba[(static_cast<size_t>(y) * shot.width + x) * 4];
        if (!(p[0] > 180 && p[1] < 90 && p[2] < 90)) continue;
        ++red;
        const double dx = (x + 0.5 - cx) / s, dy = (y + 0.5 - cy) / s;
        const double along = dx * nx + dy * ny;
        most = std::max(most, along);
        least = std::min(least, along);
        across = std::max(across, std::fabs(-dx * ny + dy * nx));
      }
    ASSERT_GT(red, 20) << degree;
    EXPECT_GT(most, 10) << degree;          // the tip, towards north
    EXPECT_GT(least, -2) << degree;         // nothing red towards south
    EXPECT_GT(most - least, 2.6 * across) << degree;  // long and narrow
  }
}

TEST_F(MapControls, CompassGoldensAndImage) {
  auto compass = QVCompassView::compassViewWithDegree(0);
  EXPECT_EQ(ControlsGolden(compass, platform::graphics::color::rgb8(242, 239, 233), "compass_north.png"), "");
  auto turned = QVCompassView::compassViewWithDegree(90);  // the arrow points left
  EXPECT_EQ(ControlsGolden(turned, platform::graphics::color::rgb8(242, 239, 233), "compass_90.png"), "");
  auto sixty = QVCompassView::compassViewWithDegree(60);  // the arrow points up and left
  EXPECT_EQ(ControlsGolden(sixty, platform::graphics::color::rgb8(242, 239, 233), "compass_60.png"), "");
  const int n = turned->rotationTransactions();
  turned->setDegree(90 + 1e-7);
  EXPECT_EQ(turned->rotationTransactions(), n);

  // A 50-point image replaces the drawn compass around the same centre; none
  // brings the 36-point compass back; a huge image is fitted into 128 points.
  const platform::ui::point c = turned->center();
  platform::graphics::image px;
  px.width = px.height = 100;
  px.scale = 2;
  px.rgba.assign(100 * 100 * 4, 200);
  turned->setImage(platform::graphics::picture::make(px));
  EXPECT_EQ(turned->bounds().extent.width, 50);
  EXPECT_EQ(turned->center(), c);
  turned->setImage(nullptr);
  EXPECT_EQ(turned->bounds().extent.width, QVCompassView::kSide);
  platform::graphics::image huge;
  huge.width = 4000;
  huge.height = 10;
  huge.scale = 1;
  huge.rgba.assign(4000 * 10 * 4, 9);
  turned->setImage(platform::graphics::picture::make(huge));
  EXPECT_LE(turned->bounds().extent.width, QVCompassView::kMaxImageSide);
  turned->setImage(platform::graphics::picture::decode("not a png"));
  EXPECT_EQ(turned->bounds().extent.width, QVCompassView::kSide);
}

class CompassTaps : public QVCompassViewDelegate {
 public:
  void didCompassViewTapped() override { ++taps; }
  int taps = 0;
};

class MapViewControls : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    QVMapViewAccess::resetMapReadyForTesting();
    ShowMapView({0, 0, 375, 667}, map, window);
    if (HasFatalFailure()) return;
  }
  void TearDown() override {
    map.reset();
    window.reset();
    MapViewTest::TearDown();
  }
  void Settle() {
    for (int i = 0; i < 120 && map->baseMapView()->animationCount() > 0; ++i) ticks(1);
    ticks(2);
  }
  QVMapView::ptr map;
  std::shared_ptr<platform::ui::window> window;
};

TEST_F(MapViewControls, CompassFollowsTheRotationAndATapTurnsNorth) {
  map->setRotationDegree(30);
  EXPECT_NEAR(map->compassView()->degree(), 30, 1e-4);
  map->setShowsCompass(false);
  EXPECT_TRUE(map->compassView()->hidden());
  map->setRotationDegree(60);
  EXPECT_NEAR(map->compassView()->degree(), 30, 1e-4);  // not shown: not turned
  map->setShowsCompass(true);
  EXPECT_FALSE(map->compassView()->hidden());
  EXPECT_NEAR(map->compassView()->degree(), 60, 1e-4);

  map->compassView()->tapRecognizer()->set_state(platform::ui::recognized);
  ticks(6);  // 0.1 s of the 0.25-s turn
  EXPECT_GT(map->rotationDegree(), 1);
  Settle();
  EXPECT_NEAR(std::fmod(map->rotationDegree() + 1, 360) - 1, 0, 1e-3);
  EXPECT_NEAR(map->compassView()->degree(), 0, 1e-3);

  CompassTaps taps;
  auto compass = QVCompassView::compassViewWithDegree(0);
  compass->setDelegate(&taps);
  compass->tapRecognizer()->set_state(platform::ui::recognized);
  EXPECT_EQ(taps.taps, 1);
}

// After a cold start the bar shows the engine's scale as soon as the camera
// is the engine's, before any zoom.
TEST_F(MapViewControls, ScaleBarIsRightFromTheFirstFrame) {
  const double metresPerPoint = 1 / map->scaleView()->distanceInMeters();
  EXPECT_NEAR(metresPerPoint, map->metersPerPointForCurrentZoomLevel(), 1e-6 * metresPerPoint);
}

TEST_F(MapViewControls, ScaleBarFollowsTheZoomWhileShown) {
  map->setZoomLevel(14);
  const int updates = map->scaleView()->updates();
  const std::string legend = map->scaleView()->legendText();
  map->setShowsScale(false);
  EXPECT_FALSE(map->showsScale());
  map->setZoomLevel(10);
  EXPECT_EQ(map->scaleView()->updates(), updates);
  map->setShowsScale(true);
  EXPECT_EQ(map->scaleView()->updates(), updates + 1);
  EXPECT_NE(map->scaleView()->legendText(), legend);
  // An animated zoom moves the bar in three steps.
  const int before = map->scaleView()->updates();
  map->setZoomLevel(12, true);
  Settle();
  ticks(30);
  EXPECT_EQ(map->scaleView()->updates(), before + 3);
  map->setScaleOrigin({20, 30});
  EXPECT_EQ(map->scaleOrigin(), (platform::ui::point{20, 30}));
  EXPECT_EQ(map->scaleSize().width, QVScaleView::kWidth);
  map->setCompassOrigin({300, 40});
  EXPECT_EQ(map->compassOrigin(), (platform::ui::point{300, 40}));
  map->setIndoorMapControlOrigin({5, 6});
  EXPECT_EQ(map->indoorView()->frame().origin, (platform::ui::point{5, 6}));
}

// While an animated zoom steps the bar, the bar shown on every frame is the
// one its legend reads: each segment at its place and length, wholly shown
// or hidden, never on its way between two steps.
TEST_F(MapViewControls, ScaleBarAndLegendAgreeOnEveryFrameOfAnAnimatedZoom) {
  map->setZoomLevel(15.6);
  Settle();
  const std::shared_ptr<QVScaleView>& bar = map->scaleView();
  const int before = bar->updates();
  map->setZoomLevel(16.7, true);
  int frames = 0, differing = 0;
  for (int i = 0; i < 40; ++i) {
    ticks(1);
    ++frames;
    const platform::ui::layer_values outline = bar->outlineView()->layer()->presentation();
    if (std::fabs(outline.bounds.width() - bar->segmentNumber() * bar->resultSegmentLength()) > 0.01) ++differing;
    for (int k = 0; k < 3; ++k) {
      const platform::ui::layer_values shown = bar->segmentViews()[k]->layer()->presentation();
      const bool wanted = k < bar->segmentNumber();
      if (shown.hidden == wanted || (wanted && (std::fabs(shown.opacity - 1) > 1e-9 ||
                                                std::fabs(shown.frame().min_x() - k * bar->resultSegmentLength()) > 0.01 ||
                                                std::fabs(shown.frame().width() - bar->resultSegmentLength()) > 0.01)))
        ++differing;
    }
  }
  EXPECT_EQ(bar->updates(), before + 3);
  EXPECT_EQ(differing, 0) << "of " << frames << " frames";
  EXPECT_NEAR(1 / bar->distanceInMeters(), map->metersPerPointForCurrentZoomLevel(),
              1e-6 / bar->distanceInMeters());
}

// The indoor cache folder goes; a link in its place is removed as a link,
// and what it points to stays.
TEST_F(MapViewControls, ClearingTheIndoorCacheStaysInsideTheDataRoot) {
  const fs::path folder = QVResources::sharedResources().indoorDataPath();
  fs::create_directories(folder / "blocks");
  std::ofstream(folder / "blocks" / "a.dat") << "x";
  EXPECT_TRUE(map->clearIndoorMapCache());
  EXPECT_FALSE(fs::exists(folder / "blocks"));
  fs::remove_all(folder);  // the engine's disk store may make it again
  EXPECT_FALSE(map->clearIndoorMapCache());  // missing: nothing to do
  fs::remove_all(folder);

  const fs::path outside = root / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.dat") << "x";
  fs::create_directory_symlink(outside, folder);
  EXPECT_FALSE(map->clearIndoorMapCache());
  EXPECT_TRUE(fs::exists(outside / "keep.dat"));
}

// What the process writes to stderr while it lives.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    m_saved = ::dup(2);
    const int fd = ::open(m_dir.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    m_file = fd;
    if (fd >= 0) ::dup2(fd, 2);
  }
  ~StderrCapture() {
    Restore();
    if (m_file >= 0) ::close(m_file);
  }
  std::string Text() {
    Restore();
    std::string out;
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
    while (m_file >= 0 && (n = ::pread(m_file, buffer, sizeof buffer, at)) > 0) {
      out.append(buffer, static_cast<size_t>(n));
      at += n;
    }
    return out;
  }

 private:
  void Restore() {
    std::fflush(stderr);
    if (m_saved >= 0) {
      ::dup2(m_saved, 2);
      ::close(m_saved);
      m_saved = -1;
    }
  }
  test_support::temp_dir m_dir;
  int m_saved = -1;
  int m_file = -1;
};

size_t Occurrences(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// Two map views on one data root: the first owns the caches. The second
// says so once on stderr, still shows the map, and its "clear indoor cache"
// is refused with an error, leaving the owner's open cache as it is. The
// owner's clear still goes through.
TEST_F(MapViewControls, OnlyTheMapViewThatOwnsTheIndoorCacheClearsIt) {
  ASSERT_TRUE(map->render()->ownsDiskCaches());
  ASSERT_TRUE(map->render()->ownsIndoorCache());
  const fs::path folder = QVResources::sharedResources().indoorDataPath();
  // Each file by name and identity: a folder removed and made again has
  // the same names.
  auto files = [&] {
    std::vector<std::pair<std::string, ino_t>> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      struct stat st {};
      ::lstat(e.path().c_str(), &st);
      names.emplace_back(e.path().filename().string(), st.st_ino);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = files();
  ASSERT_FALSE(before.empty());

  QVMapView::ptr other;
  std::shared_ptr<platform::ui::window> otherWindow;
  StderrCapture captured;
  ShowMapView({0, 0, 375, 667}, other, otherWindow);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(other->render()->ownsDiskCaches());
  EXPECT_FALSE(other->render()->ownsIndoorCache());
  mapkit::Error error;
  EXPECT_FALSE(other->clearIndoorMapCache(&error));
  EXPECT_EQ(error.domain, mapkit::kQVMapKitErrorDomain);
  EXPECT_EQ(error.code, mapkit::kQVMapKitErrorCacheNotOwned);
  EXPECT_EQ(files(), before) << "a map view that does not own the indoor cache changed it";
  // Switched off and on again: still not the owner, and not told again.
  other->render()->setEngineReadDataBase(false);
  other->render()->setEngineReadDataBase(true);
  ticks(2);
  const std::string text = captured.Text();
  EXPECT_EQ(Occurrences(text, "belong to another map engine"), 1u) << text;

  EXPECT_TRUE(map->clearIndoorMapCache());
  other.reset();
  otherWindow.reset();
}

// A second indoor cache opened on the owner's folder at each change the
// clear makes: counted when it got in.
struct ClearWatch {
  static inline std::string folder;
  static inline bool inside = false;
  static inline int changes = 0;
  static inline int takenOver = 0;
  static void Check() {
    if (inside) return;  // the second open's own changes
    inside = true;
    ++changes;
    TgIndoorBuildingDB second(folder.c_str());
    if (second.IsOpen()) ++takenOver;
    inside = false;
  }
};

ino_t InodeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The owner's clear keeps the indoor cache locked from start to end: at
// every change it makes another opener is refused, the lock file and the
// cache files are the same ones after it (a lock file made anew means a
// moment without a lock), and what else the folder held is gone.
TEST_F(MapViewControls, TheOwnerHoldsTheIndoorCacheThroughItsClear) {
  ASSERT_TRUE(map->render()->ownsIndoorCache());
  const fs::path folder = QVResources::sharedResources().indoorDataPath();
  fs::create_directories(folder / "indoor_logo");
  std::ofstream(folder / "indoor_logo" / "a.png") << "x";
  std::ofstream(folder / "stray.tmp") << "x";
  const char* own[] = {"v4_indoor_db.lock", "v4_indoor_db.ind", "v4_indoor_db.dat"};
  std::vector<ino_t> before;
  for (const char* name : own) {
    before.push_back(InodeOf(folder / name));
    ASSERT_NE(before.back(), 0u) << name;
  }

  ClearWatch::folder = folder.string();
  ClearWatch::changes = ClearWatch::takenOver = 0;
  vmap_store::SetChangeHook(&ClearWatch::Check);
  const bool cleared = map->clearIndoorMapCache();
  vmap_store::SetChangeHook(nullptr);
  EXPECT_TRUE(cleared);
  EXPECT_GT(ClearWatch::changes, 0);
  EXPECT_EQ(ClearWatch::takenOver, 0) << "another opener got the indoor cache during the clear";

  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(InodeOf(folder / own[i]), before[i]) << own[i] << " was let go and made anew";
  }
  EXPECT_FALSE(fs::exists(folder / "indoor_logo"));
  EXPECT_FALSE(fs::exists(folder / "stray.tmp"));
  EXPECT_TRUE(map->render()->ownsIndoorCache());
  TgIndoorBuildingDB after(folder.c_str());
  EXPECT_FALSE(after.IsOpen());
  EXPECT_TRUE(after.RefusedInUse());
}

// An engine that owns its grid store but not the indoor cache says so once
// on stderr, and its clear's error tells the cause: another engine holds
// the cache, or its lock file cannot be used.
TEST_F(MapViewControls, AnIndoorCacheRefusedAloneIsToldAndItsClearSaysWhy) {
  const fs::path folder = QVResources::sharedResources().indoorDataPath();
  auto* host = map->render();
  ASSERT_TRUE(host->ownsIndoorCache());
  {
    StderrCapture captured;
    host->setEngineReadDataBase(false);
    TgIndoorBuildingDB holder(folder.c_str());  // another engine's
    ASSERT_TRUE(holder.IsOpen());
    host->setEngineReadDataBase(true);
    EXPECT_TRUE(host->ownsDiskCaches());
    EXPECT_FALSE(host->ownsIndoorCache());
    host->setEngineReadDataBase(false);
    host->setEngineReadDataBase(true);
    mapkit::Error error;
    EXPECT_FALSE(map->clearIndoorMapCache(&error));
    EXPECT_EQ(error.code, mapkit::kQVMapKitErrorCacheNotOwned);
    EXPECT_NE(error.description.find("belongs to another map engine"), std::string::npos) << error.description;
    EXPECT_TRUE(holder.IsOpen());
    const std::string text = captured.Text();
    EXPECT_EQ(Occurrences(text, "indoor map cache under"), 1u) << text;
    host->setEngineReadDataBase(false);
  }
  // A folder in the lock file's place: the cache cannot be opened at all.
  fs::remove(folder / "v4_indoor_db.lock");
  fs::create_directory(folder / "v4_indoor_db.lock");
  host->setEngineReadDataBase(true);
  EXPECT_FALSE(host->ownsIndoorCache());
  mapkit::Error error;
  EXPECT_FALSE(map->clearIndoorMapCache(&error));
  EXPECT_EQ(error.code, mapkit::kQVMapKitErrorCacheNotOwned);
  EXPECT_EQ(error.description.find("another map engine"), std::string::npos) << error.description;
  EXPECT_NE(error.description.find("lock file"), std::string::npos) << error.description;
  EXPECT_TRUE(fs::is_directory(folder / "v4_indoor_db.lock"));
  host->setEngineReadDataBase(false);
  fs::remove(folder / "v4_indoor_db.lock");
  host->setEngineReadDataBase(true);
  EXPECT_TRUE(host->ownsIndoorCache());
}

}  // namespace
