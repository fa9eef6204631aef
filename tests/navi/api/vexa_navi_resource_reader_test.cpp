/*
 * Checks how the resource reader finds pictures in a bundle on disk and logos built into the
 * program. Each reader gets an environment that names the bundle's parent folder and the screen
 * scale, and that records its log lines and alerts in a Told. Log lines arrive during the call,
 * but alerts arrive only once the test drains the queue. Tests of normal lookups use the bundle in
 * the source tree, while those of damaged, linked or missing resources build a temporary folder.
 */
#include "navi/api/vexa_navi_resource_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dispatch/main_queue.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

fs::path SourceDir() { return test_support::source_path(""); }

// What the reader has reported so far, in order, across its creation and later calls.
struct Told {
  std::vector<std::string> logs;
  std::vector<VexaNaviAlert> alerts;
};

// The environment keeps a pointer to the queue and references to the record, so both must outlive
// the reader made from it.
VexaNaviResourceReader::Environment Env(const fs::path& mainBundle, platform::dispatch::main_queue& q, Told& told,
                                        double scale = 2.0) {
  VexaNaviResourceReader::Environment env;
  env.mainBundle = mainBundle;
  env.mainQueue = &q;
  env.log = [&told](const std::string& line) { told.logs.push_back(line); };
  env.showAlert = [&told](const VexaNaviAlert& a) { told.alerts.push_back(a); };
  env.screenScale = scale;
  return env;
}

struct ResourceReaderWithBundle : ::testing::Test {
  // The order of these members matters: the reader is built last because it reports to the other
  // two, and so it is also destroyed first.
  platform::dispatch::main_queue q;
  Told told;
  VexaNaviResourceReader reader{Env(SourceDir() / "navi" / "resources", q, told)};
};

// Same picture: same size and pixels.
bool Same(const VexaNaviImage& a, const VexaNaviImage& b) {
  // An absent image equals nothing, not even another absent one, so a true result also shows that
  // both were found. The scale is not compared.
  return a && b && a->width == b->width && a->height == b->height && a->rgba == b->rgba;
}

TEST_F(ResourceReaderWithBundle, FindsTheBundleAndItsPictures) {
  ASSERT_TRUE(reader.checkIsBundleValid());
  // Still empty after creation and one check, as both would have logged a missing bundle.
  EXPECT_TRUE(told.logs.empty());
  const VexaNaviImage zoom = reader.imageNamed("default_navi_zoomin_normal");
  ASSERT_TRUE(zoom);
  EXPECT_EQ(zoom->width, 96);  // drawn for the scale-2 screen
  // 96 pixels at scale 2 make 48 points.
  EXPECT_EQ(zoom->point_width(), 48);
  EXPECT_TRUE(reader.imageNamed("laneInfo/default_navi_land_bg_normal"));
  EXPECT_TRUE(reader.hudImageNamed("default_navi_hud_speed"));
  EXPECT_FALSE(reader.imageNamed("no_such_picture"));
  EXPECT_FALSE(reader.imageNamed(std::nullopt));
  EXPECT_FALSE(reader.hudImageNamed(std::nullopt));
}

// Type 57 gets the picture of type 9, while type 3 has its own. A negative type gets no picture at
// all, not the fallback. The HUD icons follow the same rule with their own set.
TEST_F(ResourceReaderWithBundle, TurnIconsFallBackToTypeNine) {
  const VexaNaviImage nine = reader.turnIconImageWithIconType(9);
  ASSERT_TRUE(nine);
  EXPECT_TRUE(Same(reader.turnIconImageWithIconType(57), nine));
  EXPECT_FALSE(Same(reader.turnIconImageWithIconType(3), nine));
  EXPECT_FALSE(reader.turnIconImageWithIconType(-1));
  const VexaNaviImage hudNine = reader.hudTurnIconImageWithIconType(9);
  ASSERT_TRUE(hudNine);
  EXPECT_TRUE(Same(reader.hudTurnIconImageWithIconType(57), hudNine));
  EXPECT_FALSE(reader.hudTurnIconImageWithIconType(-1));
}

