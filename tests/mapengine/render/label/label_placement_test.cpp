#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/render/label/label_items.hpp"
#include "mapengine/render/label/label_maker.hpp"
#include "mapengine/render/label/label_road.hpp"
#include "mapengine/render/label/map_labels_manager.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

constexpr int kPlaceW = 800, kPlaceH = 600;

std::vector<uint16_t> PlacementU16(const std::u16string& s) {
  std::vector<uint16_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}


class LabelPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    m_maker = std::make_unique<CLabelMaker>(m_dir.str() + "/", "test", 2.0f, false);
    m_manager = std::make_unique<MapLabelsManager>(&m_context);
    m_context.labelMaker = m_maker.get();
    m_context.labelsManager = m_manager.get();
    m_context.screenScale = 2.0f;
    for (int z = 0; z <= 20; ++z) m_context.labelSpanH[z] = m_context.labelSpanV[z] = 4;
    Camera(0);
  }
  void Camera(float rotation, float tilt = 0, float zoom = 16.0f) {
    MapState& c = m_context.GetMapState();
    c.SetViewPort(0, 0, kPlaceW, kPlaceH);
    c.rotation = rotation;
    c.tilt = tilt;
    c.fov = 70.0f;
    c.SetCenterWithP20(134217728, 134217728, zoom);
    c.ReCaculateMapState(0);
    m_manager->ResetLablesRects(LabelRect(0, 0, kPlaceW, kPlaceH), 0);
  }
  // The P20 point under a window point.
  void P20At(float wx, float wy, int32_t* x, int32_t* y) {
    const MapState& c = m_context.GetMapState();
    float gx = 0, gy = 0;
    ASSERT_TRUE(c.GetMapPlaneWithWin(wx, wy, &gx, &gy));
    int64_t px = 0, py = 0;
    c.GLtoP20Pixel(gx, gy, &px, &py);
    *x = static_cast<int32_t>(px);
    *y = static_cast<int32_t>(py);
  }
  void GLAt(float wx, float wy, float* gx, float* gy) { m_context.GetMapState().GetMapPlaneWithWin(wx, wy, gx, gy); }
  PointLabelItem* Poi(const std::u16string& name, float wx, float wy, uint32_t anchor, float priority, int icon = 1) {
    PointLabelItem* p = PoiAtP20(name, 0, 0, anchor, priority, icon);
    P20At(wx, wy, &p->x20, &p->y20);
    return p;
  }
  PointLabelItem* PoiAtP20(const std::u16string& name, int32_t x20, int32_t y20, uint32_t anchor, float priority,
                           int icon = 1) {
    auto* p = new PointLabelItem();
    p->desc.SetName(PlacementU16(name).data());
    p->desc.fontSize = 24;
    p->desc.anchor = anchor;
    p->priority = priority;
    p->SetIconId(icon, icon > 0 ? 40.0f : 0.0f);
    p->x20 = x20;
    p->y20 = y20;
    m_owned.emplace_back(p);
    return p;
  }
  // A road through window points, with its name label.
  LineLabelItem* RoadName(const std::vector<std::pair<float, float>>& window, const std::u16string& name) {
    std::vector<float> xy;
    for (const auto& [wx, wy] : window) {
      float gx = 0, gy = 0;
      GLAt(wx, wy, &gx, &gy);
      xy.push_back(gx);
      xy.push_back(gy);
    }
    return RoadNameGL(xy, name);
  }
  // A road through GL points (x, y pairs), with its name label.
  LineLabelItem* RoadNameGL(const std::vector<float>& xy, const std::u16string& name) {
    m_roads.push_back(std::make_unique<Road>(xy.data(), static_cast<int>(xy.size() / 2)));
    auto* line = new LineLabelItem();
    line->kind = kLabelRoadName;
    line->desc.SetName(PlacementU16(name).data());
    line->desc.fontSize = 24;
    line->road = m_roads.back().get();
    m_roads.back()->SetRoadName(line, nullptr, nullptr);
    m_owned.emplace_back(line);
    return line;
  }
  std::vector<BaseLabelItem*> All() {
    std::vector<BaseLabelItem*> v;
    for (auto& o : m_owned) v.push_back(o.get());
    return v;
  }
  const PointLabelItem* PlacedPoi(const std::u16string& name) {
    for (const auto& p : m_manager->Placed())
      if (p->GetLabelShapeType() == 0 && std::u16string(p->desc.Name(), p->desc.Name() + p->desc.NameLength()) == name)
        return static_cast<const PointLabelItem*>(p.get());
    return nullptr;
  }
  const LineLabelItem* PlacedLine() {
    for (const auto& p : m_manager->Placed())
      if (p->GetLabelShapeType() == 1) return static_cast<const LineLabelItem*>(p.get());
    return nullptr;
  }
  // Upright: folded glyphs within 90 degrees of level, letters within 90
  // degrees of their reading direction.
  static void ExpectUpright(const LineLabelItem& line, const MapState& camera, const char* what) {
    LineLabelItem copy = line;
    copy.reversed = copy.CheckRevert(camera) ? 1 : 0;
    copy.ReCaculateAngles(camera);
    std::vector<float> drawn;
    copy.FoldAngles(&drawn);
    std::vector<float> xy;
    ASSERT_TRUE(copy.SlotWindowPositions(camera, &xy));
    // Read in order: left to right along a flat road, top to bottom along a
    // steep one.
    const int first = copy.reversed ? copy.count - 1 : 0, last = copy.reversed ? 0 : copy.count - 1;
    const float dx = xy[2 * last] - xy[2 * first], dy = xy[2 * last + 1] - xy[2 * first + 1];
    // Folded (CJK) glyphs stay within 90 degrees of level; letters turn with
    // the road and stay within 90 degrees of the reading direction.
    const float reading = copy.FlowsWithText() ? std::atan2(dy, dx) * 180.0f / 3.14159265f : 0.0f;
    for (int i = 0; i < copy.count; ++i) {
      float a = std::fmod(drawn[i] - reading + 720.0f, 360.0f);
      if (a > 180) a -= 360;
      EXPECT_LT(std::fabs(a), 90.0f) << what << " char " << i;
    }
    if (copy.FlowsWithText()) {
      // Letters: left to right, or top to bottom along a vertical road.
      EXPECT_TRUE(dx > 1 || (std::fabs(dx) <= 1 && dy > 0)) << what;
      return;
    }
    if (std::fabs(dx) > std::fabs(dy) + 1) {
      EXPECT_GT(dx, 0) << what;
    }
    if (std::fabs(dy) > std::fabs(dx) + 1) {
      EXPECT_GT(dy, 0) << what;
    }
  }

  test_support::temp_dir m_dir;
  TgRenderContext m_context;
  std::unique_ptr<CLabelMaker> m_maker;
  std::unique_ptr<MapLabelsManager> m_manager;
  std::vector<std::unique_ptr<BaseLabelItem>> m_owned;
  std::vector<std::unique_ptr<Road>> m_roads;
};

