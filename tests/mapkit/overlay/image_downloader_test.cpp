// The image downloader against a real HTTP server on 127.0.0.1: four at
// once and the backlog newest first, the outcome table, time-outs and the
// cancel of everything; each callback at most once.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mapkit/overlay/qv_image_downloader.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/wait_until.hpp"

namespace {

using test_support::wait_until;

// Checks how many requests a QVImageDownloader runs at a time, in what order waiting ones start,
// and what its callbacks receive on success, failure and cancel. Each test starts a loopback
// server whose handlers block on demand, so the test decides when a download may end. Callbacks
// store what they got in Results under a name; the test thread polls with wait_until and then
// compares the stored outcomes. Gates and Results lock their own state, because server handlers
// and callbacks may run on other threads.
struct Outcome {
  int calls = 0;
  // True when the last call passed a data pointer, even to an empty string; body alone can't tell
  // empty data from none.
  bool bytes = false;
  std::string body;
  std::string domain;
  long code = 0;
  std::string text;
};

// Callbacks of one test, by name.
class Results {
 public:
  // The block captures this, so the Results object must outlive each download it was given to. The
  // tests declare it before the scope that holds the downloader.
  QVImageDownloaderOperation::ResultBlock block(const std::string& name) {
    return [this, name](std::shared_ptr<std::string> data, const mapkit::Error* e) {
      std::lock_guard hold(m_mutex);
      Outcome& o = m_out[name];
      ++o.calls;
      o.bytes = data != nullptr;
      if (data) o.body = *data;
      if (e) o.domain = e->domain, o.code = e->code, o.text = e->description;
    };
  }
  Outcome get(const std::string& name) {
    std::lock_guard hold(m_mutex);
    // Looking up a name that was never called inserts a zero Outcome, so its calls reads 0 and
    // total() stays the same.
    return m_out[name];
  }
  int total() {
    std::lock_guard hold(m_mutex);
    int n = 0;
    for (auto& [k, v] : m_out) n += v.calls;
    return n;
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, Outcome> m_out;
};

// Requests of /gate/N wait until their gate opens; arrivals are recorded.
class Gates {
 public:
  void open(int n) {
    {
      std::lock_guard hold(m_mutex);
      m_open[n] = true;
    }
    // All waiting handlers share one condition variable, so every one is woken and rechecks its
    // own gate.
    m_cv.notify_all();
  }
  void openAll() {
    {
      std::lock_guard hold(m_mutex);
      m_all = true;
    }
    m_cv.notify_all();
  }
  void pass(int n) {
    std::unique_lock hold(m_mutex);
    // Recorded before the wait, so a blocked request already counts as arrived.
    m_arrivals.push_back(n);
    // The time limit lets the handler return even if a failed test never opens its gate. An opened
    // gate stays open.
    m_cv.wait_for(hold, std::chrono::seconds(20), [&] { return m_all || m_open[n]; });
  }
  std::vector<int> arrivals() {
    std::lock_guard hold(m_mutex);
    return m_arrivals;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::map<int, bool> m_open;
  bool m_all = false;
  std::vector<int> m_arrivals;
};

TEST(QVImageDownloader, FourAtOnceThenTheBacklogNewestFirst) {
  // Declared before the server, so it is destroyed after it; the handlers use it by reference.
  Gates gates;
  test_support::loopback_server server([&](httplib::Server& s, test_support::loopback_server&) {
    s.Get(R"(/gate/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
      gates.pass(std::stoi(req.matches[1]));
      res.set_content("tile", "image/png");
    });
  });
  Results results;
  {
    QVImageDownloader d;
    for (int i = 1; i <= 10; ++i) d.downloadWithUrl(server.url("/gate/" + std::to_string(i)), results.block(std::to_string(i)));
    ASSERT_TRUE(wait_until([&] { return gates.arrivals().size() == 4; }));
    EXPECT_EQ(d.backlogCount(), 6u);
    EXPECT_EQ(d.queueCount(), 4u);
    // Each one that ends lets the newest waiting one start.
    for (int ends = 1; ends <= 6; ++ends) {
      // Opening one gate at a time frees one slot, which makes the order of the next arrival
      // certain. With ends = 5 this opens the fifth arrival, request 10, and request 6 starts.
      gates.open(gates.arrivals()[ends - 1]);  // the oldest running one ends
      ASSERT_TRUE(wait_until([&] { return gates.arrivals().size() == static_cast<std::size_t>(4 + ends); }))
          << testing::PrintToString(gates.arrivals());
    }
    const std::vector<int> a = gates.arrivals();
    // The first four start together and may arrive in any order, so only the arrivals after them
    // are compared.
    EXPECT_EQ(std::vector<int>(a.begin() + 4, a.end()), (std::vector<int>{10, 9, 8, 7, 6, 5}));
    gates.openAll();
    ASSERT_TRUE(wait_until([&] { return results.total() == 10; }));
  }
  for (int i = 1; i <= 10; ++i) {
    const Outcome o = results.get(std::to_string(i));
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.body, "tile");
    EXPECT_TRUE(o.domain.empty());
  }
}

TEST(QVImageDownloader, OutcomeTable) {
  test_support::loopback_server server([](httplib::Server& s, test_support::loopback_server& self) {
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    s.Get("/partial", [](const httplib::Request&, httplib::Response& res) {
      res.status = 206;
      res.set_content("part", "image/png");
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    s.Get("/stall", [&self](const httplib::Request&, httplib::Response& res) {
      self.hold();
      res.set_content("late", "image/png");
    });
  });
  test_support::refusing_port refusing;
  // The time-out is static and outlasts this downloader, so a long value is set again below for
  // tests that run later in the process.
  QVImageDownloader::setRequestTimeout(std::chrono::milliseconds(300));
  Results results;
  {
    QVImageDownloader d;
    d.downloadWithUrl(server.url("/missing"), results.block("missing"));
    d.downloadWithUrl(server.url("/partial"), results.block("partial"));
    d.downloadWithUrl(server.url("/empty"), results.block("empty"));
    d.downloadWithUrl(server.url("/stall"), results.block("stall"));
    d.downloadWithUrl("ftp://127.0.0.1/x", results.block("refused"));
    d.downloadWithUrl("http://127.0.0.1:" + std::to_string(refusing.port()) + "/x", results.block("noroute"));
    ASSERT_TRUE(wait_until([&] { return results.total() == 6; }, std::chrono::seconds(10)));
  }
  // Released only after all six outcomes are in, so the stalled request can end only by its
  // time-out.
  server.release();
  QVImageDownloader::setRequestTimeout(std::chrono::seconds(15));
  EXPECT_EQ(QVImageDownloader::requestTimeout(), std::chrono::seconds(15));

  Outcome o = results.get("missing");
  EXPECT_FALSE(o.bytes);
  EXPECT_EQ(o.domain, "NSResponse");
  // Compared letter for letter, so the spelling must match what the downloader passes.
  EXPECT_EQ(o.text, "NSRespones error");
  o = results.get("partial");
  EXPECT_EQ(o.body, "part");
  EXPECT_TRUE(o.domain.empty());
  o = results.get("empty");
  // An empty 200 reply gives both a data pointer and an error.
  EXPECT_TRUE(o.bytes);
  EXPECT_TRUE(o.body.empty());
  EXPECT_EQ(o.domain, "QVDownloaderOperationErrorDomain");
  EXPECT_EQ(o.text, "Downloaded image has 0 pixels");
  o = results.get("stall");
  EXPECT_FALSE(o.bytes);
  EXPECT_EQ(o.domain, mapkit::kURLErrorDomain);
  EXPECT_EQ(o.code, mapkit::kURLErrorTimedOut);
  o = results.get("refused");
  EXPECT_EQ(o.domain, "NSConnectionDomain");
  EXPECT_EQ(o.text, "connection error");
  o = results.get("noroute");
  EXPECT_EQ(o.domain, mapkit::kURLErrorDomain);
  EXPECT_EQ(o.code, mapkit::kURLErrorCannotConnect);
  for (const char* n : {"missing", "partial", "empty", "stall", "refused", "noroute"}) EXPECT_EQ(results.get(n).calls, 1) << n;
}

TEST(QVImageDownloader, CancelCallsTheRunningOnesOnly) {
  test_support::loopback_server server([](httplib::Server& s, test_support::loopback_server& self) {
    s.Get(R"(/hold/(\d+))", [&self](const httplib::Request&, httplib::Response& res) {
      self.hold();
      res.set_content("late", "image/png");
    });
  });
  Results results;
  {
    QVImageDownloader d;
    for (int i = 1; i <= 6; ++i) d.downloadWithUrl(server.url("/hold/" + std::to_string(i)), results.block(std::to_string(i)));
    // Four requests are now held in the server and two wait in the backlog.
    ASSERT_TRUE(wait_until([&] { return server.holding() == 4; }));
    d.cancelDownload();
    EXPECT_TRUE(d.isCancelled());
    EXPECT_EQ(d.backlogCount(), 0u);
    // Checked without waiting: the four callbacks must have run by the time cancelDownload
    // returns.
    EXPECT_EQ(results.total(), 4);
    // Nothing more is taken.
    d.downloadWithUrl(server.url("/hold/7"), results.block("7"));
    // The held handlers now answer requests that were already cancelled; the counts below show
    // that this brings no second callback.
    server.release();
  }
  for (int i = 1; i <= 4; ++i) {
    const Outcome o = results.get(std::to_string(i));
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.domain, "NSConnection");
    EXPECT_EQ(o.text, "Connection cancle");
  }
  for (const char* n : {"5", "6", "7"}) EXPECT_EQ(results.get(n).calls, 0);
}

}  // namespace
