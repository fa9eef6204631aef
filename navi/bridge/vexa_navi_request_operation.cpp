/*
 * Runs one HTTP exchange on the calling worker and reports how it ended through a completion
 * callback. start() builds the request, runs a session held on its own stack and turns the reply
 * into data or an error; cancel(), from another thread, raises the stop flag and wakes that
 * session. Both share the callback, the state flags and the session pointer under one mutex, and
 * call the callback only after unlocking, so it may query the operation without deadlock.
 */
#include "navi/bridge/vexa_navi_request_operation.hpp"

#include <string>

#include "navi/api/vexa_navi_services.hpp"

namespace net = platform::net;

namespace {

navi::Error NetworkingError(long code, std::string description) {
  return navi::Error{VexaNaviInternalNetworkingErrorDomain, code, std::move(description)};
}

// Compares header names without regard to ASCII case and independent of locale: 'A' (65) + 32
// gives 'a' (97), so "user-agent" matches "User-Agent".
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] + 32) : a[i];
    const char y = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

VexaNaviRequestOperation::VexaNaviRequestOperation(VexaNaviRequest request, CompleteBlock completeBlock,
                                                   net::transfer_options transfer)
    : m_request(std::move(request)), m_transfer(std::move(transfer)), m_completeBlock(std::move(completeBlock)) {}

bool VexaNaviRequestOperation::isExecuting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_executing;
}

bool VexaNaviRequestOperation::isFinished() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_finished;
}

VexaNaviRequestOperation::CompleteBlock VexaNaviRequestOperation::finishLocked() {
  // The flag, not the state of the moved-from callback, decides who reports: a moved-from
  // std::function has no specified content.
  if (m_finished) return nullptr;
  m_finished = true;
  m_executing = false;
  return std::move(m_completeBlock);
}

net::request VexaNaviRequestOperation::initURLRequest() const {
  net::request req;
  std::string method = m_request.method();
  for (char& c : method)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  req.url = m_request.url();
  // Any method other than POST is sent as GET, and then without a body.
  req.verb = method == VexaNaviHttpMethodPost ? net::method::post : net::method::get;
  if (req.verb == net::method::post) req.body = m_request.postData();
  req.timeout = m_request.timeout();
  req.headers.push_back({"User-Agent", VexaNaviServices::sharedServices().userAgent()});
  if (m_request.headerInfo()) {
    for (const auto& [name, value] : *m_request.headerInfo()) {
      // An engine field of the same name replaces ours.
      bool replaced = false;
      // The search also covers engine fields added earlier in this loop, so of two names differing
      // only in case the later value wins.
      for (net::header& h : req.headers) {
        if (SameName(h.name, name)) {
          h.value = value;
          replaced = true;
        }
      }
      if (!replaced) req.headers.push_back({name, value});
    }
  }
  return req;
}

void VexaNaviRequestOperation::start() {
  net::http_session session(m_transfer);
  net::request req;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cancelled before it started: the cancel has completed it already.
    if (m_finished || is_cancelled()) {
      m_finished = true;
      m_completeBlock = nullptr;
      return;
    }
    m_executing = true;
    m_connection = &session;
    req = initURLRequest();
  }

  const net::response reply = session.run(req, m_stop);

  CompleteBlock done;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared under the lock that cancel() holds while it calls wake(), so cancel() cannot reach
    // the session once start() returns and destroys it.
    m_connection = nullptr;
    done = finishLocked();
  }
  if (!done) return;  // cancelled meanwhile: the cancel reported it

  const std::int32_t module = m_request.moduleID(), connect = m_request.connectID();
  auto fail = [&](long code, std::string text) {
    const navi::Error error = NetworkingError(code, std::move(text));
    done(module, connect, nullptr, &error);
  };
  switch (reply.error) {
    case net::failure::cancelled: return fail(-2, "Connection Cancle");
    case net::failure::timed_out: return fail(-5, "Request Timeout");
    case net::failure::failed:
      if (reply.error_code == net::response::kRefused) return fail(-1, "Connection Error");
      return fail(-3, "Request Error: " + std::to_string(reply.error_code));
    case net::failure::none: break;
  }
  // Transfer failures were sorted out above, so the status counts only for a completed exchange. A
  // 404 gives "Response Error: 404"; a 204 without a body passes here and ends as -4 below.
  if (reply.status < 200 || reply.status > 299) return fail(-3, "Response Error: " + std::to_string(reply.status));
  if (reply.body.empty()) return fail(-4, "Response data is 0 byte");
  // Views the body of the local reply without copying, which is why the receiver must copy what it
  // keeps.
  const std::string_view data(reply.body);
  done(module, connect, &data, nullptr);
}

void VexaNaviRequestOperation::cancel() {
  operation::cancel();
  CompleteBlock done;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop.store(true);
    if (m_connection) m_connection->wake();
    done = finishLocked();
  }
  if (!done) return;
  const navi::Error error = NetworkingError(-2, "Connection Cancle");
  done(m_request.moduleID(), m_request.connectID(), nullptr, &error);
}
