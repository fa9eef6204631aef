#include "platform/net/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "tests/platform/net/net_test_routes.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using platform::net::cancel_result;
using platform::net::failure;
using platform::net::http_client;
using platform::net::request;
using platform::net::request_id;
using platform::net::response;

request ClientGet(const std::string& url, std::chrono::milliseconds timeout = 30s) {
  request r;
  r.url = url;
  r.timeout = timeout;
  return r;
}

// Replies gathered from the workers, by id.
struct inbox {
  std::mutex mutex;
  std::map<request_id, std::vector<response>> replies;
  std::vector<std::thread::id> threads;

  std::function<void(response)> slot(std::shared_ptr<request_id> id) {
    return [this, id](response r) {
      std::lock_guard<std::mutex> lock(mutex);
      replies[*id].push_back(std::move(r));
      threads.push_back(std::this_thread::get_id());
    };
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t n = 0;
    for (auto& [id, v] : replies) n += v.size();
    return n;
  }
};

request_id start(http_client& client, inbox& box, request req) {
  auto id = std::make_shared<request_id>(0);
  // The id is filled in before any reply can be filed: the callback takes the
  // inbox lock, which start() below runs under.
  std::lock_guard<std::mutex> lock(box.mutex);
  *id = client.start(std::move(req), box.slot(id));
  return *id;
}

class HttpClient : public ::testing::Test {
 protected:
  test_support::loopback_server m_server{net_test::add_routes};
  inbox m_box;
};

TEST_F(HttpClient, DeliversEachReplyOnceOnAWorkerThread) {
  http_client client;
  const request_id ok = start(client, m_box, ClientGet(m_server.url("/status/200")));
  const request_id missing = start(client, m_box, ClientGet(m_server.url("/status/404")));
  const request_id refused = start(client, m_box, ClientGet("file:///etc/passwd"));
  ASSERT_TRUE(test_support::wait_until([&] { return m_box.count() == 3 && client.active() == 0; }));

  std::lock_guard<std::mutex> lock(m_box.mutex);
  ASSERT_EQ(m_box.replies[ok].size(), 1u);
  EXPECT_EQ(m_box.replies[ok][0].body, "status 200");
  ASSERT_EQ(m_box.replies[missing].size(), 1u);
  EXPECT_EQ(m_box.replies[missing][0].status, 404);
  EXPECT_EQ(m_box.replies[missing][0].error, failure::none);
  ASSERT_EQ(m_box.replies[refused].size(), 1u);
  EXPECT_EQ(m_box.replies[refused][0].error, failure::failed);
  for (const std::thread::id& t : m_box.threads) EXPECT_NE(t, std::this_thread::get_id());
  EXPECT_NE(ok, 0u);
  EXPECT_NE(ok, missing);
}

TEST_F(HttpClient, RunsAtMostTheLimitAtOnceAndTheRestWait) {
  http_client client({/*max_concurrent=*/4, {}});
  for (int i = 0; i < 6; ++i) start(client, m_box, ClientGet(m_server.url("/hold")));
  ASSERT_TRUE(test_support::wait_until([&] { return m_server.holding() == 4 && client.waiting() == 2; }));
  m_server.release();
  ASSERT_TRUE(test_support::wait_until([&] { return m_box.count() == 6; }));
  EXPECT_EQ(m_server.peak_holding(), 4);
  std::lock_guard<std::mutex> lock(m_box.mutex);
  for (auto& [id, v] : m_box.replies) EXPECT_EQ(v.at(0).body, "late");
}

TEST_F(HttpClient, CancelOfAWaitingRequestSendsNothing) {
  http_client client({/*max_concurrent=*/1, {}});
  start(client, m_box, ClientGet(m_server.url("/hold")));
  ASSERT_TRUE(test_support::wait_until([&] { return m_server.holding() == 1; }));
  const request_id queued = start(client, m_box, ClientGet(m_server.url("/status/200")));
  const request_id after = start(client, m_box, ClientGet(m_server.url("/status/201")));
  EXPECT_EQ(client.cancel(queued), cancel_result::removed_waiting);
  EXPECT_EQ(client.waiting(), 1u);
  m_server.release();
  ASSERT_TRUE(test_support::wait_until([&] { return m_box.count() == 2 && client.active() == 0; }));
  std::lock_guard<std::mutex> lock(m_box.mutex);
  EXPECT_EQ(m_box.replies.count(queued), 0u);
  EXPECT_EQ(m_box.replies[after].at(0).status, 201);
  EXPECT_EQ(m_server.hits(), 2);
}

TEST_F(HttpClient, CancelInFlightStopsTheExchangeAndNeverDelivers) {
  http_client client;
  // A long time-out and a server that would stall for 20 s: the worker is
  // free again well within the wait bound only if cancel really ended it.
  const request_id id = start(client, m_box, ClientGet(m_server.url("/hold"), 60s));
  ASSERT_TRUE(test_support::wait_until([&] { return m_server.holding() == 1; }));
  EXPECT_EQ(client.cancel(id), cancel_result::stopped_running);
  EXPECT_EQ(client.cancel(id), cancel_result::not_found);
  ASSERT_TRUE(test_support::wait_until([&] { return client.active() == 0; }));
  EXPECT_EQ(m_box.count(), 0u);

  // The worker serves the next request normally.
  start(client, m_box, ClientGet(m_server.url("/status/200")));
  ASSERT_TRUE(test_support::wait_until([&] { return m_box.count() == 1; }));
}

