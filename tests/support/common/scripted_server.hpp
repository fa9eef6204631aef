#pragma once
// A TCP server on 127.0.0.1 that answers HTTP requests with scripted raw
// bytes, for the transfer faults no HTTP library would send: bodies cut
// short, connections reset, HTTP/0.9 answers, bytes after a reply on a kept
// connection, bodies without end. It reads each request (its header block and
// a Content-Length body), writes the next step's bytes and then does what the
// step says with the connection. Requests beyond the script are answered by
// closing the connection. It serves from its own thread and stops in the
// destructor.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

class scripted_server {
 public:
  enum class then {
    keep,     // the connection stays open for the next request
    close,    // an orderly close
    reset,    // closed with a reset (RST), unread input and all
    endless,  // `filler` again and again until the client goes away
  };
  struct step {
    step(std::string reply, then what = then::close, std::string more = {})
        : bytes(std::move(reply)), after(what), filler(std::move(more)) {}
    std::string bytes;
    then after;
    std::string filler;
  };

  explicit scripted_server(std::vector<step> script);
  ~scripted_server();
  scripted_server(const scripted_server&) = delete;
  scripted_server& operator=(const scripted_server&) = delete;

  int port() const { return m_port; }
  // "http://127.0.0.1:<port><path>".
  std::string url(const std::string& path) const;
  // Requests read so far, and connections accepted so far.
  int requests() const { return m_requests.load(); }
  int connections() const { return m_connections.load(); }

 private:
  void serve();
  // One connection until it ends; false when the server stops.
  bool serve_connection(int fd);

  std::vector<step> m_script;
  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  int m_port = 0;
  std::atomic<int> m_requests{0};
  std::atomic<int> m_connections{0};
  std::thread m_thread;
};

}  // namespace test_support
