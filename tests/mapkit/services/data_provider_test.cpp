#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "mapkit/services/qv_system_log.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/vexa_core_data_grid_list.hpp"
#include "mapkit/services/vexa_core_data_provider.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/net/reachability.hpp"
#include "tests/mapkit/services/reply_builder.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/wait_until.hpp"

namespace {

using namespace mapkit_test;
using test_support::loopback_server;
using test_support::wait_until;

// A renderer host that records what the provider hands it.
class RecordingRender : public VexaCoreDataRender {
 public:
  void putMapDataWithDataType(int kind, const std::uint8_t* bytes, int size) override {
    std::lock_guard<std::mutex> lock(mutex);
    put.push_back({kind, std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size))});
  }
  void updataTmcCacheWithDatatype(int kind, const std::uint8_t* bytes, int size, const char* key) override {
    std::lock_guard<std::mutex> lock(mutex);
    traffic.push_back(key);
  }
  void getTmcDataFromCacheWithKey(const char* key, bool, bool, int* result, std::uint8_t* tag, int* length) override {
    auto it = cached.find(key);
    if (it == cached.end()) return;
    *result = it->second.first;
    std::memcpy(tag, it->second.second.data(), it->second.second.size());
    *length = static_cast<int>(it->second.second.size());
  }
  void willStartLoading() override { ++starts; }
  void didFinishLoadingWithDataSize(long size) override {
    finishedBytes += size;
    ++finishes;
  }
  void didFailLoadingWithError(const mapkit::Error&) override { ++failures; }

  std::mutex mutex;
  std::vector<std::pair<int, std::string>> put;
  std::vector<std::string> traffic;
  std::map<std::string, std::pair<int, std::string>> cached;  // result, tag
  std::atomic<int> starts{0}, finishes{0}, failures{0};
  std::atomic<long> finishedBytes{0};
};

std::vector<vx_maptile_struct> Tiles(std::initializer_list<const char*> names) {
  std::vector<vx_maptile_struct> out;
  for (const char* n : names) {
    vx_maptile_struct t{};
    std::strncpy(t.name, n, sizeof t.name - 1);
    out.push_back(t);
  }
  return out;
}

VXGLMapSourceGridData Grid(const std::string& name, int kind, long index = 0, std::uint32_t version = 0) {
  return VXGLMapSourceGridData{name, kind, index, version, std::nullopt};
}

// The tile service: each mesh name answers with a record of its own, unless
// the test asked for something else. Requests are recorded by path+query.
class TileService {
 public:
  TileService()
      : server([this](httplib::Server& s, loopback_server& self) {
          s.Get(R"(/ws/mps/.*)", [this, &self](const httplib::Request& rq, httplib::Response& r) {
            std::string mesh = rq.get_param_value("mesh");
            {
              std::lock_guard<std::mutex> lock(mutex);
              requests.push_back(mesh);
            }
            if (hold) self.hold();
            if (status != 200) {
              r.status = status;
              return;
            }
            std::vector<Bytes> records;
            std::size_t from = 0;
            while (from <= mesh.size()) {
              const std::size_t semi = mesh.find(';', from);
              const std::string name = mesh.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
              records.push_back(Record(Payload(name, "tile of " + name)));
              if (semi == std::string::npos) break;
              from = semi + 1;
            }
            if (extra) records.push_back(Record(Payload("0000", "never asked")));
            if (noRecords) records.clear();
            r.set_content(AsText(MapReply(replyStatus, records)), "application/octet-stream");
          });
        }) {}

  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
  }

  std::atomic<bool> hold{false}, extra{false}, noRecords{false};
  std::atomic<int> status{200}, replyStatus{0};
  std::mutex mutex;
  std::vector<std::string> requests;
  loopback_server server;
};

class VexaCoreDataProviderThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::net::set_reachability_flags(platform::net::kReachReachable);
    provider.setRender(&render);
    provider.setBaseServer(service.server.url("/"));
    provider.setIndoorServer(service.server.url("/indoor?"));
  }
  void TearDown() override {
    service.server.release();
    platform::net::set_reachability_flags(std::nullopt);
  }
  void Ask(int kind, const std::vector<vx_maptile_struct>& tiles) {
    provider.requireMapDataWithDataSource(kind, tiles.data(), static_cast<int>(tiles.size()), bridge);
  }
  bool Idle() { return VexaCoreDataGridList::sharedGridlist().count() == 0; }

  TileService service;
  RecordingRender render;
  std::shared_ptr<QVCallbackBridge> bridge = std::make_shared<QVCallbackBridge>(&render);
  VexaCoreDataProvider provider;
};

