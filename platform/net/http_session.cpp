#include "platform/net/http_session.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace platform::net {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct slist_holder {
  curl_slist* list = nullptr;
  ~slist_holder() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) return false;
    list = grown;
    return true;
  }
};

// What the transfer callbacks write into, on the session's thread.
struct sink {
  response* out = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  std::size_t max_body = 0;
  std::size_t max_headers = 0;
  std::size_t header_bytes = 0;
  bool too_large = false;
  // The final reply's stated length (-1: none yet) and whether it stated
  // two different ones.
  std::int64_t length = -1;
  bool two_lengths = false;
  bool headers_done = false;  // the final reply's header block has ended
  // Streaming: where the body goes, the status of the reply being read and
  // whether the receiver stopped the exchange.
  stream_receiver* receiver = nullptr;
  int status = 0;
  bool reply_told = false;
  bool stopped = false;
};

// The room a body grows to when `want` bytes no longer fit in `capacity`.
// While a copy is made both rooms are held, so the old one and the new one
// together must stay within 1.25 times the cap: a stated length is taken at
// once (one room, never copied); else the room doubles while it stays within
// a fifth of the cap and then goes to the cap in one step, so the room given
// up is never more than a fifth of it. (A fresh string takes exactly the
// room it is given; growing one in place may double past the request.)
std::size_t body_room(std::size_t want, std::size_t capacity, std::int64_t length, std::size_t cap) {
  if (length >= 0 && static_cast<std::uint64_t>(length) <= cap && static_cast<std::size_t>(length) >= want)
    return static_cast<std::size_t>(length);
  std::size_t room = std::max(want, 2 * capacity);
  if (room > cap / 5) room = cap;
  return std::max(want, std::min(room, cap));
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<sink*>(user);
  const size_t n = size * count;
  if (s->cancelled->load(std::memory_order_relaxed)) return 0;
  if (s->receiver != nullptr) {
    if (!s->reply_told) {
      // A body without a header block's end (HTTP/0.9 is refused by the
      // transfer layer; this only guards the order of the calls).
      s->reply_told = true;
      if (!s->receiver->on_reply(s->status, s->out->headers)) {
        s->stopped = true;
        return 0;
      }
    }
    if (n > 0 && !s->receiver->on_data(data, n)) {
      s->stopped = true;
      return 0;
    }
    return n;
  }
  std::string& body = s->out->body;
  if (n > s->max_body - body.size()) {
    s->too_large = true;
    return 0;
  }
  if (body.size() + n > body.capacity()) {
    std::string grown;
    grown.reserve(body_room(body.size() + n, body.capacity(), s->length, s->max_body));
    grown.append(body);
    body.swap(grown);
  }
  body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<sink*>(user);
  const size_t n = size * count;
  if (s->cancelled->load(std::memory_order_relaxed)) return 0;
  s->header_bytes += n;
  if (s->header_bytes > s->max_headers) {
    s->too_large = true;
    return 0;
  }
  std::string_view line(data, n);
  // A status line opens a new reply (after "100 Continue", say): the fields
  // kept are those of the final reply only.
  if (line.substr(0, 5) == "HTTP/") {
    s->out->headers.clear();
    s->length = -1;
    // "HTTP/1.1 206 Partial Content": the three digits after the first blank.
    const std::size_t blank = line.find(' ');
    int status = 0;
    if (blank != std::string_view::npos && line.size() >= blank + 4) {
      for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') {
          status = 0;
          break;
        }
        status = status * 10 + (c - '0');
      }
    }
    s->status = status;
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    // The end of a header block: the final reply's unless it is 1xx.
    if (!(s->status >= 100 && s->status < 200)) s->headers_done = true;
    if (s->receiver != nullptr && !s->reply_told && !(s->status >= 100 && s->status < 200)) {
      s->reply_told = true;
      if (!s->receiver->on_reply(s->status, s->out->headers)) {
        s->stopped = true;
        return 0;
      }
    }
    return n;
  }
  header field;
  if (split_header_line(line, field)) {
    if (find_header(header_list{field}, "Content-Length") != nullptr && !(s->status >= 100 && s->status < 200)) {
      // Two lengths leave the body's end unknown: refused at once rather
      // than waiting for bytes that one of them says are still to come.
      const std::int64_t length = content_length_value(field.value);
      if (length == -2 || (length >= 0 && s->length >= 0 && length != s->length)) {
        s->two_lengths = true;
        return 0;
      }
      if (length >= 0) s->length = length;
      // A body above the cap is refused before any byte of it is read.
      if (s->receiver == nullptr && length >= 0 && static_cast<std::uint64_t>(length) > s->max_body) {
        s->too_large = true;
        return 0;
      }
    }
    s->out->headers.push_back(std::move(field));
  }
  return n;
}

// The cause of a failed transfer, by the transfer layer's code.
fault cause_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return fault::cannot_connect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return fault::reset;
    case CURLE_FILESIZE_EXCEEDED: return fault::too_large;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR:
    case CURLE_TOO_MANY_REDIRECTS: return fault::protocol;
    default: return fault::other;
  }
}

response refused(refusal why) {
  response r;
  r.error = failure::failed;
  r.cause = fault::refused;
  r.error_text = std::string("request refused: ") + to_string(why);
  r.error_code = response::kRefused;
  return r;
}

