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
  // Longest reply body accepted; a longer one fails the exchange as
  // too_large, and one whose stated length is longer fails before any body
  // byte is read. A body never holds more than 1.25 times this in memory,
  // also while it grows.
  std::size_t max_body_bytes = std::size_t(64) << 20;
  // Longest reply header block accepted (all lines together); one line
  // above the transfer layer's own bound (100 KiB) is too_large as well.
  // A reply stating two different lengths fails at once (fault protocol).
  std::size_t max_header_bytes = std::size_t(256) << 10;
  // A streamed exchange that moves fewer than this many bytes in one span
  // of its request's time-out ends as timed_out (a trickle that never
  // stalls outright would otherwise run for ever).
  std::size_t min_stream_bytes = 1;
  // Certificates trusted for https, as a PEM file; empty means the system's
  // store. Peers and host names are always verified.
  std::string ca_file;
};

// Receives a streamed reply (http_session::stream) on the session's thread.
class stream_receiver {
 public:
  virtual ~stream_receiver() = default;
  // The final reply's status and fields, once, before any body byte (also
  // for a reply without a body). False ends the exchange.
  virtual bool on_reply(int status, const header_list& headers) = 0;
  // The next bytes of the body. False ends the exchange.
  virtual bool on_data(const char* data, std::size_t size) = 0;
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

  // Performs `req` handing the reply to `receiver` as it arrives instead of
  // keeping it: no body size limit applies, and `req.timeout` bounds the
  // connecting and each span of the transfer (fewer than min_stream_bytes in
  // that long ends the exchange as timed_out), not the whole exchange. The returned response
  // has the status and fields but never a body. A receiver that answers
  // false ends the exchange as failed, cause `other`, text "stopped by the
  // receiver".
  response stream(const request& req, const std::atomic<bool>& cancelled, stream_receiver& receiver);

  // Makes a running exchange look at its cancel flag now. Any thread.
  void wake();

 private:
  response perform(const request& req, const std::atomic<bool>& cancelled, stream_receiver* receiver);
  transfer_options m_options;
  CURLM* m_multi = nullptr;
  CURL* m_easy = nullptr;
};

// One blocking exchange on a fresh session.
response fetch(const request& req, const transfer_options& options = {});

}  // namespace platform::net