TEST_F(VexaCoreDataProviderThreads, BatchIsFetchedSplitAndHandedToTheEngine) {
  Ask(0, Tiles({"0123", "", "0130"}));  // the empty name is passed over
  ASSERT_TRUE(wait_until([&] { return render.finishes.load() == 1; }));
  EXPECT_EQ(service.seen(), std::vector<std::string>{"0123;0130"});
  std::lock_guard<std::mutex> lock(render.mutex);
  ASSERT_EQ(render.put.size(), 2u);
  EXPECT_EQ(render.put[0].first, 0);
  EXPECT_EQ(render.put[0].second, AsText(Payload("0123", "tile of 0123")));
  EXPECT_EQ(render.starts.load(), 1);
  EXPECT_TRUE(wait_until([&] { return Idle(); }));
}

TEST_F(VexaCoreDataProviderThreads, GridInFlightIsAskedOnceThenAgainAfterwards) {
  service.hold = true;
  Ask(0, Tiles({"0123"}));
  ASSERT_TRUE(wait_until([&] { return service.server.holding() == 1; }));
  Ask(0, Tiles({"0123"}));      // in flight: nothing sent, no start event
  Ask(7, Tiles({"0123"}));      // another kind is another grid
  ASSERT_TRUE(wait_until([&] { return service.server.holding() == 2; }));
  EXPECT_EQ(render.starts.load(), 2);
  service.hold = false;
  service.server.release();
  ASSERT_TRUE(wait_until([&] { return render.finishes.load() == 2 && Idle(); }));
  Ask(0, Tiles({"0123"}));
  ASSERT_TRUE(wait_until([&] { return render.finishes.load() == 3; }));
  EXPECT_EQ(service.seen().size(), 3u);
}

TEST_F(VexaCoreDataProviderThreads, NothingIsAskedOutsideTheLimits) {
  std::vector<vx_maptile_struct> many(170);
  for (std::size_t i = 0; i < many.size(); ++i) std::snprintf(many[i].name, sizeof many[i].name, "%zu", i);
  Ask(0, many);                        // 170 records
  Ask(0, {});                          // no records
  Ask(2, Tiles({"0123"}));             // a kind without a service
  platform::net::set_reachability_flags(0);
  Ask(0, Tiles({"0123"}));             // no network
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  provider.setRender(nullptr);
  Ask(0, Tiles({"0123"}));             // no renderer host
  provider.setRender(&render);
  EXPECT_EQ(render.starts.load(), 0);
  EXPECT_TRUE(Idle());
  many.resize(169);
  Ask(0, many);                        // 169 are all considered
  ASSERT_TRUE(wait_until([&] { return render.finishes.load() == 1; }));
  std::lock_guard<std::mutex> lock(render.mutex);
  EXPECT_EQ(render.put.size(), 169u);
}

TEST_F(VexaCoreDataProviderThreads, FailuresReachTheBridgeAndReleaseTheGrids) {
  platform::dispatch::scoped_manual_clock clock;
  service.status = 500;
  Ask(0, Tiles({"0123"}));
  ASSERT_TRUE(wait_until([&] { return render.failures.load() == 1 && Idle(); }));
  EXPECT_TRUE(render.put.empty());
  service.status = 200;
  clock->advance(VexaCoreDataProvider::kRetryFirstDelay);
  Ask(0, Tiles({"0123"}));  // asked again after the failure, once its delay is over
  ASSERT_TRUE(wait_until([&] { return render.finishes.load() == 1; }));
  std::lock_guard<std::mutex> lock(render.mutex);
  EXPECT_EQ(render.put.size(), 1u);
}

// A reply the engine gets nothing from is a failed load, not a finished one.
TEST_F(VexaCoreDataProviderThreads, AReplyWithoutAUsableRecordIsAFailure) {
  struct Row {
    const char* what;
    int replyStatus;
    bool noRecords;
  } rows[] = {{"a failed status in the reply", 3, false}, {"no record at all", 0, true}};
  platform::dispatch::scoped_manual_clock clock;
  int failures = 0;
  for (const Row& r : rows) {
    service.replyStatus = r.replyStatus;
    service.noRecords = r.noRecords;
    clock->advance(VexaCoreDataProvider::kRetryLongestDelay);  // past the last failure's delay
    Ask(0, Tiles({"0123"}));
    ++failures;
    ASSERT_TRUE(wait_until([&] { return render.failures.load() == failures && Idle(); })) << r.what;
    EXPECT_EQ(render.finishes.load(), 0) << r.what;
  }
  std::lock_guard<std::mutex> lock(render.mutex);
  EXPECT_TRUE(render.put.empty());
}

