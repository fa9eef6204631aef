/*
 * Carries out queued HTTP requests on one worker thread and reports each outcome to the engine.
 * RequestHTTP logs a request and queues it under the mutex; Loop takes requests from the front and
 * hands them to Perform with the mutex released. The engine must be set before a request is
 * performed, since Perform drops requests while there is none.
 */
#include "tests/support/raz/facade/http_host.hpp"

#include <httplib.h>

#include "raz/core/facade/itbt.hpp"

namespace test_support {

HttpHost::HttpHost() : m_worker([this] { Loop(); }) {}

HttpHost::~HttpHost() { Stop(); }

// Blocks until the worker has emptied the queue, because Loop checks for an empty queue before it
// returns. A second call finds nothing to join.
void HttpHost::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_cond.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

std::vector<HttpRequest> HttpHost::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

std::vector<HttpRequest> HttpHost::RequestsOf(int model) const {
  std::vector<HttpRequest> out;
  for (const HttpRequest& r : Requests()) {
    if (r.model == model) out.push_back(r);
  }
  return out;
}

void HttpHost::RequestHTTP(int model, int connectionId, int type, const char* url, const char* header,
                           const char* body, int length) {
  if (url == nullptr) return;
  HttpRequest request{model, connectionId, type, url, header != nullptr ? header : "",
                      body != nullptr && length > 0 ? std::string(body, std::size_t(length)) : std::string()};
  std::lock_guard<std::mutex> lock(m_mutex);
  m_requests.push_back(request);
  // After Stop has begun a request is still logged but no longer performed.
  if (!m_stopping) m_queue.push_back(std::move(request));
  m_cond.notify_all();
}

void HttpHost::Loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    m_cond.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    if (m_queue.empty()) return;
    HttpRequest request = std::move(m_queue.front());
    m_queue.pop_front();
    // The engine may ask for another request from inside Perform, and RequestHTTP takes this same
    // mutex.
    lock.unlock();
    Perform(request);
    lock.lock();
  }
}

void HttpHost::Perform(const HttpRequest& request) {
  ITBT* engine = m_engine.load();
  if (engine == nullptr) return;
  // "scheme://host:port" and the rest of the URL.
  const std::size_t hostStart = request.url.find("://");
  const std::size_t pathStart = hostStart == std::string::npos ? std::string::npos : request.url.find('/', hostStart + 3);
  int state = 2;
  if (pathStart != std::string::npos) {
    httplib::Client client(request.url.substr(0, pathStart));
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    httplib::Headers headers;
    std::size_t at = 0;
    while (at < request.header.size()) {
      std::size_t end = request.header.find("\r\n", at);
      if (end == std::string::npos) end = request.header.size();
      const std::string line = request.header.substr(at, end - at);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) headers.emplace(line.substr(0, colon), line.substr(colon + 1));
      // Steps over the line break; after a last line without one this passes the end and stops the
      // loop.
      at = end + 2;
    }
    const std::string path = request.url.substr(pathStart);
    httplib::Result result = request.type == 0
                                 ? client.Post(path, headers, request.body, "application/octet-stream")
                                 : client.Get(path, headers);
    if (result && result->status == 200) {
      // An empty 200 reply is a success with no data call. Data goes in before the state, so the
      // engine has the body when it learns the request is done.
      if (!result->body.empty())
        engine->ReceiveNetData(request.model, request.connectionId,
                             reinterpret_cast<const unsigned char*>(result->body.data()), int(result->body.size()));
      state = 1;
    }
  }
  engine->SetNetRequestState(request.model, request.connectionId, state);
  // Counted last, so a test that sees the new count knows both engine calls have returned.
  m_delivered.fetch_add(1);
}

}  // namespace test_support
