// The sample indoor building: every room and facility is labelled in the
// style of its kind, so the map shows the icon of that kind beside its name.

#include "tools/indoor/sample_indoor_building.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mapengine/render/camera/tv_gl_utils.hpp"
#include "mapengine/render/indoor/indoor_parser.hpp"
#include "mapengine/render/indoor/tg_indoor_building.hpp"
#include "mapengine/render/indoor/vmap_indoor_building_data.hpp"
#include "mapengine/render/label/label_items.hpp"
#include "mapengine/render/label/label_maker.hpp"
#include "mapengine/render/label/map_labels_manager.hpp"
#include "mapengine/render/map_state.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using Style = std::pair<int, int>;

TEST(IndoorSample, RoomsAndFacilitiesHaveTheStyleOfTheirKind) {
  mvt_convert::IndoorFootprint footprint;
  footprint.indoor_id = mvt_convert::kIndoorBuildingId;
  footprint.indoor_name = "76AXYVP";
  footprint.ring = {{37.7700, -122.4500}, {37.7700, -122.4490}, {37.7708, -122.4490}, {37.7708, -122.4500}};
  const indoor_sample::IndoorBuilding building = indoor_sample::lay_out(footprint);
  ASSERT_EQ(building.layouts.size(), 4u);
  std::map<std::string, Style> styles;
  for (const auto& [number, layout] : building.layouts) {
    EXPECT_EQ(Style(layout.labelClass, layout.labelSubclass), Style(10003, 10)) << "the building's own label";
    for (const auto& f : layout.floors) {
      for (const auto& r : f.regions) {
        if (r.labelClass != 0) styles[r.name] = {r.labelClass, r.labelSubclass};
      }
      for (const auto& e : f.facilities) styles[e.name] = {e.labelClass, e.labelSubclass};
    }
  }
  const std::map<std::string, Style> expected = {
      {"Lift", {10003, 1}},     {"Stairs", {10003, 2}},   {"Bay A", {10003, 3}}, {"Bikes", {10003, 3}},
      {"Pharmacy", {10003, 4}}, {"Clinic", {10003, 4}},   {"Shoes", {10003, 5}},     {"Books", {10003, 6}},
      {"Cinema", {10003, 7}},   {"Gym", {10003, 8}},      {"Bank", {10003, 9}},      {"Coffee", {10002, 1}},
      {"Noodles", {10002, 1}},
  };
  for (const auto& [name, style] : expected) {
    ASSERT_TRUE(styles.count(name)) << name;
    EXPECT_EQ(styles[name], style) << name;
  }
}

}  // namespace