TEST_F(VexaCoreDataProviderThreads, RecordsOfGridsNeverAskedAreHandedToTheEngine) {
  // The engine decides what a record is worth; the provider keeps none back.
  service.extra = true;
  Ask(1, Tiles({"0123"}));
  ASSERT_TRUE(wait_until([&] { return render.finishes.load() == 1; }));
  std::lock_guard<std::mutex> lock(render.mutex);
  ASSERT_EQ(render.put.size(), 2u);
  EXPECT_EQ(render.put[1].first, 1);
}

TEST_F(VexaCoreDataProviderThreads, DroppedBatchesLeaveTheRegistry) {
  service.hold = true;
  Ask(0, Tiles({"01"}));
  Ask(0, Tiles({"02"}));
  ASSERT_TRUE(wait_until([&] { return service.server.holding() == 2; }));
  for (int i = 0; i < 130; ++i) Ask(7, Tiles({std::to_string(i).c_str()}));
  // The two oldest waiting batches were pushed out; their grids may be asked
  // again at once.
  EXPECT_EQ(VexaCoreDataGridList::sharedGridlist().count(), 130u);
  EXPECT_TRUE(VexaCoreDataGridList::sharedGridlist().isGridProcessingWithTileName("0", 7, 0) == false);
  VexaCoreDataGridList::sharedGridlist().removeTileWithTileName("0", 7, 0);
  provider.downloader().cancelAllDownload();
  EXPECT_TRUE(wait_until([&] { return Idle(); }));
  service.hold = false;
}

TEST_F(VexaCoreDataProviderThreads, StaleTrafficCarriesItsTagCurrentTrafficIsNotAsked) {
  render.cached["0123"] = {1, "fresh"};
  render.cached["0130"] = {0, "v7"};
  render.cached["0131"] = {0, std::string("\xff\xfe", 2)};  // not UTF-8: asked without a tag
  Ask(4, Tiles({"0123", "0130", "0131", "0132"}));
  ASSERT_TRUE(wait_until([&] { return render.finishes.load() == 1 && Idle(); }));
  EXPECT_EQ(service.seen(), std::vector<std::string>{"0130-v7;0131;0132"});
  std::lock_guard<std::mutex> lock(render.mutex);
  EXPECT_EQ(render.traffic.size(), 3u);
  EXPECT_TRUE(render.put.empty());
}

TEST_F(VexaCoreDataProviderThreads, AfterTheHostLeavesNothingIsHanded) {
  service.hold = true;
  Ask(0, Tiles({"0123"}));
  ASSERT_TRUE(wait_until([&] { return service.server.holding() == 1; }));
  provider.setRender(nullptr);
  bridge->setRender(nullptr);
  service.server.release();
  ASSERT_TRUE(wait_until([&] { return Idle(); }));
  EXPECT_TRUE(render.put.empty());
  EXPECT_EQ(render.finishes.load(), 0);
  service.hold = false;
}