response failed(std::string text) {
  response r;
  r.error = failure::failed;
  r.cause = fault::other;
  r.error_text = std::move(text);
  return r;
}

}  // namespace

http_session::http_session(transfer_options options) : m_options(std::move(options)) {
  global_init();
  m_multi = curl_multi_init();
  m_easy = curl_easy_init();
}

http_session::~http_session() {
  if (m_easy) curl_easy_cleanup(m_easy);
  if (m_multi) curl_multi_cleanup(m_multi);
}

void http_session::wake() {
  if (m_multi) curl_multi_wakeup(m_multi);
}

response http_session::run(const request& req, const std::atomic<bool>& cancelled) {
  return perform(req, cancelled, nullptr);
}

response http_session::stream(const request& req, const std::atomic<bool>& cancelled, stream_receiver& receiver) {
  return perform(req, cancelled, &receiver);
}

response http_session::perform(const request& req, const std::atomic<bool>& cancelled, stream_receiver* receiver) {
  if (const refusal why = check_request(req); why != refusal::none) return refused(why);
  if (!m_multi || !m_easy) return failed("transfer layer unavailable");

  response out;
  sink s{&out, &cancelled, m_options.max_body_bytes, m_options.max_header_bytes};
  s.receiver = receiver;
  char error_buffer[CURL_ERROR_SIZE] = {};

  slist_holder fields;
  bool has_expect = false;
  for (const header& h : req.headers) {
    // "Name:" would tell the transfer layer to drop its own field; "Name;"
    // is how an empty value is sent.
    if (!fields.add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value)) return failed("out of memory");
    if (find_header(header_list{h}, "Expect")) has_expect = true;
  }
  // No "Expect: 100-continue" round trip before large bodies.
  if (!has_expect && !fields.add("Expect:")) return failed("out of memory");

  CURL* e = m_easy;
  curl_easy_reset(e);
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  // The scheme is checked above; the transfer layer is held to the same two.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  if (receiver == nullptr) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  } else {
    // A stream may take long as a whole; only a stall or a trickle ends it:
    // fewer than min_stream_bytes in a span of the time-out.
    const long seconds = static_cast<long>(std::max<std::int64_t>(1, (req.timeout.count() + 999) / 1000));
    const std::size_t least = std::max<std::size_t>(1, m_options.min_stream_bytes);
    const long rate = static_cast<long>(std::max<std::size_t>(1, (least + static_cast<std::size_t>(seconds) - 1) /
                                                                     static_cast<std::size_t>(seconds)));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.timeout.count()));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, rate);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, seconds);
  }
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!m_options.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, m_options.ca_file.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, fields.list);
  if (req.verb == method::post) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }

  if (curl_multi_add_handle(m_multi, e) != CURLM_OK) return failed("transfer layer refused the exchange");
  // The multi interface rather than a blocking perform, so that wake() can
  // interrupt the wait at once instead of at the next progress tick.
  int running = 1;
  bool layer_error = false;
  while (running && !cancelled.load()) {
    if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
      layer_error = true;
      break;
    }
    if (!running || cancelled.load()) break;
    if (curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      layer_error = true;
      break;
    }
  }
  CURLcode code = CURLE_OK;
  bool done = false;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
      code = msg->data.result;
      done = true;
    }
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  curl_multi_remove_handle(m_multi, e);
  // Drop every pointer into this frame (error buffer, sink, field list); the
  // handle keeps its live connections.
  curl_easy_reset(e);

  out.status = static_cast<int>(status);
  auto fail = [&](failure kind, std::string text, fault cause = fault::none) {
    out.error = kind;
    out.cause = cause;
    out.error_code = kind == failure::cancelled ? 0 : static_cast<int>(code);
    out.error_text = std::move(text);
    out.headers.clear();
    out.body.clear();
    out.body.shrink_to_fit();
    return std::move(out);
  };
  if (cancelled.load()) return fail(failure::cancelled, "cancelled");
  if (layer_error || !done) {
    code = CURLE_FAILED_INIT;
    return fail(failure::failed, "transfer layer error", fault::other);
  }
  if (code == CURLE_OK) return out;
  if (s.stopped) {
    // The receiver's own ending: it knows why; the fields stay for it.
    out.error = failure::failed;
    out.cause = fault::other;
    out.error_code = static_cast<int>(code);
    out.error_text = "stopped by the receiver";
    return out;
  }
  if (s.too_large) return fail(failure::failed, "reply larger than the accepted size", fault::too_large);
  if (s.two_lengths) return fail(failure::failed, "reply states two different lengths", fault::protocol);
  // The transfer layer refuses a header line above its own line bound as
  // if memory had run out; before the body that is a header too large.
  if (code == CURLE_OUT_OF_MEMORY && !s.headers_done)
    return fail(failure::failed, "a reply header line is larger than the accepted size", fault::too_large);
  std::string text = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
  if (code == CURLE_OPERATION_TIMEDOUT) return fail(failure::timed_out, std::move(text));
  return fail(failure::failed, std::move(text), cause_of(code));
}

response fetch(const request& req, const transfer_options& options) {
  http_session session(options);
  const std::atomic<bool> never{false};
  return session.run(req, never);
}

}  // namespace platform::net