// The sample building's floors as the engine builds them, laid out by the
// labels manager over a view of the building: every room and facility is
// named, and each name with its icon lies within its room, whatever the
// zoom within level 19, the rotation and the tilt (tilted and turned, a room
// stands low and slanted on screen: where it holds no icon with its name,
// the name alone is drawn within it).
namespace {

// Latin glyphs about three fifths of a cell wide, as a proportional font's;
// CJK ones a whole cell (the building's own name is Chinese).
void Widths(void*, const uint16_t* codes, int count, int cell, uint8_t* widths) {
  for (int i = 0; i < count; ++i)
    widths[i] = static_cast<uint8_t>(codes[i] == ' ' ? cell / 3 : codes[i] >= 0x2E80 ? cell : cell * 3 / 5);
}

std::shared_ptr<const TvVmapV4StyleCache> IndoorSheet() {
  std::ifstream in(test_support::source_path("mapengine/render/style/sheets/indoor.style.gz"), std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return TvVmapV4StyleCache::ParseCompressed(bytes.data(), bytes.size());
}

bool InsidePolygon(const std::vector<float>& poly, float x, float y) {
  bool in = false;
  for (size_t i = 0, j = poly.size() / 2 - 1; i < poly.size() / 2; j = i++) {
    const float xi = poly[2 * i], yi = poly[2 * i + 1], xj = poly[2 * j], yj = poly[2 * j + 1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// Rotations all round, each flat and tilted.
std::vector<std::pair<float, float>> Views() {
  std::vector<std::pair<float, float>> views;
  for (int rotation = 0; rotation < 360; rotation += 15)
    for (const float tilt : {0.0f, 30.0f, 40.0f}) views.emplace_back(static_cast<float>(rotation), tilt);
  return views;
}

TEST(IndoorSample, EveryRoomIsNamedWithinItsRoomAtZoom19) {
  mvt_convert::IndoorFootprint footprint;
  footprint.indoor_id = mvt_convert::kIndoorBuildingId;
  footprint.indoor_name = "76AXYVP";
  footprint.ring = {{37.7700, -122.4500}, {37.7700, -122.4494}, {37.7705, -122.4494}, {37.7705, -122.4500}};
  const indoor_sample::IndoorBuilding building = indoor_sample::lay_out(footprint);
  const auto sheet = IndoorSheet();
  ASSERT_NE(sheet, nullptr);
  test_support::temp_dir dir;
  const float scale = 2.0f;
  for (const auto& [number, payload] : building.payloads) {
    VmapIndoorBuildingData data;
    data.buildingId = building.id;
    data.floor = number;
    data.parsed = indoor_parser::parse_indoor_building_data(payload.data(), payload.size(), indoor_writer::kTestKey);
    ASSERT_NE(data.parsed, nullptr);
    TgIndoorBuildContext ctx;
    ctx.sheet = sheet.get();
    ctx.sheetRef = sheet;
    ctx.parameters.zoom = 19;
    ctx.parameters.level = 19;
    ctx.parameters.pixelsPerUnitX = ctx.parameters.pixelsPerUnitY = 65536;
    ctx.labelScale = scale;
    ctx.iconSize = 10 * scale;
    TgIndoorBuilding floor;
    ASSERT_TRUE(floor.processIndoorBuildingData(data, ctx));
    ASSERT_EQ(floor.floors().size(), 1u);
    // The names the floor should show at level 19: its rooms and facilities.
    std::vector<PointLabelItem*> labels;
    if (const auto* list = floor.floors()[0]->getIndoorFloorLabelItems(19)) labels = *list;
    ASSERT_EQ(labels.size(), 8u) << "six rooms and two facilities on floor " << number;
    for (const float zoom : {19.0f, 19.4f, 19.9f}) {
      for (const auto& [rotation, tilt] : Views()) {
        SCOPED_TRACE(testing::Message() << "floor " << number << " zoom " << zoom << " rotation " << rotation << " tilt "
                                        << tilt);
        TgRenderContext context;
        CLabelMaker maker(dir.str() + "/", "test", scale, false);
        maker.Widths().SetWidthCallback(&Widths, nullptr);
        MapLabelsManager manager(&context);
        context.labelMaker = &maker;
        context.labelsManager = &manager;
        context.screenScale = scale;
        // The spacing the engine keeps between labels at this scale.
        for (int z = 0; z < 21; ++z) context.labelSpanH[z] = context.labelSpanV[z] = z >= 17 && z < 20 ? 6 : 4;
        MapState& camera = context.GetMapState();
        camera.SetViewPort(0, 0, 750, 1334);
        camera.rotation = rotation;
        camera.tilt = tilt;
        camera.fov = 70.0f;
        int64_t cx = 0, cy = 0;
        CGMProjection::LatLongToPixels(building.centreLat, building.centreLon, 20, &cx, &cy);
        camera.SetCenterWithP20(static_cast<int32_t>(cx), static_cast<int32_t>(cy), zoom);
        camera.ReCaculateMapState(0);
        manager.ResetLablesRects(LabelRect(0, 0, 750, 1334), 0);
        std::vector<std::unique_ptr<BaseLabelItem>> copies;
        std::vector<BaseLabelItem*> candidates;
        // The building's own name comes first, as the engine collects it:
        // it stands where the rooms leave it room, never in their place.
        std::vector<const PointLabelItem*> shown;
        const PointLabelItem* name = floor.getIndoorBuildingPOI(19);
        ASSERT_NE(name, nullptr) << "the building's name";
        shown.push_back(name);
        shown.insert(shown.end(), labels.begin(), labels.end());
        for (const PointLabelItem* l : shown) {
          copies.emplace_back(l->Clone());
          candidates.push_back(copies.back().get());
        }
        // The building's name shows before its floor's labels (a floor
        // shown anew, a floor still loading): faded in and kept, it is placed
        // first in the next layout.
        manager.ProcessAllGirdsLabels(1 | 0x20, {candidates.front()});
        for (const auto& p : manager.Placed()) p->opacity = 1;
        manager.ResetLablesRects(LabelRect(0, 0, 750, 1334), 0);
        manager.ProcessAllGirdsLabels(6 | 0x20, candidates);
        std::map<uint64_t, const PointLabelItem*> placed;
        for (const auto& p : manager.Placed())
          if (p->GetLabelShapeType() == 0) placed[static_cast<const PointLabelItem&>(*p).featureId] = static_cast<const PointLabelItem*>(p.get());
        for (const PointLabelItem* l : labels) {
          const auto it = placed.find(l->featureId);
          EXPECT_TRUE(it != placed.end()) << "no name for feature " << l->featureId;
          if (it == placed.end()) continue;
          const PointLabelItem& p = *it->second;
          EXPECT_GT(p.desc.NameLength(), 1) << l->featureId;
          // The room of the floor plan: the room itself for a room's name,
          // the corridor for the lift and the stairs; as the camera shows it.
          const indoor_writer::Building& plan = building.layouts.at(number);
          const indoor_writer::Region* room = nullptr;
          for (const auto& g : plan.floors[0].regions)
            if (static_cast<uint64_t>(g.id) == l->featureId) room = &g;
          for (const auto& g : plan.floors[0].regions)
            if (room == nullptr && g.name == "Corridor") room = &g;
          ASSERT_NE(room, nullptr);
          std::vector<float> poly;
          for (size_t i = 0; i + 1 < room->points.size(); ++i) {
            int64_t x = 0, y = 0;
            TgIndoorPointToP20(plan.refLat, plan.refLon, {room->points[i].lon, room->points[i].lat}, &x, &y);
            float gx = 0, gy = 0, wx = 0, wy = 0;
            camera.P20toGLcoordinate(x, y, &gx, &gy);
            ASSERT_TRUE(camera.GetWinWithGL(gx, gy, &wx, &wy));
            poly.push_back(wx);
            poly.push_back(wy);
          }
          // What is drawn: the icon, a square about the point, and the text
          // where DrawText puts it.
          float px = 0, py = 0;
          ASSERT_TRUE(p.WindowPosition(camera, &px, &py));
          const float g = static_cast<float>(p.iconWidth), gap = p.TextGap(zoom, scale);
          const float w = p.desc.displayWidth, h = p.desc.displayHeight;
          float tx = px, ty = py;
          switch (p.desc.anchor) {
            case kLabelAnchorTop: ty -= h / 2 + gap / 2; break;
            case kLabelAnchorBottom: ty += h / 2 + gap / 2; break;
            case kLabelAnchorRight: tx += w / 2 + gap / 2; break;
            case kLabelAnchorLeft: tx -= w / 2 + gap / 2; break;
            default: break;
          }
          const float boxes[2][4] = {{px - g / 2, py - g / 2, px + g / 2, py + g / 2},
                                     {tx - w / 2, ty - h / 2, tx + w / 2, ty + h / 2}};
          for (const auto& b : boxes)
            for (const float x : {b[0] + 0.5f, b[2] - 0.5f})
              for (const float y : {b[1] + 0.5f, b[3] - 0.5f})
                EXPECT_TRUE(InsidePolygon(poly, x, y)) << "feature " << l->featureId << " at " << x << ", " << y;
        }
      }
    }
  }
}

}  // namespace