// The back code and the select code are put together in the file name, so "a" and "3" give
// landfront_a3. If a code is absent there is no picture, not one with a shortened name.
TEST_F(ResourceReaderWithBundle, LanePicturesJoinTheirCodes) {
  const VexaNaviImage select = reader.laneSelectImageWithLaneBackType("a", "3");
  ASSERT_TRUE(select);
  EXPECT_TRUE(Same(select, reader.imageNamed("laneInfo/default_navi_landfront_a3")));
  EXPECT_FALSE(reader.laneSelectImageWithLaneBackType("a", std::nullopt));
  EXPECT_TRUE(Same(reader.laneBackImageWithLaneBackType("f"), reader.imageNamed("laneInfo/default_navi_landback_f")));
  EXPECT_FALSE(reader.laneBackImageWithLaneBackType(std::nullopt));
}

// A code becomes part of a file name, so it must be non-empty and hold only ASCII letters, digits,
// underscores and hyphens. Slashes, dots, spaces, line breaks and bytes outside ASCII are refused.
TEST_F(ResourceReaderWithBundle, LaneCodesFromDataMustBeResourceCodes) {
  struct Case {
    const char* code;
    bool valid;
  };
  const Case cases[] = {{"a", true},      {"3", true},     {"Ab_-09", true}, {"", false},
                        {"a/b", false},   {"..", false},   {"a.b", false},   {"a b", false},
                        {"(null)", false}, {"f\n", false}, {"\xE5\x8F\xB3", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(VexaNaviResourceReader::isResourceCode(c.code), c.valid) << c.code;
    // Being valid concerns only the spelling: a code such as "Ab_-09" may have no picture, so the
    // lookups below are for refused codes.
    if (c.valid) continue;
    EXPECT_FALSE(reader.laneBackImageWithLaneBackType(std::string(c.code))) << c.code;
    // The bad code is tried in each position beside a good one, so the good one cannot be the
    // cause of the refusal.
    EXPECT_FALSE(reader.laneSelectImageWithLaneBackType(std::string(c.code), "3")) << c.code;
    EXPECT_FALSE(reader.laneSelectImageWithLaneBackType("a", std::string(c.code))) << c.code;
  }
  // The checked codes still find their pictures.
  EXPECT_TRUE(reader.laneSelectImageWithLaneBackType("a", "3"));
  EXPECT_TRUE(reader.laneBackImageWithLaneBackType("f"));
}

// The second name first goes down into a folder and then climbs two levels, so looking only at the
// start of a name would not catch it. Absolute and empty names are refused too.
TEST_F(ResourceReaderWithBundle, NamesThatLeaveTheBundleAnswerNothing) {
  // A real picture one folder up, reachable only through "..".
  for (const char* name : {"../images/default_navi_zoomin_normal", "turnIcon/../../images/default_navi_camera",
                           "/etc/passwd", ""})
    EXPECT_FALSE(reader.imageNamed(name)) << name;
}

// Each screen takes the pictures drawn for it, the same size in points: the
// car, the badges, the way points and the compasses are sharp at scale 2 and
// 3. A bundle without them, or with a bad one, gives the next smaller.
TEST(ResourceReader, PicturesFollowTheScreenScale) {
  const fs::path bundleFolder = SourceDir() / "navi" / "resources";
  // The screen's scale, then the width and scale of the picture expected for it. The last can be
  // lower than the screen's.
  struct Case {
    double screen;
    int pixels;
    double scale;
  };
  // A screen of 2.5 lies between two sets and takes the lower one: 96 pixels at scale 2, still 48
  // points. A scale of 0 is treated as 1.
  for (const Case c : {Case{1, 48, 1}, Case{2, 96, 2}, Case{3, 144, 3}, Case{2.5, 96, 2}, Case{0, 48, 1}}) {
    SCOPED_TRACE(c.screen);
    platform::dispatch::main_queue q;
    Told told;
    VexaNaviResourceReader reader{Env(bundleFolder, q, told, c.screen)};
    for (const char* name : {"default_navi_car_icon", "default_navi_camera", "default_navi_route_waypoint",
                             "default_navi_location_compass", "default_navi_map_compass", "hud/default_navi_hud_speed"}) {
      SCOPED_TRACE(name);
      const VexaNaviImage image = reader.imageNamed(name);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->width, c.pixels);
      EXPECT_EQ(image->scale, c.scale);
      EXPECT_EQ(image->point_width(), 48);
    }
    // Turn icons are drawn larger, but they too keep one size in points on each of these screens.
    EXPECT_EQ(reader.turnIconImageWithIconType(11)->point_width(), 80);
  }
  // Only the small picture, or a bad large one: the small one at scale 1.
  test_support::temp_dir dir;
  const fs::path images = dir / "VexaNavi.bundle" / "images";
  fs::create_directories(images);
  fs::copy_file(bundleFolder / "VexaNavi.bundle" / "images" / "default_navi_camera.png", images / "default_navi_camera.png");
  // The car gets a broken @3x file and no @2x, so a scale 3 screen must pass over both to reach
  // the plain file. The camera has the plain file alone.
  fs::copy_file(bundleFolder / "VexaNavi.bundle" / "images" / "default_navi_car_icon.png", images / "default_navi_car_icon.png");
  { std::ofstream(images / "default_navi_car_icon@3x.png") << "not a picture"; }
  platform::dispatch::main_queue q;
  Told told;
  VexaNaviResourceReader reader{Env(dir.path(), q, told, 3)};
  for (const char* name : {"default_navi_camera", "default_navi_car_icon"}) {
    const VexaNaviImage image = reader.imageNamed(name);
    ASSERT_TRUE(image) << name;
    EXPECT_EQ(image->width, 48) << name;
    // The image reports the scale of the file used, not the screen's 3, so 48 pixels stay 48
    // points instead of shrinking to 16.
    EXPECT_EQ(image->scale, 1) << name;
  }
}