// A layout reads a few fields of each of thousands of candidates: those lie
// in an item's first 128 bytes (two cache lines where the item starts a
// line), and the texts, which it reads only to measure them, are not carried
// inside the items.
TEST(LabelItemLayout, WhatALayoutReadsLiesInAFewLines) {
  PointLabelItem p;
  const auto end = [&](const auto& field) {
    return static_cast<size_t>(reinterpret_cast<const char*>(&field + 1) - reinterpret_cast<const char*>(&p));
  };
  for (size_t e : {end(p.road), end(p.opacity), end(p.priority), end(p.kind), end(p.kept), end(p.alwaysShown),
                   end(p.x20), end(p.y20), end(p.iconWidth), end(p.iconHeight), end(p.iconId), end(p.iconOnly),
                   end(p.boxed), end(p.desc.hashCode), end(p.desc.anchor), end(p.desc.displayWidth),
                   end(p.desc.displayHeight), end(p.desc.fontSize), end(p.desc.measuredLength),
                   end(p.desc.measuredFont), end(p.desc.measuredMultiLine), end(p.desc.measuredWidths),
                   end(p.desc.measuredHash)})
    EXPECT_LE(e, 128u);
  // The name's length lies in the text record just before the line records.
  EXPECT_LE(end(p.desc.glUnit), 128u + 16u);
  EXPECT_LE(sizeof(PointLabelItem), 384u);
  EXPECT_LE(sizeof(LineLabelItem), 448u);
  EXPECT_LE(sizeof(LabelDesc), 160u);  // a road name holds one per glyph
}

TEST_F(LabelPlacement, UsedRectangleAnswers) {
  m_manager->AddLabelSpace(LabelRect(100, 100, 50, 50));
  EXPECT_EQ(m_manager->IsLabelRectUsed(LabelRect(150, 100, 20, 20), 0, 0), 0);  // touching edge to edge
  EXPECT_EQ(m_manager->IsLabelRectUsed(LabelRect(149, 100, 20, 20), 0, 0), 1);
  EXPECT_EQ(m_manager->IsLabelRectUsed(LabelRect(152, 100, 20, 20), 2, 2), 0);  // grown, it just touches
  EXPECT_EQ(m_manager->IsLabelRectUsed(LabelRect(152, 100, 20, 20), 3, 3), 1);
  EXPECT_EQ(m_manager->IsLabelRectUsed(LabelRect(kPlaceW + 10, 0, 20, 20), 0, 0), 2);  // off the screen rectangle
  EXPECT_EQ(m_manager->IsLabelRectUsed(LabelRect(kPlaceW - 5, 0, 20, 20), 0, 0), 0);   // partly on it
}

// Two POIs at the same spot: the higher priority gets its label; the other
// tries its other anchors and is dropped when all collide.
TEST_F(LabelPlacement, OverlappingPoisGoByPriority) {
  Poi(u"西单商场", 400, 300, kLabelAnchorRight, 0.2f);
  Poi(u"西单大悦城", 400, 300, kLabelAnchorRight, 0.9f);
  Poi(u"远处的店", 100, 500, kLabelAnchorRight, 0.1f);
  m_manager->ProcessAllGirdsLabels(1, All());
  EXPECT_NE(PlacedPoi(u"西单大悦城"), nullptr);
  EXPECT_EQ(PlacedPoi(u"西单商场"), nullptr);
  EXPECT_NE(PlacedPoi(u"远处的店"), nullptr);
  // Sorting: opacity first, then kept, then priority.
  m_owned[0]->opacity = 1.0f;
  Camera(0);
  m_manager->ClearLabelItems();
  m_manager->ProcessAllGirdsLabels(1, All());
  EXPECT_NE(PlacedPoi(u"西单商场"), nullptr);
  EXPECT_EQ(PlacedPoi(u"西单大悦城"), nullptr);
}

// A pile of candidates on one spot, as many as a busy view gives: the one
// placed is the first in the list of those ranked highest (opacity, then
// kept, then priority), with ties in every key and both zeros among the
// opacities (seed 0: every key alike, so the first in the list).
TEST_F(LabelPlacement, AManyCandidatePileGoesByRankThenListOrder) {
  struct Case {
    int count;
    unsigned seed;
    bool onlyPriorities = false;  // every opacity and kept mark alike
  };
  for (const Case& k : {Case{40, 1}, Case{300, 2}, Case{300, 3}, Case{1000, 4}, Case{300, 0}, Case{40, 5, true},
                        Case{300, 6, true}, Case{1000, 7, true}}) {
    m_owned.clear();
    std::vector<std::array<float, 3>> keys;  // opacity, kept, priority
    unsigned state = k.seed;
    auto next = [&state, &k](unsigned n) {
      if (k.seed == 0) return 0u;
      state = state * 1103515245u + 12345u;
      return (state >> 16) % n;
    };
    const float opacities[] = {0.0f, -0.0f, 0.4f, 1.0f};
    const float priorities[] = {-2.5f, 0.0f, -0.0f, 0.25f, 3.0f, 1e-3f};
    for (int i = 0; i < k.count; ++i) {
      const std::string digits = std::to_string(i);
      PointLabelItem* p =
          Poi(u"店" + std::u16string(digits.begin(), digits.end()), 400, 300, kLabelAnchorCenter, priorities[next(6)]);
      p->opacity = k.onlyPriorities ? 0.4f : opacities[next(4)];
      p->kept = static_cast<uint8_t>(k.onlyPriorities || next(3) == 0);
      keys.push_back({p->opacity, static_cast<float>(p->kept), p->priority});
    }
    size_t best = 0;
    for (size_t i = 1; i < keys.size(); ++i)
      if (keys[i] > keys[best]) best = i;  // lexicographic, the first of equals kept
    Camera(0);
    m_manager->ClearLabelItems();
    m_manager->ProcessAllGirdsLabels(1, All());
    ASSERT_EQ(m_manager->Placed().size(), 1u) << k.count;
    EXPECT_EQ(m_manager->Placed()[0]->desc.hashCode, m_owned[best]->desc.hashCode) << k.count << " seed " << k.seed;
  }
}

