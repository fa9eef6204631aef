// What a capped reply allocates at its peak. This suite is a program of its
// own because it counts every allocation of the process through its own
// global operator new: the bytes held at once, and the most there ever were.
// A body that grows by copying holds its old and its new room together at
// each step; those together must stay within 1.25 times the cap.

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/http_session.hpp"
#include "tests/support/common/scripted_server.hpp"

// ThreadSanitizer brings its own global operator new and delete, which a
// program cannot replace: under it the suite runs the same fetches for their
// races and results, and the counters stay at zero.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEXA_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef VEXA_COUNTS_ALLOCATIONS
#define VEXA_COUNTS_ALLOCATIONS 1
#endif

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

[[maybe_unused]] void* counted(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

[[maybe_unused]] void uncounted(void* p) {
  if (p == nullptr) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

#if VEXA_COUNTS_ALLOCATIONS
void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncounted(p); }
#endif

namespace {

using namespace std::chrono_literals;
using platform::net::failure;
using platform::net::fault;
using test_support::scripted_server;
using then = test_support::scripted_server::then;

constexpr std::size_t kCap = std::size_t(24) << 20;

struct Case {
  const char* what;
  scripted_server::step reply;
  failure error;
  fault cause;
};

// Runs `fetches` copies of the case at once, each against a server of its
// own, and answers the most bytes held at once above what was held before,
// over the caps of the fetches.
double peak_over_caps(const Case& c, int fetches) {
  std::vector<std::unique_ptr<scripted_server>> servers;
  for (int i = 0; i < fetches; ++i) servers.push_back(std::make_unique<scripted_server>(std::vector{c.reply}));
  std::vector<platform::net::response> out(static_cast<std::size_t>(fetches));
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(fetches));
  const std::size_t before = g_live.load();
  g_peak.store(before);
  for (int i = 0; i < fetches; ++i) {
    threads.emplace_back([&, i] {
      platform::net::transfer_options options;
      options.max_body_bytes = kCap;
      platform::net::request req;
      req.url = servers[static_cast<std::size_t>(i)]->url("/x");
      req.timeout = 20s;
      out[static_cast<std::size_t>(i)] = platform::net::fetch(req, options);
    });
  }
  for (auto& t : threads) t.join();
  const std::size_t peak = g_peak.load();
  for (const auto& r : out) {
    EXPECT_EQ(r.error, c.error) << c.what << ": " << r.error_text;
    EXPECT_EQ(r.cause, c.cause) << c.what << ": " << r.error_text;
  }
  return static_cast<double>(peak - before) / static_cast<double>(kCap * static_cast<std::size_t>(fetches));
}

TEST(HttpReplyMemory, ACappedReplyHoldsAtMostAQuarterMoreThanItsCap) {
  const std::string filler(64 << 10, 'e');
  const Case cases[] = {
      {"endless body without a length", {"HTTP/1.1 200 OK\r\n\r\n", then::endless, filler}, failure::failed,
       fault::too_large},
      {"endless chunked body",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", then::endless, "10000\r\n" + filler + "\r\n"},
       failure::failed, fault::too_large},
      {"a body of the cap's length",
       {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kCap) + "\r\n\r\n" + std::string(kCap, 's'),
        then::close},
       failure::none, fault::none},
      {"a body of the cap's length without a length",
       {"HTTP/1.1 200 OK\r\n\r\n" + std::string(kCap, 'u'), then::close}, failure::none, fault::none},
  };
  for (const Case& c : cases) {
    for (int fetches : {1, 4}) {
      const double ratio = peak_over_caps(c, fetches);
      std::printf("%s, %d at once: peak %.3f x the caps\n", c.what, fetches, ratio);
      if (VEXA_COUNTS_ALLOCATIONS) EXPECT_LE(ratio, 1.25) << c.what << ", " << fetches << " at once";
    }
  }
}

}  // namespace
