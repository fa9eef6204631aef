// The renderer host's drawing kit: made with the host, drawn through inside
// the engine's frame, cleared at teardown with the host's context current.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/overlay/gles_utility.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "tests/mapkit/map_bundle_test.hpp"
#include "tests/mapkit/overlay/recording_gl.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

class KitHost : public MapBundleTest {};

// Draws a red line across the frame's middle row at render stage 5, at GL
// points of the engine's frame (the camera's matrices are still loaded).
class LineAtStageFive : public QVES1RenderDelegate {
 public:
  void render(QVES1Render* host, int stage) override {
    if (stage != 5) return;
    GLESUtility* kit = host->glesUtility();
    vx_projection* p = host->projection();
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    vx_projection_win2map(p, &x0, &y0, -8, host->backingHeight() / 2.0);
    vx_projection_win2map(p, &x1, &y1, host->backingWidth() + 8, host->backingHeight() / 2.0);
    const QVColor red = QVColor::rgba(1, 0, 0, 1);
    const std::vector<QVGLPoint> line = {{x0, y0}, {x1, y1}};
    kit->drawColoredLinesWithPoints(line.data(), 2, &red, host->mapLenForPixelLen(6), false, QVLineJoinRound,
                                    QVLineCapButt, false, 0);
    ++drawn;
  }
  int drawn = 0;
};

TEST_F(KitHost, OverlaysDrawThroughTheHostsKitInsideTheFrame) {
  std::unique_ptr<QVES1Render> host = QVES1Render::create(64, 48);
  ASSERT_TRUE(host);
  ASSERT_NE(host->glesUtility(), nullptr);
  LineAtStageFive d;
  host->setDelegate(&d);
  host->render();
  ASSERT_GT(d.drawn, 0);
  const platform::graphics::image frame = host->readFrame();
  test_support::rgba_image img{frame.width, frame.height, frame.rgba};
  EXPECT_GT(test_support::count_pixels_near(img, 255, 0, 0, 40), 64 * 2);
  host->setDelegate(nullptr);
}

TEST_F(KitHost, TeardownClearsTheKitWithTheHostsContextCurrent) {
  std::unique_ptr<QVES1Render> host = QVES1Render::create(32, 32);
  ASSERT_TRUE(host);
  overlay_test::record() = overlay_test::GLRecord{};
  host->glesUtility()->setGLCalls(&overlay_test::recordingGLESCalls());
  const GLuint line = host->glesUtility()->lineTexture();
  ASSERT_NE(line, 0u);
  host.reset();
  EXPECT_EQ(overlay_test::record().deleted, (std::vector<GLuint>{line}));
  EXPECT_TRUE(overlay_test::record().deletedWithContext);
}

}  // namespace