// One text stands once: of two POIs with the same name far apart, the higher
// ranked one is placed, in every layout; a name placed in the layout before
// is carried over and keeps its place.
TEST_F(LabelPlacement, ARepeatedNameIsPlacedOnce) {
  Poi(u"天安门东站", 150, 150, kLabelAnchorRight, 0.3f);
  Poi(u"天安门东站", 600, 450, kLabelAnchorRight, 0.8f);
  Poi(u"故宫", 150, 450, kLabelAnchorRight, 0.5f);
  for (int layout = 0; layout < 2; ++layout) {
    Camera(0);
    m_manager->ProcessAllGirdsLabels(layout == 0 ? 1 : 0, All());
    ASSERT_EQ(m_manager->Placed().size(), 2u) << "layout " << layout;
    const PointLabelItem* placed = PlacedPoi(u"天安门东站");
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->x20, static_cast<const PointLabelItem*>(m_owned[1].get())->x20) << "layout " << layout;
    EXPECT_NE(PlacedPoi(u"故宫"), nullptr);
  }
}

// Above, below and right are taken: an anchor-above POI ends up left, and
// keeps that side in the next layouts.
TEST_F(LabelPlacement, AnchorCycleFindsTheFreeSide) {
  PointLabelItem* p = Poi(u"故宫博物院", 400, 300, kLabelAnchorTop, 0.5f, 0);
  auto block = [&] {
    m_manager->AddLabelSpace(LabelRect(300, 200, 200, 78));   // above
    m_manager->AddLabelSpace(LabelRect(300, 322, 200, 78));   // below
    m_manager->AddLabelSpace(LabelRect(405, 280, 200, 40));   // right
  };
  block();
  m_manager->ProcessAllGirdsLabels(1, All());
  const PointLabelItem* placed = PlacedPoi(u"故宫博物院");
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->desc.anchor, kLabelAnchorLeft);
  EXPECT_EQ(p->desc.anchor, kLabelAnchorLeft);
  Camera(0);
  block();
  m_manager->ProcessAllGirdsLabels(6, All());  // carried over
  placed = PlacedPoi(u"故宫博物院");
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->desc.anchor, kLabelAnchorLeft);
  // With the left taken too, nothing is free.
  Camera(0);
  block();
  m_manager->AddLabelSpace(LabelRect(200, 280, 200, 40));
  m_manager->ProcessAllGirdsLabels(1, All());
  EXPECT_EQ(PlacedPoi(u"故宫博物院"), nullptr);
}

// An anchor that names no side of the point (a style may give any value)
// is tried alone, its text left of the point, and the placed label keeps
// the value as it was; a side anchor cycles, and the side found is kept.
TEST_F(LabelPlacement, AnAnchorThatIsNoSideIsKeptAsItIs) {
  struct Case {
    uint32_t anchor;
    bool rightTaken;  // the space right of the point is used
    uint32_t placed;  // 0: not placed
  };
  for (const Case& k : {Case{256, false, 256}, Case{0x10008, false, 0x10008}, Case{4, false, 4},
                        Case{kLabelAnchorRight, false, kLabelAnchorRight}, Case{kLabelAnchorRight, true, kLabelAnchorLeft},
                        Case{256, true, 256}, Case{0x10080, true, 0x10080}}) {
    m_owned.clear();
    PointLabelItem* p = Poi(u"故宫博物院", 400, 300, k.anchor, 0.5f, 0);
    Camera(0);
    m_manager->ClearLabelItems();
    if (k.rightTaken) m_manager->AddLabelSpace(LabelRect(410, 250, 300, 100));
    m_manager->ProcessAllGirdsLabels(1, All());
    const PointLabelItem* placed = PlacedPoi(u"故宫博物院");
    ASSERT_NE(placed, nullptr) << k.anchor;
    EXPECT_EQ(placed->desc.anchor, k.placed) << k.anchor;
    EXPECT_EQ(p->desc.anchor, k.placed) << k.anchor;
    // Not a side: the text stands left of the point.
    EXPECT_LT(placed->rectWidth, 400.0f);
    EXPECT_EQ(m_manager->UsedRects().back().x + m_manager->UsedRects().back().width <= 400.0 + 4 + 1,
              k.placed != kLabelAnchorRight)
        << k.anchor;
  }
}

