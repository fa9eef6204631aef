#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "mapkit/services/qv_data_downloader.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/scripted_server.hpp"
#include "tests/support/common/wait_until.hpp"

namespace {

using test_support::loopback_server;
using test_support::wait_until;

struct Outcome {
  std::mutex mutex;
  std::vector<std::string> order;  // path of each result, in arrival order
  std::vector<std::string> errors;
  std::atomic<int> results{0}, discards{0};
};

std::shared_ptr<QVDataDownloadOperation> Op(const std::string& url, Outcome& out, std::string tag = {},
                                            std::chrono::milliseconds timeout = std::chrono::seconds(25)) {
  platform::net::request req;
  req.url = url;
  req.timeout = timeout;
  return std::make_shared<QVDataDownloadOperation>(
      req,
      [&out, tag](const std::string* data, const mapkit::Error* error) {
        {
          std::lock_guard<std::mutex> lock(out.mutex);
          out.order.push_back(tag);
          out.errors.push_back(error ? error->domain + " " + std::to_string(error->code) + " " + error->description
                                     : "data:" + *data);
        }
        // Last: once the count is seen the test may let `out` go.
        ++out.results;
      },
      [&out] { ++out.discards; });
}

TEST(QVDataDownloaderThreads, OutcomeOfEachReply) {
  std::atomic<int> agent_ok{0};
  loopback_server server([&](httplib::Server& s, loopback_server&) {
    s.Get("/ok", [&](const httplib::Request& rq, httplib::Response& r) {
      if (rq.get_header_value("User-Agent") == "VEXA_SDK_iOS_3DMap_3.2.0" && rq.get_header_value("logversion") == "2.0")
        ++agent_ok;
      r.set_content("abc", "application/octet-stream");
    });
    s.Get("/partial", [](const httplib::Request&, httplib::Response& r) {
      r.status = 206;
      r.set_content("xy", "application/octet-stream");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    s.Get("/same", [](const httplib::Request&, httplib::Response& r) { r.status = 304; });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& r) { r.set_content("", "text/plain"); });
  });
  test_support::refusing_port refusing;
  struct Row {
    std::string url;
    std::string outcome;
  } rows[] = {
      {server.url("/ok"), "data:abc"},
      {server.url("/partial"), "data:xy"},  // 206 is a reply like 200
      {server.url("/missing"), "NSURLErrorDomain -1 Invalid response :404"},
      {server.url("/same"), "NSURLErrorDomain -1 Invalid response :304"},
      {server.url("/empty"), "NSURLErrorDomain -1 Downloaded data has 0 pixels"},
      {"ftp://127.0.0.1/x", "NSURLErrorDomain -1 Connection init error."},
  };
  QVDataDownloader downloader;
  for (const Row& r : rows) {
    Outcome out;
    downloader.downloadWithOperation(Op(r.url, out));
    ASSERT_TRUE(wait_until([&] { return out.results.load() == 1; })) << r.url;
    EXPECT_EQ(out.errors[0], r.outcome) << r.url;
    EXPECT_EQ(out.discards.load(), 0);
  }
  Outcome refused;
  downloader.downloadWithOperation(Op("http://127.0.0.1:" + std::to_string(refusing.port()) + "/x", refused));
  ASSERT_TRUE(wait_until([&] { return refused.results.load() == 1; }));
  EXPECT_EQ(refused.errors[0].rfind("NSURLErrorDomain -1004", 0), 0u) << refused.errors[0];
  EXPECT_EQ(agent_ok.load(), 1);
}

// The platform's cause of a failed exchange reaches the result callback as
// its own URL error.
TEST(QVDataDownloaderThreads, EachConnectionFaultKeepsItsKind) {
  using then = test_support::scripted_server::then;
  struct Row {
    const char* what;
    test_support::scripted_server::step reply;
    const char* outcome;  // the start of the error text
  } rows[] = {
      {"reset in the body", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", then::reset},
       "NSURLErrorDomain -1005 The network connection was lost."},
      {"body cut short", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", then::close},
       "NSURLErrorDomain -1005 The network connection was lost."},
      {"HTTP/0.9 reply", {"raw bytes\n", then::close}, "NSURLErrorDomain -1011 The server returned a bad response."},
      {"endless body", {"HTTP/1.1 200 OK\r\n\r\n", then::endless, std::string(256 << 10, 'x')},
       "NSURLErrorDomain -1103 The resource exceeds the maximum size."},
  };
  QVDataDownloader downloader;
  for (const Row& r : rows) {
    test_support::scripted_server server({r.reply});
    Outcome out;
    downloader.downloadWithOperation(Op(server.url("/x"), out));
    // The endless body runs up to the 64 MiB cap, which takes seconds under
    // ThreadSanitizer on a busy machine.
    ASSERT_TRUE(wait_until([&] { return out.results.load() == 1; }, std::chrono::seconds(60))) << r.what;
    EXPECT_EQ(out.errors[0].rfind(r.outcome, 0), 0u) << r.what << ": " << out.errors[0];
  }
}

TEST(QVDataDownloaderThreads, TimeOutIsReportedOnce) {
  loopback_server server([](httplib::Server& s, loopback_server& self) {
    s.Get("/slow", [&self](const httplib::Request&, httplib::Response& r) {
      self.hold();
      r.set_content("late", "text/plain");
    });
  });
  QVDataDownloader downloader;
  Outcome out;
  downloader.downloadWithOperation(Op(server.url("/slow"), out, "", std::chrono::milliseconds(300)));
  ASSERT_TRUE(wait_until([&] { return out.results.load() == 1; }));
  EXPECT_EQ(out.errors[0], "NSURLErrorDomain -1001 The request timed out.");
  server.release();
}

TEST(QVDataDownloaderThreads, NewestFirstAndOverflowDropsTheOldest) {
  loopback_server server([](httplib::Server& s, loopback_server& self) {
    s.Get("/hold", [&self](const httplib::Request&, httplib::Response& r) {
      self.hold();
      r.set_content("h", "text/plain");
    });
    s.Get(R"(/n/(\d+))", [](const httplib::Request& rq, httplib::Response& r) { r.set_content(rq.matches[1], "text/plain"); });
  });
  QVDataDownloader downloader;
  Outcome held, out;
  downloader.downloadWithOperation(Op(server.url("/hold"), held, "h1"));
  downloader.downloadWithOperation(Op(server.url("/hold"), held, "h2"));
  ASSERT_TRUE(wait_until([&] { return server.holding() == 2; }));
  std::vector<std::shared_ptr<QVDataDownloadOperation>> ops;
  for (int i = 0; i < 130; ++i) {
    ops.push_back(Op(server.url("/n/" + std::to_string(i)), out, std::to_string(i)));
    downloader.downloadWithOperation(ops.back());
  }
  EXPECT_EQ(downloader.waitingCount(), 128u);
  // The two oldest were pushed out: discarded, never run.
  EXPECT_EQ(out.discards.load(), 2);
  EXPECT_TRUE(ops[0]->isCancelled() && ops[1]->isCancelled());
  server.release();
  ASSERT_TRUE(wait_until([&] { return out.results.load() == 128 && held.results.load() == 2; }, std::chrono::seconds(20)));
  std::lock_guard<std::mutex> lock(out.mutex);
  // Served newest first: the first two to start were the two newest.
  EXPECT_TRUE(out.order[0] == "129" || out.order[0] == "128") << out.order[0];
  EXPECT_EQ(std::count(out.order.begin(), out.order.end(), "0"), 0);
  EXPECT_EQ(std::count(out.order.begin(), out.order.end(), "2"), 1);
}

TEST(QVDataDownloaderThreads, CancelRunningAndCancelAllReportNoResult) {
  loopback_server server([](httplib::Server& s, loopback_server& self) {
    s.Get("/hold", [&self](const httplib::Request&, httplib::Response& r) {
      self.hold();
      r.set_content("h", "text/plain");
    });
    s.Get("/ok", [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/plain"); });
  });
  QVDataDownloader downloader;
  Outcome out;
  auto a = Op(server.url("/hold"), out, "a");
  auto b = Op(server.url("/hold"), out, "b");
  downloader.downloadWithOperation(a);
  downloader.downloadWithOperation(b);
  ASSERT_TRUE(wait_until([&] { return server.holding() == 2; }));
  auto c = Op(server.url("/ok"), out, "c");
  downloader.downloadWithOperation(c);
  a->cancel();
  // The freed slot serves the waiting request.
  ASSERT_TRUE(wait_until([&] { return out.results.load() == 1; }));
  EXPECT_EQ(out.order[0], "c");
  EXPECT_EQ(out.discards.load(), 1);
  downloader.downloadWithOperation(Op(server.url("/ok"), out, "d"));
  downloader.cancelAllDownload();
  EXPECT_FALSE(downloader.startDownloading());
  EXPECT_EQ(downloader.waitingCount(), 0u);
  ASSERT_TRUE(wait_until([&] { return out.discards.load() == 3 && downloader.runningCount() == 0; }));
  server.release();
  EXPECT_EQ(out.results.load(), 1);
}

TEST(QVUserAgent, SynchronousSendCarriesBothHeaders) {
  std::string agent, logversion;
  loopback_server server([&](httplib::Server& s, loopback_server&) {
    s.Get("/m", [&](const httplib::Request& rq, httplib::Response& r) {
      agent = rq.get_header_value("User-Agent");
      logversion = rq.get_header_value("logversion");
      r.set_content("{}", "application/json");
    });
  });
  platform::net::request req;
  req.url = server.url("/m");
  req.headers.push_back({"User-Agent", "other"});
  const platform::net::response r = QVUserAgentSendBrandedSynchronousRequest(req);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(agent, "VEXA_SDK_iOS_3DMap_3.2.0");
  EXPECT_EQ(logversion, "2.0");
}

}  // namespace
