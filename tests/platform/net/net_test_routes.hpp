#pragma once
// The handlers the network tests talk to, on a loopback_server.
//
//   /echo        200; body = request body; "Echo-Method" and one "Echo-<name>"
//                field for every request field whose name starts with "X-"
//   /status/N    status N with body "status N"
//   /big         kBigBytes of big_body()
//   /slow        "0123456789" sent as ten pieces, the server pausing between
//   /hold        waits in hold(), then "late"
//   /colons      a field "X-Time: 12:30:00"

#include <string>

#include "tests/support/common/loopback_server.hpp"

namespace net_test {

constexpr std::size_t kBigBytes = std::size_t(8) << 20;

inline std::string big_body(std::size_t n = kBigBytes) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

inline void add_routes(httplib::Server& s, test_support::loopback_server& self) {
  s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Echo-Method", req.method);
    for (const auto& [name, value] : req.headers)
      if (name.rfind("X-", 0) == 0) res.set_header("Echo-" + name, value);
    res.set_content(req.body, "application/octet-stream");
  });
  s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Echo-Method", req.method);
    for (const auto& [name, value] : req.headers)
      if (name.rfind("X-", 0) == 0) res.set_header("Echo-" + name, value);
    res.set_content(req.body, "application/octet-stream");
  });
  s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_content("status " + std::string(req.matches[1]), "text/plain");
  });
  s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(big_body(), "application/octet-stream");
  });
  s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    // A sized reply rather than a chunked one: the library's chunk writer
    // shares a buffer between its server threads.
    res.set_content_provider(10, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
      // The server's own pace: a short pause before each piece.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      const char piece = static_cast<char>('0' + offset);
      sink.write(&piece, 1);
      return true;
    });
  });
  s.Get("/hold", [&self](const httplib::Request&, httplib::Response& res) {
    self.hold();
    res.set_content("late", "text/plain");
  });
  s.Get("/colons", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Time", "12:30:00");
    res.set_content("ok", "text/plain");
  });
}

}  // namespace net_test