// The placed labels' index: one item a hash code, the last put kept; empty
// after a clear; found again after it grows, whatever the keys' spread.
TEST(PlacedLabelIndex, FindsWhatWasPut) {
  std::vector<std::unique_ptr<PointLabelItem>> items;
  for (int i = 0; i <= 300; ++i) items.push_back(std::make_unique<PointLabelItem>());
  struct Case {
    uint32_t first, step;  // keys first, first + step, ...
    int count;
  };
  for (const Case& k : {Case{0, 1, 5}, Case{0, 0x10000, 200}, Case{0xFFFFFFF0u, 1, 40}, Case{7, 0x9E3779B1u, 300},
                        Case{1, 0x40000000u, 3}}) {
    PlacedLabelIndex index;
    EXPECT_FALSE(index.Contains(k.first));
    for (int i = 0; i < k.count; ++i) index.Put(k.first + k.step * static_cast<uint32_t>(i), items[i].get());
    EXPECT_EQ(index.Size(), static_cast<size_t>(k.count)) << k.first;
    for (int i = 0; i < k.count; ++i)
      EXPECT_EQ(index.Find(k.first + k.step * static_cast<uint32_t>(i)), items[i].get()) << k.first << " " << i;
    EXPECT_EQ(index.Find(k.first + k.step * static_cast<uint32_t>(k.count)), nullptr) << k.first;
    index.Put(k.first, items[k.count].get());  // put again: the new item
    EXPECT_EQ(index.Find(k.first), items[k.count].get());
    EXPECT_EQ(index.Size(), static_cast<size_t>(k.count));
    index.Clear();
    EXPECT_EQ(index.Size(), 0u);
    for (int i = 0; i < k.count; ++i) EXPECT_FALSE(index.Contains(k.first + k.step * static_cast<uint32_t>(i)));
    index.Put(k.first + k.step, items[0].get());
    EXPECT_EQ(index.Find(k.first + k.step), items[0].get());
  }
}

// Whether an item with the same hash code is placed: the three questions
// answer alike, whatever kind was placed or is asked about.
TEST_F(LabelPlacement, PlacedQuestionsAnswerAlikeForEveryKind) {
  auto* poi = new PointLabelItem();
  poi->desc.hashCode = 11;
  m_manager->AddPointLabelItem(poi, LabelRect(0, 0, 0, 0));
  auto* shield = new IconCenterLabelItem();
  shield->kind = kLabelRoadShield;
  shield->desc.hashCode = 22;
  m_manager->AddPointLabelItem(shield, LabelRect(0, 0, 0, 0));
  auto* road = new LineLabelItem();
  road->kind = kLabelRoadName;
  road->desc.hashCode = 33;
  m_manager->AddLineLabelItem(road);
  for (uint32_t kind : {0u, static_cast<uint32_t>(kLabelRoadShield), static_cast<uint32_t>(kLabelRoadName)})
    for (uint32_t hash : {11u, 22u, 33u, 44u, 0u}) {
      LineLabelItem asked;
      asked.kind = kind;
      asked.desc.hashCode = hash;
      const bool placed = hash == 11 || hash == 22 || hash == 33;
      EXPECT_EQ(m_manager->IsLabelExist(asked), placed) << kind << " " << hash;
      EXPECT_EQ(m_manager->IsLineLabelExist(asked), placed) << kind << " " << hash;
      EXPECT_EQ(m_manager->IsRoadShieldLabelExist(asked), placed) << kind << " " << hash;
    }
  m_manager->ClearLabelItems();
  LineLabelItem asked;
  asked.desc.hashCode = 33;
  EXPECT_FALSE(m_manager->IsLineLabelExist(asked));
  EXPECT_FALSE(m_manager->IsRoadShieldLabelExist(asked));
}

// At the screen edge: a label that would run over the edge takes another
// side; one in the margin around the view is placed, one wholly outside the
// screen rectangle (viewport plus margin) is not.
TEST_F(LabelPlacement, LabelsAtTheScreenEdge) {
  Poi(u"边上", kPlaceW - 30, 300, kLabelAnchorRight, 0.5f);
  Poi(u"边上只有右边", kPlaceW - 30, 100, kLabelAnchorCenter, 0.5f);
  Poi(u"边外一点", kPlaceW + 100, 300, kLabelAnchorRight, 0.5f);
  Poi(u"远在外面", kPlaceW + 400, 300, kLabelAnchorRight, 0.5f);
  m_manager->ResetLablesRects(LabelRect(0, 0, kPlaceW, kPlaceH), 240);
  m_manager->ProcessAllGirdsLabels(1, All());
  ASSERT_NE(PlacedPoi(u"边上"), nullptr);
  EXPECT_EQ(PlacedPoi(u"边上")->desc.anchor, kLabelAnchorLeft);
  EXPECT_EQ(PlacedPoi(u"边上只有右边"), nullptr);  // centred: no other side to take
  EXPECT_NE(PlacedPoi(u"边外一点"), nullptr);
  EXPECT_EQ(PlacedPoi(u"远在外面"), nullptr);
  // The screen test of drawing uses the viewport itself.
  const PointLabelItem* outside = PlacedPoi(u"边外一点");
  EXPECT_EQ(m_manager->Filter().IsLabelItemInScreen(&m_context, const_cast<PointLabelItem*>(outside)), 0);
  EXPECT_EQ(m_manager->Filter().IsLabelItemInScreen(&m_context, const_cast<PointLabelItem*>(PlacedPoi(u"边上"))), 1);
}

// Placement works in window pixels: two POIs side by side collide, and with
// the map turned a quarter they stand one above the other and both fit.
TEST_F(LabelPlacement, RotationChangesWhatCollides) {
  int32_t ax, ay, bx, by;
  P20At(400, 300, &ax, &ay);
  P20At(460, 300, &bx, &by);
  Poi(u"甲乙丙丁", 400, 300, kLabelAnchorCenter, 0.9f, 0);
  Poi(u"戊己庚辛", 460, 300, kLabelAnchorCenter, 0.1f, 0);
  m_manager->ProcessAllGirdsLabels(1, All());
  EXPECT_EQ(m_manager->Placed().size(), 1u);
  Camera(90);
  m_manager->ProcessAllGirdsLabels(1, All());
  EXPECT_EQ(m_manager->Placed().size(), 2u);
}

