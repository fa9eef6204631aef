/*
 * Runs fetch and http_session::run against servers on the loopback address and checks the response
 * that comes back. A loopback_server with the shared test routes gives the ordinary replies. A
 * scripted_server plays raw bytes and then closes, resets, keeps the connection open or repeats a
 * piece without end, which is how broken replies are made. Tests build their request with get,
 * change what they need, run it, and look at the error before the status, fields and body. A
 * failed exchange is expected to carry a cause or code and to hand over no partial body.
 */
#include "platform/net/http_session.hpp"

#include <gtest/gtest.h>

#include "tests/platform/net/net_test_routes.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/scripted_server.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using platform::net::failure;
using platform::net::fault;
using platform::net::fetch;
using platform::net::find_header;
using platform::net::method;
using platform::net::request;
using platform::net::response;
using test_support::scripted_server;
using then = test_support::scripted_server::then;

// Leaves the verb at its default, which the echo tests below show to be GET. The ten seconds bound
// a hung exchange; a test that depends on the time-out sets its own afterwards.
request get(const std::string& url) {
  request r;
  r.url = url;
  r.timeout = 10s;
  return r;
}

// The test framework builds a new fixture for each test, so every test gets its own server and a
// hit count that starts at zero. That is why the tests can compare hits() with absolute numbers.
class HttpFetch : public ::testing::Test {
 protected:
  test_support::loopback_server m_server{net_test::add_routes};
};

TEST_F(HttpFetch, SendsFieldsAndReadsTheReplyFieldsBackTwiceOnOneSession) {
  platform::net::http_session session;
  const std::atomic<bool> never{false};
  request req = get(m_server.url("/echo"));
  req.headers = {{"X-Alpha", "one"}, {"X-Beta", "two words"}};
  // The second exchange reuses the session's connection; nothing of the
  // first may leak into it.
  for (int round = 0; round < 2; ++round) {
    const response r = session.run(req, never);
    // ASSERT rather than EXPECT: after a failed exchange the field lookups below would return
    // null, and the test must stop before it dereferences them.
    ASSERT_EQ(r.error, failure::none) << r.error_text;
    EXPECT_EQ(r.status, 200);
    ASSERT_NE(find_header(r.headers, "Echo-Method"), nullptr);
    EXPECT_EQ(*find_header(r.headers, "Echo-Method"), "GET");
    ASSERT_NE(find_header(r.headers, "Echo-X-Alpha"), nullptr);
    EXPECT_EQ(*find_header(r.headers, "Echo-X-Alpha"), "one");
    ASSERT_NE(find_header(r.headers, "Echo-X-Beta"), nullptr);
    EXPECT_EQ(*find_header(r.headers, "Echo-X-Beta"), "two words");
    EXPECT_EQ(r.body, "");
  }
  // Both rounds reached the server, so the second response was not simply the first one handed out
  // again.
  EXPECT_EQ(m_server.hits(), 2);
}

TEST_F(HttpFetch, ReplyFieldSplitsAtItsFirstColon) {
  const response r = fetch(get(m_server.url("/colons")));
  ASSERT_EQ(r.error, failure::none) << r.error_text;
  ASSERT_NE(find_header(r.headers, "X-Time"), nullptr);
  // A split at the last colon would leave "00" as the value and "X-Time: 12:30" as the name, so
  // the lookup above would already find nothing.
  EXPECT_EQ(*find_header(r.headers, "X-Time"), "12:30:00");
}

TEST_F(HttpFetch, PostSendsItsBodyAndGetDoesNot) {
  request req = get(m_server.url("/echo"));
  // The body is set while the verb is still GET. The exchange must succeed and leave the body out,
  // not fail or turn into a POST.
  req.body = "payload";
  const response as_get = fetch(req);
  ASSERT_EQ(as_get.error, failure::none) << as_get.error_text;
  EXPECT_EQ(*find_header(as_get.headers, "Echo-Method"), "GET");
  EXPECT_EQ(as_get.body, "");

  // Nothing but the verb changes between the two fetches, so the difference in what is echoed
  // comes from the verb alone.
  req.verb = method::post;
  const response as_post = fetch(req);
  ASSERT_EQ(as_post.error, failure::none) << as_post.error_text;
  EXPECT_EQ(*find_header(as_post.headers, "Echo-Method"), "POST");
  EXPECT_EQ(as_post.body, "payload");
}

