// The sample route service's junction views: heading-up, the way out on the
// side the road turns to.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "examples/sample_vector_cross.hpp"
#include "raz/cross/vector/cross_decoder.hpp"
#include "raz/cross/vector/cross_pict.hpp"
#include "raz/cross/vector/cross_render.hpp"
#include "tests/support/common/bmp_picture.hpp"

namespace {

// A request body for one junction: the way in and the way out, two points
// each (degrees east, north), as the vector junction manager writes it.
std::string Body(double inX1, double inY1, double inX2, double inY2, double outX1, double outY1, double outX2,
                 double outY2) {
  auto leg = [](const char* tag, double x1, double y1, double x2, double y2) {
    return std::string("<") + tag + " RF=\"1\"><x1>" + std::to_string(x1) + "</x1><y1>" + std::to_string(y1) +
           "</y1><x2>" + std::to_string(x2) + "</x2><y2>" + std::to_string(y2) + "</y2></" + tag + ">";
  };
  return "<cross Type=\"0\" Flag=\"0\" Vers=\"1.0\" Width=\"200\" Height=\"200\"><pict>" +
         leg("in", inX1, inY1, inX2, inY2) + leg("out", outX1, outY1, outX2, outY2) + "</pict></cross>";
}

TEST(SampleJunctionView, HeadingUpWithTheWayOutOnItsSide) {
  struct Case {
    const char* what;
    double inDx, inDy;    // direction of the way in (east, north)
    double outDx, outDy;  // direction of the way out
    int side;             // -1 out to the left, 1 to the right, 0 straight up
  };
  const Case cases[] = {
      {"east, then right to the south", 1, 0, 0, -1, 1},
      {"east, then left to the north", 1, 0, 0, 1, -1},
      {"south, then right to the west", 0, -1, -1, 0, 1},
      {"north, then left to the west", 0, 1, -1, 0, -1},
      {"west, straight on", -1, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    const double x = 116.35, y = 39.9, step = 0.001;
    const std::string reply = vexa_example::VectorCrossReply(
        Body(x - c.inDx * step, y - c.inDy * step, x, y, x, y, x + c.outDx * step, y + c.outDy * step));
    CCrossDecoder decoder;
    ASSERT_GT(decoder.Decode(reinterpret_cast<const unsigned char*>(reply.data()), static_cast<int>(reply.size())), 0)
        << c.what;
    std::unique_ptr<CCrossPict> picture(decoder.GetCrossByIdx(0));
    ASSERT_NE(picture, nullptr) << c.what;
    const CCrossRoad* in = nullptr;
    const CCrossRoad* out = nullptr;
    for (const CCrossRoad* road : picture->m_roads) {
      if ((road->m_flags & CCrossRoad::kLeaving) != 0) {
        out = road;
      } else if ((road->m_flags & CCrossRoad::kEntering) != 0) {
        in = road;
      }
    }
    ASSERT_TRUE(in != nullptr && out != nullptr && !in->m_points.empty() && !out->m_points.empty()) << c.what;
    // The way in starts at the bottom middle and runs up to the centre.
    EXPECT_EQ(in->m_points.front().x, 100) << c.what;
    EXPECT_EQ(in->m_points.front().y, 200) << c.what;
    EXPECT_EQ(in->m_points.back().y, 100) << c.what;
    const tagShapeNodeCoor end = out->m_points.back();
    if (c.side == 0) {
      EXPECT_EQ(end.x, 100) << c.what;
      EXPECT_EQ(end.y, 0) << c.what;
    } else {
      EXPECT_EQ(end.x, c.side > 0 ? 200 : 0) << c.what;
      EXPECT_EQ(end.y, 100) << c.what;
    }
  }
}

// The drawn junction shows the roads the route takes as roads: on the way
// in (from the bottom middle up to the centre) the road's light fill lies
// on both sides of the route line, as on the cross road, not only the line
// on the background.
TEST(SampleJunctionView, TheRoutesRoadsAreDrawnAsRoads) {
  const double x = 116.35, y = 39.9, step = 0.001;
  const std::string reply = vexa_example::VectorCrossReply(Body(x - step, y, x, y, x, y, x, y - step));
  CCrossDecoder decoder;
  ASSERT_GT(decoder.Decode(reinterpret_cast<const unsigned char*>(reply.data()), static_cast<int>(reply.size())), 0);
  std::unique_ptr<CCrossPict> picture(decoder.GetCrossByIdx(0));
  ASSERT_NE(picture, nullptr);
  CCrossRender render(400, 400);
  ASSERT_TRUE(render.RenderCross(picture.get()));
  std::unique_ptr<unsigned char[]> bmp(render.GetBuf());
  test_support::rgba_image image;
  ASSERT_TRUE(test_support::image_from_bmp(bmp.get(), 400 * 400 * 4 + CCrossRender::kBmpHeader, image));
  using test_support::rgb_at;
  // The way in at y 300 (picture 150): the route in the middle, the road's
  // fill 8 pixels either side of it, the background further out.
  EXPECT_EQ(rgb_at(image, 200, 300), CCrossRender::kRoute);
  EXPECT_EQ(rgb_at(image, 200 - 9, 300), CCrossRender::kFill);
  EXPECT_EQ(rgb_at(image, 200 + 9, 300), CCrossRender::kFill);
  EXPECT_EQ(rgb_at(image, 200 - 30, 300), CCrossRender::kBackground);
}

}  // namespace
