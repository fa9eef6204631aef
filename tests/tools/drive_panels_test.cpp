// The drive example's panel pictures show a junction as the navigation view
// does: a vector junction, drawn square by the engine, keeps its shape in
// the portrait and the landscape junction panel; a raster junction fills
// the panel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "examples/drive_panels.hpp"
#include "navi/api/vexa_navi_resource_reader.hpp"
#include "navi/ui/vexa_navi_ui_support.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/graphics/image.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/navi/mark_aspect.hpp"

namespace {

using navi_test::MarkAspect;
using navi_test::SquareJunction;

TEST(DrivePanels, AVectorJunctionKeepsItsShapeARasterOneFillsThePanel) {
  platform::dispatch::main_queue queue;
  VexaNaviResourceReader::Environment env;
  env.mainBundle = test_support::source_path("navi/resources");
  env.mainQueue = &queue;
  VexaNaviResourceReader reader(env);
  navi::ui::SetResourceReader(&reader);
  struct Row {
    int format;
    double portrait, landscape;  // the mark's aspect in each panel
  } rows[] = {{2, 1.0, 1.0}, {1, 375.0 / 190, 280.0 / 275}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.format);
    vexa_example::PanelMoment m;
    m.why = "junction";
    m.info.setIconType(3);
    m.info.setSegmentRemainDistance(299);
    m.info.setNextRoadName(std::string("西单北大街"));
    m.info.setCurrentRoadName(std::string("长安街"));
    m.junction = SquareJunction(400);
    m.junctionFormat = r.format;
    test_support::temp_dir folder;
    ASSERT_GT(vexa_example::WritePanels(folder.path(), {m}), 0);
    const auto portrait = platform::graphics::load_png(folder / "01-junction.png");
    const auto landscape = platform::graphics::load_png(folder / "01-junction-landscape.png");
    ASSERT_TRUE(portrait && landscape);
    // Below the 60-point and the 100-point headers (at scale 2).
    EXPECT_NEAR(MarkAspect(*portrait, 120), r.portrait, 0.05 * r.portrait);
    EXPECT_NEAR(MarkAspect(*landscape, 200), r.landscape, 0.05 * r.landscape);
  }
  navi::ui::SetResourceReader(nullptr);
}

}  // namespace