TEST_F(HttpFetch, StatusOutsideSuccessIsStillAReply) {
  // The caller decides what a status means; the exchange itself worked.
  for (int status : {201, 204, 404, 500, 503}) {
    const response r = fetch(get(m_server.url("/status/" + std::to_string(status))));
    EXPECT_EQ(r.error, failure::none) << status << " " << r.error_text;
    EXPECT_EQ(r.status, status);
    // HTTP allows no body on a 204, so that reply must end after its fields without waiting for
    // one; the others carry a text such as "status 404".
    EXPECT_EQ(r.body, status == 204 ? "" : "status " + std::to_string(status));
  }
}

TEST_F(HttpFetch, LargeBodiesArriveWholeBothWays) {
  const response down = fetch(get(m_server.url("/big")));
  ASSERT_EQ(down.error, failure::none) << down.error_text;
  // Compared inside EXPECT_TRUE so that a mismatch prints the size and not megabytes of body.
  EXPECT_TRUE(down.body == net_test::big_body()) << "reply of " << down.body.size() << " bytes differs";

  request up = get(m_server.url("/echo"));
  up.verb = method::post;
  // 6 << 20 is 6291456 bytes. No options are passed to either fetch here, so the default body cap
  // has to admit this echo as well as the larger reply above.
  up.body = net_test::big_body(std::size_t(6) << 20);
  // Also replaces the transfer layer's own form content type, which the
  // test server would cap at a few kilobytes.
  up.headers = {{"Content-Type", "application/octet-stream"}};
  const response echoed = fetch(up);
  ASSERT_EQ(echoed.error, failure::none) << echoed.error_text;
  EXPECT_TRUE(echoed.body == up.body) << "echo of " << echoed.body.size() << " bytes differs";
}

TEST_F(HttpFetch, ReplyAboveTheLimitsFailsAndKeepsNothing) {
  platform::net::transfer_options small_body;
  small_body.max_body_bytes = std::size_t(1) << 20;
  platform::net::transfer_options small_head;
  // The status line "HTTP/1.1 200 OK" and "X-Time: 12:30:00" with their line ends already take 17
  // + 18 = 35 bytes, so one more field passes 40. Each of the two option sets lowers one limit and
  // leaves the other at its default, so a row can fail for one reason only.
  small_head.max_header_bytes = 40;
  struct row {
    const char* what;
    const char* path;
    platform::net::transfer_options options;
  } rows[] = {{"8 MiB body against 1 MiB", "/big", small_body}, {"header block against 40 bytes", "/colons", small_head}};
  for (const row& r : rows) {
    const response out = fetch(get(m_server.url(r.path)), r.options);
    EXPECT_EQ(out.error, failure::failed) << r.what;
    EXPECT_TRUE(out.body.empty()) << r.what;
    EXPECT_TRUE(out.headers.empty()) << r.what;
    EXPECT_FALSE(out.error_text.empty()) << r.what;
  }
}

TEST_F(HttpFetch, SlowReplyArrivesWhole) {
  const response r = fetch(get(m_server.url("/slow")));
  ASSERT_EQ(r.error, failure::none) << r.error_text;
  EXPECT_EQ(r.body, "0123456789");
}

TEST_F(HttpFetch, StalledReplyTimesOut) {
  request req = get(m_server.url("/hold"));
  // Replaces the ten seconds from get so that the stall ends quickly. The result must be
  // timed_out, which callers can tell apart from the general failed.
  req.timeout = 300ms;
  const response r = fetch(req);
  EXPECT_EQ(r.error, failure::timed_out) << r.error_text;
  EXPECT_TRUE(r.body.empty());
}

TEST(HttpFetchRefused, ClosedPortFails) {
  test_support::refusing_port closed;
  const response r = fetch(get("http://127.0.0.1:" + std::to_string(closed.port()) + "/x"));
  EXPECT_EQ(r.error, failure::failed);
  // No status line was ever received, so the status stays at zero.
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.error_text.empty());
  // Distinct from a refusal: the request went out and found no listener.
  EXPECT_GT(r.error_code, 0);
  EXPECT_EQ(r.cause, fault::cannot_connect);
}