// Collects the map kit's log lines for the life of the object.
struct ProviderLogLines {
  ProviderLogLines() {
    mapkit::SetSystemLogObserver([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    });
  }
  ~ProviderLogLines() { mapkit::SetSystemLogObserver(nullptr); }
  int containing(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Every way a download fails paces the grid's next request: after each
// failure it waits 1 s, then 2, 4, 8 and at most 16 s, whatever the engine
// asks meanwhile; each failure still reaches the bridge, the log says once
// that the service fails, and a success starts the delays afresh.
TEST_F(VexaCoreDataProviderThreads, AFailedGridIsAskedAgainAfterAGrowingCappedDelay) {
  using std::chrono::milliseconds;
  platform::dispatch::scoped_manual_clock clock;
  test_support::refusing_port closed;
  const std::string closedAddress = "http://127.0.0.1:" + std::to_string(closed.port());
  struct Row {
    const char* what;
    int status, replyStatus;
    bool noRecords, closedPort, badAddress;
  } rows[] = {
      {"an error status", 500, 0, false, false, false},
      {"a failed status in the reply", 200, 3, false, false, false},
      {"a reply without records", 200, 0, true, false, false},
      {"a closed port", 200, 0, false, true, false},
      {"an address that makes no URL", 200, 0, false, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ProviderLogLines log;
    RecordingRender host;
    auto hostBridge = std::make_shared<QVCallbackBridge>(&host);
    VexaCoreDataProvider p;
    p.setRender(&host);
    auto fail = [&] {
      service.status = r.status;
      service.replyStatus = r.replyStatus;
      service.noRecords = r.noRecords;
      p.setBaseServer(r.closedPort ? closedAddress : r.badAddress ? "ftp://127.0.0.1/" : service.server.url("/"));
    };
    auto heal = [&] {
      service.status = 200;
      service.replyStatus = 0;
      service.noRecords = false;
      p.setBaseServer(service.server.url("/"));
    };
    const std::vector<vx_maptile_struct> tiles = Tiles({"0123", "0130"});
    int asked = 0;
    auto ask = [&] {
      p.requireMapDataWithDataSource(0, tiles.data(), static_cast<int>(tiles.size()), hostBridge);
      ++asked;
    };
    // The number of batches that went out (a start event, or a failure
    // without one for an address that makes no URL) once the provider is idle.
    auto tries = [&] {
      EXPECT_TRUE(wait_until([&] { return Idle(); }));
      return r.badAddress ? host.failures.load() : host.starts.load();
    };
    fail();
    ask();
    ASSERT_TRUE(wait_until([&] { return host.failures.load() == 1 && Idle(); }));
    const milliseconds delays[] = {milliseconds(1000), milliseconds(2000), milliseconds(4000),
                                   milliseconds(8000), milliseconds(16000), milliseconds(16000),
                                   milliseconds(16000)};
    int sent = 1;
    for (milliseconds d : delays) {
      for (int frame = 0; frame < 5; ++frame) ask();  // the engine asks on every frame
      clock->advance(d - milliseconds(1));
      ask();
      ASSERT_EQ(tries(), sent) << "asked again before " << d.count() << " ms";
      clock->advance(milliseconds(1));
      ask();
      ++sent;
      ASSERT_TRUE(wait_until([&] { return host.failures.load() == sent && Idle(); })) << d.count();
      ASSERT_EQ(tries(), sent);
    }
    EXPECT_EQ(p.gridsWaitingToRetry(), 2u);
    EXPECT_EQ(host.finishes.load(), 0);
    EXPECT_EQ(log.containing("fails"), 1) << "the failing service is logged once";
    // The service answers again: the next try after the delay succeeds and
    // clears the grids' delays.
    heal();
    clock->advance(milliseconds(16000));
    ask();
    ASSERT_TRUE(wait_until([&] { return host.finishes.load() == 1 && Idle(); }));
    EXPECT_EQ(p.gridsWaitingToRetry(), 0u);
    // A new failure waits 1 s again and is logged again.
    fail();
    ask();
    ASSERT_TRUE(wait_until([&] { return host.failures.load() == sent + 1 && Idle(); }));
    clock->advance(milliseconds(999));
    ask();
    EXPECT_TRUE(wait_until([&] { return Idle(); }));
    EXPECT_EQ(host.failures.load(), sent + 1);
    clock->advance(milliseconds(1));
    ask();
    EXPECT_TRUE(wait_until([&] { return host.failures.load() == sent + 2 && Idle(); }));
    EXPECT_EQ(log.containing("fails"), 2);
    EXPECT_GT(asked, 2 * sent);
  }
}

// A service that fails for one data kind and serves another (a host's
// service without POI, say) logs the failing kind once, however often the
// other kind succeeds in between.
TEST_F(VexaCoreDataProviderThreads, AKindThatKeepsFailingIsLoggedOnceWhileAnotherSucceeds) {
  platform::dispatch::scoped_manual_clock clock;
  ProviderLogLines log;
  int failures = 0, finishes = 0;
  for (int round = 0; round < 4; ++round) {
    service.status = 500;
    Ask(8, Tiles({"0123"}));
    ASSERT_TRUE(wait_until([&] { return render.failures.load() == failures + 1 && Idle(); })) << round;
    ++failures;
    service.status = 200;
    Ask(0, Tiles({std::to_string(round).c_str()}));
    ASSERT_TRUE(wait_until([&] { return render.finishes.load() == finishes + 1 && Idle(); })) << round;
    ++finishes;
    clock->advance(VexaCoreDataProvider::kRetryLongestDelay);
  }
  EXPECT_EQ(log.containing("fails for data kind 8"), 1);
  EXPECT_EQ(log.containing("fails"), 1);
}

// A service that goes away fails for every data kind the view asks at
// once: the log tells of it in one line, and in one line again when it
// fails anew after it came back.
TEST_F(VexaCoreDataProviderThreads, AServiceThatFailsForEveryKindIsLoggedInOneLine) {
  platform::dispatch::scoped_manual_clock clock;
  ProviderLogLines log;
  const int kinds[] = {0, 1, 3, 7, 8, 9};
  int failures = 0, finishes = 0;
  for (int outage = 1; outage <= 2; ++outage) {
    service.status = 404;
    for (int kind : kinds) Ask(kind, Tiles({"0123"}));
    failures += static_cast<int>(std::size(kinds));
    ASSERT_TRUE(wait_until([&] { return render.failures.load() == failures && Idle(); }));
    EXPECT_EQ(log.containing("fails"), outage) << "outage " << outage;
    service.status = 200;
    clock->advance(VexaCoreDataProvider::kRetryLongestDelay);
    for (int kind : kinds) Ask(kind, Tiles({"0123"}));
    finishes += static_cast<int>(std::size(kinds));
    ASSERT_TRUE(wait_until([&] { return render.finishes.load() == finishes && Idle(); }));
  }
}

// The line that tells of a failing service names its address without the
// user name, password or query the address carries, and the line that
// refuses an address does the same.
TEST_F(VexaCoreDataProviderThreads, TheFailureLogShowsNoCredentialOfTheAddress) {
  platform::dispatch::scoped_manual_clock clock;
  test_support::refusing_port closed;
  ProviderLogLines log;
  provider.setBaseServer("http://reader:S3CR3T@127.0.0.1:" + std::to_string(closed.port()) + "/base/?token=T0KEN");
  Ask(0, Tiles({"0123"}));
  ASSERT_TRUE(wait_until([&] { return render.failures.load() == 1 && Idle(); }));
  EXPECT_FALSE(QVMapServices::sharedServices().setInternalServerAddress("ftp://reader:S3CR3T@127.0.0.1/?token=T0KEN"));
  std::lock_guard<std::mutex> lock(log.mutex);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_NE(log.lines[0].find("\"http://127.0.0.1:" + std::to_string(closed.port()) + "/base/\" fails"),
            std::string::npos)
      << log.lines[0];
  EXPECT_NE(log.lines[1].find("\"ftp://127.0.0.1/\" is refused"), std::string::npos) << log.lines[1];
  for (const std::string& line : log.lines) {
    EXPECT_EQ(line.find("S3CR3T"), std::string::npos) << line;
    EXPECT_EQ(line.find("T0KEN"), std::string::npos) << line;
  }
}

// The delay grows from 1 s by doubling and stays at 16 s, for any number of
// failures in a row.
TEST(VexaCoreDataProvider, RetryDelayDoublesUpToItsCap) {
  using std::chrono::milliseconds;
  milliseconds previous{0};
  for (int failures = 1; failures < 200; ++failures) {
    const milliseconds d = VexaCoreDataProvider::retryDelayAfterFailures(failures);
    EXPECT_GE(d, previous) << failures;
    EXPECT_LE(d, VexaCoreDataProvider::kRetryLongestDelay) << failures;
    if (failures <= 5) EXPECT_EQ(d, milliseconds(1000 << (failures - 1))) << failures;
    if (failures >= 5) EXPECT_EQ(d, VexaCoreDataProvider::kRetryLongestDelay) << failures;
    previous = d;
  }
}

// A provider puts its engine hook in place, so every engine made later
// (and every one destroyed) is announced to it.
TEST(VexaCoreDataProvider, RegistersItsEngineHookWithTheEngine) {
  vx_mapengine_set_dataprovider_hook(nullptr);
  { VexaCoreDataProvider p; }
  EXPECT_EQ(vx_mapengine_dataprovider_hook(), &vx_dataprovider_set_mapEngine);
  // The hook keeps nothing and takes any engine or none.
  vx_dataprovider_set_mapEngine(nullptr);
  int anything = 0;
  vx_dataprovider_set_mapEngine(&anything);
}

TEST(VexaCoreDataProvider, UrlOfEachKind) {
  VexaCoreDataProvider p;
  p.setBaseServer("https://m.test/");
  p.setIndoorServer("https://i.test/v3/indoor/indoormaps?");
  QVMapServices::sharedServices().setApiKey("K&1");
  std::vector<VXGLMapSourceGridData> two = {Grid("0123", 0), Grid("0130", 0)};
  VXGLMapSourceGridData tagged = Grid("0130", 4);
  tagged.eTag = "t 1";
  struct Row {
    int kind;
    std::vector<VXGLMapSourceGridData> grids;
    std::string url;
  } rows[] = {
      {0, two, "https://m.test/ws/mps/vmap?mapdataver=5&type=20&cp=1&mesh=0123;0130"},
      {1, two, "https://m.test/ws/mps/vmap?mapdataver=5&type=11&cp=1&mesh=0123;0130"},
      {3, two, "https://m.test/ws/mps/smap?mapdataver=5&cp=1&mesh=0123;0130"},
      {7, two, "https://m.test/ws/mps/vmap?mapdataver=5&type=1&cp=1&mesh=0123;0130"},
      {8, two, "https://m.test/ws/mps/vmap?mapdataver=5&type=13&cp=1&mesh=0123;0130"},
      {9, two, "https://m.test/ws/mps/vmap?mapdataver=5&type=40&cp=1&mesh=0123;0130"},
      // The tag is encoded, so a tag from the cache cannot add a field.
      {4, {Grid("0123", 4), tagged}, "https://m.test/ws/mps/rtt?mapdataver=5&v=6.0.0&bver=2&mesh=0123;0130-t%201"},
      {10, {Grid("B1", 10, 2, 7), Grid("B2", 10, -1, 3)},
       "https://i.test/v3/indoor/indoormaps?floor=2;-1&key=K%261&poiid=B1;B2&servicetype=unify&version=7;3"},
      {2, two, ""},
      {5, two, ""},
      {6, two, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(p.requestURLWithGridList(r.grids, r.kind), r.url) << r.kind;
  QVServicesAccess::resetToDefaults(QVMapServices::sharedServices());
}

// The address and the path are joined by the URL parser: with or without
// its trailing '/', under a path of its own, the address gives one URL; an
// address that is no http(s) URL with a host gives none.
TEST(VexaCoreDataProvider, UrlJoinsThePathUnderAnyAddress) {
  VexaCoreDataProvider p;
  const std::vector<VXGLMapSourceGridData> one = {Grid("0123", 0)};
  struct Row {
    const char* base;
    const char* url;
  } rows[] = {
      {"http://127.0.0.1:38817", "http://127.0.0.1:38817/ws/mps/vmap?mapdataver=5&type=20&cp=1&mesh=0123"},
      {"http://127.0.0.1:38817/", "http://127.0.0.1:38817/ws/mps/vmap?mapdataver=5&type=20&cp=1&mesh=0123"},
      {"https://m.test/tiles", "https://m.test/tiles/ws/mps/vmap?mapdataver=5&type=20&cp=1&mesh=0123"},
      {"https://m.test/tiles/", "https://m.test/tiles/ws/mps/vmap?mapdataver=5&type=20&cp=1&mesh=0123"},
      {"HTTP://m.test", "http://m.test/ws/mps/vmap?mapdataver=5&type=20&cp=1&mesh=0123"},
      {"https://m.test/?tenant=7", "https://m.test/ws/mps/vmap?tenant=7&mapdataver=5&type=20&cp=1&mesh=0123"},
      {"127.0.0.1:38817/", ""},
      {"ftp://m.test/", ""},
      {"file:///tmp/", ""},
      {"http://", ""},
      {"", ""},
  };
  for (const Row& r : rows) {
    p.setBaseServer(r.base);
    EXPECT_EQ(p.requestURLWithGridList(one, 0), r.url) << r.base;
  }
  p.setIndoorServer("https://i.test/v3/indoor/indoormaps");
  EXPECT_EQ(p.requestURLWithGridList({Grid("B1", 10, 2, 7)}, 10),
            "https://i.test/v3/indoor/indoormaps?floor=2&key=&poiid=B1&servicetype=unify&version=7");
  // The escapes of the query go out as they were made.
  QVMapServices& services = QVMapServices::sharedServices();
  services.setApiKey("k=1&x");
  p.setIndoorServer("http://i.test/v3/indoor/indoormaps?");
  EXPECT_EQ(p.requestURLWithGridList({Grid("B1", 10, 2, 7)}, 10),
            "http://i.test/v3/indoor/indoormaps?floor=2&key=k%3D1%26x&poiid=B1&servicetype=unify&version=7");
  QVServicesAccess::resetToDefaults(services);
}

}  // namespace
