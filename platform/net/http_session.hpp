#pragma once
// One HTTP exchange at a time over libcurl, on the calling thread.
//
// A session keeps its connections between exchanges (keep-alive). It is used
// by one thread at a time; only wake() may be called from another thread.

#include <atomic>
#include <cstddef>
#include <string>

#include "platform/net/http_message.hpp"

typedef void CURL;
typedef void CURLM;

namespace platform::net {

struct transfer_options {
  // Longest reply body accepted; a longer one fails the exchange.
  std::size_t max_body_bytes = std::size_t(64) << 20;
  // Longest reply header block accepted (all lines together).
  std::size_t max_header_bytes = std::size_t(256) << 10;
  // Certificates trusted for https, as a PEM file; empty means the system's
  // store. Peers and host names are always verified.
  std::string ca_file;
};

class http_session {
 public:
  explicit http_session(transfer_options options = {});
  ~http_session();
  http_session(const http_session&) = delete;
  http_session& operator=(const http_session&) = delete;

  // Performs `req` and returns its outcome. A request that check_request
  // refuses fails at once and sends nothing. Setting `cancelled` (and then
  // calling wake()) ends the exchange with failure::cancelled.
  response run(const request& req, const std::atomic<bool>& cancelled);

  // Makes a running exchange look at its cancel flag now. Any thread.
  void wake();

 private:
  transfer_options m_options;
  CURLM* m_multi = nullptr;
  CURL* m_easy = nullptr;
};

// One blocking exchange on a fresh session.
response fetch(const request& req, const transfer_options& options = {});

}  // namespace platform::net
