/*
 * Drives the engine's HTTP requests through a real request manager and real sockets, and checks
 * what comes back to the engine. RequestHTTP hands a request to the manager, and the result
 * returns through the shared link as ReceiveNetData and SetNetRequestState calls on a recording
 * engine. The central rule is that a connection gets exactly one state: 1 for success, preceded by
 * one block of data, 2 for failure, 3 for a time-out and 4 for a cancel. The later tests cover
 * header parsing and the mapping from error codes to states without a server.
 */
#include "navi/bridge/vexa_navi_engine_requests.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/scripted_server.hpp"
#include "tests/support/common/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::loopback_server;
using test_support::wait_until;

// An engine that records what the networking reports, per connection id.
struct RecordingEngine final : VexaNaviNetEngine {
  struct Outcome {
    int module = 0;
    std::vector<std::string> data;  // every ReceiveNetData
    std::vector<int> states;        // every SetNetRequestState
    // Set when data arrives for a connection that already has its state, an order the engine must
    // not see.
    bool dataAfterState = false;
  };
  std::mutex mutex;
  std::map<int, Outcome> byConnection;

  void ReceiveNetData(int module, int connectID, const unsigned char* data, int length) override {
    // Results may come in on networking threads while the test thread reads the map, so each
    // access takes the lock.
    std::lock_guard<std::mutex> lock(mutex);
    Outcome& o = byConnection[connectID];
    o.module = module;
    if (!o.states.empty()) o.dataAfterState = true;
    // The length decides how much is copied, so the data needs no terminating zero and may contain
    // zero bytes.
    o.data.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  }
  void SetNetRequestState(int module, int connectID, int state) override {
    std::lock_guard<std::mutex> lock(mutex);
    Outcome& o = byConnection[connectID];
    o.module = module;
    o.states.push_back(state);
  }
  // Counts connections that have at least one state. A connection with data but no state yet is
  // not counted as ended.
  std::size_t ended() {
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t n = 0;
    for (auto& [id, o] : byConnection) n += o.states.empty() ? 0 : 1;
    return n;
  }
  Outcome outcome(int connectID) {
    std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy, so the caller can look at it without the lock. Asking for an unknown id adds
    // an empty entry, which would then upset the size check in ExpectEnded.
    return byConnection[connectID];
  }
};

void AddRoutes(httplib::Server& s, loopback_server& self) {
  // Answers with the method, the headers and the body it received.
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    std::string text = req.method + "\n";
    for (const auto& [name, value] : req.headers) text += name + "=" + value + "\n";
    // The body comes last, so a test can check it by looking at the end of the text.
    text += "body=" + req.body;
    res.set_content(text, "text/plain");
  };
  s.Get("/echo", echo);
  s.Post("/echo", echo);
  s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(4096, 'x'), "text/plain");
  });
  // Keeps the reply back until the test releases the server, with 20 s as the limit. Tests use it
  // to have requests in flight at a known moment.
  s.Get("/hold", [&self](const httplib::Request&, httplib::Response& res) {
    self.hold(20s);
    res.set_content("late", "text/plain");
  });
}

// One bridge's networking over a real loopback server.
struct BridgeNetworkingThreads : ::testing::Test {
  loopback_server server{AddRoutes};
  RecordingEngine engine;
  std::shared_ptr<VexaNaviEngineLink> link = std::make_shared<VexaNaviEngineLink>(&engine);
  std::shared_ptr<VexaNaviRequestManager> manager = VexaNaviRequestManager::create();
  std::unique_ptr<VexaNaviEngineRequests> requests;

  void SetUp() override { Make({}); }
  // Releasing first unblocks the handlers that still hold a reply. The link is detached before the
  // fixture's members go away, since it points at the engine without owning it.
  void TearDown() override {
    server.release();
    manager->cancelAllOperationsAndStopManager();
    link->detach();
  }
  // Replaces the sender with one using other settings; the manager and the link stay the same.
  void Make(VexaNaviRequestSettings settings) {
    requests = std::make_unique<VexaNaviEngineRequests>(manager, link, std::move(settings));
  }
  void Get(int connectID, const std::string& path, const char* head = nullptr) {
    const std::string url = server.url(path);
    // The 1 after the connection id selects GET; a 0 there selects POST.
    requests->RequestHTTP(1, connectID, 1, url.c_str(), head, nullptr, 0);
  }
  // Waits until `n` connections have their state; then every connection
  // must have exactly one, and data only before a state of 1.
  void ExpectEnded(std::size_t n) {
    ASSERT_TRUE(wait_until([&] { return engine.ended() >= n; }, 20s)) << engine.ended() << " of " << n;
    // Taken only after the wait, because ended() takes the same mutex, which is not recursive. For
    // the same reason the loop reads the map directly instead of calling outcome().
    std::lock_guard<std::mutex> lock(engine.mutex);
    // Also catches a report under a connection id that was never requested.
    EXPECT_EQ(engine.byConnection.size(), n);
    for (auto& [id, o] : engine.byConnection) {
      EXPECT_EQ(o.states.size(), 1u) << "connection " << id;
      EXPECT_FALSE(o.dataAfterState) << "connection " << id;
      EXPECT_EQ(o.data.size(), !o.states.empty() && o.states[0] == 1 ? 1u : 0u) << "connection " << id;
    }
  }
};

