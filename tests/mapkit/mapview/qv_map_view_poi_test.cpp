#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/mapview/qv_touch_poi.hpp"
#include "platform/ui/window.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"

namespace {

// What the engine's POI hook was asked, and the record it answers with.
struct PoiRecorder {
  std::vector<std::vector<int>> calls;
  bool hit = false;
  vx_mappoi_struct answer{};
};
PoiRecorder* g_poiRecorder = nullptr;

int RecordingSelectPoi(void*, int x, int y, int radius, vx_mappoi_struct* record) {
  g_poiRecorder->calls.push_back({x, y, radius});
  if (!g_poiRecorder->hit) return 0;
  *record = g_poiRecorder->answer;
  return 1;
}

class PoiTranscript : public QVMapViewDelegate {
 public:
  void didTouchPois(QVMapView&, const QVTouchPois& pois) override {
    log.push_back(!pois ? "pois none" : "pois " + (*pois)[0]->name());
  }
  std::vector<std::string> log;
};

class MapViewPoi : public map_view_test::MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    QVMapViewAccess::resetMapReadyForTesting();
    ShowMapView({0, 0, 375, 667}, map, window, &transcript);
    if (HasFatalFailure()) return;
    engine = map->render()->mapEngine();
    ASSERT_NE(engine, nullptr);
    saved = engine->labelHooks.selectPoi;
    engine->labelHooks.selectPoi = &RecordingSelectPoi;
    g_poiRecorder = &recorder;
  }
  void TearDown() override {
    if (engine != nullptr) engine->labelHooks.selectPoi = saved;
    g_poiRecorder = nullptr;
    if (map) map->setDelegate(nullptr);
    map.reset();
    window.reset();
    MapViewTest::TearDown();
  }
  void Answer(const std::u16string& name, const char* id, int idBytes, QVMapPoint p) {
    recorder.hit = true;
    recorder.answer = {};
    std::memcpy(recorder.answer.poiId, id, static_cast<size_t>(idBytes));
    for (size_t i = 0; i < name.size() && i < 64; ++i) recorder.answer.name[i] = name[i];
    recorder.answer.nameLength = static_cast<uint8_t>(name.size());
    recorder.answer.p20X = static_cast<int32_t>(p.x);
    recorder.answer.p20Y = static_cast<int32_t>(p.y);
  }

  QVMapView::ptr map;
  std::shared_ptr<platform::ui::window> window;
  PoiTranscript transcript;
  PoiRecorder recorder;
  GLMapper* engine = nullptr;
  int (*saved)(void*, int, int, int, vx_mappoi_struct*) = nullptr;
};

// The engine is asked with the point and radius truncated toward zero; its
// record becomes a POI with the name, the coordinate of its map point and
// the id read within its 20 bytes.
TEST_F(MapViewPoi, TheEnginesRecordBecomesATouchPoi) {
  const CLLocationCoordinate2D ferry = CLLocationCoordinate2DMake(37.7955, -122.3937);
  const QVMapPoint p = QVMapPointForCoordinate(ferry);
  Answer(u"Ferry Building 渡轮大厦", "12345678901234567890", 20, p);
  auto pois = QVMapViewAccess::selectPoisAtEnginePoint(*map, 120.9, -7.7, 40.6);
  ASSERT_TRUE(pois);
  ASSERT_EQ(pois->size(), 1u);
  EXPECT_EQ((*pois)[0]->name(), "Ferry Building 渡轮大厦");
  EXPECT_EQ((*pois)[0]->uid(), "12345678901234567890");
  EXPECT_NEAR((*pois)[0]->coordinate().latitude, ferry.latitude, 1e-4);
  EXPECT_NEAR((*pois)[0]->coordinate().longitude, ferry.longitude, 1e-4);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0], (std::vector<int>{120, -7, 40}));

  // A view point goes through the engine point with radius 40.
  const platform::ui::point e = map->enginePointForPoint({100, 200});
  Answer(u"", "7", 2, p);
  pois = map->takePoisAtPoint({100, 200});
  ASSERT_TRUE(pois);
  EXPECT_EQ((*pois)[0]->name(), "");
  EXPECT_EQ(recorder.calls.back(), (std::vector<int>{int(e.x), int(e.y), 40}));
}

TEST_F(MapViewPoi, FailuresAnswerNothing) {
  EXPECT_FALSE(QVMapViewAccess::selectPoisAtEnginePoint(*map, 10, 10, 0.5));
  EXPECT_FALSE(QVMapViewAccess::selectPoisAtEnginePoint(*map, 10, 10, std::nan("")));
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_FALSE(QVMapViewAccess::selectPoisAtEnginePoint(*map, 10, 10, 40));  // nothing hit
  EXPECT_EQ(recorder.calls.size(), 1u);
  // Switching touching off clears the engine's selection with a pick at (0, 0).
  map->setTouchPOIEnabled(false);
  EXPECT_EQ(recorder.calls.back(), (std::vector<int>{0, 0, 1}));
}

// The single tap's POI step: a hit and a miss reach the delegate; a tap on an
// annotation view or with touching off asks nothing.
TEST_F(MapViewPoi, TheSingleTapReportsTouchedPois) {
  EXPECT_TRUE(map->touchPOIEnabled());
  QVMapViewAccess::handleSingleTapForPois(*map, {50, 50}, false);
  Answer(u"Pier 39", "39", 3, QVMapPointMake(1, 1));
  QVMapViewAccess::handleSingleTapForPois(*map, {50, 50}, false);
  QVMapViewAccess::handleSingleTapForPois(*map, {50, 50}, true);
  map->setTouchPOIEnabled(false);
  const size_t calls = recorder.calls.size();
  QVMapViewAccess::handleSingleTapForPois(*map, {50, 50}, false);
  EXPECT_EQ(recorder.calls.size(), calls);
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"pois none", "pois Pier 39"}));
}

// Records as outside bytes: the name is read for at most 64 units, the id
// within 20 bytes, lone surrogates are replaced, counts of 0 or less give
// nothing.
TEST(TouchPoiRecords, AreReadWithinTheirFields) {
  vx_mappoi_struct r[2] = {};
  for (int i = 0; i < 64; ++i) r[0].name[i] = 'a';
  r[0].nameLength = 200;
  std::memset(r[0].poiId, 'x', sizeof r[0].poiId);
  r[1].name[0] = 0xD83D;
  r[1].name[1] = 0xDE00;
  r[1].name[2] = 0xDC00;
  r[1].nameLength = 3;
  auto pois = QVTouchPoisFromRecords(r, 2);
  ASSERT_EQ(pois.size(), 2u);
  EXPECT_EQ(pois[0]->name(), std::string(64, 'a'));
  EXPECT_EQ(pois[0]->uid(), std::string(20, 'x'));
  EXPECT_EQ(pois[1]->name(), "\xF0\x9F\x98\x80\xEF\xBF\xBD");
  EXPECT_TRUE(QVTouchPoisFromRecords(r, 0).empty());
  EXPECT_TRUE(QVTouchPoisFromRecords(r, -3).empty());
  EXPECT_TRUE(QVTouchPoisFromRecords(nullptr, 2).empty());
}

}  // namespace
