// The bounds every client of the HTTP layer relies on: a length above the
// cap, a reply that states two lengths and a header line above the transfer
// layer's line bound, each against a real server on 127.0.0.1. (What a
// capped reply may hold in memory: http_memory_test.cpp.)

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/net/http_session.hpp"
#include "tests/support/common/scripted_server.hpp"

namespace {

using namespace std::chrono_literals;
using platform::net::failure;
using platform::net::fault;
using platform::net::fetch;
using platform::net::request;
using platform::net::response;
using test_support::scripted_server;
using then = test_support::scripted_server::then;

request get(const std::string& url, std::chrono::milliseconds timeout = 10s) {
  request r;
  r.url = url;
  r.timeout = timeout;
  return r;
}

// Replies whose header block alone says they cannot be taken end at once
// with their cause: the exchange never waits for a body (the server keeps
// the connection open and sends nothing more, so waiting would end only at
// the time-out).
TEST(HttpReplyBounds, HeaderFaultsEndAtOnceWithTheirCause) {
  platform::net::transfer_options one_mib;
  one_mib.max_body_bytes = std::size_t(1) << 20;
  const std::string huge_line = "X-Huge: " + std::string(std::size_t(200) << 10, 'h') + "\r\n";
  struct row {
    const char* what;
    std::string reply;
    fault cause;
  };
  const row rows[] = {
      {"Content-Length above the cap", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n", fault::too_large},
      {"far above the cap", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\nabc", fault::too_large},
      {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\nhello",
       fault::protocol},
      {"two lengths in one field", "HTTP/1.1 200 OK\r\nContent-Length: 5, 7\r\n\r\nhello", fault::protocol},
      {"a header line above the line bound", "HTTP/1.1 200 OK\r\n" + huge_line + "Content-Length: 2\r\n\r\nok",
       fault::too_large},
  };
  for (const row& r : rows) {
    scripted_server server({{r.reply, then::keep}});
    // A client that waited would end only after the whole time-out, as
    // timed_out, which the checks below refuse.
    const response out = fetch(get(server.url("/x"), 20s), one_mib);
    EXPECT_EQ(out.error, failure::failed) << r.what << ": " << out.error_text;
    EXPECT_EQ(out.cause, r.cause) << r.what << ": " << out.error_text;
    EXPECT_TRUE(out.body.empty()) << r.what;
  }
  // The same length twice is one length: the reply is taken.
  scripted_server same({{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", then::keep}});
  const response ok = fetch(get(same.url("/x")), one_mib);
  EXPECT_EQ(ok.error, failure::none) << ok.error_text;
  EXPECT_EQ(ok.body, "hello");
}

}  // namespace
