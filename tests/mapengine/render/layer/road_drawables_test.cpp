// Road and area drawables without a frame: geometry, texture settings,
// alpha by map mode, the night drop, arrow paths and the texture file
// reader. Drawing itself is checked against golden pictures elsewhere.
#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/geometry/glfloat_point_list.hpp"
#include "mapengine/render/geometry/line_builder.hpp"
#include "mapengine/render/layer/ctv_tg_gl_lines.hpp"
#include "mapengine/render/layer/ctv_tg_gl_width_lines.hpp"
#include "mapengine/render/layer/tg_gl_polygons.hpp"
#include "mapengine/render/layer/tg_texture_file.hpp"
#include "mapengine/render/layer/tv_map_painter_utils.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "tests/support/common/encoded_images.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"
#include "tests/support/mapengine/style/style_sheet_writer.hpp"

namespace {

GlfloatPointList Line(std::initializer_list<std::pair<float, float>> points) {
  GlfloatPointList list;
  bool first = true;
  for (const auto& [x, y] : points) {
    if (first) {
      list.MoveTo(x, y);
    } else {
      list.LineTo(x, y);
    }
    first = false;
  }
  return list;
}

float Float(const std::vector<uint8_t>& bytes, size_t vertex, size_t stride, size_t at) {
  float f = 0;
  std::memcpy(&f, bytes.data() + vertex * stride + at, 4);
  return f;
}

// One record per key, for the alpha rules.
StyleSheetRef StrokeSheet() {
  style_test::SheetWriter w;
  for (int key : {20001, 20010, 20015})
    w.Record(key, 1, kStyleKindLine).Item({15}, 1, style_test::LineBody(2, 20, 2, 30, 0xFF808080, 0xFFFFFFFF));
  const auto bytes = w.Build();
  return TvVmapV4StyleCache::Parse(bytes.data(), bytes.size());
}

}  // namespace

TEST(RoadDrawables, StrokeWidthsShapeTheBand) {
  const struct {
    float front, back;
    uint32_t stride;
    float u2Left;  // of the first vertex
  } cases[] = {
      {0, 4, 24, -0.25f},                      // one stroke: no second coordinate
      {4, 6, 36, -0.25f - 2.0f / 12.0f},       // c = (6 - 4) / 12
      {4, 40, 36, -0.25f - 0.2f},              // c held at 0.2
      {6, 4, 36, -0.25f + 2.0f / 12.0f},       // a narrower casing: negative c
  };
  for (const auto& c : cases) {
    CTvTgGLWidthLines d(false, nullptr);
    ASSERT_EQ(d.AddRoadWithPointList(Line({{0, 0}, {100, 0}}), 0), 1);
    d.frontGLWidth = c.front;
    d.backGLWidth = c.back;
    d.ProcessLinesBuffer(nullptr);
    const TgGLGeometry& g = d.Front();
    ASSERT_EQ(g.Stride(), c.stride) << c.front << "/" << c.back;
    ASSERT_FALSE(g.Empty());
    EXPECT_TRUE(d.Back().Empty());
    // Half width 0.9 of the wider stroke: the first vertex is that far from
    // the centre line.
    EXPECT_NEAR(std::fabs(Float(g.VertexData(), 0, c.stride, 4)), 0.9f * std::max(c.front, c.back), 1e-4f);
    EXPECT_FLOAT_EQ(Float(g.VertexData(), 0, c.stride, 12), -0.25f);
    if (c.stride == 36) {
      // The start cap's left corner carries the widened second coordinate.
      EXPECT_NEAR(Float(g.VertexData(), 0, c.stride, 24), c.u2Left, 1e-5f) << c.front << "/" << c.back;
    }
  }
  CTvTgGLWidthLines none(false, nullptr);
  none.AddRoadWithPointList(Line({{0, 0}, {100, 0}}), 0);
  none.ProcessLinesBuffer(nullptr);
  EXPECT_TRUE(none.Front().Empty());
  EXPECT_EQ(none.AddRoadWithPointList(GlfloatPointList(), 0), 0);
}

// The strips that close the space between two one-way roads running side
// by side: only between one-way roads (arrow value not 0) whose centre
// lines lie closer than the limit and run within about 20 degrees of each
// other, and between the two sides of one loop, never between neighbouring
// segments of one line.
TEST(RoadDrawables, GapStripsJoinOnlyCloseParallelOneWayRoads) {
  struct Way {
    std::vector<std::pair<float, float>> points;
    int arrow;
  };
  const struct {
    const char* what;
    std::vector<Way> roads;
    bool strips;
  } cases[] = {
      {"two one-way roads 13 apart", {{{{0, 0}, {200, 0}}, 2}, {{{200, 13}, {0, 13}}, 3}}, true},
      {"the same, both one way along", {{{{0, 0}, {200, 0}}, 2}, {{{0, 13}, {200, 13}}, 2}}, true},
      {"10 degrees apart", {{{{0, 0}, {200, 0}}, 2}, {{{0, 13}, {200, 13 + 200 * 0.176f}}, 2}}, true},
      {"20 apart", {{{{0, 0}, {200, 0}}, 2}, {{{200, 20}, {0, 20}}, 3}}, false},
      {"two-way roads 13 apart", {{{{0, 0}, {200, 0}}, 0}, {{{200, 13}, {0, 13}}, 0}}, false},
      {"a one-way beside a two-way road", {{{{0, 0}, {200, 0}}, 2}, {{{200, 13}, {0, 13}}, 0}}, false},
      {"crossing", {{{{0, 0}, {200, 0}}, 2}, {{{100, -100}, {100, 100}}, 2}}, false},
      {"30 degrees apart", {{{{0, 0}, {200, 0}}, 2}, {{{0, 5}, {200, 5 + 200 * 0.577f}}, 2}}, false},
      {"one loop, its sides 13 apart", {{{{0, 0}, {200, 0}, {200, 13}, {0, 13}}, 2}}, true},
      {"one line with a gentle bend", {{{{0, 0}, {100, 0}, {200, 10}, {300, 10}}, 2}}, false},
  };
  for (const auto& c : cases) {
    CTvTgGLWidthLines d(false, nullptr);
    for (const Way& w : c.roads) {
      GlfloatPointList list;
      list.MoveTo(w.points[0].first, w.points[0].second);
      for (size_t i = 1; i < w.points.size(); ++i) list.LineTo(w.points[i].first, w.points[i].second);
      ASSERT_EQ(d.AddRoadWithPointList(list, w.arrow), 1);
    }
    d.frontGLWidth = 10;
    std::vector<float> xy;
    std::vector<uint32_t> triangles;
    d.GapStrips(15, 12, &xy, &triangles);
    EXPECT_EQ(!triangles.empty(), c.strips) << c.what;
    EXPECT_EQ(triangles.size() % 3, 0u) << c.what;
    for (uint32_t v : triangles) ASSERT_LT(v, xy.size() / 2) << c.what;
  }
  // The work is bounded: roads a millionth of their length wide are left as
  // they are.
  CTvTgGLWidthLines d(false, nullptr);
  d.AddRoadWithPointList(Line({{0, 0}, {200, 0}}), 2);
  d.AddRoadWithPointList(Line({{200, 1e-4f}, {0, 1e-4f}}), 3);
  d.frontGLWidth = 1e-4f;
  std::vector<float> xy;
  std::vector<uint32_t> triangles;
  d.GapStrips(2e-4f, 1.2e-4f, &xy, &triangles);
  EXPECT_TRUE(triangles.empty());
  EXPECT_TRUE(xy.empty());
}

// Built with the geometry: the strips go into the fill's band, and only for
// an opaque fill narrower than its casing.
TEST(RoadDrawables, GapStripsOnlyUnderAnOpaqueFillWithACasing) {
  const struct {
    float front, back, alpha;
    bool strips;
  } cases[] = {
      {10, 12, 1, true},
      {10, 12, 0.5f, false},  // the strips would show through the fill
      {10, 0, 1, false},      // no casing
      {12, 10, 1, false},     // the casing hidden under the fill
  };
  for (const auto& c : cases) {
    uint32_t vertices[2] = {};
    for (int close = 0; close < 2; ++close) {
      CTvTgGLWidthLines d(false, nullptr);
      d.AddRoadWithPointList(Line({{0, 0}, {200, 0}}), 2);
      d.AddRoadWithPointList(Line({{200, close ? 13.0f : 40.0f}, {0, close ? 13.0f : 40.0f}}), 3);
      d.frontGLWidth = c.front;
      d.backGLWidth = c.back;
      d.frontColor[3] = c.alpha;
      d.ProcessLinesBuffer(nullptr);
      vertices[close] = d.Front().VertexBytes() / d.Front().Stride();
    }
    EXPECT_EQ(vertices[1] > vertices[0], c.strips) << c.front << "/" << c.back << " alpha " << c.alpha;
  }
}

TEST(RoadDrawables, CapsFollowTheLineStyle) {
  const struct {
    int style;
    int vertices;  // one straight segment
  } cases[] = {{0, 4 + 2 * 4}, {4, 4 + 2 * 4}, {1, 4}, {2, 4}};
  for (const auto& c : cases) {
    CTvTgGLWidthLines d(false, nullptr);
    d.lineStyle = c.style;
    d.AddRoadWithPointList(Line({{0, 0}, {100, 0}}), 0);
    d.frontGLWidth = 4;
    d.ProcessLinesBuffer(nullptr);
    EXPECT_EQ(d.Front().VertexBytes() / 24, static_cast<uint32_t>(c.vertices)) << c.style;
    if (c.style == 0 || c.style == 4) {
      // The start cap comes first; its tip corner is flat (0.1) on overlap
      // pieces, round (0.25) otherwise.
      EXPECT_FLOAT_EQ(Float(d.Front().VertexData(), 2, 24, 16), c.style == 4 ? 0.1f : 0.25f);
    }
  }
}

TEST(RoadDrawables, DashTypesSetPeriodsAndTextures) {
  TgRenderContext context;
  for (int slot = 0; slot < kTexSlotCount; ++slot) context.textures[slot] = 100 + slot;
  const struct {
    int type;
    float period;
    bool along;
    uint32_t texture;
  } cases[] = {
      {2, 1, false, 100 + kTexWideLine}, {3, 40, true, 100 + kTexDash34},    {4, 10, true, 100 + kTexDash34},
      {5, 20, true, 100 + kTexDash5},    {8, 20, true, 100 + kTexDash891112}, {12, 20, true, 100 + kTexDash891112},
      {6, 40, true, 0},  // no listed pattern: dashed like type 3, no texture
  };
  for (const auto& c : cases) {
    CLineBuilder b(false);
    CTvTgGLDashLines::generateTexcoordsWithLineType(c.type, &b, 40);
    EXPECT_FLOAT_EQ(b.texture.period, c.period) << c.type;
    EXPECT_EQ(b.texture.alongLine, c.along) << c.type;
    EXPECT_EQ(CTvTgGLDashLines::BindDashLineTexture(&context, c.type), c.texture) << c.type;
  }
  for (uint32_t& t : context.textures) t = 0;  // not GL names: nothing to delete
}

