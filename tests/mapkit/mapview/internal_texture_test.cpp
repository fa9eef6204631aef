/*
 * Checks which style sheets, textures and parameters the feed hands to the engine, and in what
 * order, for each map look. The fixture builds a throwaway bundle and points the shared resources
 * at it; Feed then runs one creation or update against callbacks that turn each hand-over into a
 * line of text. Tests compare whole lists where order matters and search for single lines where it
 * does not. No real engine or GL context is involved.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "mapkit/mapview/qv_internal_texture.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Each data file of a test bundle holds its own name, so the recorder can
// tell which file went where.
class QVInternalTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resources object is shared by the whole process, so its path is kept here and put back
    // in TearDown; otherwise later tests would read from this test's directory.
    saved = QVResources::sharedResources().bundlePath();
    fs::create_directories(dir / "Vexa.bundle" / "Vexa3D.bundle");
    for (int i = 0; i < QVResources::kStyleSlots; ++i) File(QVResources::styleFileName(i));
    for (int i = 0; i < QVResources::kTextureSlots; ++i) File(QVResources::textureFileName(i));
    QVResources::sharedResources().setBundlePath(dir / "Vexa.bundle");
  }
  void TearDown() override { QVResources::sharedResources().setBundlePath(saved); }
  void File(const std::string& name) {
    test_support::write_file(dir / "Vexa.bundle" / "Vexa3D.bundle" / (name + ".data"), name);
  }
  // Call it before Feed. The fixture and its directory are made anew for each test, so a removal
  // does not carry over.
  void Remove(const std::string& name) { fs::remove(dir / "Vexa.bundle" / "Vexa3D.bundle" / (name + ".data")); }

  // Runs one creation or update and returns its calls in order. A texture call becomes its slot
  // and file content, such as "9 dash_tq"; a style call also carries its kind and compression,
  // such as "style 0 style_1_7_1445219169 1".
  std::vector<std::string> Feed(QVInternalTextureArgument a, bool update) {
    std::vector<std::string> calls;
    InternalTextureSink sink;
    sink.style = [&](GLMapper*, const std::string& b, int kind, int compression) {
      calls.push_back("style " + std::to_string(kind) + " " + b + " " + std::to_string(compression));
      return 0;
    };
    sink.texture = [&](GLMapper*, const std::string& b, int id) {
      calls.push_back(std::to_string(id) + " " + b);
      return 1;
    };
    sink.parameter = [&](GLMapper*, int id, const vx_parameter_struct& v) {
      calls.push_back("param " + std::to_string(id) + " " + std::to_string(v.value1) + "," +
                      std::to_string(v.value2) + "," + std::to_string(v.value3) + "," + std::to_string(v.value4));
    };
    QVInternalTexture feed(sink);
    // Only a non-null marker, since the feed does nothing on an update without an engine. The
    // callbacks ignore the pointer, and it must not be dereferenced as an engine.
    a.engine = reinterpret_cast<GLMapper*>(this);
    if (update)
      feed.updateInternalTextureWithArgument(a);
    else
      feed.initInternalTextureWithArgument(a);
    return calls;
  }

  test_support::temp_dir dir;
  fs::path saved;
};

using FeedCalls = std::vector<std::string>;

TEST_F(QVInternalTextureTest, StandardLookAtCreationInOrderWithoutParameters) {
  EXPECT_EQ(Feed({}, false), (FeedCalls{"style 0 style_1_7_1445219169 1", "style 1 style_50_7_1445670996 1",
                                    "31 icons_50_7_1444880375", "0 icons_1_7_1444880368", "1 bktile_1",
                                    "2 roadarrow", "3 lineround", "8 dash", "9 dash_tq", "10 dash_cd", "6 tgl",
                                    "5 tyl", "4 trl", "7 tbl", "18 tnl", "41 3d_sky_1"}));
}

// Parameter 2501 brackets the whole update: 0,1,0,0 comes before the first sheet and 1,0,0,0 after
// everything else. The other three parameters follow the textures but stay inside that bracket.
TEST_F(QVInternalTextureTest, NightUpdateStopsAndStartsTheTaskThreads) {
  QVInternalTextureArgument night;
  night.mapType = 1;
  EXPECT_EQ(Feed(night, true),
            (FeedCalls{"param 2501 0,1,0,0", "style 0 style_5_7_1445391719 1", "style 1 style_50_7_1445670996 1",
                   "31 icons_50_7_1444880375", "0 icons_2_7_1445580283", "1 bktile_2", "2 roadarrow", "3 lineround",
                   "8 dash", "9 dash_tq", "10 dash_cd", "6 tgl_n", "5 tyl_n", "4 trl_n", "7 tbl_n", "18 tnl_n",
                   "41 3d_sky_2", "param 2011 0,0,0,0", "param 2401 0,0,0,0", "param 2013 0,1,0,0",
                   "param 2501 1,0,0,0"}));
}

TEST_F(QVInternalTextureTest, SheetOfEachMapTypeAndStyle) {
  struct Row {
    std::int64_t mapType, style;
    const char* sheet;  // nullptr: no map sheet
  } rows[] = {
      {0, 1, "style_3_7_1445827513"},  // satellite
      {1, 2, "style_5_7_1445391719"},  // navigation at night: style type 4
      {0, 2, "style_4_7_1445391691"},
      {0, 3, "style_6_7_1445325996"},
      {2, 0, nullptr},
      {0, 4, nullptr},
  };
  for (const Row& r : rows) {
    QVInternalTextureArgument a;
    a.mapType = r.mapType;
    a.mapStyleType = r.style;
    const FeedCalls calls = Feed(a, false);
    // An empty list is not the test for a missing map sheet: map type 2 still hands over textures,
    // so its first call is "2 roadarrow".
    const bool has = !calls.empty() && calls[0].rfind("style 0 ", 0) == 0;
    EXPECT_EQ(has, r.sheet != nullptr) << r.mapType << "/" << r.style;
    if (r.sheet) {
      EXPECT_EQ(calls[0], std::string("style 0 ") + r.sheet + " 1");
    }
  }
}

TEST_F(QVInternalTextureTest, ThirdMapTypeHandsOnlyArrowLineDashAndTheThirdTrafficSet) {
  QVInternalTextureArgument a;
  a.mapType = 2;
  EXPECT_EQ(Feed(a, false), (FeedCalls{"2 roadarrow", "3 lineround", "8 dash", "9 dash_tq", "10 dash_cd", "6 tgl_l",
                                   "5 tyl_l", "4 trl_l", "7 tbl_l", "18 tnl_l"}));
}

// The three inputs are set together, so this pins their combined result, not which input moves
// which parameter.
TEST_F(QVInternalTextureTest, SatelliteAndBusAndNightModeParameters) {
  QVInternalTextureArgument a;
  a.mapStyleType = 1;
  a.modeValue = 1;
  a.isBus = true;
  const FeedCalls calls = Feed(a, true);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "0 icons_3_7_1444880372"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "param 2011 1,0,0,0"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "param 2401 1,0,0,0"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "param 2013 1,0,1,0"), calls.end());
}

TEST_F(QVInternalTextureTest, GroupWithAMissingFileIsSkippedWhole) {
  // This one file takes slots 2, 3, 8, 9 and 10 with it, although the other four files exist. The
  // removed sheet and sky each cost only their own call.
  Remove("dash_tq");
  Remove("style_1_7_1445219169");
  Remove("3d_sky_1");
  EXPECT_EQ(Feed({}, false), (FeedCalls{"style 1 style_50_7_1445670996 1", "31 icons_50_7_1444880375",
                                    "0 icons_1_7_1444880368", "1 bktile_1", "6 tgl", "5 tyl", "4 trl", "7 tbl",
                                    "18 tnl"}));
}

// An update with an engine sends 2501 before anything else, so a count of zero shows that the feed
// returns before its first step.
TEST(QVInternalTextureUpdate, NothingWithoutAnEngine) {
  int calls = 0;
  InternalTextureSink sink;
  sink.parameter = [&](GLMapper*, int, const vx_parameter_struct&) { ++calls; };
  QVInternalTexture feed(sink);
  feed.updateInternalTextureWithArgument({});
  EXPECT_EQ(calls, 0);
}

}  // namespace