// The same picture is placed in one folder twice, as a copy and as a link. The copy loads, so the
// link is refused for being a link and not for its place or content.
TEST(ResourceReader, APictureLinkIsNotFollowed) {
  test_support::temp_dir dir;
  const fs::path images = dir / "VexaNavi.bundle" / "images";
  fs::create_directories(images / "hud");
  const fs::path real = SourceDir() / "navi" / "resources" / "VexaNavi.bundle" / "images" / "default_navi_camera.png";
  // A link to a missing file would fail to load anyway and prove nothing, so the target must
  // exist.
  ASSERT_TRUE(fs::exists(real));
  fs::copy_file(real, images / "hud" / "copied.png");
  fs::create_symlink(real, images / "hud" / "linked.png");
  platform::dispatch::main_queue q;
  Told told;
  VexaNaviResourceReader reader{Env(dir.path(), q, told)};
  EXPECT_TRUE(reader.imageNamed("hud/copied"));
  EXPECT_FALSE(reader.imageNamed("hud/linked"));
}

// Creation and each check log at once and queue one alert for the main queue.
TEST(ResourceReader, MissingBundleIsToldAtCreationAndAtEveryCheck) {
  test_support::temp_dir empty;
  platform::dispatch::main_queue q;
  Told told;
  VexaNaviResourceReader reader(Env(empty.path(), q, told));
  EXPECT_FALSE(reader.bundle());
  ASSERT_EQ(told.logs.size(), 1u);
  EXPECT_EQ(told.logs[0], "[VexaNaviKit] 无效的资源bundle，请检查VexaNavi.bundle是否正确导入。");
  EXPECT_TRUE(told.alerts.empty());  // the alert waits for the main queue
  q.drain();
  ASSERT_EQ(told.alerts.size(), 1u);
  // The title is the log text without its "[VexaNaviKit] " prefix, and the alert has no separate
  // message.
  EXPECT_EQ(told.alerts[0].title, "无效的资源bundle，请检查VexaNavi.bundle是否正确导入。");
  EXPECT_FALSE(told.alerts[0].message);
  EXPECT_EQ(told.alerts[0].buttons, std::vector<std::string>{"OK"});

  EXPECT_FALSE(reader.checkIsBundleValid());
  EXPECT_FALSE(reader.checkIsBundleValid());
  q.drain();
  // One from creation and two from the checks. The counts are taken before the lookups below,
  // which here only have to return nothing.
  EXPECT_EQ(told.logs.size(), 3u);
  EXPECT_EQ(told.alerts.size(), 3u);
  EXPECT_FALSE(reader.turnIconImageWithIconType(9));
  EXPECT_FALSE(reader.imageNamed("default_navi_camera"));
}