TEST_F(BridgeNetworkingThreads, OutcomesReachTheEngineAsOneStateEach) {
  test_support::refusing_port refusing;
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x";
  const struct {
    int connectID;
    std::string url;
    int state;
    const char* fault;
  } rows[] = {
      {1, server.url("/echo"), 1, "a reply with data"},
      {2, server.url("/missing"), 2, "status 404 counted as success"},
      {3, server.url("/empty"), 2, "an empty 200 handed on as data"},
      {4, refused, 2, "a refused connection left without a state"},
      {5, "ftp://127.0.0.1/file", 2, "a scheme other than http(s) fetched"},
      {6, "not a url", 2, "an unusable URL left without a state"},
  };
  // The requests are issued without waiting in between, so results may arrive in any order; they
  // are matched to their rows by connection id. Module 7 must come back with each one.
  for (const auto& r : rows) requests->RequestHTTP(7, r.connectID, 1, r.url.c_str(), nullptr, nullptr, 0);
  ExpectEnded(std::size(rows));
  for (const auto& r : rows) {
    const RecordingEngine::Outcome o = engine.outcome(r.connectID);
    EXPECT_EQ(o.states.at(0), r.state) << r.fault;
    EXPECT_EQ(o.module, 7) << r.fault;
  }
}

TEST_F(BridgeNetworkingThreads, GetSendsNoBodyPostSendsItWithTheUserAgentAndEngineFields) {
  const std::string url = server.url("/echo");
  const char body[] = "<route/>";
  // The body is passed to the GET as well, to show that it is dropped. The length 8 counts the
  // characters of the text without its terminating zero.
  requests->RequestHTTP(1, 1, 1, url.c_str(), "alpha:one\r\nbeta:two", body, 8);
  requests->RequestHTTP(1, 2, 0, url.c_str(), "alpha:one", body, 8);
  requests->RequestHTTP(1, 3, 0, url.c_str(), "User-Agent:engine/2", body, 8);
  ExpectEnded(3);
  const std::string get = engine.outcome(1).data.at(0);
  EXPECT_EQ(get.substr(0, 4), "GET\n");
  EXPECT_NE(get.find("alpha=one\n"), std::string::npos);
  EXPECT_NE(get.find("beta=two\n"), std::string::npos);
  EXPECT_NE(get.find("User-Agent=VEXA_SDK_iOS_Navi_1.4.0\n"), std::string::npos);
  // Nothing follows the label, so the server received no body.
  EXPECT_EQ(get.substr(get.size() - 5), "body=");
  const std::string post = engine.outcome(2).data.at(0);
  EXPECT_EQ(post.substr(0, 5), "POST\n");
  // Thirteen characters are the five of the label plus the eight of the body.
  EXPECT_EQ(post.substr(post.size() - 13), "body=<route/>");
  const std::string replaced = engine.outcome(3).data.at(0);
  EXPECT_NE(replaced.find("User-Agent=engine/2\n"), std::string::npos);
  // The engine's own User-Agent replaces the default one; the two must not be sent side by side.
  EXPECT_EQ(replaced.find("VEXA_SDK_iOS_Navi_"), std::string::npos);
}

TEST_F(BridgeNetworkingThreads, SlowReplyArrivesWhenTheServerAnswers) {
  Get(1, "/hold");
  ASSERT_TRUE(wait_until([&] { return server.holding() == 1; }));
  // No state may be reported while the server is still holding the reply.
  EXPECT_EQ(engine.ended(), 0u);
  server.release();
  ExpectEnded(1);
  EXPECT_EQ(engine.outcome(1).data.at(0), "late");
}

TEST_F(BridgeNetworkingThreads, TimeOutReachesTheEngineAsStateThree) {
  VexaNaviRequestSettings settings;
  // Far below the 20 s for which the server would hold the reply, so the time-out has to come
  // first.
  settings.timeout = 300ms;
  Make(settings);
  Get(1, "/hold");
  ExpectEnded(1);
  EXPECT_EQ(engine.outcome(1).states.at(0), 3);
}