TEST_F(LabelPlacement, PoiFilterHidesLabelsUnderItsRectangles) {
  Poi(u"被遮住", 400, 300, kLabelAnchorCenter, 0.5f, 0);
  m_manager->ProcessAllGirdsLabels(1, All());
  ASSERT_EQ(m_manager->Placed().size(), 1u);
  BaseLabelItem* placed = m_manager->Placed()[0].get();
  EXPECT_EQ(m_manager->Filter().IsFilterLabel(&m_context, placed), 0);
  vx_poi_filter_rect_struct f;
  P20At(400, 300, &f.x20, &f.y20);
  f.align = 2;
  f.width = 20;
  f.height = 20;
  std::snprintf(f.key, sizeof(f.key), "host");
  m_manager->Filter().AddPoiFilter(f);
  EXPECT_EQ(m_manager->Filter().IsFilterLabel(&m_context, placed), 1);
  EXPECT_EQ(placed->filteredZoom, 16);
  m_manager->Filter().RemovePoiFilter("host", 0);
  EXPECT_EQ(m_manager->Filter().IsFilterLabel(&m_context, placed), 0);
}

// A road name needs a nearly straight run of name length x font size; on a
// run twice that long it is centred.
TEST_F(LabelPlacement, RoadNameOnAStraightRun) {
  LineLabelItem* shortRoad = RoadName({{100, 100}, {100 + 4 * 24 - 10, 100}}, u"长安街东");
  LineLabelItem* longRoad = RoadName({{200, 400}, {392, 400}}, u"长安街西");
  m_manager->ProcessAllGirdsLabels(1, All());
  ASSERT_EQ(m_manager->Placed().size(), 1u);
  const LineLabelItem* placed = PlacedLine();
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->desc.hashCode, longRoad->desc.hashCode);
  EXPECT_NE(placed->desc.hashCode, shortRoad->desc.hashCode);
  ASSERT_EQ(placed->count, 4);
  std::vector<float> xy;
  ASSERT_TRUE(placed->SlotWindowPositions(m_context.GetMapState(), &xy));
  // Centred on the run, as near as the samples one advance apart allow.
  EXPECT_NEAR((xy[0] + xy[6]) / 2, 296, 12.5);
  // One glyph's advance apart: without a width cache a glyph is a font
  // size wide, and the halo adds a sixteenth.
  EXPECT_NEAR(xy[2] - xy[0], 24 * 17 / 16.0, 0.5);
  EXPECT_NEAR(xy[1], 400, 0.5);
  // Each character's place is taken now.
  EXPECT_EQ(m_manager->IsLabelRectUsed(LabelRect(xy[2] - 2, xy[3] - 2, 4, 4), 0, 0), 1);
  // A joint sharper than about ten degrees ends a run.
  Camera(0);
  m_owned.clear();
  RoadName({{200, 400}, {280, 400}, {280 + 80 * std::cos(0.35f), 400 - 80 * std::sin(0.35f)}}, u"长安街西");
  m_manager->ProcessAllGirdsLabels(1, All());
  EXPECT_TRUE(m_manager->Placed().empty());
  Camera(0);
  m_owned.clear();
  RoadName({{200, 400}, {280, 400}, {280 + 80 * std::cos(0.1f), 400 - 80 * std::sin(0.1f)}}, u"长安街西");
  m_manager->ProcessAllGirdsLabels(1, All());
  EXPECT_EQ(m_manager->Placed().size(), 1u);
}

// Road names follow curved roads and stay upright whichever way the road
// runs and however the map is turned.
TEST_F(LabelPlacement, RoadNamesOnCurvesAreNeverUpsideDown) {
  struct Case {
    const char* what;
    float from, to;  // arc angles in degrees (window, y down), radius 260 around (400, 460)
    float rotation;
  } cases[] = {
      {"arch left to right", 210, 330, 0},   {"arch right to left", 330, 210, 0},
      {"bowl left to right", 150, 30, 0},    {"bowl right to left", 30, 150, 0},
      {"arch turned 90", 210, 330, 90},      {"arch turned 180", 210, 330, 180},
      {"bowl turned 270", 150, 30, 270},     {"arch turned 45", 210, 330, 45},
      {"bowl turned 135", 30, 150, 135},
  };
  for (const char16_t* name : {u"Lombard Street", u"九曲花街大道"})
  for (const Case& c : cases) {
    m_owned.clear();
    m_roads.clear();
    Camera(0);
    std::vector<std::pair<float, float>> points;
    const float cy = c.from < 180 && c.to < 180 ? 140 : 460;
    const int steps = static_cast<int>(std::fabs(c.to - c.from) / 4);
    for (int i = 0; i <= steps; ++i) {
      const float a = (c.from + (c.to - c.from) * i / steps) * 3.14159265f / 180;
      points.emplace_back(400 + 260 * std::cos(a), cy + 260 * std::sin(a));
    }
    RoadName(points, name);
    Camera(c.rotation);
    m_manager->ProcessAllGirdsLabels(1, All());
    const LineLabelItem* placed = PlacedLine();
    ASSERT_NE(placed, nullptr) << c.what;
    ExpectUpright(*placed, m_context.GetMapState(), (std::string(c.what) + (name[0] < 0x2E80 ? " latin" : " cjk")).c_str());
  }
}

// On a tilted map a road running away from the viewer shrinks towards the
// horizon: its name's characters stay a character apart on screen instead of
// piling onto each other.
TEST_F(LabelPlacement, RoadNameOnATiltedMapKeepsItsCharactersApart) {
  const int font = 24;
  std::vector<std::pair<float, float>> window;
  for (int i = 0; i <= 8; ++i) window.emplace_back(kPlaceW / 2.0f, 40.0f + i * (kPlaceH - 80) / 8.0f);
  Camera(0);
  RoadName(window, u"Clayton Street");
  Camera(0, 40);
  m_manager->ProcessAllGirdsLabels(1, All());
  const LineLabelItem* placed = PlacedLine();
  ASSERT_NE(placed, nullptr);
  std::vector<float> xy;
  ASSERT_TRUE(placed->SlotWindowPositions(m_context.GetMapState(), &xy));
  for (int i = 0; i + 1 < placed->count; ++i)
    EXPECT_GE(std::hypot(xy[2 * i + 2] - xy[2 * i], xy[2 * i + 3] - xy[2 * i + 1]), font * 0.9f) << "char " << i;
}

