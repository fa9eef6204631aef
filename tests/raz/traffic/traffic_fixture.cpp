/*
 * Builds an engine around a manual clock and a loopback HTTP service, and moves it in steps a test
 * can count. Advancing the clock wakes the traffic thread, whose request goes through the host to
 * the service; the handler stores the body and answers with what Answer() set. The test thread and
 * the server's threads share the reply, the status and the bodies under m_mutex. The step
 * functions work by handshake: they wait for a thread to sit in a wait, advance the clock, then
 * wait for the thread's wait count to grow.
 */
#include "tests/raz/traffic/traffic_fixture.hpp"

#include <algorithm>
#include <thread>

#include "raz/baselib/zlib_wrappers.hpp"
#include "raz/core/facade/module_factories.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/traffic/tmc.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/support/common/wait_until.hpp"

namespace traffic_test {

// length goes in as the room in the buffer, 1 MiB, and is used afterwards as the size of the text.
std::string Gunzip(const std::string& body) {
  std::vector<unsigned char> out(1 << 20);
  unsigned long length = out.size();
  if (gzdecompress(reinterpret_cast<const unsigned char*>(body.data()), body.size(), out.data(), &length) != 0) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(out.data()), length);
}

std::string TrafficRequestXml(const std::string& body) {
  if (body.size() < 5 || body[0] != '1') return {};
  uint32_t length = 0;
  // The length is stored low byte first: 2C 01 00 00 gives 0x2C + 0x100 = 300. The cast to uint8_t
  // keeps a byte of 0x80 or more from being sign-extended into the higher bytes.
  for (int i = 0; i < 4; ++i) length |= uint32_t(uint8_t(body[1 + i])) << (8 * i);
  std::string xml = Gunzip(body.substr(5));
  // The stated length must match the inflated text exactly; a mismatch reads as no document.
  return xml.size() == length ? xml : std::string();
}

std::string HostileReportReply() {
  return "ok\n12:00:00.000, forged entry\r\x1b[2J\\" + std::string(1000, 'x') + "TAIL";
}

void ExpectReplyLoggedEscapedAndBounded(const test_support::temp_dir& work, const std::string& kind) {
  const std::string reply = HostileReportReply();
  // The log keeps 256 bytes counted before escaping. The text ahead of the x's is 35 raw bytes, so
  // 221 x's fit, and the full size named at the end is 35 + 1000 + 4 = 1039.
  const std::string line = "ok\\x0A12:00:00.000, forged entry\\x0D\\x1B[2J\\x5C" + std::string(256 - 35, 'x') +
                           " ... (" + std::to_string(reply.size()) + " bytes)";
  const auto texts = facade_test::LogTexts(work, kind);
  EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << kind;
  for (const auto& file : facade_test::LogFiles(work)) {
    const std::string text = test_support::read_file(file);
    EXPECT_EQ(text.find("\n12:00:00.000, forged"), std::string::npos) << file;
    EXPECT_EQ(text.find("TAIL"), std::string::npos) << file;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << file;
  }
}

void TrafficTest::SetUp() {
  // Set before the engine exists, so that no thread of it starts a wait on the real clock.
  RAZ_BaseLib::SetClock(&m_clock);
  m_modules = std::make_unique<test_support::RecordingModules>();
  raz::ModuleFactories& f = raz::ActiveModuleFactories();
  // Set after RecordingModules is built and before the engine is initialised, so the engine picks
  // up the real traffic module.
  f.getTMC = &CTMCFactory::GetInstance;
  f.releaseTMC = &CTMCFactory::Release;

  m_server = std::make_unique<test_support::loopback_server>([this](httplib::Server& s, test_support::loopback_server&) {
    for (const char* path : {kTrafficPath, kEtaPath, kOffRoutePath}) {
      s.Post(path, [this, path](const httplib::Request& req, httplib::Response& res) {
        bool hold = false;
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          hold = m_holdReplies && std::string(path) == kTrafficPath;
        }
        // Blocks until release(), so m_mutex must be free here; otherwise Answer() and
        // ServiceBodies() would block the test that has to release it.
        if (hold) m_server->hold();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bodies.emplace_back(path, req.body);
        if (std::string(path) != kTrafficPath) {
          res.set_content("ok", "text/plain");
          return;
        }
        // Read after the hold, so an Answer() made while a request is held back still decides its
        // reply.
        res.status = m_status;
        res.set_content(m_reply, "application/octet-stream");
      });
    }
  });
  std::filesystem::create_directory(m_work / "kvtbtlog");
  m_engine = CTBTFactory::GetInstance();
  m_host.SetEngine(m_engine);
  ASSERT_EQ(m_engine->Init(&m_host, m_work.str().c_str(), "user-code", "0", "device-1"), 1);
  ASSERT_EQ(m_engine->SetParam("tmcAddress", (m_server->url(kTrafficPath) + "?").c_str()), 1);
  ASSERT_EQ(m_engine->SetParam("routeStatusAddress", m_server->url("").c_str()), 1);
}