TEST(RoadDrawables, DashedStrokesSkipRepeatedPoints) {
  auto vertices = [](GlfloatPointList list) {
    CTvTgGLDashLines d(false, nullptr);
    d.frontType = 3;
    d.backType = 3;
    d.dashScale = 40;
    d.AddRoadWithPointList(list, 0);
    d.frontGLWidth = 4;
    d.backGLWidth = 6;
    d.ProcessLinesBuffer(nullptr);
    EXPECT_EQ(d.Front().Stride(), 24u);
    EXPECT_EQ(d.Back().Stride(), 24u);
    return d.Front().VertexBytes();
  };
  // (Away from 0, where the point list keeps a repeated point unchanged.)
  EXPECT_EQ(vertices(Line({{1000, 1000}, {1050, 1000}, {1050, 1000}, {1100, 1030}})),
            vertices(Line({{1000, 1000}, {1050, 1000}, {1100, 1030}})));
}

TEST(RoadDrawables, AlphaByMapMode) {
  StyleSheetRef sheet = StrokeSheet();
  const struct {
    int32_t record;
    int32_t mode2;    // third map mode value
    bool drawnFlag;   // a selected subway line was drawn
    bool highlight;
    float alpha;
  } cases[] = {
      {20010, 2, false, false, 0.5f}, {20015, 2, false, false, 0.35f}, {20001, 2, false, false, 1.0f},
      {20015, 0, true, false, 0.35f}, {20015, 0, true, true, 1.0f},    {20010, 0, true, false, 1.0f},
      {20015, 0, false, false, 1.0f},
  };
  for (const auto& c : cases) {
    TgRenderContext context;
    context.mapMode[2] = c.mode2;
    context.subwayLineDrawn = c.drawnFlag ? 1 : 0;
    CTvTgGLWidthLines d(false, sheet->GetStyleRecord(c.record, 1));
    d.highlight = c.highlight ? 1 : 0;
    VmapStyleColorToRGBA(0xFF808080, d.frontColor);
    VmapStyleColorToRGBA(0xFFFFFFFF, d.backColor);
    float front[4], back[4];
    d.ModulateAlphaWithMapMode(&context, front, back);
    EXPECT_FLOAT_EQ(front[3], c.alpha) << c.record << " " << c.mode2;
    EXPECT_FLOAT_EQ(back[3], c.alpha) << c.record << " " << c.mode2;
    EXPECT_FLOAT_EQ(front[0], 0x80 / 255.0f);
  }
}

