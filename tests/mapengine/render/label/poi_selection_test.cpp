#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/label/label_items.hpp"
#include "mapengine/render/label/map_labels_manager.hpp"
#include "mapengine/render/label/poi_selection.hpp"
#include "mapengine/render/tg_render_context.hpp"

namespace {

constexpr int kSelW = 800, kSelH = 600;

class PoiSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    m_manager = std::make_unique<MapLabelsManager>(&m_context);
    m_context.screenScale = 2.0f;
    MapState& c = m_context.GetMapState();
    c.SetViewPort(0, 0, kSelW, kSelH);
    c.SetCenterWithP20(134217728, 134217728, 16.0f);
    c.ReCaculateMapState(0);
    m_manager->ResetLablesRects(LabelRect(0, 0, kSelW, kSelH), 0);
    m_sizes.iconHalfWidth = 12;
    m_sizes.iconWidth = 24;
    m_sizes.bigIconWidth = 64;
  }
  // A shown POI label near window point (wx, wy); `at` gets its exact
  // (truncated) window position.
  PointLabelItem* Shown(const std::u16string& name, float wx, float wy, uint32_t anchor, int tw, int th,
                        int* atX = nullptr, int* atY = nullptr) {
    auto* p = new PointLabelItem();
    std::u16string z = name;
    z.push_back(0);
    p->desc.SetName(reinterpret_cast<const uint16_t*>(z.data()));
    p->desc.CutName(static_cast<int>(name.size() > 255 ? 255 : name.size()));
    p->desc.anchor = anchor;
    p->desc.displayWidth = static_cast<int16_t>(tw);
    p->desc.displayHeight = static_cast<uint16_t>(th);
    p->iconOnly = name.empty() ? 1 : 0;
    p->featureId = 4200 + m_manager->Placed().size();
    const MapState& c = m_context.GetMapState();
    float gx = 0, gy = 0;
    c.GetMapPlaneWithWin(wx, wy, &gx, &gy);
    int64_t x = 0, y = 0;
    c.GLtoP20Pixel(gx, gy, &x, &y);
    p->x20 = static_cast<int32_t>(x);
    p->y20 = static_cast<int32_t>(y);
    float fx = 0, fy = 0;
    p->WindowPosition(c, &fx, &fy);
    if (atX != nullptr) *atX = static_cast<int>(fx);
    if (atY != nullptr) *atY = static_cast<int>(fy);
    m_manager->AddPointLabelItem(p, LabelRect(0, 0, 0, 0));
    return p;
  }
  int Select(int x, int y, int r, vx_mappoi_struct* out) {
    return SelectPoiAtWindowPoint(&m_context, *m_manager, m_sizes, x, y, r, out, nullptr, nullptr);
  }

  TgRenderContext m_context;
  std::unique_ptr<MapLabelsManager> m_manager;
  PoiSelectionSizes m_sizes;
};

// The box of each anchor, grown by the radius, edges included; icons alone
// are grown by twice the radius.
TEST_F(PoiSelection, BoxesByAnchorWithTheirEdges) {
  struct Case {
    uint32_t anchor;
    int left, top, right, bottom;  // box edges relative to the point for tw 80, th 20, w 12
  } cases[] = {
      {kLabelAnchorRight, -12, -10, 92, 10}, {kLabelAnchorLeft, -92, -10, 12, 10},
      {kLabelAnchorTop, -40, -32, 40, 12},   {kLabelAnchorBottom, -40, -12, 40, 32},
      {kLabelAnchorCenter, -40, -10, 40, 10},
  };
  const int r = 4;
  for (const Case& k : cases) {
    m_manager->ClearLabelItems();
    int px = 0, py = 0;
    Shown(u"Ferry Building", 400, 300, k.anchor, 80, 20, &px, &py);
    vx_mappoi_struct rec{};
    SCOPED_TRACE(k.anchor);
    EXPECT_EQ(Select(px + k.left - r, py, r, &rec), 1);
    EXPECT_EQ(Select(px + k.left - r - 1, py, r, &rec), 0);
    EXPECT_EQ(Select(px + k.right + r, py + k.bottom + r, r, &rec), 1);
    EXPECT_EQ(Select(px + k.right + r + 1, py, r, &rec), 0);
    EXPECT_EQ(Select(px, py + k.top - r - 1, r, &rec), 0);
    EXPECT_EQ(Select(px, py + k.bottom + r + 1, r, &rec), 0);
  }
  m_manager->ClearLabelItems();
  int px = 0, py = 0;
  Shown(u"", 200, 200, kLabelAnchorCenter, 0, 0, &px, &py);
  vx_mappoi_struct rec{};
  EXPECT_EQ(Select(px - 12 - 2 * r, py + 12 + 2 * r, r, &rec), 1);
  EXPECT_EQ(Select(px - 12 - 2 * r - 1, py, r, &rec), 0);
  EXPECT_EQ(rec.nameLength, 0);
}