TEST_F(BridgeNetworkingThreads, FourRunAtOnceTheFifthWaitsThenRuns) {
  for (int id = 1; id <= 5; ++id) Get(id, "/hold");
  ASSERT_TRUE(wait_until([&] { return server.holding() == 4; }));
  // Waiting for four held and one queued request gives a settled picture; checking right after the
  // calls would race with the threads that start them.
  ASSERT_TRUE(wait_until([&] { return manager->requestQueue().waiting() == 1; }));
  EXPECT_EQ(server.hits(), 4);
  EXPECT_EQ(manager->requestQueue().running(), 4u);
  server.release();
  ExpectEnded(5);
  // The highest number held at once over the whole test stays at four, so the fifth did not run
  // beside the others.
  EXPECT_EQ(server.peak_holding(), 4);
  for (int id = 1; id <= 5; ++id) EXPECT_EQ(engine.outcome(id).states.at(0), 1) << id;
}

TEST_F(BridgeNetworkingThreads, CancelInFlightAndWaitingEachReportCancelled) {
  for (int id = 1; id <= 5; ++id) Get(id, "/hold");
  ASSERT_TRUE(wait_until([&] { return server.holding() == 4; }));
  ASSERT_TRUE(wait_until([&] { return manager->requestQueue().waiting() == 1; }));
  // Hits both kinds at once: four requests that the server is holding and one that has not
  // started. Both must end with state 4, so a queued request cannot vanish unreported.
  manager->cancelAllOperations();
  ExpectEnded(5);
  for (int id = 1; id <= 5; ++id) EXPECT_EQ(engine.outcome(id).states.at(0), 4) << id;
  // The manager still operates after a cancel.
  server.release();
  Get(6, "/echo");
  ExpectEnded(6);
  EXPECT_EQ(engine.outcome(6).states.at(0), 1);
}

TEST_F(BridgeNetworkingThreads, AfterStopEveryRequestStillEndsOnce) {
  Get(1, "/hold");
  ASSERT_TRUE(wait_until([&] { return server.holding() == 1; }));
  manager->cancelAllOperationsAndStopManager();
  Get(2, "/echo");  // after the stop: dropped, but reported
  ExpectEnded(2);
  EXPECT_EQ(engine.outcome(1).states.at(0), 4);
  EXPECT_EQ(engine.outcome(2).states.at(0), 4);
  // Unlike cancelAllOperations, a stop is final: the manager refuses to start again.
  EXPECT_FALSE(manager->startOperating());
}

TEST_F(BridgeNetworkingThreads, ReplyLargerThanTheCapFails) {
  VexaNaviRequestSettings settings;
  // The reply of /big is 4096 bytes, four times this cap. It must fail as a whole, with state 2
  // and no partial data.
  settings.maxReplyBytes = 1024;
  Make(settings);
  Get(1, "/big");
  ExpectEnded(1);
  EXPECT_EQ(engine.outcome(1).states.at(0), 2);
}

