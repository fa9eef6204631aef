// Traffic grids: the nibble fields, the runs of one state, the bounds of the
// stream and the rebuild rule.

#include "mapengine/render/tg_tmc_grid.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "mapengine/data/core/tg_map_parameter.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "tests/support/mapengine/traffic/traffic_stream_writer.hpp"

namespace {

using traffic_test::Bytes;
using traffic_test::Element;
using traffic_test::Point;
using traffic_test::Segment;

constexpr const char* kGrid = "132100231012301";

// GL units of one level-20 pixel, with the grid's top-left corner at 0.
TgMapParameter Parameters() {
  tagGRQRECT area;
  CTvVexaEnv::GetGridArea20(kGrid, &area);
  TgMapParameter p;
  p.originX = area.x;
  p.originY = area.y;
  p.pixelsPerUnitX = 32;  // one grid-level pixel (32 level-20 pixels) per GL unit
  p.pixelsPerUnitY = 32;
  return p;
}

TgTMCGrid* Decode(const Bytes& stream) {
  auto* grid = new TgTMCGrid;
  const Bytes payload = traffic_test::trafficPayload("tag", 7, stream);
  grid->SetDataWithBuffer(Parameters(), kGrid, payload.data(), static_cast<uint32_t>(payload.size()), 100);
  return grid;
}

TEST(TrafficStream, FieldsReadNibblesHighFirst) {
  const uint8_t bytes[] = {0x12, 0x34, 0x12, 0x34, 0xF0, 0xF0};
  TgTMCGrid g;
  g.StartStream(bytes, sizeof(bytes));
  EXPECT_EQ(g.ReadBit(8), 0x12u);
  EXPECT_EQ(g.ReadBit(8), 0x34u);
  EXPECT_EQ(g.ReadBit(12), 0x312u);
  EXPECT_EQ(g.ReadBit(4), 4u);
  EXPECT_EQ(g.ReadBitc(4), 15);   // a 4-bit delta of F
  EXPECT_EQ(g.ReadBitc(0), 0);    // no width, nothing read
  EXPECT_EQ(g.ReadBitc(8), 15);   // 0x0F: nibbles 0 and F
  EXPECT_FALSE(g.Overrun());
  EXPECT_EQ(g.ReadBit(8), 0u);    // past the end
  EXPECT_TRUE(g.Overrun());
  const uint8_t f0[] = {0xF0};
  g.StartStream(f0, 1);
  EXPECT_EQ(g.ReadBitc(8), -16);  // an 8-bit delta of F0
}

TEST(TrafficStream, RunsOfOneStateMakeOneLine) {
  Element e;
  // 2, skipped 0, 2, then 3: the state-2 run takes the first and third
  // points (the skipped point's delta is lost) and closes with the width of
  // its last point; the state-3 run starts where it ended.
  e.segments.push_back({100, 100, {{10, 0, 3, 30}, {50, 50, 0, 99}, {10, 0, 3, 31}, {0, 10, 4, 60}}});
  std::unique_ptr<TgTMCGrid> g(Decode(traffic_test::encodeStream({e})));
  ASSERT_EQ(g->Lines().size(), 2u);
  EXPECT_EQ(g->GetTrafficVersion(), 7);
  const TgTMCLine& jam = g->Lines()[0];
  EXPECT_EQ(jam.Status(), 2);
  ASSERT_EQ(jam.Roads().size(), 1u);
  EXPECT_FLOAT_EQ(jam.Roads()[0].width, 31);
  ASSERT_EQ(jam.Roads()[0].polylines.size(), 1u);
  const std::vector<float> expected{100, 100, 110, 100, 120, 100};
  EXPECT_EQ(jam.Roads()[0].polylines[0], expected);
  const TgTMCLine& slow = g->Lines()[1];
  EXPECT_EQ(slow.Status(), 3);
  const std::vector<float> second{120, 100, 120, 110};
  EXPECT_EQ(slow.Roads()[0].polylines[0], second);
}

TEST(TrafficStream, StreamsWithoutLines) {
  struct Case {
    const char* what;
    Bytes stream;
  };
  Element e;
  e.segments.push_back({1, 1, {{1, 1, 1, 10}, {1, 1, 1, 10}}});
  Bytes whole = traffic_test::encodeStream({e});
  const Case cases[] = {
      {"flag 0x10: no elements", Bytes{0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"six bytes", Bytes(whole.begin(), whole.begin() + 6)},
      {"cut inside the element", Bytes(whole.begin(), whole.begin() + 12)},
      {"count beyond the elements", Bytes{0x08, 0xFF, 0xFF, 0xFF, 0x88, 0x8F, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TgTMCGrid> g(Decode(c.stream));
    EXPECT_TRUE(g->Lines().empty()) << c.what;
  }
  // A payload shorter than its tag and version.
  TgTMCGrid g;
  const uint8_t cut[] = {9, 'a', 'b'};
  EXPECT_FALSE(g.SetDataWithBuffer(Parameters(), kGrid, cut, sizeof(cut), 0));
  EXPECT_TRUE(g.Lines().empty());
}

TEST(TrafficStream, CompletedElementsStayWhenALaterOneIsCut) {
  Element one, two;
  one.segments.push_back({10, 10, {{5, 0, 1, 20}, {5, 0, 1, 20}}});
  two.segments.push_back({50, 50, {{5, 0, 2, 20}, {5, 0, 2, 20}, {5, 0, 2, 20}}});
  Bytes stream = traffic_test::encodeStream({one, two});
  stream.resize(stream.size() - 9);  // the second element loses its end
  std::unique_ptr<TgTMCGrid> g(Decode(stream));
  ASSERT_EQ(g->Lines().size(), 1u);
  EXPECT_EQ(g->Lines()[0].Status(), 0);
}

TEST(TrafficStream, LinesAreRebuiltForZoomChangesAtRest) {
  Element e;
  e.segments.push_back({10, 10, {{20, 0, 1, 40}, {20, 10, 1, 40}}});
  std::unique_ptr<TgTMCGrid> g(Decode(traffic_test::encodeStream({e})));
  TgRenderContext context;
  MapState& camera = context.GetMapState();
  struct Case {
    float from, to;
    bool still;
    bool rebuilt;
  };
  const Case cases[] = {
      {12.5f, 12.8f, true, true},    // more than 0.2 at rest
      {12.5f, 12.8f, false, false},  // still moving
      {11.5f, 11.8f, true, false},   // below 12
      {12.9f, 13.0f, false, true},   // a new whole level
      {13.0f, 13.1f, true, false},   // 0.1
  };
  for (const Case& c : cases) {
    camera.glUnitsPerWindowPixel = 1.0f;
    // Built at `from` (by way of another whole level).
    for (float z : {c.from - 5.0f, c.from}) {
      camera.zoom = z;
      context.SetMapState(0, 0, z, 0, 0);
      g->RebuildLinesIfNeeded(&context);
    }
    ASSERT_FLOAT_EQ(g->BuiltZoom(), c.from);
    camera.zoom = c.to;
    context.SetMapState(0, 0, c.to, 0, 0);  // the camera changed: counter 1
    if (c.still) context.SetMapState(0, 0, c.to, 0, 0);  // one still frame: 2
    EXPECT_EQ(g->RebuildLinesIfNeeded(&context), c.rebuilt) << c.from << " -> " << c.to;
  }
  ASSERT_EQ(g->Lines().size(), 1u);
  EXPECT_GT(g->Lines()[0].VertexCount(), 0);
}

}  // namespace
