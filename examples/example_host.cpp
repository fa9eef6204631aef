#include "examples/example_host.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace vexa_example {

namespace net = platform::net;

void ExampleHost::RequestHTTP(int model, int connectionId, int type, const char* url, const char* header,
                              const char* body, int length) {
  if (url == nullptr) return;  // ignored: no state is ever reported for it
  net::request req;
  req.verb = type == 0 ? net::method::post : net::method::get;
  req.url = url;
  req.timeout = std::chrono::seconds(20);
  if (header != nullptr) {
    std::string_view rest(header);
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      const std::string_view line = rest.substr(0, end);
      net::header field;
      if (!line.empty() && net::split_header_line(line, field)) req.headers.push_back(field);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 2);
    }
  }
  if (type == 0 && body != nullptr && length > 0) req.body.assign(body, static_cast<std::size_t>(length));
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopped) {
      m_engine->SetNetRequestState(model, connectionId, 2);
      return;
    }
  }
  ITBT* engine = m_engine;
  m_client.start(std::move(req), [engine, model, connectionId](net::response res) {
    if (res.error == net::failure::none && res.status == 200) {
      engine->ReceiveNetData(model, connectionId, reinterpret_cast<const unsigned char*>(res.body.data()),
                             static_cast<int>(res.body.size()));
      engine->SetNetRequestState(model, connectionId, 1);
    } else if (res.error == net::failure::cancelled) {
      engine->SetNetRequestState(model, connectionId, 4);
    } else if (res.error == net::failure::timed_out) {
      engine->SetNetRequestState(model, connectionId, 3);
    } else {
      engine->SetNetRequestState(model, connectionId, 2);
    }
  });
}

void ExampleHost::SetRouteRequestState(int state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastState = state;
  ++m_pendingStates;
  m_cond.notify_all();
}

int ExampleHost::WaitRouteState(int seconds) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_cond.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_pendingStates > 0; })) return -1;
  --m_pendingStates;
  return m_lastState;
}

void ExampleHost::StopRequests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stopped = true;
}

}  // namespace vexa_example