TEST_F(LabelPlacement, KeptRoadNameCoveredByAHigherLabelDisappears) {
  LineLabelItem* road = RoadName({{100, 300}, {700, 300}}, u"长安街");
  road->priority = 0.1f;
  m_manager->ProcessAllGirdsLabels(1, All());
  ASSERT_NE(PlacedLine(), nullptr);
  std::vector<float> xy;
  ASSERT_TRUE(PlacedLine()->SlotWindowPositions(m_context.GetMapState(), &xy));
  // Next layout: a POI of higher standing now covers the middle character.
  Camera(0);
  PointLabelItem* p = Poi(u"大楼", xy[2], xy[3], kLabelAnchorCenter, 0.9f, 0);
  p->opacity = 1.0f;
  m_manager->ProcessAllGirdsLabels(6, All());
  EXPECT_EQ(PlacedLine(), nullptr);
  EXPECT_NE(PlacedPoi(u"大楼"), nullptr);
  // Re-placed from scratch (the zoom moved by 0.2), it finds a free stretch.
  Camera(0);
  m_manager->ProcessAllGirdsLabels(10, All());
  EXPECT_NE(PlacedLine(), nullptr);
}

// Tilted views that show the sky: no label stands above the horizon,
// neither a POI whose point lies beyond it nor one whose text would reach up
// past it, nor a road name on a road that runs on into the distance.
TEST_F(LabelPlacement, NoPlacedLabelReachesAboveTheHorizon) {
  struct Case {
    float tilt, zoom;
  } cases[] = {{40, 16}, {45, 16}, {50, 17}, {55, 17.5f}, {60, 18}, {65, 18.5f}, {65, 19}};
  for (const Case& c : cases) {
    m_owned.clear();
    m_roads.clear();
    Camera(0, c.tilt, c.zoom);
    const MapState& camera = m_context.GetMapState();
    // POIs on a lattice from the view's bottom to far beyond the horizon,
    // and roads running north through them.
    const int32_t cx = 134217728, cy = 134217728;
    const int32_t pixel = static_cast<int32_t>(std::ldexp(1.0, 20 - static_cast<int>(c.zoom)));
    int beyond = 0;
    for (int row = 0; row < 40; ++row)
      for (int col = -3; col <= 3; ++col) {
        const int32_t x = cx + col * 120 * pixel, y = cy + 300 * pixel - row * 90 * pixel;
        PointLabelItem* p = PoiAtP20(u"远方的店" + std::u16string(1, static_cast<char16_t>(u'A' + row % 26)), x, y,
                                     kLabelAnchorTop, 0.5f);
        float wx = 0, wy = 0;
        if (camera.sky != 0 && p->WindowPosition(camera, &wx, &wy) && wy < camera.horizonWinY) ++beyond;
      }
    for (int col = -3; col <= 3; ++col) {
      std::vector<float> xy;
      for (int i = 0; i <= 30; ++i) {
        float gx = 0, gy = 0;
        camera.P20toGLcoordinate(cx + col * 120 * pixel + 60 * pixel, cy + 400 * pixel - i * 150 * pixel, &gx, &gy);
        xy.push_back(gx);
        xy.push_back(gy);
      }
      RoadNameGL(xy, u"Long Avenue " + std::u16string(1, static_cast<char16_t>(u'A' + col + 3)));
    }
    m_manager->ProcessAllGirdsLabels(1, All());
    const std::string what = "tilt " + std::to_string(c.tilt) + " zoom " + std::to_string(c.zoom);
    ASSERT_FALSE(m_manager->Placed().empty()) << what;
    if (c.tilt > 40) {
      ASSERT_EQ(camera.sky, 1) << what;
      EXPECT_GT(beyond, 0) << what;  // candidates beyond the horizon were there to be refused
    }
    const double horizon = camera.sky != 0 ? camera.horizonWinY : camera.viewportY;
    int lines = 0;
    for (const auto& item : m_manager->Placed()) {
      if (item->GetLabelShapeType() == 1) {
        ++lines;
        const auto& line = static_cast<const LineLabelItem&>(*item);
        std::vector<float> xy;
        ASSERT_TRUE(line.SlotWindowPositions(camera, &xy)) << what;
        for (int i = 0; i < line.count; ++i)
          EXPECT_GE(xy[2 * i + 1] - line.desc.fontSize / 2.0, horizon) << what << " road glyph " << i;
        continue;
      }
      // The top of the icon and text, by the side the text took.
      const auto& point = static_cast<const PointLabelItem&>(*item);
      float px = 0, py = 0;
      ASSERT_TRUE(point.WindowPosition(camera, &px, &py)) << what;
      const float icon = static_cast<float>(point.iconHeight), text = point.desc.displayHeight;
      const float top = point.desc.anchor == kLabelAnchorTop      ? py - icon / 2 - text
                        : point.desc.anchor == kLabelAnchorBottom ? py - icon / 2
                                                                  : py - std::max(icon, text) / 2;
      EXPECT_GE(top, horizon) << what << " POI at window row " << top;
    }
    EXPECT_GT(lines, 0) << what;
  }
}

// A road name's glyphs stand their own widths apart: narrow letters closer
// than wide ones, whatever the zoom.
TEST_F(LabelPlacement, RoadNameGlyphsFollowTheirAdvances) {
  static uint8_t widths[65536];
  for (int i = 0; i < 65536; ++i) widths[i] = 48;
  widths[u'i'] = 12;  // a narrow letter: a quarter of the 48-pixel cell
  widths[u'W'] = 48;
  m_maker->Widths().SetWidthCallback(
      [](void*, const uint16_t* codes, int count, int, uint8_t* out) {
        for (int i = 0; i < count; ++i) out[i] = widths[codes[i]];
      },
      nullptr);
  ASSERT_EQ(m_maker->Widths().CellSize(), 48);
  for (float zoom : {16.0f, 18.0f}) {
    m_owned.clear();
    m_roads.clear();
    Camera(0, 0, zoom);
    RoadName({{100, 300}, {700, 300}}, u"WiiW");
    m_manager->ProcessAllGirdsLabels(1, All());
    const LineLabelItem* placed = PlacedLine();
    ASSERT_NE(placed, nullptr);
    std::vector<float> xy;
    ASSERT_TRUE(placed->SlotWindowPositions(m_context.GetMapState(), &xy));
    // Centres: half of each neighbour's advance (24 for W, 6 for i at font
    // 24) and a sixteenth of the font size for the halo.
    EXPECT_NEAR(xy[2] - xy[0], 12 + 3 + 1.5, 0.6) << zoom;
    EXPECT_NEAR(xy[4] - xy[2], 6 + 1.5, 0.6) << zoom;
    EXPECT_NEAR(xy[6] - xy[4], 3 + 12 + 1.5, 0.6) << zoom;
  }
}

}  // namespace