TEST_F(HttpFetch, RefusedRequestsNeverReachTheServer) {
  // Kept without a scheme so that the rows can put a foreign one, or none, in front of the address
  // of the running server. A row with an http scheme that slipped through would then show up in
  // its hit count.
  const std::string host = "127.0.0.1:" + std::to_string(m_server.port());
  struct row {
    const char* what;
    std::string url;
    platform::net::header field;
  };
  const row rows[] = {
      {"foreign scheme", "ftp://" + host + "/echo", {"X-A", "1"}},
      {"no scheme", host + "/echo", {"X-A", "1"}},
      {"CR LF in a value", "http://" + host + "/echo", {"X-A", "1\r\nX-Injected: 2"}},
      {"bad name", "http://" + host + "/echo", {"X A", "1"}},
  };
  for (const row& r : rows) {
    request req = get(r.url);
    req.headers = {r.field};
    const response out = fetch(req);
    EXPECT_EQ(out.error, failure::failed) << r.what;
    // A refusal and a network failure both report failure::failed; the code kRefused and the cause
    // are what tell them apart.
    EXPECT_EQ(out.error_code, response::kRefused) << r.what << ": " << out.error_text;
    EXPECT_EQ(out.cause, fault::refused) << r.what;
  }
  EXPECT_EQ(m_server.hits(), 0);
  // The scheme check ignores case, so an upper-case scheme still goes out.
  EXPECT_EQ(fetch(get("HTTP://" + host + "/echo")).error, failure::none);
  // Also shows that the zero above means something: the same address does count a request once one
  // is sent.
  EXPECT_EQ(m_server.hits(), 1);
}