void TrafficTest::TearDown() {
  // The engine's teardown pauses on the engine clock: give it the real one.
  // A wake-up of the manual clock's waits can be missed on a loaded machine,
  // so while the engine stops, the manual clock keeps moving: a thread still
  // waiting on it sees its deadline pass and finds its stop flag.
  RAZ_BaseLib::SetClock(nullptr);
  // The host has held the engine pointer since SetUp, so it stops before the engine goes.
  m_host.Stop();
  std::atomic<bool> stopped{false};
  std::thread mover([&] {
    while (!stopped.load()) {
      m_clock.Advance(std::chrono::seconds(1));
      std::this_thread::yield();
    }
  });
  if (m_engine != nullptr) {
    m_engine->Destroy();
    CTBTFactory::Release();
    m_engine = nullptr;
  }
  stopped.store(true);
  // The mover uses stopped and m_clock by reference and must end before either does; destroying a
  // joinable thread would also terminate the process.
  mover.join();
  m_modules.reset();
}

CTmc* TrafficTest::Tmc() { return dynamic_cast<CTmc*>(Tbt()->TMC()); }

int TrafficTest::AddRoute(const raz_test::RouteDecl& decl) {
  raz::IRouteManager* routes = Tbt()->RouteManager();
  const int uid = raz_test::add_route(*routes, decl);
  routes->SelectRoute(uid);
  return uid;
}

void TrafficTest::PassStartDelay() {
  ASSERT_TRUE(test_support::wait_until([&] { return m_clock.Waiters() > 0; }));
  // The clock moves only once a thread is waiting; a wait begun after the advance would count its
  // time from the new now and not end.
  m_clock.Advance(std::chrono::milliseconds(501));
  ASSERT_TRUE(test_support::wait_until([&] { return Tmc()->WaitCount() >= 1; }));
}

void TrafficTest::StepSeconds(int seconds) {
  for (int i = 0; i < seconds; ++i) {
    // Taken before the advance, so that growth means a new wait has begun. Without this handshake
    // two advances could fall into one wait and a second would be lost.
    const uint64_t before = Tmc()->WaitCount();
    ASSERT_TRUE(test_support::wait_until([&] { return m_clock.Waiters() > 0; }));
    m_clock.Advance(std::chrono::seconds(1));
    ASSERT_TRUE(test_support::wait_until([&] { return Tmc()->WaitCount() > before; }));
  }
}

void TrafficTest::UntilWaiting() {
  ASSERT_TRUE(test_support::wait_until([&] { return m_clock.Waiters() > 0; }));
}

int TrafficTest::SecondsToNextRequest(int bound) {
  // Requests sent before the call do not count, so calling again measures the next interval from
  // here.
  const std::size_t before = m_host.RequestsOf(2).size();
  for (int s = 1; s <= bound; ++s) {
    StepSeconds(1);
    // The thread sends before it waits again, so the request is recorded by
    // the time the next wait has begun.
    if (!test_support::wait_until([&] { return m_clock.Waiters() > 0; })) return -1;
    if (m_host.RequestsOf(2).size() > before) return s;
  }
  return -1;
}

void TrafficTest::Answer(std::vector<uint8_t> reply, int status) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Assigned by range, which keeps zero bytes in the binary reply.
  m_reply.assign(reply.begin(), reply.end());
  m_status = status;
}

std::vector<std::string> TrafficTest::ServiceBodies(const std::string& path) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& [p, body] : m_bodies) {
    if (p == path) out.push_back(body);
  }
  return out;
}

}  // namespace traffic_test