// Broken replies on the wire: each connection ends with one failure state
// and hands the engine none of the bytes; a redirect is handed on as the
// reply it is (never followed), and bytes after a reply on a kept
// connection never become the next reply.
TEST_F(BridgeNetworkingThreads, BrokenRepliesFailWithoutHandingOnTheirBytes) {
  using then = test_support::scripted_server::then;
  // Each row scripts the raw bytes of one reply and what the server does with the connection
  // afterwards.
  const struct {
    const char* what;
    std::vector<test_support::scripted_server::step> script;
    int state;
    std::string data;
  } rows[] = {
      {"a sized body cut short", {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", then::close}}, 2, ""},
      {"a chunked body cut short",
       {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", then::close}}, 2, ""},
      {"a reset in the body", {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", then::reset}}, 2, ""},
      {"an HTTP/0.9 reply", {{"raw route bytes\n", then::close}}, 2, ""},
      {"an endless body", {{"HTTP/1.1 200 OK\r\n\r\n", then::endless, std::string(64 << 10, 'x')}}, 2, ""},
      {"a redirect", {{"HTTP/1.1 302 Found\r\nLocation: /other\r\nContent-Length: 5\r\n\r\nmoved", then::keep}}, 2,
       ""},
  };
  VexaNaviRequestSettings settings;
  // Large enough for the short replies and small enough for the endless body to pass quickly:
  // sixteen pieces of 65536 bytes already make up 1048576.
  settings.maxReplyBytes = 1 << 20;
  Make(settings);
  int id = 0;
  for (const auto& r : rows) {
    // Each row gets its own server, and the wait below ends the request before that server goes
    // out of scope.
    test_support::scripted_server wire(r.script);
    const std::string url = wire.url("/route");
    requests->RequestHTTP(1, ++id, 1, url.c_str(), nullptr, nullptr, 0);
    ASSERT_TRUE(wait_until([&] { return engine.ended() >= static_cast<std::size_t>(id); }, 20s)) << r.what;
    const RecordingEngine::Outcome o = engine.outcome(id);
    EXPECT_EQ(o.states, std::vector<int>{r.state}) << r.what;
    EXPECT_TRUE(o.data.empty()) << r.what;
    EXPECT_EQ(wire.requests(), 1) << r.what << ": asked once, no redirect followed";
  }
  // A stale reply behind the first one on a kept connection.
  test_support::scripted_server wire(
      {{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\noneHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale", then::keep},
       {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfresh", then::keep}});
  // The second request is sent after the first has ended, so the kept connection is free for
  // reuse. If leftover bytes were taken as a reply, the second result would be "stale" instead of
  // "fresh".
  for (int n = 0; n < 2; ++n) {
    const std::string url = wire.url("/route");
    requests->RequestHTTP(1, ++id, 1, url.c_str(), nullptr, nullptr, 0);
    ASSERT_TRUE(wait_until([&] { return engine.ended() >= static_cast<std::size_t>(id); }, 20s));
  }
  EXPECT_EQ(engine.outcome(id - 1).data, std::vector<std::string>{"one"});
  EXPECT_EQ(engine.outcome(id).data, std::vector<std::string>{"fresh"});
  // By now id is 8, from six broken replies and two good ones, and the one-state rule is checked
  // over all of them.
  ExpectEnded(static_cast<std::size_t>(id));
}

TEST_F(BridgeNetworkingThreads, NullUrlAndMissingManagerFailAtOnceOnTheCallingThread) {
  requests->RequestHTTP(1, 1, 1, nullptr, nullptr, nullptr, 0);
  // Checked without waiting, so the failure must have been recorded before RequestHTTP returned.
  EXPECT_EQ(engine.outcome(1).states, std::vector<int>{2});
  VexaNaviEngineRequests without(nullptr, link);
  const std::string url = server.url("/echo");
  without.RequestHTTP(1, 2, 1, url.c_str(), nullptr, nullptr, 0);
  EXPECT_EQ(engine.outcome(2).states, std::vector<int>{2});
  EXPECT_EQ(server.hits(), 0);
}

TEST_F(BridgeNetworkingThreads, NothingReachesADetachedEngine) {
  Get(1, "/hold");
  ASSERT_TRUE(wait_until([&] { return server.holding() == 1; }));
  // Detaching before the release means that neither the late reply nor the cancel that follows has
  // an engine to report to.
  link->detach();
  server.release();
  manager->cancelAllOperationsAndStopManager();
  manager.reset();  // the stop work item keeps it alive until it ran
  EXPECT_EQ(engine.ended(), 0u);
  // TearDown calls the manager through this pointer, so it must not be left null.
  manager = VexaNaviRequestManager::create();
}

TEST(VexaNaviEngineRequests, HeaderTextTable) {
  using Fields = VexaNaviRequest::HeaderInfo;
  const struct {
    const char* head;
    // An empty field list and nullopt are different answers: the first means readable text without
    // a usable field, the second that there was no text or that it was not UTF-8.
    std::optional<Fields> want;
    const char* why;
  } rows[] = {
      {"alpha:one\r\nbeta:two", Fields{{"alpha", "one"}, {"beta", "two"}}, "two lines"},
      {"a:b:c", Fields{{"a", "b:c"}}, "a value keeps its own colons (times, host:port)"},
      {"Time: 12:30\r\n", Fields{{"Time", "12:30"}}, "blanks after the colon and a closing CR LF"},
      {"\r\nnocolon\r\nk:v", Fields{{"k", "v"}}, "an empty line and a line without a colon give no field"},
      {"k:1\r\nk:2", Fields{{"k", "2"}}, "a later field replaces an earlier one"},
      {"a:x\ny\r\nb:z", Fields{{"b", "z"}}, "a lone line feed inside a value never reaches the wire"},
      {"bad name:v", Fields{}, "a name that is not a token"},
      {"", Fields{}, "an empty text"},
      {"k:\xff", std::nullopt, "text that is not UTF-8"},
      {nullptr, std::nullopt, "no head text"},
  };
  for (const auto& r : rows) EXPECT_EQ(VexaNaviEngineRequests::ParseHeaderInfo(r.head), r.want) << r.why;
}

TEST(VexaNaviEngineRequests, StatesForErrors) {
  EXPECT_EQ(VexaNaviNetRequestStateForError(-2), 4);
  // Matches the tests above, where a time-out ends with state 3 and a cancel with 4. The other
  // codes tried here share the general failure state 2.
  EXPECT_EQ(VexaNaviNetRequestStateForError(-5), 3);
  for (long code : {-1L, -3L, -4L}) EXPECT_EQ(VexaNaviNetRequestStateForError(code), 2) << code;
}

}  // namespace