// The folder is empty because the logos do not come from the bundle, so they must load even when
// it is missing.
TEST(ResourceReader, LogosFollowTheScreenScale) {
  test_support::temp_dir empty;
  platform::dispatch::main_queue q;
  const struct {
    double scale;
    int pixelWidth, pixelHeight;
    double pointWidth;
    int hudPixelWidth;
  } rows[] = {
      {2.0, 244, 58, 122.0, 140},       // scale 2: the pictures drawn for it
      {1.0, 122, 29, 122.0, 70},        // scale 1: the small ones
      {3.0, 366, 87, 122.0, 210},       // scale 3: its own, the same size in points
      {1.5, 122, 29, 122.0 / 1.5, 70},  // any other scale: the small ones at it
  };
  for (const auto& r : rows) {
    Told told;
    VexaNaviResourceReader reader(Env(empty.path(), q, told, r.scale));
    const VexaNaviImage logo = reader.logoImage();
    ASSERT_TRUE(logo) << r.scale;
    EXPECT_EQ(logo->width, r.pixelWidth);
    EXPECT_EQ(logo->height, r.pixelHeight);
    // Unlike a bundle picture, a logo takes the screen's own scale even when the small one stands
    // in: at 1.5, 122 pixels become about 81.3 points.
    EXPECT_EQ(logo->scale, r.scale);
    EXPECT_DOUBLE_EQ(logo->point_width(), r.pointWidth);
    const VexaNaviImage hud = reader.hudLogoImage();
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->width, r.hudPixelWidth);
  }
}

// The logos of the three scales are one drawing: each larger one, its
// pixels averaged down to scale 1, is the small one (smooth shapes worked
// out in points, not a pixel font that only doubles).
TEST(ResourceReader, TheLogosOfEveryScaleAreOneDrawing) {
  test_support::temp_dir empty;
  platform::dispatch::main_queue q;
  for (const char* name : {"telvoran", "telvoranHUD"}) {
    // Filled in the order 1, 2, 3, so the picture for scale k is at index k - 1.
    std::vector<VexaNaviImage> byScale;
    for (const double scale : {1.0, 2.0, 3.0}) {
      Told told;
      VexaNaviResourceReader reader(Env(empty.path(), q, told, scale));
      byScale.push_back(reader.embeddedImageNamed(name));
      ASSERT_TRUE(byScale.back()) << name << " " << scale;
    }
    const VexaNaviImage& small = byScale[0];
    for (const int k : {2, 3}) {
      const VexaNaviImage& large = byScale[std::size_t(k - 1)];
      // The exact multiples also keep the block reads below inside the larger picture, so they
      // must hold before the loop runs.
      ASSERT_EQ(large->width, small->width * k);
      ASSERT_EQ(large->height, small->height * k);
      double differ = 0;
      for (int y = 0; y < small->height; ++y)
        for (int x = 0; x < small->width; ++x) {
          // Premultiplied means of the k x k block, against the small pixel.
          double a = 0, g = 0;
          for (int j = 0; j < k; ++j)
            for (int i = 0; i < k; ++i) {
              // Four bytes per pixel, row by row. With k = 2, x = 5, y = 3, i = 1 and j = 0 this
              // is row 6, column 11; in a picture 244 wide that is byte (6 * 244 + 11) * 4 = 5900.
              const std::uint8_t* p = large->rgba.data() + (std::size_t(y * k + j) * large->width + (x * k + i)) * 4;
              a += p[3];
              // Green is weighted by alpha so that the hidden colour of clear pixels does not
              // count: green 200 at alpha 51 adds 40, and at alpha 0 nothing.
              g += p[1] * p[3] / 255.0;
            }
          a /= k * k;
          g /= k * k;
          const std::uint8_t* s = small->rgba.data() + (std::size_t(y) * small->width + x) * 4;
          differ += std::abs(a - s[3]) + std::abs(g - s[1] * s[3] / 255.0);
        }
      // The mean per small pixel of the alpha and green differences together, on the 0 to 255
      // scale. Being off by 2 in alpha and 1 in green everywhere gives 3 and passes, which leaves
      // room for rounding and edge smoothing.
      EXPECT_LT(differ / (small->width * small->height), 4.0) << name << " at " << k << "x";
    }
  }
}

TEST(ResourceReader, UnknownEmbeddedNameIsLogged) {
  test_support::temp_dir empty;
  platform::dispatch::main_queue q;
  Told told;
  VexaNaviResourceReader reader(Env(empty.path(), q, told, 2.0));
  // Creation has already logged the missing bundle; clearing that leaves only the line from the
  // lookup to count.
  told.logs.clear();
  EXPECT_FALSE(reader.embeddedImageNamed("telvoran2x"));  // becomes "telvoran2x2x"
  ASSERT_EQ(told.logs.size(), 1u);
  // The log gives the name with the scale suffix added, not the name the caller passed.
  EXPECT_EQ(told.logs[0], "Could not find an embedded image for telvoran2x2x");
}

}  // namespace