namespace {

// One-way arrows stop short of the road's name: each stretch a label cuts
// holds whole arrows only, none under a glyph; a road without a label there
// keeps its arrows along the whole segment.
TEST_F(LabelPlacement, OneWayArrowsLeaveTheRoadNameClear) {
  Camera(0, 0, 17.5f);
  LineLabelItem* name = RoadName({{-200, 300}, {1000, 300}}, u"Downey Street");
  Road* road = m_roads.back().get();
  road->arrow = 1;
  m_manager->ProcessAllGirdsLabels(1, All());
  ASSERT_NE(PlacedLine(), nullptr);
  ASSERT_EQ(PlacedLine()->desc.hashCode, name->desc.hashCode);
  const MapState& camera = m_context.GetMapState();
  m_context.arrowRoads.Reset();
  road->PrepareRoadArrowLabel(nullptr, &m_context);
  const auto& paths = m_context.arrowRoads.Paths();
  ASSERT_FALSE(paths.empty());
  std::vector<float> glyphs;
  ASSERT_TRUE(PlacedLine()->SlotWindowPositions(camera, &glyphs));
  const float firstGlyph = glyphs[0] - 12, lastGlyph = glyphs[glyphs.size() - 2] + 12;
  const float pixelsPerGL = 1.0f / camera.glUnitsPerWindowPixel;
  for (const auto& path : paths) {
    ASSERT_EQ(path->PointCount(), 2);
    float ax = 0, ay = 0, bx = 0, by = 0;
    ASSERT_TRUE(camera.GetWinWithGL(path->points[0], path->points[1], &ax, &ay));
    ASSERT_TRUE(camera.GetWinWithGL(path->points[2], path->points[3], &bx, &by));
    EXPECT_TRUE(std::max(ax, bx) <= firstGlyph || std::min(ax, bx) >= lastGlyph)
        << "arrow " << ax << "-" << bx << " under the name at " << firstGlyph << "-" << lastGlyph;
    const float arrows = std::hypot(path->points[2] - path->points[0], path->points[3] - path->points[1]) *
                         pixelsPerGL / (512 * 0.625f);
    EXPECT_NEAR(arrows, std::round(arrows), 0.01f);
    EXPECT_GE(arrows, 0.99f);
  }
  // Without the name on it, the segment is one arrow path end to end.
  Camera(0, 0, 17.5f);
  m_context.arrowRoads.Reset();
  road->PrepareRoadArrowLabel(nullptr, &m_context);
  ASSERT_EQ(m_context.arrowRoads.Paths().size(), 1u);
  EXPECT_EQ(m_context.arrowRoads.Paths()[0]->PointCount(), 2);
  EXPECT_EQ(m_context.arrowRoads.Paths()[0]->points[0], road->PartPoints(0)[0]);
  EXPECT_EQ(m_context.arrowRoads.Paths()[0]->points[2], road->PartPoints(0)[2]);
}

}  // namespace