TEST(RoadDrawables, ThinLinesPairTheirPoints) {
  CTvTgGLLines thin(false, nullptr);
  thin.AddLine(Line({{0, 0}, {1, 0}, {2, 0}}));
  thin.AddLine(Line({{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
  thin.AddLine(Line({{5, 5}}));  // one point: a vertex, no index
  thin.ProcessLines();
  EXPECT_EQ(thin.Geometry().VertexBytes(), 8u * 8);
  const std::vector<uint16_t> expected = {0, 1, 1, 2, 3, 4, 4, 5, 5, 6};
  EXPECT_EQ(thin.Geometry().IndexData(), expected);
}

TEST(RoadDrawables, BuildingsAreDroppedAtNightAreasStay) {
  for (int night : {0, 1}) {
    TgGLPolygons d(false, nullptr);
    TgTriangles t;
    t.vertexCount = 3;
    t.vertices = {0, 0, 0, 10, 0, 0, 0, 10, 0};
    t.indices = {0, 1, 2};
    t.indexCount = 3;
    d.AddTriangles(t);
    TgBuilding b;
    const float square[12] = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0};
    const uint16_t roof[6] = {0, 1, 2, 0, 2, 3};
    // The record is reused for a second building; the outlines run
    // building by building, each one's side 0 before its side 1.
    std::vector<uint16_t> outlines;
    for (int k = 0; k < 2; ++k) {
      b.Build(square, 4, roof, 6, 5.0f, d.BuildingVertexCount(), {});
      d.AddBuilding(b);
      for (int s = 0; s < 2; ++s) outlines.insert(outlines.end(), b.outlineIndices[s].begin(), b.outlineIndices[s].end());
    }
    VmapEngine engine;
    engine.nightMode = static_cast<uint8_t>(night);
    d.ProcessRegionPri(&engine);
    const auto& batches = d.Mesh().Batches();
    EXPECT_EQ(batches[TgGLPolygons::kAreas].indexCount, 3u) << night;
    EXPECT_EQ(batches[TgGLPolygons::kRoofs].indexCount, night ? 0u : 12u);
    EXPECT_EQ(batches[TgGLPolygons::kWalls0].indexCount + batches[TgGLPolygons::kWalls1].indexCount, night ? 0u : 48u);
    EXPECT_EQ(d.Mesh().VertexBytes(), (night ? 3u : 19u) * 12);
    const TgGLGeometry::Batch& o = batches[TgGLPolygons::kOutlines];
    ASSERT_EQ(o.indexCount, night ? 0u : outlines.size());
    const std::vector<uint16_t>& all = d.Mesh().IndexData();
    EXPECT_EQ(std::vector<uint16_t>(all.begin() + o.firstIndex, all.begin() + o.firstIndex + o.indexCount),
              night ? std::vector<uint16_t>() : outlines);
  }
}

TEST(RoadDrawables, BuildingsStandUpOnlyTiltedBeyondZoom16) {
  const struct {
    float zoom, tilt;
    int pass;
    bool up;
  } cases[] = {{17.0f, 30, 8, true}, {16.9f, 30, 8, false}, {18.0f, 0, 8, false}, {12.0f, 0, 0x23, true}};
  for (const auto& c : cases) {
    TgRenderContext context;
    context.GetMapState().zoom = c.zoom;
    context.GetMapState().tilt = c.tilt;
    EXPECT_EQ(TgGLPolygons::IsShow3D(&context, c.pass), c.up) << c.zoom << " " << c.tilt;
  }
}

TEST(RoadDrawables, ArrowPathsAreTheLongVisibleOneWayStretches) {
  TgRenderContext context;
  MapState& camera = context.GetMapState();
  camera.glUnitsPerWindowPixel = 1;
  camera.zoom = 17.5f;
  const float ground[4][2] = {{0, 1000}, {1000, 1000}, {0, 0}, {1000, 0}};
  for (int i = 0; i < 4; ++i) camera.groundGL[i] = {ground[i][0], ground[i][1]};
  CTvTgGLWidthLines d(false, nullptr);
  // Named one-way roads. Long, long, short, long: two paths; a road without
  // arrow value none; a spike running back past its start is thinned away,
  // leaving one segment.
  d.AddRoadWithPointList(Line({{10, 10}, {300, 10}, {600, 10}, {650, 10}, {950, 10}}), 2, 4);
  d.AddRoadWithPointList(Line({{10, 500}, {900, 500}}), 0, 4);
  d.AddRoadWithPointList(Line({{600, 200}, {900, 200}, {100, 200}}), 3, 4);
  // Outside the view.
  d.AddRoadWithPointList(Line({{2000, 10}, {2600, 10}}), 2, 4);
  // Without a name label: no arrows.
  d.AddRoadWithPointList(Line({{10, 900}, {900, 900}}), 2, 0);
  d.PrepareRoadsArror(nullptr, &context);
  const auto& paths = context.arrowRoads.Paths();
  ASSERT_EQ(paths.size(), 3u);
  const int points[] = {3, 2, 2};
  const int arrows[] = {2, 2, 3};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(paths[i]->PointCount(), points[i]) << i;
    EXPECT_EQ(paths[i]->arrow, arrows[i]) << i;
  }
  EXPECT_EQ(paths[2]->points[2], 100.0f);
  context.arrowRoads.Reset();
  EXPECT_TRUE(context.arrowRoads.Paths().empty());

  // At zoom 16 and below no road gets arrows.
  camera.zoom = 16.0f;
  d.PrepareRoadsArror(nullptr, &context);
  EXPECT_TRUE(context.arrowRoads.Paths().empty());
}

TEST(RoadDrawables, ColoursFromArgb) {
  const TvColor4f c = tv_make_colorv4f(0x80FF4000);
  EXPECT_FLOAT_EQ(c.a, 128 / 255.0f);
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_FLOAT_EQ(c.g, 64 / 255.0f);
  EXPECT_FLOAT_EQ(c.b, 0.0f);
}

namespace {

std::vector<uint8_t> Container(uint64_t format, uint32_t w, uint32_t h, uint32_t levels, size_t pixelBytes) {
  std::vector<uint8_t> out(52, 0);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  put(0, 0x03525650);
  put(8, static_cast<uint32_t>(format));
  put(12, static_cast<uint32_t>(format >> 32));
  put(24, h);
  put(28, w);
  put(32, 1);
  put(36, 1);
  put(40, 1);
  put(44, levels);
  out.resize(52 + pixelBytes, 0x7F);
  return out;
}

constexpr uint64_t kRgba = 0x61626772ull | 0x08080808ull << 32;

}  // namespace

TEST(TextureFile, ReadsGoodFilesAndRefusesBadOnes) {
  std::vector<uint8_t> packed = test_support::gzip_bytes(Container(kRgba, 4, 2, 1, 32));
  std::vector<uint8_t> cut = packed;
  cut.resize(cut.size() / 2);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
  } cases[] = {
      {"plain", Container(kRgba, 4, 2, 1, 32), kTextureFileOk},
      {"packed", packed, kTextureFileOk},
      {"mip chain", Container(kRgba, 4, 2, 3, 32 + 8 + 4), kTextureFileOk},
      {"short header", std::vector<uint8_t>(51, 0), kTextureFileShort},
      {"no mark", std::vector<uint8_t>(64, 1), kTextureFileNotTexture},
      {"short pixels", Container(kRgba, 4, 2, 1, 31), kTextureFileShort},
      {"short level", Container(kRgba, 4, 2, 2, 32 + 7), kTextureFileShort},
      {"block layout not taken", Container(7, 4, 4, 1, 8), kTextureFileUnsupported},
      {"not a power of two", Container(kRgba, 3, 2, 1, 24), kTextureFileUnsupported},
      {"too large", Container(kRgba, 1u << 20, 1u << 20, 1, 0), kTextureFileUnsupported},
      {"cut gzip", cut, kTextureFileBadPacking},
  };
  for (const auto& c : cases) {
    TgTextureImage image;
    EXPECT_EQ(TgReadTextureFile(c.bytes.data(), c.bytes.size(), &image), c.result) << c.name;
    if (c.result == kTextureFileOk) {
      EXPECT_EQ(image.width, 4u) << c.name;
      EXPECT_EQ(image.levels[0].size(), 32u) << c.name;
    } else {
      EXPECT_TRUE(image.levels.empty()) << c.name;
    }
  }
  // A metadata size beyond the file.
  std::vector<uint8_t> meta = Container(kRgba, 4, 2, 1, 32);
  const uint32_t big = 0xFFFFFFF0u;
  std::memcpy(meta.data() + 48, &big, 4);
  TgTextureImage image;
  EXPECT_EQ(TgReadTextureFile(meta.data(), meta.size(), &image), kTextureFileShort);
}

TEST(TextureFile, TheBuiltInTexturesRead) {
  const struct {
    const char* name;
    uint32_t w, h;
  } files[] = {{"lineround", 128, 64}, {"roadarrow", 32, 512}, {"dash", 128, 64}, {"dash_tq", 128, 64},
               {"dash_cd", 128, 64}};
  for (const auto& f : files) {
    std::ifstream in(test_support::source_path(std::string("mapengine/render/layer/textures/") + f.name + ".data"),
                     std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    TgTextureImage image;
    ASSERT_EQ(TgReadTextureFile(bytes.data(), bytes.size(), &image), kTextureFileOk) << f.name;
    EXPECT_EQ(image.width, f.w) << f.name;
    EXPECT_EQ(image.height, f.h) << f.name;
    EXPECT_EQ(image.bytesPerPixel, 4u) << f.name;
  }
}

namespace {

TgTextureImage LineTexture() {
  std::ifstream in(test_support::source_path("mapengine/render/layer/textures/lineround.data"), std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  TgTextureImage image;
  EXPECT_EQ(TgReadTextureFile(bytes.data(), bytes.size(), &image), kTextureFileOk);
  return image;
}

// A 16 x 4 RGBA image whose columns are clear (.), solid white (#) or half
// transparent (+), the same in every row.
TgTextureImage ColumnImage(const char* columns) {
  TgTextureImage image;
  image.width = static_cast<uint32_t>(std::strlen(columns));
  image.height = 4;
  image.format = GL_RGBA;
  image.bytesPerPixel = 4;
  std::vector<uint8_t> pixels;
  for (uint32_t y = 0; y < image.height; ++y)
    for (const char* c = columns; *c != 0; ++c) {
      const uint8_t a = *c == '#' ? 255 : *c == '+' ? 128 : 0;
      pixels.insert(pixels.end(), {255, 255, 255, a});
    }
  image.levels.push_back(pixels);
  return image;
}

}  // namespace

// What the parts promise is checked against the texels that linear
// filtering with repeat wrapping reads at v 0.5 for every u of the band.
TEST(RoadDrawables, LineBandPartsHoldForEveryTexelTheBandSamples) {
  const TgTextureImage images[] = {LineTexture(), ColumnImage("..++######++...."), ColumnImage("##+......+######")};
  const struct {
    float uLeft, uRight;
  } bands[] = {{-0.25f, 0.75f}, {-0.25f - 0.2f, 0.75f + 0.2f}, {-0.25f + 0.1f, 0.75f - 0.1f}, {0.3f, 1.9f}};
  for (const TgTextureImage& image : images) {
    const auto band = TgLineBand::FromImage(image);
    ASSERT_NE(band, nullptr);
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    for (const auto& b : bands) {
      SCOPED_TRACE(std::to_string(image.width) + " columns, u " + std::to_string(b.uLeft) + " to " +
                   std::to_string(b.uRight));
      float from = 0, solidFrom = 0, solidTo = 0, to = 0;
      ASSERT_TRUE(band->Parts(b.uLeft, b.uRight, &from, &solidFrom, &solidTo, &to));
      EXPECT_LE(0.0f, from);
      EXPECT_LE(from, solidFrom);
      EXPECT_LT(solidFrom, solidTo);
      EXPECT_LE(solidTo, to);
      EXPECT_LE(to, 1.0f);
      int clear = 0, solid = 0;
      for (int i = 0; i <= 4000; ++i) {
        const float f = static_cast<float>(i) / 4000.0f;
        const float u = b.uLeft + (b.uRight - b.uLeft) * f;
        const int x0 = static_cast<int>(std::floor(u * static_cast<float>(w) - 0.5f));
        for (int x : {x0, x0 + 1}) {
          for (int y : {h / 2 - 1, h / 2}) {
            const uint8_t* t = image.levels[0].data() + (static_cast<size_t>(y) * w + ((x % w) + w) % w) * 4;
            if (f < from || f > to) {
              EXPECT_EQ(t[3], 0) << f;
              ++clear;
            }
            if (f >= solidFrom && f <= solidTo) {
              EXPECT_TRUE(t[0] == 255 && t[1] == 255 && t[2] == 255 && t[3] == 255) << f;
              ++solid;
            }
          }
        }
      }
      EXPECT_EQ(clear > 0, from > 0 || to < 1);
      EXPECT_GT(solid, 0);
    }
  }
  // No solid run: no parts; a texture with levels below: no profile.
  float a, b, c, d;
  EXPECT_FALSE(TgLineBand::FromImage(ColumnImage("...++++++++....."))->Parts(-0.25f, 0.75f, &a, &b, &c, &d));
  TgTextureImage mipmapped = ColumnImage("..++######++....");
  mipmapped.levels.push_back(std::vector<uint8_t>(8 * 2 * 4, 255));
  EXPECT_EQ(TgLineBand::FromImage(mipmapped), nullptr);
}

TEST(RoadDrawables, CutBandSharesItsRowsAndKeepsTheBandsCoordinates) {
  CLineBuilderInner b;
  b.halfWidth = 10;
  b.texture.u2Left = -0.4f;
  b.texture.u2Right = 0.9f;
  b.lateralCount = 4;
  const float laterals[4] = {0.2f, 0.3f, 0.7f, 0.8f};
  std::copy(laterals, laterals + 4, b.laterals);
  b.Reset();
  b.MoveTo(0, 0);
  b.LineTo(100, 0);
  b.LineTo(150, 40);  // a joint: its row, then the bevel's
  b.DoBuilderLine();
  const CTriangleList& out = b.Output();
  // Rows at the start, the joint, after the bevel and the end; three quads.
  ASSERT_EQ(out.VertexCount(), 16);
  EXPECT_EQ(out.IndexCount(), 3 * 2 * 6);  // the two sides of three quads
  EXPECT_EQ(out.WholeIndices().size(), 3u * 6);
  for (int row = 0; row < 4; ++row) {
    const float* first = out.Vertices() + 9 * (4 * row);
    const float* last = out.Vertices() + 9 * (4 * row + 3);
    for (int i = 0; i < 4; ++i) {
      const float* v = out.Vertices() + 9 * (4 * row + i);
      const float f = (laterals[i] - laterals[0]) / (laterals[3] - laterals[0]);
      EXPECT_NEAR(v[0], first[0] + (last[0] - first[0]) * f, 1e-3f) << row << " " << i;
      EXPECT_NEAR(v[1], first[1] + (last[1] - first[1]) * f, 1e-3f) << row << " " << i;
      EXPECT_FLOAT_EQ(v[3], -0.25f + laterals[i]) << row << " " << i;
      EXPECT_FLOAT_EQ(v[4], 0.5f);
      EXPECT_NEAR(v[6], -0.4f + 1.3f * laterals[i], 1e-6f) << row << " " << i;
    }
    // The end rows span laterals 0 to 3 of the band's full width (the
    // joint's rows are mitred).
    if (row == 0 || row == 3)
      EXPECT_NEAR(std::hypot(last[0] - first[0], last[1] - first[1]), 2 * 10 * (laterals[3] - laterals[0]), 1e-3f);
  }
  // The whole band's strips run from the rows' first points to their last;
  // each side's strips keep to their side.
  for (uint16_t i : out.WholeIndices()) EXPECT_TRUE(i % 4 == 0 || i % 4 == 3) << i;
  const std::vector<uint16_t> sides(out.Indices(), out.Indices() + out.IndexCount());
  for (size_t k = 0; k + 2 < sides.size(); k += 3) {
    const int a = sides[k] % 4, b = sides[k + 1] % 4, c = sides[k + 2] % 4;
    EXPECT_TRUE((a <= 1 && b <= 1 && c <= 1) || (a >= 2 && b >= 2 && c >= 2)) << k;
  }
}

// A cut band's joint that turns by at most 30 degrees is one mitred row:
// each of its points lies at the lateral's distance from both segments'
// centre lines, with the lateral's coordinates. A sharper turn is bevelled.
TEST(RoadDrawables, CutBandJoinsAGentleTurnInOneMitredRow) {
  const struct {
    float turnDegrees;
    int rows;
  } cases[] = {{0.5f, 3}, {9.5f, 3}, {20, 3}, {29.5f, 3}, {31, 4}, {60, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turnDegrees);
    CLineBuilderInner b;
    b.halfWidth = 10;
    b.lateralCount = 4;
    const float laterals[4] = {0.2f, 0.3f, 0.7f, 0.8f};
    std::copy(laterals, laterals + 4, b.laterals);
    b.Reset();
    const float a = c.turnDegrees * 3.14159265f / 180;
    b.MoveTo(0, 0);
    b.LineTo(100, 0);
    b.LineTo(100 + 100 * std::cos(a), 100 * std::sin(a));
    b.DoBuilderLine();
    const CTriangleList& out = b.Output();
    ASSERT_EQ(out.VertexCount(), 4 * c.rows);
    EXPECT_EQ(out.IndexCount(), (c.rows - 1) * 2 * 6);
    if (c.rows != 3) continue;
    for (int i = 0; i < 4; ++i) {
      const float* v = out.Vertices() + 9 * (4 + i);
      // Signed distances from the first segment's line (y = 0) and from the
      // second's; the left edge is on the right of the way along.
      const float offset = 10 * (1 - 2 * laterals[i]);
      EXPECT_NEAR(-v[1], offset, 1e-3f) << i;
      EXPECT_NEAR((v[0] - 100) * std::sin(a) - v[1] * std::cos(a), offset, 1e-3f) << i;
      EXPECT_FLOAT_EQ(v[3], -0.25f + laterals[i]) << i;
    }
  }
}

// Cut in six, the sides run from lateral 0 to 2 and 3 to 5, the whole band
// from 0 to 5 and the fill from 1 to 4; the caps go with the sides, the
// whole band and the fill.
TEST(RoadDrawables, BandCutInSixListsTheFillsOwnStrip) {
  CLineBuilderInner b;
  b.halfWidth = 10;
  b.lateralCount = 6;
  const float laterals[6] = {0.2f, 0.25f, 0.3f, 0.7f, 0.75f, 0.8f};
  std::copy(laterals, laterals + 6, b.laterals);
  for (const bool caps : {false, true}) {
    b.capType = caps ? 1 : 0;
    b.fullCaps = caps;
    b.Reset();
    b.MoveTo(0, 0);
    b.LineTo(100, 0);
    b.LineTo(150, 40);
    b.DoBuilderLine();
    const CTriangleList& out = b.Output();
    // Four rows of six, then two caps of four vertices.
    const int rows = 4 * 6;
    ASSERT_EQ(out.VertexCount(), rows + (caps ? 8 : 0));
    const int capIndices = caps ? 2 * 6 : 0;
    ASSERT_EQ(out.IndexCount(), 3 * 2 * 6 + capIndices);
    ASSERT_EQ(out.WholeIndices().size(), static_cast<size_t>(3 * 6 + capIndices));
    ASSERT_EQ(out.FillIndices().size(), static_cast<size_t>(3 * 6 + capIndices));
    auto lateralsUsed = [&](const uint16_t* list, size_t n) {
      std::vector<bool> used(6, false);
      for (size_t k = 0; k < n; ++k) {
        // A cap's vertices come before the first row and after the last.
        const int v = list[k] - (caps ? 4 : 0);
        if (v >= 0 && v < rows) used[static_cast<size_t>(v % 6)] = true;
      }
      return used;
    };
    EXPECT_EQ(lateralsUsed(out.Indices(), static_cast<size_t>(out.IndexCount())),
              (std::vector<bool>{true, false, true, true, false, true}));
    EXPECT_EQ(lateralsUsed(out.WholeIndices().data(), out.WholeIndices().size()),
              (std::vector<bool>{true, false, false, false, false, true}));
    EXPECT_EQ(lateralsUsed(out.FillIndices().data(), out.FillIndices().size()),
              (std::vector<bool>{false, true, false, false, true, false}));
    // Each side's triangles keep to their side.
    for (size_t k = 0; k + 2 < static_cast<size_t>(out.IndexCount()); k += 3) {
      const int v[3] = {out.Indices()[k] - (caps ? 4 : 0), out.Indices()[k + 1] - (caps ? 4 : 0),
                        out.Indices()[k + 2] - (caps ? 4 : 0)};
      if (v[0] < 0 || v[0] >= rows || v[1] < 0 || v[1] >= rows || v[2] < 0 || v[2] >= rows) continue;  // a cap
      const bool left = v[0] % 6 <= 2 && v[1] % 6 <= 2 && v[2] % 6 <= 2;
      const bool right = v[0] % 6 >= 3 && v[1] % 6 >= 3 && v[2] % 6 >= 3;
      EXPECT_TRUE(left || right) << k;
    }
  }
}

namespace {

// A 64 x 64 RGBA image of a round end: half transparent within `radius`
// texels of the middle column line (31.5) in rows 48 and on, narrowing in
// rows 36 to 47 as a circle's, clear elsewhere (radius 0: all clear).
TgTextureImage CapImage(int radius) {
  TgTextureImage image;
  image.width = image.height = 64;
  image.format = GL_RGBA;
  image.bytesPerPixel = 4;
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 64; ++y) {
    const double up = y >= 48 ? 0.0 : (48 - y) / 12.0;
    const double r = up >= 1 ? 0.0 : radius * std::sqrt(1 - up * up);
    for (int x = 0; x < 64; ++x) pixels.insert(pixels.end(), {255, 255, 255, std::fabs(x - 31.5) < r ? uint8_t{128} : uint8_t{0}});
  }
  image.levels.push_back(pixels);
  return image;
}

}  // namespace

// What the cap's parts promise is checked against the texels that linear
// filtering with repeat wrapping reads anywhere in the cap quad: beyond
// the reach along it, and outside the part across it, every one is clear.
TEST(RoadDrawables, LineBandCapPartsHoldForEveryTexelTheCapSamples) {
  const struct {
    const char* what;
    TgTextureImage image;
    float uLeft, uRight, vBase, vTip;
    bool cut;  // less than the whole quad kept
  } cases[] = {
      {"line texture, casing", LineTexture(), -0.25f, 0.75f, 0.5f, 0.25f, true},
      {"line texture, widened fill", LineTexture(), -0.45f, 0.95f, 0.5f, 0.15f, true},
      {"line texture, a street's fill", LineTexture(), -0.383333f, 0.883333f, 0.5f, 0.183333f, true},
      {"line texture, a road's fill", LineTexture(), -0.365385f, 0.865385f, 0.5f, 0.192308f, true},
      {"line texture, indoor", LineTexture(), -0.25f, 0.75f, 0.5f, 0.01f, true},
      {"line texture, a flat end", LineTexture(), -0.25f, 0.75f, 0.1f, 0.1f, true},
      {"round end", CapImage(24), 0.0f, 1.0f, 0.875f, 0.5f, true},
      {"round end, tip to base", CapImage(24), 0.0f, 1.0f, 0.5f, 0.875f, true},
      {"round end, wrapped", CapImage(24), -0.5f, 0.5f, 0.875f, 0.5f, true},
      {"round end to the image's edges", CapImage(33), 0.0f, 1.0f, 0.875f, 0.75f, false},
      {"a flat end", CapImage(24), 0.0f, 1.0f, 0.875f, 0.875f, true},
      {"nothing shows", CapImage(0), 0.0f, 1.0f, 0.875f, 0.5f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto band = TgLineBand::FromImage(c.image);
    ASSERT_NE(band, nullptr);
    float from = -1, to = -1, reach = -1;
    ASSERT_TRUE(band->CapParts(c.uLeft, c.uRight, c.vBase, c.vTip, &from, &to, &reach));
    EXPECT_LE(0.0f, reach);
    EXPECT_LE(reach, 1.0f);
    if (reach > 0) {
      EXPECT_LE(0.0f, from);
      EXPECT_LT(from, to);
      EXPECT_LE(to, 1.0f);
    }
    EXPECT_EQ(c.cut, from > 0 || to < 1 || reach < 1);
    const int w = static_cast<int>(c.image.width), h = static_cast<int>(c.image.height);
    int clear = 0;
    for (int j = 0; j <= 200; ++j) {
      for (int i = 0; i <= 200; ++i) {
        const float across = static_cast<float>(i) / 200, along = static_cast<float>(j) / 200;
        if (reach > 0 && along <= reach && across >= from && across <= to) continue;
        const float u = c.uLeft + (c.uRight - c.uLeft) * across, v = c.vBase + (c.vTip - c.vBase) * along;
        const int x0 = static_cast<int>(std::floor(u * static_cast<float>(w) - 0.5f));
        const int y0 = static_cast<int>(std::floor(v * static_cast<float>(h) - 0.5f));
        for (int x : {x0, x0 + 1})
          for (int y : {y0, y0 + 1}) {
            const size_t at = (static_cast<size_t>((y % h + h) % h) * w + static_cast<size_t>((x % w + w) % w)) * 4;
            EXPECT_EQ(c.image.levels[0][at + 3], 0) << across << " " << along;
            ++clear;
          }
      }
    }
    EXPECT_EQ(clear > 0, c.cut);
  }
  // An image without alpha cannot tell.
  TgTextureImage rgb = ColumnImage("..++######++....");
  rgb.format = GL_RGB;
  rgb.bytesPerPixel = 3;
  rgb.levels[0].resize(16 * 4 * 3, 255);
  float from = 0, to = 0, reach = 0;
  ASSERT_NE(TgLineBand::FromImage(rgb), nullptr);
  EXPECT_FALSE(TgLineBand::FromImage(rgb)->CapParts(-0.25f, 0.75f, 0.5f, 0.25f, &from, &to, &reach));
}

namespace {

// A band 20 wide cut at six laterals, with round caps drawn whole.
void RoundCappedCutBand(CLineBuilderInner& b) {
  b.halfWidth = 10;
  b.lateralCount = 6;
  const float laterals[6] = {0.2f, 0.25f, 0.3f, 0.7f, 0.75f, 0.8f};
  std::copy(laterals, laterals + 6, b.laterals);
  b.capType = 1;
  b.fullCaps = true;
}

}  // namespace

// A cut cap is the part of the whole cap quad it keeps, with the
// coordinates the quad has there: the sides' part in the band's own list,
// the fill's in the fill's; the whole band's list keeps the cap whole.
TEST(RoadDrawables, CutCapKeepsTheWholeCapsCoordinates) {
  const struct {
    const char* what;
    float own[3], fill[3];  // from, to, reach
    int capVertices;        // a cap's, whole and parts
  } cases[] = {
      {"parts apart", {0.25f, 0.75f, 0.5f}, {0.3f, 0.7f, 0.25f}, 12},
      {"one part for both", {0.25f, 0.75f, 0.5f}, {0.25f, 0.75f, 0.5f}, 8},
      {"only the fill's cut", {0, 1, 1}, {0.3f, 0.7f, 0.25f}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CLineBuilderInner b;
    RoundCappedCutBand(b);
    b.texture.cap2ULeft = -0.4f, b.texture.cap2URight = 0.9f, b.texture.cap2VTip = 0.2f;
    b.capFrom = c.own[0], b.capTo = c.own[1], b.capReach = c.own[2];
    b.fillCapFrom = c.fill[0], b.fillCapTo = c.fill[1], b.fillCapReach = c.fill[2];
    b.Reset();
    b.MoveTo(0, 0);
    b.LineTo(100, 0);
    b.DoBuilderLine();
    const CTriangleList& out = b.Output();
    // Each cap's vertices, whole first, then two rows of six between.
    ASSERT_EQ(out.VertexCount(), 2 * c.capVertices + 2 * 6);
    ASSERT_EQ(out.IndexCount(), 2 * 6 + 2 * 6);
    ASSERT_EQ(out.WholeIndices().size(), 6u + 2 * 6);
    ASSERT_EQ(out.FillIndices().size(), 6u + 2 * 6);
    const std::vector<uint16_t> own(out.Indices(), out.Indices() + out.IndexCount());
    for (const int cap : {0, c.capVertices + 12}) {
      SCOPED_TRACE(cap);
      // The quads of each list among the cap's vertices, by their first.
      auto quad = [&](const std::vector<uint16_t>& list) {
        int first = -1;
        for (uint16_t i : list)
          if (i >= cap && i < cap + c.capVertices) first = first < 0 ? i : std::min<int>(first, i);
        return first;
      };
      EXPECT_EQ(quad(out.WholeIndices()), cap);
      const float* whole = out.Vertices() + 9 * cap;
      // The whole quad's corners (left and right at the base, then at the
      // tip) map fractions across and along linearly; each cut corner lies
      // where its fractions put it, with the coordinates found there.
      auto at = [&](float across, float along, int k) {
        const float base = whole[k] + (whole[9 + k] - whole[k]) * across;
        const float tip = whole[18 + k] + (whole[27 + k] - whole[18 + k]) * across;
        return base + (tip - base) * along;
      };
      for (const auto& [list, part] : {std::pair{&own, c.own}, std::pair{&out.FillIndices(), c.fill}}) {
        const int first = quad(*list);
        ASSERT_GE(first, cap);
        const bool cut = part[0] > 0 || part[1] < 1 || part[2] < 1;
        EXPECT_EQ(first == cap, !cut);
        for (int v = 0; v < 4; ++v) {
          const float across = v % 2 == 0 ? part[0] : part[1], along = v < 2 ? 0 : part[2];
          for (int k : {0, 1, 3, 4, 6, 7})
            EXPECT_NEAR(out.Vertices()[9 * (first + v) + k], at(across, along, k), 1e-4f) << v << " " << k;
        }
      }
    }
  }
  // Nothing kept: only the whole band's cap.
  CLineBuilderInner b;
  RoundCappedCutBand(b);
  b.capReach = b.fillCapReach = 0;
  b.Reset();
  b.MoveTo(0, 0);
  b.LineTo(100, 0);
  b.DoBuilderLine();
  EXPECT_EQ(b.Output().VertexCount(), 4 + 2 * 6 + 4);
  EXPECT_EQ(b.Output().IndexCount(), 2 * 6);
  EXPECT_EQ(b.Output().FillIndices().size(), 6u);
  EXPECT_EQ(b.Output().WholeIndices().size(), 6u + 2 * 6);
}

// A band cut for the line texture cuts its caps to what the texture shows
// of them: no more than the whole cap.
TEST(RoadDrawables, CutBandCutsItsCapsToWhatTheTextureShows) {
  const auto band = TgLineBand::FromImage(LineTexture());
  ASSERT_NE(band, nullptr);
  for (const float front : {0.0f, 4.0f}) {
    CTvTgGLWidthLines d(false, nullptr);
    ASSERT_EQ(d.AddRoadWithPointList(Line({{0, 0}, {100, 0}}), 0), 1);
    d.frontGLWidth = front;
    d.backGLWidth = 6;
    d.lineBand = band;
    d.ProcessLinesBuffer(nullptr);
    ASSERT_TRUE(d.Cut());
    // Along x: the caps of the cut band end short of the whole caps' tips
    // (0.45 of the wider stroke beyond each end) in the lists drawn.
    const TgGLGeometry& g = d.Front();
    const std::vector<uint8_t>& bytes = g.VertexData();
    float lowest = 1e9f, highest = -1e9f;
    for (const auto& batch : g.Batches()) {
      if (batch.part == CTvTgGLWidthLines::kBandWhole) continue;
      for (uint32_t k = 0; k < batch.indexCount; ++k) {
        const size_t at = batch.vertexByte + size_t{g.IndexData()[batch.firstIndex + k]} * g.Stride();
        ASSERT_LE(at + 4, bytes.size());
        float x = 0;
        std::memcpy(&x, bytes.data() + at, sizeof x);
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
      }
    }
    const float cap = 0.9f * 6 * (front > 0 ? 0.5f : 1.0f);  // a whole cap's length
    EXPECT_GT(lowest, -0.9f * cap) << front;
    EXPECT_LT(highest, 100 + 0.9f * cap) << front;
    EXPECT_LT(lowest, 0) << front;  // the caps are there
    EXPECT_GT(highest, 100) << front;
  }
}

namespace {

// Each part of `parts` added to `d` as a road of its own; whether every one
// was taken.
bool AddParts(CTvTgGLWidthLines* d, const std::vector<std::vector<std::pair<float, float>>>& parts) {
  for (const auto& part : parts) {
    GlfloatPointList list;
    for (size_t i = 0; i < part.size(); ++i) {
      if (i == 0) {
        list.MoveTo(part[i].first, part[i].second);
      } else {
        list.LineTo(part[i].first, part[i].second);
      }
    }
    if (d->AddRoadWithPointList(list, 0) != 1) return false;
  }
  return true;
}

}  // namespace

// A part's cap is covered where another part of the drawable goes on
// straight from the same point with a first stretch at least as long as the
// cap reaches; not at a bend, a lone end or beside a short stretch.
TEST(RoadDrawables, CapsUnderAStraightContinuationAreCovered) {
  using Parts = std::vector<std::vector<std::pair<float, float>>>;
  const struct {
    const char* what;
    Parts parts;
    std::vector<uint8_t> covered;
  } cases[] = {
      {"one road", {{{0, 0}, {100, 0}}}, {0}},
      {"split in two", {{{0, 0}, {50, 0}}, {{50, 0}, {100, 0}}}, {2, 1}},
      {"the second drawn backwards", {{{0, 0}, {50, 0}}, {{100, 0}, {50, 0}}}, {2, 2}},
      {"a repeated point at the join", {{{0, 10}, {50, 10}, {50, 10}}, {{50, 10}, {50, 10}, {100, 10}}}, {2, 1}},
      {"a bend", {{{0, 0}, {50, 0}}, {{50, 0}, {50, 50}}}, {0, 0}},
      {"a slight bend", {{{0, 0}, {50, 0}}, {{50, 0}, {100, 5}}}, {0, 0}},
      {"a short stretch after the join", {{{0, 0}, {50, 0}}, {{50, 0}, {52, 0}, {52, 30}}}, {0, 0}},
      {"apart", {{{0, 0}, {50, 0}}, {{51, 0}, {100, 0}}}, {0, 0}},
      {"a crossing of four", {{{0, 0}, {50, 0}}, {{50, 0}, {100, 0}}, {{50, -50}, {50, 0}}, {{50, 0}, {50, 50}}},
       {2, 1, 2, 1}},
  };
  for (const auto& c : cases) {
    CTvTgGLWidthLines d(false, nullptr);
    ASSERT_TRUE(AddParts(&d, c.parts)) << c.what;
    EXPECT_EQ(d.CoveredCaps(6), c.covered) << c.what;
  }
}

// A part's end is a seam end where the road leaves its grid's square across
// one edge: the end on the edge (not a corner), the stretch to it coming
// from inside and at least as long as the cap reaches.
TEST(RoadDrawables, SeamEndsAreWhereARoadLeavesItsGridAcrossAnEdge) {
  using Parts = std::vector<std::vector<std::pair<float, float>>>;
  const struct {
    const char* what;
    Parts parts;
    std::vector<uint8_t> seams;
  } cases[] = {
      {"inside", {{{10, 10}, {90, 10}}}, {0}},
      {"out east", {{{10, 10}, {100, 10}}}, {2}},
      {"out west, drawn from the edge", {{{0, 40}, {50, 40}}}, {1}},
      {"out south and north", {{{30, 0}, {30, 50}, {35, 100}}}, {3}},
      {"two parts, one out", {{{10, 10}, {50, 10}}, {{50, 20}, {100, 20}}}, {0, 2}},
      {"a repeated point at the edge", {{{10, 10}, {100, 10}, {100, 10}}}, {2}},
      {"along the edge", {{{100, 10}, {100, 60}}}, {0}},
      {"into a corner", {{{50, 50}, {100, 100}}}, {0}},
      {"a short stretch to the edge", {{{50, 50}, {97, 50}, {100, 51}}}, {0}},
      {"from outside onto the edge", {{{120, 10}, {100, 10}}}, {0}},
      {"beyond the edge's extent", {{{110, 10}, {110, 120}}}, {0}},
  };
  for (const auto& c : cases) {
    CTvTgGLWidthLines d(false, nullptr);
    ASSERT_TRUE(AddParts(&d, c.parts)) << c.what;
    EXPECT_EQ(d.SeamEnds(6), std::vector<uint8_t>(c.parts.size(), 0)) << c.what << " (no square)";
    const float box[4] = {0, 0, 100, 100};
    std::copy(box, box + 4, d.tileBox);
    EXPECT_EQ(d.SeamEnds(6), c.seams) << c.what;
    // The square given from its other corners.
    const float flipped[4] = {100, 100, 0, 0};
    std::copy(flipped, flipped + 4, d.tileBox);
    EXPECT_EQ(d.SeamEnds(6), c.seams) << c.what << " (flipped)";
  }
}

// At a seam end the band has no cap: it runs on square past the edge by the
// seam overlap; its other end keeps its cap. Roads of other line styles keep
// both.
TEST(RoadDrawables, BandRunsOnPastItsGridsEdgeWithoutACap) {
  for (const int style : {0, 4}) {
    for (const float front : {0.0f, 4.0f}) {
      CTvTgGLWidthLines d(false, nullptr);
      ASSERT_EQ(d.AddRoadWithPointList(Line({{20, 10}, {60, 10}, {100, 30}}), 0), 1);
      d.frontGLWidth = front;
      d.backGLWidth = 6;
      d.lineStyle = style;
      const float box[4] = {0, 0, 100, 100};
      std::copy(box, box + 4, d.tileBox);
      d.windowPixel = 0.5f;
      d.ProcessLinesBuffer(nullptr);
      const TgGLGeometry& g = d.Front();
      float lowest = 1e9f, highest = -1e9f;
      for (size_t v = 0; v < g.VertexBytes() / g.Stride(); ++v) {
        lowest = std::min(lowest, Float(g.VertexData(), v, g.Stride(), 0));
        highest = std::max(highest, Float(g.VertexData(), v, g.Stride(), 0));
      }
      const float half = 0.9f * 6, overlap = CTvTgGLWidthLines::SeamOverlap(0.5f, half);
      EXPECT_FLOAT_EQ(overlap, 0.125f);
      // The band's far corners: the end moved on by the overlap along the
      // way out (2, 1), plus the half width across it.
      const float ux = 2 / std::sqrt(5.0f), uy = 1 / std::sqrt(5.0f);
      if (style == 0) {
        EXPECT_NEAR(highest, 100 + overlap * ux + half * uy, 1e-3f) << front;
      } else {
        EXPECT_GT(highest, 100 + overlap * ux + half * uy + 0.5f) << front;
      }
      EXPECT_LT(lowest, 20 - 0.5f) << style << " " << front;  // the first end's cap
    }
  }
}

TEST(RoadDrawables, CasingLeavesItsMiddleOutOnlyUnderAnOpaqueFill) {
  const auto band = TgLineBand::FromImage(LineTexture());
  ASSERT_NE(band, nullptr);
  const uint32_t edges = 1u << CTvTgGLWidthLines::kBandEdges, whole = 1u << CTvTgGLWidthLines::kBandWhole,
                 fill = 1u << CTvTgGLWidthLines::kBandFill;
  const float opaque[4] = {0.5f, 0.5f, 0.5f, 1}, faded[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  const struct {
    float front, back;
    bool profile, cut;
    uint32_t underOpaque, underFaded, fill;
  } cases[] = {
      {4, 6, true, true, edges, whole, fill},
      {0, 6, true, true, ~0u, ~0u, ~0u},     // one stroke: the band narrowed, drawn whole
      {4, 6, false, false, ~0u, ~0u, ~0u},  // no profile: the band as built before
  };
  for (const auto& c : cases) {
    CTvTgGLWidthLines d(false, nullptr);
    ASSERT_EQ(d.AddRoadWithPointList(Line({{0, 0}, {100, 0}, {150, 30}}), 0), 1);
    d.frontGLWidth = c.front;
    d.backGLWidth = c.back;
    if (c.profile) d.lineBand = band;
    d.ProcessLinesBuffer(nullptr);
    EXPECT_EQ(d.Cut(), c.cut);
    EXPECT_EQ(d.CasingParts(opaque, true), c.underOpaque);
    EXPECT_EQ(d.CasingParts(faded, true), c.underFaded);
    // Cut for another texture than the one in use: the middle is drawn.
    EXPECT_EQ(d.CasingParts(opaque, false), c.underFaded);
    EXPECT_EQ(d.FillParts(true), c.fill);
    // Cut for another texture: the fill draws the whole band.
    EXPECT_EQ(d.FillParts(false), c.fill == fill ? whole : c.fill);
  }
}

// Drawing in a real GL context with identity matrices: drawables in window
// space -1..1, a 64 x 64 surface, coverage counted from the read-back.
#include <GLES/gl.h>

#include "platform/gl/offscreen_context.hpp"

namespace {

class StrokePasses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::make_current_gl(64, 64, &m_gl), "");
    std::ifstream in(test_support::source_path("mapengine/render/layer/textures/lineround.data"), std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(TgSetLineTexture(&m_context, 3, bytes.data(), bytes.size()), kTextureFileOk);
  }
  void TearDown() override {
    for (uint32_t& t : m_context.textures) {
      if (t != 0) glDeleteTextures(1, &t);
      t = 0;
    }
  }

  // Pixels drawn by `d` in `pass` over a grey clear, and how many of them
  // are white (the front stroke; the back stroke is black).
  struct Coverage {
    int pixels = 0;
    int white = 0;
  };
  // The read-back (top row first) of the drawables drawn in `pass` in
  // their order (null ones left out), from the drawing state `state`, over
  // a grey clear of alpha `clearAlpha`.
  std::vector<uint8_t> Picture(std::initializer_list<TgGLDrawableItems*> items, int pass, int32_t state,
                               float clearAlpha) {
    return PassesPicture(items, {pass}, state, clearAlpha);
  }
  // The same for several passes, each drawable drawn in each pass in turn;
  // with no `state` each pass sets its own.
  std::vector<uint8_t> PassesPicture(std::initializer_list<TgGLDrawableItems*> items, std::initializer_list<int> passes,
                                     std::optional<int32_t> state, float clearAlpha) {
    glViewport(0, 0, 64, 64);
    glClearColor(0.5f, 0.5f, 0.5f, clearAlpha);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    m_context.ResetDrawingState();
    if (state) m_context.CommitDrawingState(*state);
    for (int pass : passes)
      for (TgGLDrawableItems* d : items)
        if (d != nullptr) d->Draw(&m_context, pass);
    m_context.ResetDrawingState();
    return m_gl->read_pixels();
  }
  // `before`, when given, is drawn first in the same pass.
  Coverage Draw(TgGLDrawableItems* d, int pass, TgGLDrawableItems* before = nullptr) {
    const std::vector<uint8_t> px = Picture({before, d}, pass, kDrawingStateBlendTexture, 1);
    Coverage c;
    for (size_t i = 0; i < px.size(); i += 4) {
      c.pixels += std::abs(px[i] - 128) > 8;
      c.white += px[i] > 240;
    }
    return c;
  }

  static std::unique_ptr<CTvTgGLWidthLines> Road(float front, float back, int style) {
    auto d = std::make_unique<CTvTgGLWidthLines>(false, nullptr);
    d->AddRoadWithPointList(Line({{-0.8f, 0}, {0.8f, 0}}), 0);
    d->frontGLWidth = front;
    d->backGLWidth = back;
    d->lineStyle = style;
    VmapStyleColorToRGBA(0xFFFFFFFF, d->frontColor);
    VmapStyleColorToRGBA(0xFF000000, d->backColor);
    d->ProcessLinesBuffer(nullptr);
    return d;
  }

  std::unique_ptr<platform::gl::offscreen_context> m_gl;
  TgRenderContext m_context;
};

}  // namespace

TEST_F(StrokePasses, EachStrokeInItsPass) {
  const struct {
    float front, back;
    int style;
    bool pass2, pass4;  // anything drawn
  } cases[] = {
      {0, 0.3f, 0, true, false},   // a casing only: the back-stroke pass
      {0.2f, 0.3f, 0, true, true}, {0.2f, 0.3f, 1, true, false}, {0.2f, 0.3f, 2, false, true},
      {0.2f, 0, 0, false, true},
  };
  for (const auto& c : cases) {
    auto d = Road(c.front, c.back, c.style);
    EXPECT_EQ(Draw(d.get(), kPassBackStroke).pixels > 0, c.pass2) << c.front << "/" << c.back << " " << c.style;
    EXPECT_EQ(Draw(d.get(), kPassFrontStroke).pixels > 0, c.pass4) << c.front << "/" << c.back << " " << c.style;
  }
  // Both strokes in one pass: the fill over the casing, narrower than it.
  auto both = Road(0.2f, 0.3f, 2);
  const Coverage c = Draw(both.get(), kPassFrontStroke);
  EXPECT_GT(c.white, 0);
  EXPECT_LT(c.white, c.pixels);
  // The fill alone is about its GL width across: 0.2 of the 2 units of the
  // 64-pixel side, over a road 51 pixels long (plus its caps).
  auto fill = Road(0.2f, 0, 0);
  const Coverage f = Draw(fill.get(), kPassFrontStroke);
  EXPECT_NEAR(f.white / (0.8 * 64), 0.2 / 2 * 64, 2.5);
}

// A two-stroke road cut for the line texture in use draws its fill over the
// fill's own part of the band only: the casing's and fill's pictures are
// those of the whole band's fill (cut for a copy of the profile, which is
// not the texture in use), byte for byte, for a fill over a casing and a
// fill alone, over a grey of any alpha.
TEST_F(StrokePasses, FillOfACutBandDrawsItsOwnPartWithTheWholeBandsPixels) {
  ASSERT_NE(m_context.lineBand, nullptr);
  const auto copy = std::make_shared<TgLineBand>(*m_context.lineBand);
  auto road = [](std::shared_ptr<const TgLineBand> band, float front, float back) {
    auto d = std::make_unique<CTvTgGLWidthLines>(false, nullptr);
    d->AddRoadWithPointList(Line({{-0.8f, -0.6f}, {0.05f, 0.1f}, {0.8f, 0.35f}}), 0);
    d->AddRoadWithPointList(Line({{-0.5f, 0.7f}, {0.3f, -0.8f}}), 0);
    d->frontGLWidth = front;
    d->backGLWidth = back;
    VmapStyleColorToRGBA(0xFFE0C040, d->frontColor);
    VmapStyleColorToRGBA(0xFF303030, d->backColor);
    d->lineBand = std::move(band);
    d->ProcessLinesBuffer(nullptr);
    return d;
  };
  for (const auto& [front, back] : {std::pair{0.2f, 0.3f}, std::pair{0.25f, 0.27f}}) {
    auto own = road(m_context.lineBand, front, back);
    auto whole = road(copy, front, back);
    ASSERT_TRUE(own->Cut());
    EXPECT_EQ(own->FillParts(true), 1u << CTvTgGLWidthLines::kBandFill);
    for (float alpha : {1.0f, 0.0f}) {
      EXPECT_EQ(Picture({own.get()}, kPassFrontStroke, kDrawingStateBlendTexture, alpha),
                Picture({whole.get()}, kPassFrontStroke, kDrawingStateBlendTexture, alpha))
          << front << " " << alpha;
    }
    // Over its casing (the casing's pass, then the fill's, in one picture).
    auto both = [&](CTvTgGLWidthLines* d) {
      return PassesPicture({d}, {kPassBackStroke, kPassFrontStroke}, std::nullopt, 1);
    };
    const std::vector<uint8_t> mine = both(own.get());
    EXPECT_EQ(mine, both(whole.get())) << front;
    // Something of both strokes was drawn (the casing darker than the grey).
    int casing = 0, fill = 0;
    for (size_t i = 0; i < mine.size(); i += 4) {
      casing += mine[i] < 0x60;
      fill += mine[i] > 0xD0;
    }
    EXPECT_GT(casing, 0);
    EXPECT_GT(fill, 0);
  }
}

// A road split into two parts that go on straight draws as the road whole
// (with a point where the parts meet): the caps at the join, under the other
// part's band, are left out, so its edges do not darken there.
TEST_F(StrokePasses, RoadSplitWhereItGoesOnStraightDrawsAsOne) {
  auto road = [](std::initializer_list<std::initializer_list<std::pair<float, float>>> parts) {
    auto d = std::make_unique<CTvTgGLWidthLines>(false, nullptr);
    for (const auto& part : parts) d->AddRoadWithPointList(Line(part), 0);
    d->frontGLWidth = 0.2f;
    d->backGLWidth = 0.3f;
    VmapStyleColorToRGBA(0xFFE0C040, d->frontColor);
    VmapStyleColorToRGBA(0xFF303030, d->backColor);
    d->ProcessLinesBuffer(nullptr);
    return d;
  };
  auto whole = road({{{-0.8f, -0.3f}, {0.1f, 0.0f}, {0.8f, 0.2333333f}}});
  auto split = road({{{-0.8f, -0.3f}, {0.1f, 0.0f}}, {{0.1f, 0.0f}, {0.8f, 0.2333333f}}});
  for (float alpha : {1.0f, 0.0f}) {
    const std::vector<uint8_t> a = PassesPicture({whole.get()}, {kPassBackStroke, kPassFrontStroke}, std::nullopt, alpha);
    const std::vector<uint8_t> b = PassesPicture({split.get()}, {kPassBackStroke, kPassFrontStroke}, std::nullopt, alpha);
    int differ = 0, most = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      differ += a[i] != b[i];
      most = std::max(most, std::abs(a[i] - b[i]));
    }
    EXPECT_LE(most, 1) << alpha << " (" << differ << " bytes differ)";
  }
}

// A road cut at the edge between two grids draws as the road whole: each
// side's band runs on a little past the edge without a cap, so the edges
// darken less where the two meet than under two caps, and no pixel of the
// seam is left out, also where the rounding of the seam point bends the
// road there.
TEST_F(StrokePasses, RoadRunningOnIntoTheNextGridDrawsAsOne) {
  auto road = [](std::initializer_list<std::pair<float, float>> points, std::initializer_list<float> box) {
    auto d = std::make_unique<CTvTgGLWidthLines>(false, nullptr);
    d->AddRoadWithPointList(Line(points), 0);
    d->frontGLWidth = 0.2f;
    d->backGLWidth = 0.3f;
    VmapStyleColorToRGBA(0xFFE0C040, d->frontColor);
    VmapStyleColorToRGBA(0xFF303030, d->backColor);
    std::copy(box.begin(), box.end(), d->tileBox);
    d->windowPixel = 2.0f / 64;
    return d;
  };
  // The east side going on straight, and turned by about a degree.
  for (const float east : {0.2333333f, 0.2455f}) {
    auto whole = road({{-0.8f, -0.3f}, {0.1f, 0.0f}, {0.8f, east}}, {-1, -1, 1, 1});
    auto west = road({{-0.8f, -0.3f}, {0.1f, 0.0f}}, {-1, -1, 0.1f, 1});
    auto eastSide = road({{0.1f, 0.0f}, {0.8f, east}}, {0.1f, -1, 1, 1});
    // Without the squares each side caps its end at the seam.
    auto westCapped = road({{-0.8f, -0.3f}, {0.1f, 0.0f}}, {0, 0, 0, 0});
    auto eastCapped = road({{0.1f, 0.0f}, {0.8f, east}}, {0, 0, 0, 0});
    for (auto* d : {whole.get(), west.get(), eastSide.get(), westCapped.get(), eastCapped.get()})
      d->ProcessLinesBuffer(nullptr);
    for (float alpha : {1.0f, 0.0f}) {
      const std::vector<uint8_t> a =
          PassesPicture({whole.get()}, {kPassBackStroke, kPassFrontStroke}, std::nullopt, alpha);
      // Colour bytes more than 1 apart, the most they differ by, and the
      // pixels of the road's middle at the seam that are not the fill's.
      struct Change {
        int differ = 0, most = 0, unfilled = 0;
      };
      auto compare = [&](TgGLDrawableItems* one, TgGLDrawableItems* two) {
        const std::vector<uint8_t> b =
            PassesPicture({one, two}, {kPassBackStroke, kPassFrontStroke}, std::nullopt, alpha);
        Change c;
        for (size_t i = 0; i < a.size(); ++i) {
          if (i % 4 == 3) continue;
          c.differ += std::abs(a[i] - b[i]) > 1;
          c.most = std::max(c.most, std::abs(a[i] - b[i]));
        }
        // The seam at x 0.1 is pixel column 35 (rows counted from the top,
        // the road's centre there at row 32).
        for (int x = 34; x <= 36; ++x)
          for (int y = 30; y <= 33; ++y) c.unfilled += b[4 * (64 * y + x)] != 0xE0;
        return c;
      };
      const Change seam = compare(west.get(), eastSide.get());
      const Change capped = compare(westCapped.get(), eastCapped.get());
      EXPECT_EQ(seam.unfilled, 0) << east << " " << alpha;
      EXPECT_LE(seam.differ, 9) << east << " " << alpha << " (most " << seam.most << ")";
      EXPECT_LT(seam.differ, capped.differ) << east << " " << alpha;
      // The overlap draws the soft edges twice as the caps did, over fewer
      // pixels.
      EXPECT_LE(seam.most, 32) << east << " " << alpha;
    }
  }
}

// Over satellite imagery two roads crossing draw their junction as either
// road is drawn: no lighter knot where the two fills overlap.
TEST_F(StrokePasses, SatelliteRoadsCrossWithoutAKnot) {
  auto across = Road(0.2f, 0, 0);
  auto down = std::make_unique<CTvTgGLWidthLines>(false, nullptr);
  down->AddRoadWithPointList(Line({{0, -0.8f}, {0, 0.8f}}), 0);
  down->frontGLWidth = 0.2f;
  VmapStyleColorToRGBA(0xFFFFFFFF, down->frontColor);
  VmapStyleColorToRGBA(0xFF000000, down->backColor);
  down->ProcessLinesBuffer(nullptr);
  m_context.satelliteMode = 1;
  const std::vector<uint8_t> px = Picture({across.get(), down.get()}, kPassFrontStroke, kDrawingStateBlendTexture, 1);
  m_context.satelliteMode = 0;
  auto red = [&](int x, int y) { return static_cast<int>(px[(static_cast<size_t>(y) * 64 + x) * 4]); };
  const int road = red(12, 32), junction = red(32, 32);
  EXPECT_GT(road, 160);  // drawn, lighter than the grey
  EXPECT_NEAR(junction, road, 4);
}

// A thin line drawn first in the pass turns texturing off for itself; the
// road after it is still cut to its width by the line texture.
TEST_F(StrokePasses, RoadAfterAThinLineKeepsItsTexture) {
  auto fill = Road(0.2f, 0, 0);
  const Coverage alone = Draw(fill.get(), kPassFrontStroke);
  CTvTgGLLines thin(false, nullptr);
  thin.AddLine(Line({{-0.8f, 0.9f}, {0.8f, 0.9f}}));
  VmapStyleColorToRGBA(0xFF000000, thin.color);
  thin.ProcessLines();
  const Coverage after = Draw(fill.get(), kPassFrontStroke, &thin);
  EXPECT_GT(alone.white, 0);
  EXPECT_NEAR(after.white, alone.white, 4);
}

TEST_F(StrokePasses, SubwayHighlightDrawsOnlyWhenSelected) {
  StyleSheetRef sheet = StrokeSheet();
  auto highlight = Road(0.2f, 0.3f, 0);
  highlight->record = sheet->GetStyleRecord(20015, 1);
  highlight->highlight = 1;
  highlight->key = 7;
  auto normal = Road(0.2f, 0.3f, 0);
  normal->record = highlight->record;
  normal->key = 7;
  // Nothing selected: the normal line draws, the highlight does not.
  EXPECT_EQ(Draw(highlight.get(), kPassFrontStroke).pixels, 0);
  EXPECT_GT(Draw(normal.get(), kPassFrontStroke).pixels, 0);
  EXPECT_EQ(m_context.subwayLineDrawn, 0);
  // Line 7 selected on a plain map.
  m_context.subwaySelection = 1;
  m_context.subwayIds = {7};
  EXPECT_GT(Draw(highlight.get(), kPassFrontStroke).pixels, 0);
  EXPECT_EQ(m_context.subwayLineDrawn, 1);
  // Once drawn, the normal drawable of that line gives way to it.
  EXPECT_EQ(Draw(normal.get(), kPassFrontStroke).pixels, 0);
  normal->key = 8;
  EXPECT_GT(Draw(normal.get(), kPassFrontStroke).pixels, 0);
}

TEST_F(StrokePasses, ArrowQuadsKeepTheirWindowSize) {
  for (float w : {0.01f, 0.5f}) {
    m_context.GetMapState().glUnitsPerWindowPixel = w;
    m_context.arrowRoads.Reset();
    auto path = std::make_unique<TgArrowPath>();
    path->arrow = 2;
    path->points = {0, 0, 100, 0, 100, 100};
    m_context.arrowRoads.AddRoad(std::move(path));
    auto single = std::make_unique<TgArrowPath>();
    single->arrow = 2;
    single->points = {0, 0};
    m_context.arrowRoads.AddRoad(std::move(single));
    auto none = std::make_unique<TgArrowPath>();
    none->points = {0, 0, 5, 5};
    m_context.arrowRoads.AddRoad(std::move(none));
    m_context.arrowRoads.DrawArrows(nullptr, &m_context);
    EXPECT_FLOAT_EQ(m_context.arrowRoads.arrowWidth, 10 * w);
    EXPECT_FLOAT_EQ(m_context.arrowRoads.arrowLength, 320 * w);
    EXPECT_EQ(m_context.arrowRoads.quadsDrawn, 2);  // two segments of the one path that has them
  }
  m_context.satelliteMode = 1;
  m_context.arrowRoads.DrawArrows(nullptr, &m_context);
  EXPECT_EQ(m_context.arrowRoads.quadsDrawn, 0);
  m_context.satelliteMode = 0;
  m_context.arrowRoads.Reset();
  m_context.arrowRoads.DrawArrows(nullptr, &m_context);
  EXPECT_EQ(m_context.arrowRoads.quadsDrawn, 0);
}

TEST_F(StrokePasses, BuildingsOutsideTheCullRectangleAreLeftOutOfTheDraw) {
  // Two buildings: one in the window, one wholly to its right.
  TgGLPolygons d(false, nullptr);
  TgBuilding b;
  const uint16_t roof[6] = {0, 1, 2, 0, 2, 3};
  for (float x : {-0.5f, 3.0f}) {
    const float square[12] = {x, -0.5f, 0, x + 1, -0.5f, 0, x + 1, 0.5f, 0, x, 0.5f, 0};
    b.Build(square, 4, roof, 6, 0.2f, d.BuildingVertexCount(), {});
    d.AddBuilding(b);
  }
  d.ProcessRegionPri(nullptr);
  VmapStyleColorToRGBA(0xFFFFFFFF, d.fillColor);
  VmapStyleColorToRGBA(0xFF000000, d.outlineColor);
  for (float* wall : d.wallColor) VmapStyleColorToRGBA(0xFFFFFFFF, wall);
  auto picture = [&] {
    test_support::clear_flat_frame(64, 64);
    m_context.ResetDrawingState();
    m_context.CommitDrawingState(kDrawingStateBlendColour);
    m_context.buildingPhase = 1;
    d.Draw(&m_context, kPassBuildings);
    m_context.ResetDrawingState();
    return m_gl->read_pixels();
  };
  const std::vector<uint8_t> all = picture();
  int lit = 0;
  for (size_t i = 0; i < all.size(); i += 4) lit += all[i] > 0;
  ASSERT_GT(lit, 0);
  TgDrawingState& state = m_context.GetDrawingState();
  // The window's rectangle: the same picture without the building outside.
  const float window[4] = {-1, -1, 1, 1};
  state.SetCullRect(window);
  EXPECT_EQ(picture(), all);
  // A rectangle over the second building only: nothing reaches the window.
  const float right[4] = {2.5f, -1, 5, 1};
  state.SetCullRect(right);
  const std::vector<uint8_t> none = picture();
  int drawn = 0;
  for (size_t i = 0; i < none.size(); i += 4) drawn += none[i] > 0;
  EXPECT_EQ(drawn, 0);
  state.SetCullRect(nullptr);
  EXPECT_EQ(picture(), all);
}

TEST(RoadDrawables, EachBuildingIsAPieceOfTheRoofWallAndOutlineBatches) {
  TgGLPolygons d(false, nullptr);
  TgBuilding b;
  const uint16_t roof[6] = {0, 1, 2, 0, 2, 3};
  for (float x : {0.0f, 100.0f}) {
    const float square[12] = {x, 0, 0, x + 10, 0, 0, x + 10, 10, 0, x, 10, 0};
    b.Build(square, 4, roof, 6, 5.0f, d.BuildingVertexCount(), {});
    d.AddBuilding(b);
  }
  d.ProcessRegionPri(nullptr);
  const TgGLGeometry& mesh = d.Mesh();
  for (size_t k : {TgGLPolygons::kRoofs, TgGLPolygons::kWalls0, TgGLPolygons::kWalls1, TgGLPolygons::kOutlines}) {
    const TgGLGeometry::Batch& batch = mesh.Batches()[k];
    if (batch.indexCount == 0) continue;
    ASSERT_EQ(batch.pieceCount, 2u) << k;
    const TgGLGeometry::Piece& first = mesh.Pieces()[batch.firstPiece];
    const TgGLGeometry::Piece& second = mesh.Pieces()[batch.firstPiece + 1];
    // In order, together the whole batch; each with its footprint's box.
    EXPECT_EQ(first.firstIndex, batch.firstIndex) << k;
    EXPECT_EQ(second.firstIndex, first.firstIndex + first.indexCount) << k;
    EXPECT_EQ(first.indexCount + second.indexCount, batch.indexCount) << k;
    EXPECT_FLOAT_EQ(first.x0, 0);
    EXPECT_FLOAT_EQ(first.x1, 10);
    EXPECT_FLOAT_EQ(second.x0, 100);
    EXPECT_FLOAT_EQ(second.y1, 10);
  }
}

TEST_F(StrokePasses, PainterQuadFillsAndLeavesTheArraysOff) {
  test_support::clear_flat_frame(64, 64);
  glEnable(GL_TEXTURE_2D);
  TvMapPainterUtils::DrawQuad(-1, -1, 0, 0, tv_make_colorv4f(0xFFFF0000));  // the lower left quarter
  const std::vector<uint8_t> px = m_gl->read_pixels();
  int red = 0;
  for (size_t i = 0; i < px.size(); i += 4) red += px[i] > 250 && px[i + 1] < 5;
  EXPECT_NEAR(red, 32 * 32, 64);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  GLint buffer = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
  EXPECT_EQ(buffer, 0);
}

// In the area pass an opaque area is drawn without blending and a
// translucent one after it still blends: the pixels are those of blending
// both, alpha included.
TEST_F(StrokePasses, OpaqueAreasReplaceAndTranslucentOnesBlendInTheAreaPass) {
  auto area = [](float x0, float y0, float x1, float y1, uint32_t argb) {
    auto d = std::make_unique<TgGLPolygons>(false, nullptr);
    TgTriangles t;
    t.vertexCount = 4;
    t.vertices = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
    t.indices = {0, 1, 2, 0, 2, 3};
    t.indexCount = 6;
    d->AddTriangles(t);
    d->ProcessRegionPri(nullptr);
    VmapStyleColorToRGBA(argb, d->fillColor);
    return d;
  };
  // Left half red, opaque; the upper half blue at alpha 0.5 over it; then
  // the lower left quarter green, opaque, over both.
  auto red = area(-1, -1, 0, 1, 0xFFFF0000), blue = area(-1, 0, 1, 1, 0x800000FF), green = area(-1, -1, -0.5f, 0, 0xFF00FF00);
  const std::vector<uint8_t> px = Picture({red.get(), blue.get(), green.get()}, kPassAreas, kDrawingStateBlendColour, 0.5f);
  // (x, y) from the lower left (the read-back is top row first); the source
  // alpha blends alpha as well.
  auto at = [&](int x, int y) {
    const auto i = px.begin() + ((63 - y) * 64 + x) * 4;
    return std::vector<int>(i, i + 4);
  };
  const float a = 128.0f / 255.0f;
  const int mixed = static_cast<int>(std::lround(255 * a)), kept = static_cast<int>(std::lround(255 * (1 - a)));
  const struct {
    int x, y;
    std::vector<int> rgba;
  } cases[] = {
      {8, 8, {0, 255, 0, 255}},                                    // green over red
      {24, 8, {255, 0, 0, 255}},                                   // red
      {24, 56, {kept, 0, mixed, static_cast<int>(std::lround(255 * (a * a + (1 - a))))}},  // blue over red
      {56, 56, {static_cast<int>(std::lround(128 * (1 - a))), static_cast<int>(std::lround(128 * (1 - a))),
                static_cast<int>(std::lround(255 * a + 128 * (1 - a))), static_cast<int>(std::lround(255 * a * a + 128 * (1 - a)))}},
      {56, 8, {128, 128, 128, 128}},                               // the clear
  };
  for (const auto& c : cases) {
    const std::vector<int> got = at(c.x, c.y);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.rgba[k], 1) << c.x << "," << c.y << " channel " << k;
  }
}

namespace {

// A road zigzagging from x = `from` to `to` about y = `y`, a point every
// `step`.
GlfloatPointList Zigzag(float from, float to, float step, float y, float swing) {
  GlfloatPointList list;
  int k = 0;
  for (float x = from; x <= to; x += step, ++k) {
    const float py = y + ((k % 2) != 0 ? swing : -swing);
    if (k == 0) {
      list.MoveTo(x, py);
    } else {
      list.LineTo(x, py);
    }
  }
  return list;
}

// The vertex numbers of batch `b`'s index `k`, and its x and y.
struct BatchIndices {
  const TgGLGeometry& g;
  float X(const TgGLGeometry::Batch& b, uint32_t k, int axis) const {
    return Float(g.VertexData(), b.vertexByte / g.Stride() + g.IndexData()[k], g.Stride(), 4 * axis);
  }
};

}  // namespace

// A band's batches are cut into chunks of whole triangles in index order,
// together the batch's indices, each with a box that holds every vertex its
// triangles use (the band's full width, not just its centre line).
TEST(RoadDrawables, BandChunksCoverTheirBatchesAndHoldTheirTriangles) {
  const auto band = TgLineBand::FromImage(LineTexture());
  ASSERT_NE(band, nullptr);
  const struct {
    float front, back;
    bool profile, dashed;
  } cases[] = {
      {4, 6, true, false},   // cut in six: sides, whole band and fill lists
      {0, 6, true, false},   // one stroke, cut
      {4, 6, false, false},  // two strokes, not cut
      {4, 6, false, true},   // dashed: one geometry per stroke
  };
  for (const auto& c : cases) {
    std::unique_ptr<CTvTgGLWidthLines> d =
        c.dashed ? std::unique_ptr<CTvTgGLWidthLines>(std::make_unique<CTvTgGLDashLines>(false, nullptr))
                 : std::make_unique<CTvTgGLWidthLines>(false, nullptr);
    ASSERT_EQ(d->AddRoadWithPointList(Zigzag(0, 2000, 25, 0, 10), 0), 1);
    ASSERT_EQ(d->AddRoadWithPointList(Zigzag(5000, 5600, 40, 3000, 5), 0), 1);
    d->frontGLWidth = c.front;
    d->backGLWidth = c.back;
    if (c.dashed) {
      static_cast<CTvTgGLDashLines*>(d.get())->frontType = 3;
      static_cast<CTvTgGLDashLines*>(d.get())->backType = 2;
      static_cast<CTvTgGLDashLines*>(d.get())->dashScale = 20;
    }
    if (c.profile) d->lineBand = band;
    d->ProcessLinesBuffer(nullptr);
    size_t chunks = 0;
    for (const TgGLGeometry* g : {&d->Front(), &d->Back()}) {
      const BatchIndices at{*g};
      for (const TgGLGeometry::Batch& b : g->Batches()) {
        ASSERT_GT(b.chunkCount, 0u);
        ASSERT_LE(size_t{b.firstChunk} + b.chunkCount, g->Chunks().size());
        uint32_t next = b.firstIndex;
        for (uint32_t k = b.firstChunk; k < b.firstChunk + b.chunkCount; ++k) {
          const TgGLGeometry::Piece& chunk = g->Chunks()[k];
          EXPECT_EQ(chunk.firstIndex, next);
          EXPECT_EQ(chunk.indexCount % 3, 0u);
          EXPECT_LE(chunk.indexCount, 3 * CTvTgGLWidthLines::kChunkTriangles);
          for (uint32_t i = chunk.firstIndex; i < chunk.firstIndex + chunk.indexCount; ++i) {
            const float x = at.X(b, i, 0), y = at.X(b, i, 1);
            EXPECT_TRUE(chunk.x0 <= x && x <= chunk.x1 && chunk.y0 <= y && y <= chunk.y1)
                << c.front << " " << c.dashed << " chunk " << k << " index " << i;
          }
          next = chunk.firstIndex + chunk.indexCount;
        }
        EXPECT_EQ(next, b.firstIndex + b.indexCount);
        chunks += b.chunkCount;
      }
    }
    // The long road makes many chunks; none spans both roads' boxes.
    EXPECT_GT(chunks, 4u) << c.front;
    for (const TgGLGeometry* g : {&d->Front(), &d->Back()})
      for (const TgGLGeometry::Piece& chunk : g->Chunks()) EXPECT_FALSE(chunk.x0 < 2100 && chunk.x1 > 4900);
  }
}

// Under a rectangle the runs handed to GL are exactly the chunks whose box
// meets it (edges touching), consecutive ones joined into one run.
TEST(RoadDrawables, ChunkRunsAreTheChunksMeetingTheRectangle) {
  // Six unit squares of two triangles, one chunk each, at these x (y 0..1).
  TgGLGeometry g(12);
  g.SetChunkTriangles(2);
  g.OpenBatch();
  const float xs[6] = {0, 10, 20, 0, 40, 50};
  for (int s = 0; s < 6; ++s) {
    const float x = xs[s];
    const float v[12] = {x, 0, 0, x + 1, 0, 0, x + 1, 1, 0, x, 1, 0};
    const auto base = static_cast<uint16_t>(4 * s);
    const uint16_t i[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                           base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)};
    g.AppendToBatch(v, 4, i, 6);
  }
  g.CloseBatch();
  ASSERT_EQ(g.Batches().size(), 1u);
  ASSERT_EQ(g.Batches()[0].chunkCount, 6u);
  using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
  const struct {
    std::vector<float> rect;  // empty: none
    Runs runs;
  } cases[] = {
      {{}, {{0, 36}}},                       // no rectangle: the whole batch
      {{-100, -100, 100, 100}, {{0, 36}}},   // all in: one run
      {{0.5f, 0.5f, 0.6f, 0.6f}, {{0, 6}, {18, 6}}},  // the two squares at 0
      {{9, 0, 21, 1}, {{6, 12}}},            // the second and third, one run
      {{1, 1, 10, 5}, {{0, 12}, {18, 6}}},   // corners touching: 0, 10 and again 0
      {{41, -1, 50, 2}, {{24, 12}}},         // touching 40's right edge and 50's left
      {{41.5f, 0, 49.5f, 1}, {}},            // between them: nothing
      {{0, 2, 60, 3}, {}},                   // above every square
      {{-5, -5, -1, 5}, {}},                 // left of every square
  };
  for (const auto& c : cases) {
    Runs runs;
    g.ChunkRuns(0, c.rect.empty() ? nullptr : c.rect.data(), &runs);
    EXPECT_EQ(runs, c.runs) << (c.rect.empty() ? -1.0f : c.rect[0]) << " " << (c.rect.empty() ? -1.0f : c.rect[1]);
  }
  // A batch closed before chunks were asked for has none, and draws whole.
  TgGLGeometry plain(12);
  plain.OpenBatch();
  const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const uint16_t i[3] = {0, 1, 2};
  plain.AppendToBatch(v, 3, i, 3);
  plain.CloseBatch();
  const float far[4] = {10, 10, 20, 20};
  Runs runs;
  plain.ChunkRuns(0, far, &runs);
  EXPECT_EQ(runs, (Runs{{0, 3}}));
}