// The first shown item that holds the point is the hit: its record has the
// id text, the name (at most 64 units), both positions and an icon box
// around the point; road shields and line labels are never picked.
TEST_F(PoiSelection, FirstHitFillsTheRecord) {
  PointLabelItem* shield = Shown(u"101", 400, 300, kLabelAnchorCenter, 40, 20);
  shield->kind = kLabelRoadShield;
  std::u16string longName(80, u'楼');
  int px = 0, py = 0;
  PointLabelItem* first = Shown(longName, 400, 300, kLabelAnchorRight, 80, 20, &px, &py);
  first->kind = kLabelIndoorPoi;
  Shown(u"Second", 400, 300, kLabelAnchorRight, 80, 20);
  vx_mappoi_struct rec{};
  rec.type = 77;
  ASSERT_EQ(Select(px + 5, py, 40, &rec), 1);
  EXPECT_STREQ(rec.poiId, std::to_string(first->featureId).c_str());
  EXPECT_EQ(rec.nameLength, 64);
  EXPECT_EQ(rec.name[63], u'楼');
  EXPECT_EQ(rec.p20X, first->x20);
  EXPECT_EQ(rec.p20Y, first->y20);
  EXPECT_EQ(rec.windowX, px);
  EXPECT_EQ(rec.windowY, py);
  EXPECT_EQ(rec.type, 2);
  EXPECT_NEAR(rec.iconX2 - rec.iconX1, 24, 2);
  EXPECT_NEAR(rec.iconY2 - rec.iconY1, 24, 2);
  EXPECT_NEAR((rec.iconX1 + rec.iconX2) / 2.0, px, 2);
  EXPECT_EQ(Select(700, 100, 40, &rec), 0);
}

// Through the engine: a null engine and a count place survive; no hit gives
// null and count 0.
TEST(PoiSelectionEngine, NullEngineAnswersNothing) {
  int count = 5;
  EXPECT_EQ(vx_mapengine_selectmappois(nullptr, 1, 1, 40, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(vx_mapengine_selectmappois(nullptr, 1, 1, 40, nullptr), nullptr);
}

// An indoor POI without the indoor icon texture and a big icon item without
// the big icon texture ask the host for it through the transfer-parameter
// callback every time they are drawn, and draw no icon; other POIs ask
// nothing.
TEST_F(PoiSelection, ItemsWithoutTheirIconTextureAskTheHost) {
  struct Host {
    std::vector<std::vector<int32_t>> asked;
  } host;
  VmapEngine engine;
  engine.transferParamContext = &host;
  engine.transferParamFn = [](void* c, const int32_t* values, int count) {
    static_cast<Host*>(c)->asked.emplace_back(values, values + count);
  };
  m_context.Init(&engine);
  m_context.GetMapState().ReCaculateMapState(0);

  PointLabelItem* indoor = Shown(u"", kSelW / 2.0f, kSelH / 2.0f, kLabelAnchorCenter, 0, 0);
  indoor->kind = kLabelIndoorPoi;
  indoor->iconId = 5;
  indoor->iconWidth = indoor->iconHeight = 24;
  PointLabelItem* shop = Shown(u"", kSelW / 2.0f, kSelH / 2.0f, kLabelAnchorCenter, 0, 0);
  shop->iconId = 5;
  shop->iconWidth = shop->iconHeight = 24;
  BigIconLabelItem big;
  big.iconOnly = 1;
  big.x20 = indoor->x20;
  big.y20 = indoor->y20;

  using Records = std::vector<std::vector<int32_t>>;
  indoor->Draw(&m_context);
  indoor->Draw(&m_context);
  shop->Draw(&m_context);
  big.Draw(&m_context);
  EXPECT_EQ(host.asked, (Records{{9001, 31, 0, 0, 0}, {9001, 31, 0, 0, 0}, {9001, 20, 0, 0, 0}}));

  // Without a callback nothing is asked and nothing is drawn.
  engine.transferParamFn = nullptr;
  host.asked.clear();
  big.Draw(&m_context);
  indoor->Draw(&m_context);
  EXPECT_TRUE(host.asked.empty());
  m_context.Init(nullptr);
}

}  // namespace
