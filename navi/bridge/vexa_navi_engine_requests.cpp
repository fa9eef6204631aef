/*
 * Carries an engine's HTTP requests out to the request manager and brings each outcome back
 * through a link that can be cut. RequestHTTP copies the engine's arguments into a request and
 * queues it with a completion callback. That callback holds the link weakly and shares the route
 * error slot, so it depends on neither the VexaNaviEngineRequests object nor a living engine. The
 * link counts the calls that are inside the engine, which is what lets detach() wait for them.
 */
#include "navi/bridge/vexa_navi_engine_requests.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/net/http_message.hpp"

namespace {

constexpr int kStateFinished = 1;
constexpr int kStateFailed = 2;

// Walks the text one code point at a time, taking the sequence length from the lead byte; an empty
// text is valid.
bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // C0 and C1 are outside this range because they could only start overlong two-byte forms, so
      // the value check below needs no case for n == 1.
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past the Unicode end: E0 80 80 gives 0, which
    // is below 0x800; ED A0 80 gives 0xD800; F4 90 80 80 gives 0x110000.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

void VexaNaviEngineLink::detach() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_engine = nullptr;
  // The wait releases the mutex, so replies already inside can get through leave(). Calling
  // detach() from inside a reply would wait for that same reply and never return.
  m_left.wait(lock, [this] { return m_inside == 0; });
}

VexaNaviNetEngine* VexaNaviEngineLink::enter() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Counted under the same lock that reads the pointer, so detach() either sees this call or has
  // already cleared m_engine. A null result is not counted and must not be paired with leave().
  if (m_engine) ++m_inside;
  return m_engine;
}

void VexaNaviEngineLink::leave() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (--m_inside == 0) m_left.notify_all();
}

bool VexaNaviEngineLink::ReceiveNetData(int module, int connectID, const unsigned char* data, int length) {
  VexaNaviNetEngine* engine = enter();
  if (!engine) return false;
  // Runs without the mutex held, so the engine may send another reply from inside this call.
  engine->ReceiveNetData(module, connectID, data, length);
  leave();
  return true;
}

bool VexaNaviEngineLink::SetNetRequestState(int module, int connectID, int state) {
  VexaNaviNetEngine* engine = enter();
  if (!engine) return false;
  engine->SetNetRequestState(module, connectID, state);
  leave();
  return true;
}

int VexaNaviNetRequestStateForError(long code) {
  if (code == -2) return 4;
  if (code == -5) return 3;
  return kStateFailed;
}

std::optional<navi::Error> VexaNaviEngineRequests::takeRouteNetworkingError() {
  std::lock_guard<std::mutex> lock(m_routeError->mutex);
  std::optional<navi::Error> e = std::move(m_routeError->error);
  // Moving from an optional leaves it engaged with a moved-from value, so the reset is what really
  // empties the slot.
  m_routeError->error.reset();
  return e;
}

VexaNaviEngineRequests::VexaNaviEngineRequests(std::shared_ptr<VexaNaviRequestManager> manager,
                                               std::shared_ptr<VexaNaviEngineLink> link,
                                               VexaNaviRequestSettings settings)
    : m_manager(std::move(manager)), m_link(std::move(link)), m_settings(std::move(settings)) {
  // The engine takes the reply length as a 32-bit integer.
  m_settings.maxReplyBytes = std::min<std::size_t>(m_settings.maxReplyBytes, 0x7FFFFFFF);
}

std::optional<VexaNaviRequest::HeaderInfo> VexaNaviEngineRequests::ParseHeaderInfo(const char* head) {
  if (!head) return std::nullopt;
  std::string_view rest(head);
  // One malformed byte discards the whole header text, not just its line.
  if (!ValidUtf8(rest)) return std::nullopt;
  VexaNaviRequest::HeaderInfo fields;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    // On the last line end is npos and substr takes all that remains. For "A: 1\r\nB: 2", end is
    // 4, six characters are removed and "B: 2" is left.
    const std::string_view line = rest.substr(0, end);
    platform::net::header field;
    if (line.find_first_of("\r\n") == std::string_view::npos && platform::net::split_header_line(line, field))
      fields[field.name] = field.value;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return fields;
}

void VexaNaviEngineRequests::RequestHTTP(int module, int connectID, int type, const char* url, const char* head,
                                         const char* data, int dataLength) {
  if (module == kRouteModule) {
    // The lock ends with this block, before the engine or the manager is called.
    std::lock_guard<std::mutex> lock(m_routeError->mutex);
    m_routeError->error.reset();
  }
  // A request the networking cannot take still gets its one final state, so
  // the engine's connection entry is freed.
  if (!url || !m_manager) {
    if (m_link) m_link->SetNetRequestState(module, connectID, kStateFailed);
    return;
  }
  std::string body;
  // A negative length would turn into a huge size_t, so only positive ones are copied.
  if (data && dataLength > 0) body.assign(data, static_cast<std::size_t>(dataLength));
  VexaNaviRequest request(type == 0 ? VexaNaviHttpMethodPost : VexaNaviHttpMethodGet, m_settings.urlPrefix + url,
                          ParseHeaderInfo(head), std::move(body), m_settings.timeout);
  request.setModuleID(module);
  request.setConnectID(connectID);

  std::weak_ptr<VexaNaviEngineLink> weakLink = m_link;
  auto complete = [weakLink, slot = m_routeError](std::int32_t moduleID, std::int32_t connect,
                                                  const std::string_view* reply, const navi::Error* error) {
    const std::shared_ptr<VexaNaviEngineLink> link = weakLink.lock();
    if (!link) return;
    if (moduleID == kRouteModule) {
      // Kept before the engine hears of it, which reports the route's
      // failure from inside the call below.
      std::lock_guard<std::mutex> lock(slot->mutex);
      // A success stores nullopt, so an older failure does not outlive it. The lock is released
      // before the engine is called, which lets the engine take the error from inside that call.
      slot->error = error ? std::optional<navi::Error>(*error) : std::nullopt;
    }
    if (error) {
      link->SetNetRequestState(moduleID, connect, VexaNaviNetRequestStateForError(error->code));
    } else if (reply) {
      link->ReceiveNetData(moduleID, connect, reinterpret_cast<const unsigned char*>(reply->data()),
                           static_cast<int>(reply->size()));
      link->SetNetRequestState(moduleID, connect, kStateFinished);
    }
  };
  platform::net::transfer_options transfer;
  // Together with the clamp in the constructor, this limit is what keeps the cast of the reply
  // size to int in range.
  transfer.max_body_bytes = m_settings.maxReplyBytes;
  transfer.ca_file = m_settings.caFile;
  m_manager->addRequestOperation(
      std::make_shared<VexaNaviRequestOperation>(std::move(request), std::move(complete), std::move(transfer)));
}