TEST_F(HttpClient, CancelAfterDeliveryFindsNothing) {
  http_client client;
  const request_id id = start(client, m_box, ClientGet(m_server.url("/status/200")));
  ASSERT_TRUE(test_support::wait_until([&] { return m_box.count() == 1 && client.active() == 0; }));
  EXPECT_EQ(client.cancel(id), cancel_result::not_found);
  EXPECT_EQ(m_box.count(), 1u);
}

TEST_F(HttpClient, CallbackMayCancelItsOwnIdWithoutWaitingForItself) {
  http_client client;
  std::atomic<int> calls{0};
  std::atomic<int> answer{-1};
  auto id = std::make_shared<std::atomic<request_id>>(0);
  *id = client.start(ClientGet(m_server.url("/hold")), [&, id](response) {
    answer = static_cast<int>(client.cancel(*id));
    ++calls;
  });
  ASSERT_TRUE(test_support::wait_until([&] { return m_server.holding() == 1; }));
  m_server.release();
  ASSERT_TRUE(test_support::wait_until([&] { return calls == 1; }));
  EXPECT_EQ(answer, static_cast<int>(cancel_result::not_found));
}

TEST_F(HttpClient, DestructionStopsRunningAndDropsWaitingWithoutDelivering) {
  {
    http_client client({/*max_concurrent=*/2, {}});
    for (int i = 0; i < 5; ++i) start(client, m_box, ClientGet(m_server.url("/hold"), 60s));
    ASSERT_TRUE(test_support::wait_until([&] { return m_server.holding() == 2; }));
  }
  EXPECT_EQ(m_box.count(), 0u);
  EXPECT_EQ(m_server.hits(), 2);
}

// Cancels race completions from several threads. Every request must end in
// exactly one of two ways: its reply delivered once, or a cancel that said it
// stopped the request; and a cancel that found nothing returns only after the
// delivery it met has finished.
TEST(HttpClientThreads, CancelRacingCompletionEndsEachRequestExactlyOnce) {
  test_support::loopback_server server(net_test::add_routes);
  constexpr int kRequests = 240;
  constexpr int kCancellers = 3;
  http_client client({/*max_concurrent=*/4, {}});

  std::vector<std::atomic<int>> delivered(kRequests);
  std::vector<std::atomic<int>> stopped(kRequests);
  std::vector<std::atomic<request_id>> ids(kRequests);
  std::atomic<int> issued{0};
  std::atomic<int> late{0};
  std::atomic<int> broken{0};
  std::vector<std::atomic<bool>> cancel_won(kRequests);
  std::vector<std::atomic<bool>> undelivered_not_found(kRequests);

  std::thread producer([&] {
    for (int i = 0; i < kRequests; ++i) {
      const std::string path = (i % 8 == 0) ? "/slow" : "/status/200";
      ids[i] = client.start(ClientGet(server.url(path)), [&, i](response r) {
        if (cancel_won[i]) ++late;
        if (r.error != failure::none) ++broken;
        ++delivered[i];
      });
      issued = i + 1;
    }
  });
  std::vector<std::thread> cancellers;
  for (int c = 0; c < kCancellers; ++c) {
    cancellers.emplace_back([&, c] {
      std::mt19937 pick(static_cast<unsigned>(c) + 1);
      // Each canceller keeps going until every request is issued, so on a
      // loaded machine, where the producer may lag far behind, cancels still
      // meet requests that wait or run.
      for (int n = 0; n < kRequests || issued.load() < kRequests; ++n) {
        const int top = issued.load();
        if (top == 0) {
          std::this_thread::yield();
          continue;
        }
        const int i = static_cast<int>(pick() % static_cast<unsigned>(top));
        const cancel_result r = client.cancel(ids[i]);
        if (r == cancel_result::not_found) {
          // Cancelled by another thread, or delivered; a delivery that cancel
          // met must be over by now. Which of the two is settled at the end.
          if (delivered[i] == 0) undelivered_not_found[i] = true;
        } else {
          cancel_won[i] = true;
          ++stopped[i];
        }
      }
    });
  }
  producer.join();
  for (std::thread& t : cancellers) t.join();
  ASSERT_TRUE(test_support::wait_until([&] { return client.waiting() == 0 && client.active() == 0; }, 30s));
  // Replies of a request its cancel stopped may not come afterwards either.
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(broken.load(), 0);
  int both = 0, neither = 0, stopped_count = 0;
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_LE(delivered[i].load(), 1) << i;
    EXPECT_LE(stopped[i].load(), 1) << i;
    if (delivered[i] && stopped[i]) ++both;
    if (!delivered[i] && !stopped[i]) ++neither;
    if (undelivered_not_found[i]) {
      EXPECT_EQ(stopped[i].load(), 1) << "cancel returned before delivery ended: " << i;
    }
    stopped_count += stopped[i];
  }
  EXPECT_EQ(both, 0);
  EXPECT_EQ(neither, 0);
  EXPECT_GT(stopped_count, 0);
}

}  // namespace
