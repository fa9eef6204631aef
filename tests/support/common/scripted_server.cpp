/*
 * Plays a list of raw replies to HTTP clients from one background thread, which serves one
 * connection at a time. The request counter picks the reply and runs on across connections, so a
 * client that reconnects gets the next step. A pipe stops the thread: the destructor writes one
 * byte that is never read, so each later poll sees it too. The counters are atomic because other
 * threads may read them while the server runs.
 */
#include "tests/support/common/scripted_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace test_support {
namespace {

// The Content-Length of a request's header block, 0 when it has none.
std::size_t content_length(const std::string& head) {
  std::string lower;
  for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Header names ignore case, hence the lowered copy. The leading line break ties the match to the
  // start of a line, and 17 is the length of the whole search text.
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return static_cast<std::size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
}

}  // namespace

scripted_server::scripted_server(std::vector<step> script) : m_script(std::move(script)) {
  m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still 0, so bind picks a free one and getsockname reads it back.
  if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(m_listen, 8) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe(m_wake) != 0) {
    throw std::runtime_error("could not start a scripted server");
  }
  m_port = ntohs(addr.sin_port);
  // Started last, because the thread uses the sockets and the pipe at once.
  m_thread = std::thread([this] { serve(); });
}

scripted_server::~scripted_server() {
  const char stop = 1;
  if (::write(m_wake[1], &stop, 1) != 1) {
    // The thread still ends at its next wait on the closed socket.
  }
  // The thread polls these descriptors until it ends, so it is joined before they are closed.
  if (m_thread.joinable()) m_thread.join();
  ::close(m_listen);
  ::close(m_wake[0]);
  ::close(m_wake[1]);
}

std::string scripted_server::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void scripted_server::serve() {
  for (;;) {
    pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) return;
    if (fds[1].revents != 0) return;
    const int fd = ::accept(m_listen, nullptr, nullptr);
    if (fd < 0) continue;
    ++m_connections;
    const bool go_on = serve_connection(fd);
    if (!go_on) return;
  }
}

bool scripted_server::serve_connection(int fd) {
  std::string in;
  bool alive = true;
  // Waits for input on the connection, a stop or a new connection (the
  // client gave this one up: it is closed and the new one served).
  enum class woken { input, stop, other_client };
  auto wait_readable = [&]() {
    pollfd fds[3] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0 || fds[1].revents != 0) return woken::stop;
    // Pending input wins over a waiting client, so a request that has already arrived is not
    // dropped.
    if (fds[0].revents == 0 && fds[2].revents != 0) return woken::other_client;
    return woken::input;
  };
  while (alive) {
    // One request: its header block, then its body.
    std::size_t end = in.find("\r\n\r\n");
    // With the blank line found at 40 and a Content-Length of 10, the request is complete at 40 +
    // 4 + 10 = 54 bytes.
    while (end == std::string::npos || in.size() < end + 4 + content_length(in.substr(0, end + 2))) {
      const woken w = wait_readable();
      if (w != woken::input) {
        ::close(fd);
        return w == woken::other_client;
      }
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ::close(fd);
        return true;
      }
      in.append(buffer, static_cast<std::size_t>(n));
      end = in.find("\r\n\r\n");
    }
    // Removes exactly one request; bytes of a following one stay for the next turn.
    in.erase(0, end + 4 + content_length(in.substr(0, end + 2)));
    const int index = m_requests++;
    if (index >= static_cast<int>(m_script.size())) break;
    const step& s = m_script[static_cast<std::size_t>(index)];
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // could end the process.
    const ssize_t sent = ::send(fd, s.bytes.data(), s.bytes.size(), MSG_NOSIGNAL);
    switch (s.after) {
      case then::keep: alive = sent == static_cast<ssize_t>(s.bytes.size()); break;
      case then::close: alive = false; break;
      case then::reset: {
        // Lingering for zero seconds makes the close below send a reset.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        alive = false;
        break;
      }
      case then::endless: {
        for (;;) {
          // Waiting for room to write together with the pipe lets a stop interrupt a client that
          // has ceased reading.
          pollfd fds[2] = {{fd, POLLOUT, 0}, {m_wake[0], POLLIN, 0}};
          if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) {
            ::close(fd);
            return false;
          }
          if (s.filler.empty() || ::send(fd, s.filler.data(), s.filler.size(), MSG_NOSIGNAL) <= 0) break;
        }
        alive = false;
        break;
      }
    }
  }
  ::close(fd);
  return true;
}

}  // namespace test_support