// Roads reaching far beyond the window, culled to the window's rectangle,
// draw the picture they draw whole, and less of them is handed to GL; a
// rectangle away from the window leaves them out.
TEST_F(StrokePasses, RoadBandsCulledToTheWindowDrawTheWholePicture) {
  ASSERT_NE(m_context.lineBand, nullptr);
  auto road = [&](bool cut, bool dashed) {
    std::unique_ptr<CTvTgGLWidthLines> d =
        dashed ? std::unique_ptr<CTvTgGLWidthLines>(std::make_unique<CTvTgGLDashLines>(false, nullptr))
               : std::make_unique<CTvTgGLWidthLines>(false, nullptr);
    d->AddRoadWithPointList(Zigzag(-6, 6, 0.05f, 0.1f, 0.03f), 0);
    d->AddRoadWithPointList(Line({{-0.4f, -5}, {-0.3f, 0}, {0.2f, 5}}), 0);
    d->AddRoadWithPointList(Line({{3, 3}, {5, 4}}), 0);  // wholly outside
    d->frontGLWidth = 0.12f;
    d->backGLWidth = 0.18f;
    VmapStyleColorToRGBA(0xFFE0C040, d->frontColor);
    VmapStyleColorToRGBA(0xFF303030, d->backColor);
    if (dashed) {
      static_cast<CTvTgGLDashLines*>(d.get())->frontType = 3;
      static_cast<CTvTgGLDashLines*>(d.get())->backType = 2;
      static_cast<CTvTgGLDashLines*>(d.get())->dashScale = 0.2f;
    }
    if (cut) d->lineBand = m_context.lineBand;
    d->ProcessLinesBuffer(nullptr);
    return d;
  };
  TgDrawingState& state = m_context.GetDrawingState();
  const float window[4] = {-1, -1, 1, 1}, away[4] = {10, 10, 12, 12};
  for (const auto& [cut, dashed] : {std::pair{true, false}, std::pair{false, false}, std::pair{false, true}}) {
    auto d = road(cut, dashed);
    EXPECT_EQ(d->Cut(), cut);
    auto picture = [&] { return PassesPicture({d.get()}, {kPassBackStroke, kPassFrontStroke}, std::nullopt, 1); };
    state.SetCullRect(nullptr);
    const std::vector<uint8_t> whole = picture();
    int drawn = 0;
    for (size_t i = 0; i < whole.size(); i += 4) drawn += std::abs(whole[i] - 128) > 8;
    ASSERT_GT(drawn, 0);
    state.SetCullRect(window);
    EXPECT_EQ(picture(), whole) << cut << " " << dashed;
    // Under the window's rectangle only part of the indices are drawn.
    size_t all = 0, culled = 0;
    for (const TgGLGeometry* g : {&d->Front(), &d->Back()}) {
      for (size_t b = 0; b < g->Batches().size(); ++b) {
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        g->ChunkRuns(b, nullptr, &runs);
        for (const auto& r : runs) all += r.second;
        g->ChunkRuns(b, window, &runs);
        for (const auto& r : runs) culled += r.second;
      }
    }
    EXPECT_GT(culled, 0u);
    EXPECT_LT(2 * culled, all) << cut << " " << dashed;
    state.SetCullRect(away);
    const std::vector<uint8_t> none = picture();
    int left = 0;
    for (size_t i = 0; i < none.size(); i += 4) left += std::abs(none[i] - 128) > 8;
    EXPECT_EQ(left, 0) << cut << " " << dashed;
    state.SetCullRect(nullptr);
  }
}
