#pragma once
// A host for the car engine that performs the engine's requests over real
// HTTP (cpp-httplib's client), as an application's networking layer would:
// each `RequestHTTP` is recorded at once, then carried out on the host's own
// delivery thread, one at a time in the order asked, and reported back with
// at most one `ReceiveNetData` (a 200 reply, its body) and exactly one
// `SetNetRequestState` (1 done, 2 any failure). It also counts the engine's
// traffic-time notices.
//
// Threads: any slot may be called from any engine thread. The delivery
// thread is joined by `Stop` or the destructor; stop before destroying the
// engine.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "raz/core/facade/frame_for_raz_idle.hpp"

class ITBT;

namespace test_support {

struct HttpRequest {
  int model = 0;
  int connectionId = 0;
  int type = 0;  // 0 POST, 1 GET
  std::string url;
  std::string header;
  std::string body;
};

class HttpHost final : public CFrameForRAZIdle {
 public:
  HttpHost();
  ~HttpHost();
  HttpHost(const HttpHost&) = delete;
  HttpHost& operator=(const HttpHost&) = delete;

  void SetEngine(ITBT* engine) { m_engine.store(engine); }
  void Stop();

  std::vector<HttpRequest> Requests() const;
  std::vector<HttpRequest> RequestsOf(int model) const;
  // Requests whose outcome has been handed to the engine.
  int Delivered() const { return m_delivered.load(); }
  int TMCUpdates() const { return m_tmcUpdates.load(); }

  void RequestHTTP(int model, int connectionId, int type, const char* url, const char* header, const char* body,
                   int length) override;
  void TMCUpdate(int hour, int minute, int second) override { m_tmcUpdates.fetch_add(1); }

 private:
  void Loop();
  void Perform(const HttpRequest& request);

  std::atomic<ITBT*> m_engine{nullptr};
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<HttpRequest> m_requests;
  std::deque<HttpRequest> m_queue;
  bool m_stopping = false;
  std::atomic<int> m_delivered{0};
  std::atomic<int> m_tmcUpdates{0};
  std::thread m_worker;
};

}  // namespace test_support