namespace {

// A kept road name is spaced again when the zoom has moved from the one its
// glyphs were spaced for: after a zoom step its glyphs stand their widths
// apart again, not spread by the zoom.
// A road name laid out far up a tilted view, the camera then come nearer to
// it at the same zoom (the ground under the name now larger on screen): the
// next layout does not keep glyphs spread past about 1.3 advances, it lays
// the name out again.
TEST_F(LabelPlacement, AKeptRoadNameIsLaidOutAgainOnceTheCameraSpreadsIt) {
  for (const float tilt : {40.0f, 50.0f, 60.0f}) {
    for (const float nearer : {0.4f, 0.7f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << "tilt " << tilt << " nearer " << nearer);
      m_manager->ClearLabelItems();
      m_owned.clear();
      m_roads.clear();
      Camera(0, tilt);
      // Across the view, a quarter of the way down the ground.
      const MapState& c = m_context.GetMapState();
      const float top = std::max(0.0f, static_cast<float>(c.horizonWinY)) + 40;
      const float y = top + (kPlaceH - top) * 0.2f;
      RoadName({{20, y}, {kPlaceW - 20.0f, y}}, u"Hayes Street");
      m_manager->ProcessAllGirdsLabels(1, All());
      ASSERT_NE(PlacedLine(), nullptr);
      float least = 0, most = 0;
      ASSERT_TRUE(PlacedLine()->GlyphSpacing(c, &least, &most));
      EXPECT_LE(most, LineLabelItem::kMostSpacing);
      // The camera moves on towards the road, the zoom and tilt kept.
      int32_t x = 0, yy = 0;
      P20At(kPlaceW / 2.0f, y + (kPlaceH / 2.0f - y) * (1 - nearer), &x, &yy);
      MapState& camera = m_context.GetMapState();
      camera.SetCenterWithP20(x, yy, camera.zoom);
      camera.ReCaculateMapState(0);
      m_manager->ResetLablesRects(LabelRect(0, 0, kPlaceW, kPlaceH), 0);
      m_manager->ProcessAllGirdsLabels(6, All());
      ASSERT_NE(PlacedLine(), nullptr) << "the name is laid out again";
      ASSERT_TRUE(PlacedLine()->GlyphSpacing(camera, &least, &most));
      EXPECT_LE(most, 1.3f);
      EXPECT_GE(least, 0.85f);
    }
  }
}

// One street cut into pieces of two road classes (so its names have two
// styles, two hash codes) by the streets that cross it, in rotated views:
// its name stands once per stretch of screen, never twice a few glyphs
// apart, whatever the pieces' classes; also over a second layout.
TEST_F(LabelPlacement, AStreetOfTwoClassesIsNamedOncePerScreenDistance) {
  for (const float rotation : {0.0f, 30.0f, 45.0f, 60.0f, 90.0f, 135.0f}) {
    for (const float heading : {0.0f, 20.0f, 70.0f}) {
      SCOPED_TRACE(testing::Message() << "rotation " << rotation << " street heading " << heading);
      m_manager->ClearLabelItems();
      m_owned.clear();
      m_roads.clear();
      Camera(0);
      const float ux = std::cos(heading * 3.14159265f / 180), uy = std::sin(heading * 3.14159265f / 180);
      const float cx = kPlaceW / 2.0f, cy = kPlaceH / 2.0f;
      // Pieces 290 pixels long with 10-pixel crossings between them, the
      // classes alternating; a crossing street at every joint.
      for (int k = -3; k <= 2; ++k) {
        const float a = k * 300.0f + 5, b = a + 290;
        LineLabelItem* piece = RoadName({{cx + a * ux, cy + a * uy}, {cx + b * ux, cy + b * uy}}, u"Ashbury St");
        piece->desc.SetKeySuffix(k % 2 == 0 ? ",-1,24" : ",-16777216,24");
        const float j = k * 300.0f;
        RoadName({{cx + j * ux - 200 * uy, cy + j * uy + 200 * ux}, {cx + j * ux + 200 * uy, cy + j * uy - 200 * ux}},
                 k % 2 == 0 ? u"Frederick St" : u"Waller St");
      }
      for (int layout = 0; layout < 2; ++layout) {
        Camera(rotation);
        m_manager->ProcessAllGirdsLabels(layout == 0 ? 1 : 6, All());
        const MapState& camera = m_context.GetMapState();
        std::vector<std::vector<float>> named;
        for (const auto& p : m_manager->Placed()) {
          if (p->GetLabelShapeType() != 1 || std::u16string(p->desc.Name(), p->desc.Name() + p->desc.NameLength()) != u"Ashbury St")
            continue;
          std::vector<float> xy;
          ASSERT_TRUE(static_cast<const LineLabelItem&>(*p).SlotWindowPositions(camera, &xy));
          named.push_back(xy);
        }
        ASSERT_FALSE(named.empty()) << "layout " << layout;
        // Between two names of the street lies at least a name's length.
        for (size_t i = 0; i < named.size(); ++i) {
          for (size_t j = i + 1; j < named.size(); ++j) {
            const std::vector<float>& a = named[i];
            const std::vector<float>& b = named[j];
            const float length = std::hypot(a[a.size() - 2] - a[0], a.back() - a[1]);
            float nearest = 1e9f;
            for (size_t p = 0; p + 1 < a.size(); p += 2)
              for (size_t q = 0; q + 1 < b.size(); q += 2)
                nearest = std::min(nearest, std::hypot(a[p] - b[q], a[p + 1] - b[q + 1]));
            EXPECT_GE(nearest, length) << "layout " << layout << ": the name twice, " << nearest << " pixels apart";
          }
        }
      }
    }
  }
}

TEST_F(LabelPlacement, AKeptRoadNameIsSpacedAgainAfterAZoom) {
  RoadName({{100, 300}, {700, 300}}, u"长安街西段");
  m_manager->ProcessAllGirdsLabels(1, All());
  ASSERT_NE(PlacedLine(), nullptr);
  auto spacing = [&] {
    std::vector<float> xy;
    EXPECT_TRUE(PlacedLine()->SlotWindowPositions(m_context.GetMapState(), &xy));
    return xy[2] - xy[0];
  };
  EXPECT_NEAR(spacing(), 24 * 17 / 16.0, 0.5);
  // The same layout carried over at the same zoom keeps the places.
  const float before = PlacedLine()->glPos[0];
  Camera(0);
  m_manager->ProcessAllGirdsLabels(6, All());
  ASSERT_NE(PlacedLine(), nullptr);
  EXPECT_EQ(PlacedLine()->glPos[0], before);
  // Zoomed in by 0.4: carried over, the name is spaced for the new zoom.
  Camera(0, 0, 16.4f);
  m_manager->ProcessAllGirdsLabels(6, All());
  ASSERT_NE(PlacedLine(), nullptr);
  EXPECT_NEAR(spacing(), 24 * 17 / 16.0, 0.5);
  EXPECT_FLOAT_EQ(PlacedLine()->placedZoom, 16.4f);
}

}  // namespace

namespace {

// An indoor POI's name starts beside its icon, clear of it at every screen
// scale (the text's left edge lies half the gap right of the point), where its
// placement rectangle has it; other POIs' names start at their icon's edge,
// where their placement rectangle has them, at every zoom.
TEST(PointLabelTextGap, IndoorNamesStandBesideTheirIcon) {
  struct Case {
    uint32_t kind;
    float icon, zoom, scale, gap;
  };
  for (const Case c : {Case{kLabelIndoorPoi, 24, 19, 2, 28}, Case{kLabelIndoorPoi, 40, 18, 1, 42},
                       Case{kLabelIndoorPoi, 36, 19, 3, 42}, Case{kLabelIndoorPoi, 0, 19, 2, 0},
                       Case{0, 40, 15, 2, 40}, Case{0, 40, 9, 1, 40}}) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " icon " << c.icon << " scale " << c.scale);
    PointLabelItem item;
    item.kind = c.kind;
    item.SetIconId(c.icon > 0 ? 1 : 0, c.icon);
    EXPECT_FLOAT_EQ(item.TextGap(c.zoom, c.scale), c.gap);
    if (c.kind == kLabelIndoorPoi && c.icon > 0) {
      // The text's left edge, from the point: past the icon's right edge.
      EXPECT_GT(item.TextGap(c.zoom, c.scale) / 2, c.icon / 2);
    }
  }
}

}  // namespace