// Faults of the server's side of the exchange: each ends as a failure with
// its cause and keeps nothing of the reply.
TEST(HttpFetchFaults, BrokenRepliesFailWithTheirCause) {
  platform::net::transfer_options one_mib;
  one_mib.max_body_bytes = std::size_t(1) << 20;
  struct row {
    const char* what;
    scripted_server::step reply;
    fault cause;
  };
  // A close is a fault only where the framing promised more: "short" is 5 of 100 bytes, and the
  // chunked body lacks its final zero-size chunk. Without a length or chunks, a close is the
  // normal end of a body. The endless header is stopped by the default header limit, since one_mib
  // lowers just the body cap.
  const row rows[] = {
      {"sized body cut short", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", then::close}, fault::reset},
      {"chunked body cut short",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", then::close},
       fault::reset},
      {"reset in the body", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", then::reset}, fault::reset},
      {"reset before any reply", {"", then::reset}, fault::reset},
      {"closed before any reply", {"", then::close}, fault::reset},
      {"HTTP/0.9 reply", {"just some text without a status line\n", then::close}, fault::protocol},
      {"status line without a code", {"HTTP/1.1 abc\r\n\r\n", then::close}, fault::protocol},
      {"endless body", {"HTTP/1.1 200 OK\r\n\r\n", then::endless, std::string(64 << 10, 'x')}, fault::too_large},
      {"endless header", {"HTTP/1.1 200 OK\r\n", then::endless, "X-More: yes\r\n"}, fault::too_large},
  };
  for (const row& r : rows) {
    // A new server for each row, so its one-step script starts from the beginning and no
    // connection carries over from the row before.
    scripted_server server({r.reply});
    const response out = fetch(get(server.url("/x")), one_mib);
    EXPECT_EQ(out.error, failure::failed) << r.what << ": " << out.error_text;
    EXPECT_EQ(out.cause, r.cause) << r.what << ": " << out.error_text;
    EXPECT_TRUE(out.body.empty()) << r.what;
    EXPECT_TRUE(out.headers.empty()) << r.what;
    EXPECT_FALSE(out.error_text.empty()) << r.what;
  }
}

TEST(HttpFetchFaults, ARedirectIsAReplyAndIsNotFollowed) {
  // The second step is the trap: Location points back to this same server, so a client that
  // followed it would return status 200 with "elsewhere" and raise the request count to 2.
  scripted_server server({{"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n\r\nmoved", then::keep},
                          {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nelsewhere", then::keep}});
  const response out = fetch(get(server.url("/x")));
  ASSERT_EQ(out.error, failure::none) << out.error_text;
  EXPECT_EQ(out.status, 302);
  EXPECT_EQ(out.body, "moved");
  ASSERT_NE(find_header(out.headers, "Location"), nullptr);
  EXPECT_EQ(server.requests(), 1);
}

// Bytes after a whole reply on a kept connection are never taken for the
// reply to the next request on it.
TEST(HttpFetchFaults, AStaleReplyOnAKeptConnectionIsNotTheNextReply) {
  // The length of 3 ends the first reply after "one". What follows is a well-formed reply of its
  // own, so a client that read on from the same connection would accept "stale" as the second
  // answer without noticing.
  scripted_server server(
      {{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\noneHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale", then::keep},
       {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfresh", then::keep}});
  // Both runs must go through one session; otherwise the second would have no earlier connection
  // to be misled by.
  platform::net::http_session session;
  const std::atomic<bool> never{false};
  const response first = session.run(get(server.url("/1")), never);
  ASSERT_EQ(first.error, failure::none) << first.error_text;
  EXPECT_EQ(first.body, "one");
  const response second = session.run(get(server.url("/2")), never);
  ASSERT_EQ(second.error, failure::none) << second.error_text;
  EXPECT_EQ(second.body, "fresh");
  EXPECT_EQ(server.requests(), 2);
}

// A body grows to its cap and no further: one at the cap takes no more room
// than the cap, where doubling its room would take up to twice as much.
TEST(HttpFetchFaults, ABodyAtItsCapTakesNoMoreThanTheCap) {
  // Deliberately not a power of two: room that doubled from 524288 would become 1048576 and
  // overshoot the cap. The body is exactly as long as the cap, which must still be accepted.
  constexpr std::size_t kCap = 1000000;
  platform::net::transfer_options capped;
  capped.max_body_bytes = kCap;
  scripted_server server(
      {{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kCap) + "\r\n\r\n" + std::string(kCap, 'b'),
        then::close}});
  const response out = fetch(get(server.url("/x")), capped);
  ASSERT_EQ(out.error, failure::none) << out.error_text;
  EXPECT_EQ(out.body.size(), kCap);
  // Capacity cannot be less than size, so together with the size check this demands room for
  // exactly 1000000 bytes.
  EXPECT_LE(out.body.capacity(), kCap);
}

// Replies whose header block alone says they cannot be taken end at once
// with their cause: the exchange never waits for a body (the server keeps
// the connection open and sends nothing more, so waiting would end only at
// the time-out).
TEST(HttpFetchFaults, HeaderFaultsEndAtOnceWithTheirCause) {
  platform::net::transfer_options one_mib;
  one_mib.max_body_bytes = std::size_t(1) << 20;
  // The line comes to 8 + 204800 + 2 = 204810 bytes.
  const std::string huge_line = "X-Huge: " + std::string(std::size_t(200) << 10, 'h') + "\r\n";
  struct row {
    const char* what;
    std::string reply;
    fault cause;
  };
  // 1048577 is the cap plus one, the smallest length that must be refused. In the rows with two
  // lengths, "hello" fits the 5, so a client that trusted the first number would succeed. The last
  // row's reply is otherwise complete, so its long line is the only thing that can fail it.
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
    request req = get(server.url("/x"));
    req.timeout = 20s;
    const response out = fetch(req, one_mib);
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

TEST(HttpFetchTls, VerifiesThePeerAndItsName) {
  struct row {
    const char* what;
    const char* alt_name;
    bool trusted;
    failure expected;
  };
  // Each failing row breaks one of the two checks: the second has the right address but no trust,
  // the third has trust but the wrong name. Skipping either check would let one of them through.
  const row rows[] = {
      {"trusted certificate for the address", "IP:127.0.0.1", true, failure::none},
      {"certificate nobody trusts", "IP:127.0.0.1", false, failure::failed},
      {"trusted certificate for another name", "DNS:elsewhere.invalid", true, failure::failed},
  };
  for (const row& r : rows) {
    // Declared before the server, so it is destroyed after it and the certificate files outlive
    // their use.
    test_support::temp_dir dir;
    const test_support::tls_files tls = test_support::make_self_signed(dir.str(), r.alt_name);
    test_support::loopback_server server(net_test::add_routes, tls);
    platform::net::transfer_options options;
    // A self-signed certificate is its own issuer, so naming it as the CA file makes it trusted.
    // Without this the default trust applies, which does not know a certificate made a moment ago.
    if (r.trusted) options.ca_file = tls.cert;
    const response out = fetch(get(server.url("/colons")), options);
    EXPECT_EQ(out.error, r.expected) << r.what << ": " << out.error_text;
    if (r.expected == failure::none) {
      EXPECT_EQ(out.body, "ok") << r.what;
    }
  }
}

}  // namespace
