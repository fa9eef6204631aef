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

namespace {

// A square picture of a grey ground with a white square in its middle, a
// quarter of its side.
platform::graphics::image SquareJunction(int side) {
  platform::graphics::image px;
  px.width = px.height = side;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const bool mark = std::abs(x - side / 2) < side / 8 && std::abs(y - side / 2) < side / 8;
      const std::uint8_t v = mark ? 255 : 0x61;
      px.rgba.insert(px.rgba.end(), {v, v, v, 255});
    }
  return px;
}

// The width over the height of the white mark below the panel's header.
double MarkAspect(const platform::graphics::image& shot, int headerRows) {
  int x0 = shot.width, x1 = -1, y0 = shot.height, y1 = -1;
  for (int y = headerRows; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const std::uint8_t* p = shot.rgba.data() + (std::size_t(y) * shot.width + x) * 4;
      if (p[0] > 240 && p[1] > 240 && p[2] > 240) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
  return x1 < x0 ? 0 : double(x1 - x0 + 1) / double(y1 - y0 + 1);
}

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
