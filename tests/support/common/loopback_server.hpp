#pragma once
// A real HTTP or HTTPS server on 127.0.0.1 for network tests. It binds a free
// port chosen by the system, serves from its own threads and stops in the
// destructor. Handlers that must stall (slow replies, time-outs, cancel in
// flight) call hold(), which returns when the test calls release() or the
// server is destroyed, so no handler outlives its test.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace test_support {

// A certificate and its private key, as PEM files.
struct tls_files {
  std::string cert;
  std::string key;
};

class loopback_server {
 public:
  // Adds the handlers; a handler may keep the loopback_server reference (to
  // call hold()), which stays valid while the server runs.
  using routes = std::function<void(httplib::Server&, loopback_server&)>;

  // Plain HTTP.
  explicit loopback_server(const routes& add_routes);
  // HTTPS with the given certificate.
  loopback_server(const routes& add_routes, const tls_files& tls);
  ~loopback_server();
  loopback_server(const loopback_server&) = delete;
  loopback_server& operator=(const loopback_server&) = delete;

  int port() const { return m_port; }
  // "http://127.0.0.1:<port><path>" (https for a TLS server).
  std::string url(const std::string& path) const;

  // For handlers: blocks until release() or until `bound` passes; true when
  // released.
  bool hold(std::chrono::milliseconds bound = std::chrono::seconds(20));
  void release();
  // Handlers inside hold() now, and the most there ever were at once.
  int holding() const;
  int peak_holding() const;
  // Requests received so far (counted before routing).
  int hits() const;

 private:
  void begin(const routes& add_routes);

  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
  bool m_tls = false;
  mutable std::mutex m_mutex;
  std::condition_variable m_released_cv;
  bool m_released = false;
  int m_holding = 0;
  int m_peak = 0;
  int m_hits = 0;
};

// A TCP port on 127.0.0.1 that is bound but never listens, so every
// connection to it is refused, for as long as the object lives.
class refusing_port {
 public:
  refusing_port();
  ~refusing_port();
  refusing_port(const refusing_port&) = delete;
  refusing_port& operator=(const refusing_port&) = delete;
  int port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = 0;
};

// Writes a fresh self-signed certificate valid for `subject_alt_name` (such
// as "IP:127.0.0.1" or "DNS:localhost") and its key into `folder`.
tls_files make_self_signed(const std::string& folder, const std::string& subject_alt_name);

}  // namespace test_support
