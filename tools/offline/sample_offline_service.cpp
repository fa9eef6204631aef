/*
 * Serves canned configuration replies and city zips over loopback, with faults a test can switch
 * on. An acceptor thread hands each connection to a worker thread, which reads one request, routes
 * it by path and closes the socket. Tests and workers share one state object: its mutex guards the
 * settings, counters and worker list, and replies are sent from copies after it is released.
 * Stalled replies sleep on a condition variable until the release round moves on or the service
 * stops. The destructor relies on that to wake and join every thread before the state goes away.
 */
#include "tools/offline/sample_offline_service.hpp"

// A small HTTP/1.1 server of its own over sockets (one connection per
// request, "Connection: close"), so that a reply can be cut, stalled or
// mislabelled byte for byte as a test asks.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

namespace vexa_offline {

namespace {

// send may take just part of the data, so it is repeated for the rest. MSG_NOSIGNAL turns a closed
// peer into a false result instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Changes ASCII letters only, whatever the locale, which is enough to match header names without
// regard to case.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

struct parsed_request {
  std::string method, target;
  std::map<std::string, std::string> headers;  // names in lower case
};

// Reads the request head (at most 64 KiB, 5 s).
bool readRequest(int fd, parsed_request& out) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    // Checked before each read, so the head can pass the limit by up to one buffer. The 5 s below
    // apply to each wait for data.
    if (head.size() > 65536) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t lineEnd = head.find("\r\n");
  const std::string line = head.substr(0, lineEnd);
  // The target lies between the first and last space: "GET /offline/a.zip HTTP/1.1" has them at 3
  // and 18, leaving 14 characters. A line with a single space is refused.
  const std::size_t a = line.find(' '), b = line.rfind(' ');
  if (a == std::string::npos || b == a) return false;
  out.method = line.substr(0, a);
  out.target = line.substr(a + 1, b - a - 1);
  std::size_t at = lineEnd + 2;
  while (true) {
    const std::size_t end = head.find("\r\n", at);
    // A line end right at the start of a field is the empty line that closes the head.
    if (end == std::string::npos || end == at) break;
    const std::string field = head.substr(at, end - at);
    const std::size_t colon = field.find(':');
    if (colon != std::string::npos) {
      std::size_t v = colon + 1;
      while (v < field.size() && field[v] == ' ') ++v;
      // A repeated header keeps its last value.
      out.headers[lower(field.substr(0, colon))] = field.substr(v);
    }
    at = end + 2;
  }
  return true;
}

// Codes outside the list still get a reason text, so a status fault may use any number.
std::string statusText(int code) {
  switch (code) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string head(int code, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out = "HTTP/1.1 " + std::to_string(code) + " " + statusText(code) + "\r\n";
  for (const auto& [name, value] : fields) out += name + ": " + value + "\r\n";
  out += "Connection: close\r\n\r\n";
  return out;
}

}  // namespace

// The listener and port are set before the acceptor starts and need no lock; stopping is atomic so
// that loops can test it without one. The other data the workers share is read and written under
// the mutex.
struct sample_offline_service::state {
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  std::mutex mutex;
  std::condition_variable released;
  // Finished workers stay listed too; they are joined when the service is destroyed.
  std::list<std::thread> workers;
  std::map<std::string, std::string> zips;
  std::map<std::string, zip_fault> faults;
  std::optional<int> update = 1;
  std::optional<std::string> package_map;
  std::optional<std::string> resource_reply;
  std::vector<zip_request> zip_requests;
  int version_requests = 0, resource_requests = 0, other_requests = 0;
  int stalled = 0;
  // Goes up by one at each release. A stalled reply remembers the value it started with and waits
  // for another, so an earlier release can't end a later stall.
  std::uint64_t release_round = 0;
  bool stall_resource = false;

  void serve(int fd);
  void serveZip(int fd, const parsed_request& req, const std::string& name);
};

// Owns the socket and closes it on every path. Each branch builds its reply under the lock but
// sends it afterwards, so a slow client can't block the setters or other workers.
void sample_offline_service::state::serve(int fd) {
  parsed_request req;
  if (!readRequest(fd, req)) {
    ::close(fd);
    return;
  }
  const std::string path = req.target.substr(0, req.target.find('?'));
  if (path == "/v3/config/version") {
    std::string body;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++version_requests;
      body = update ? "{\"status\": \"1\", \"result\": {\"update\": " + std::to_string(*update) + "}}"
                    : "{\"status\": \"0\"}";
    }
    const std::string h = head(200, {{"Content-Type", "application/json"}, {"Content-Length", std::to_string(body.size())}});
    // The body is skipped when the head could not be sent.
    sendAll(fd, h.data(), h.size()) && sendAll(fd, body.data(), body.size());
  } else if (path == "/v3/config/resource") {
    std::string body;
    {
      std::unique_lock<std::mutex> lock(mutex);
      ++resource_requests;
      if (stall_resource) {
        ++stalled;
        const std::uint64_t round = release_round;
        // The wait gives up the mutex, so release_stalls() and the setters can run meanwhile.
        released.wait(lock, [&] { return stopping.load() || release_round != round; });
        --stalled;
      }
      // Read after the stall, so a reply set while the request waited is the one sent. A whole
      // reply body wins over the package map.
      if (resource_reply) body = *resource_reply;
      else if (package_map)
        body = "{\"status\": \"1\", \"result\": {\"offlinemap_with_province_vfour\": {\"offlinemapinfo_with_province\": " +
               *package_map + "}}}";
      else body = "{\"status\": \"1\", \"result\": {\"common\": {}}}";
    }
    const std::string h = head(200, {{"Content-Type", "application/json"}, {"Content-Length", std::to_string(body.size())}});
    sendAll(fd, h.data(), h.size()) && sendAll(fd, body.data(), body.size());
  } else if (path.rfind("/offline/", 0) == 0) {
    // 9 is the length of "/offline/"; the rest is the key into zips and faults.
    serveZip(fd, req, path.substr(9));
  } else {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++other_requests;
    }
    const std::string h = head(404, {{"Content-Length", "0"}});
    sendAll(fd, h.data(), h.size());
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// Works on its own copies of the file and fault, so changing either doesn't disturb a reply under
// way. Checks run in order: unknown name, status fault, range, then the body with its remaining
// faults.
void sample_offline_service::state::serveZip(int fd, const parsed_request& req, const std::string& name) {
  std::string file;
  zip_fault fault;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto range = req.headers.find("range");
    auto ua = req.headers.find("user-agent");
    // Logged before the lookup, so requests for unknown names are recorded as well.
    zip_requests.push_back({name, range == req.headers.end() ? "" : range->second,
                            ua == req.headers.end() ? "" : ua->second});
    auto it = zips.find(name);
    if (it != zips.end()) {
      file = it->second;
      found = true;
    }
    // The fault isn't used up: it applies to each request for the name until another is set.
    if (auto f = faults.find(name); f != faults.end()) fault = f->second;
  }
  if (!found) {
    const std::string h = head(404, {{"Content-Length", "0"}});
    sendAll(fd, h.data(), h.size());
    return;
  }
  if (fault.what == zip_fault::status) {
    const std::string h = head(fault.code, {{"Content-Length", "0"}});
    sendAll(fd, h.data(), h.size());
    return;
  }
  const std::int64_t total = static_cast<std::int64_t>(file.size());
  std::int64_t from = 0;
  bool ranged = false;
  if (auto r = req.headers.find("range"); r != req.headers.end() && r->second.rfind("bytes=", 0) == 0) {
    const std::string& v = r->second;
    std::int64_t n = 0;
    // Parsing starts after the 6 characters of "bytes=" and needs a dash after the number.
    // "bytes=100-" starts at 100; an end after the dash is ignored, and the reply runs to the end
    // of the file. A header that doesn't fit gets the whole file with 200.
    const auto res = std::from_chars(v.data() + 6, v.data() + v.size(), n);
    if (res.ec == std::errc() && res.ptr < v.data() + v.size() && *res.ptr == '-') {
      from = n;
      ranged = true;
    }
  }
  if (fault.what == zip_fault::full_reply_to_range) {
    from = 0;
    ranged = false;
  }
  // With 1000 bytes, "bytes=999-" gets the last byte and "bytes=1000-" gets 416. An empty file
  // asked for from 0 is exempt and gets an empty 200 reply, as no valid Content-Range could
  // describe it.
  if (ranged && from >= total && !(from == 0 && total == 0)) {
    const std::string h = head(416, {{"Content-Range", "bytes */" + std::to_string(total)}, {"Content-Length", "0"}});
    sendAll(fd, h.data(), h.size());
    return;
  }
  const std::string body = file.substr(static_cast<std::size_t>(from));
  std::vector<std::pair<std::string, std::string>> fields = {{"Content-Type", "application/zip"}};
  // Without the length the client can tell the end of the body only by the connection closing.
  if (fault.what != zip_fault::no_length) fields.push_back({"Content-Length", std::to_string(body.size())});
  int code = 200;
  if (ranged && total > 0) {
    code = 206;
    // Only the header is shifted. For 1000 bytes asked from 200 it says 201-999/1000, while the
    // body still starts at 200.
    const std::int64_t shown = fault.what == zip_fault::wrong_content_range ? from + 1 : from;
    fields.push_back({"Content-Range", "bytes " + std::to_string(shown) + "-" + std::to_string(total - 1) + "/" +
                                           std::to_string(total)});
  }
  const std::string h = head(code, fields);
  if (!sendAll(fd, h.data(), h.size())) return;
  // Content-Length already announced the full body, so a lower limit leaves the client short of
  // what it was promised.
  std::size_t limit = body.size();
  if (fault.what == zip_fault::cut_after || fault.what == zip_fault::stall_after) {
    limit = std::min<std::size_t>(limit, static_cast<std::size_t>(std::max<std::int64_t>(0, fault.bytes)));
  }
  if (fault.what == zip_fault::drip) {
    // At least one byte a time, or the loop would not advance.
    const std::size_t piece = static_cast<std::size_t>(std::max<std::int64_t>(1, fault.bytes));
    for (std::size_t at = 0; at < limit;) {
      const std::size_t n = std::min(piece, limit - at);
      if (!sendAll(fd, body.data() + at, n)) return;
      at += n;
      // The server's own pace; a stopping service ends the wait at once.
      std::unique_lock<std::mutex> lock(mutex);
      // The wait follows each piece, the last included: 1000 bytes at 400 a time take three pieces
      // and about 1.5 s. release_stalls() doesn't shorten it, as the condition looks at stopping
      // alone.
      if (released.wait_for(lock, std::chrono::milliseconds(500), [&] { return stopping.load(); })) return;
    }
    return;
  }
  // In pieces of 64 KiB, as a real server sends.
  for (std::size_t at = 0; at < limit && !stopping.load();) {
    const std::size_t n = std::min<std::size_t>(65536, limit - at);
    if (!sendAll(fd, body.data() + at, n)) return;
    at += n;
  }
  if (fault.what == zip_fault::stall_after) {
    std::unique_lock<std::mutex> lock(mutex);
    // Raised after the first bytes were handed to the socket, so a test that sees the count rise
    // knows they are on their way.
    ++stalled;
    const std::uint64_t round = release_round;
    released.wait(lock, [&] { return stopping.load() || release_round != round; });
    --stalled;
    return;  // then cut
  }
  if (fault.what == zip_fault::cut_after) {
    // A reset, not an orderly end: the client sees the connection lost.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
}

// On failure the port stays 0 and no acceptor starts, which is what running() reports.
sample_offline_service::sample_offline_service() : m(std::make_unique<state>()) {
  m->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m->listener < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname reads it back after the bind.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(m->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m->listener, 64) != 0 ||
      ::getsockname(m->listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(m->listener);
    m->listener = -1;
    return;
  }
  m->port = ntohs(addr.sin_port);
  // The thread holds a plain pointer to the state, which stays valid because the destructor joins
  // it first.
  m->acceptor = std::thread([s = m.get()] {
    while (!s->stopping.load()) {
      pollfd p{s->listener, POLLIN, 0};
      // The 100 ms timeout lets the loop notice stopping when no client connects.
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = ::accept4(s->listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> lock(s->mutex);
      s->workers.emplace_back([s, fd] { s->serve(fd); });
    }
  });
}

// The order matters: stop, wake the sleepers, join the acceptor so that no worker can be added,
// then join the workers, and close the listener once nobody polls it.
sample_offline_service::~sample_offline_service() {
  m->stopping.store(true);
  {
    // Taking the mutex after setting stopping means a waiter is either asleep, and gets the
    // notification, or has yet to test its condition, and sees the change.
    std::lock_guard<std::mutex> lock(m->mutex);
    ++m->release_round;
  }
  m->released.notify_all();
  if (m->acceptor.joinable()) m->acceptor.join();
  std::list<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(m->mutex);
    // The list is moved out so that the joins run without the mutex, which workers may need to
    // finish.
    workers.swap(m->workers);
  }
  // A worker whose client sends nothing can hold this up until its 5 s wait runs out.
  for (auto& t : workers) t.join();
  if (m->listener >= 0) ::close(m->listener);
}

bool sample_offline_service::running() const { return m->port > 0; }
std::string sample_offline_service::base() const { return "http://127.0.0.1:" + std::to_string(m->port); }
std::string sample_offline_service::manifest_address() const { return base() + "/v3/config"; }
std::string sample_offline_service::zip_url(const std::string& name) const { return base() + "/offline/" + name; }

// Replaces an earlier file of that name; transfers already started go on with their copy.
void sample_offline_service::set_zip(const std::string& name, std::string bytes) {
  std::lock_guard<std::mutex> lock(m->mutex);
  m->zips[name] = std::move(bytes);
}

// Setting a default zip_fault makes the name behave normally again.
void sample_offline_service::set_fault(const std::string& name, zip_fault fault) {
  std::lock_guard<std::mutex> lock(m->mutex);
  m->faults[name] = fault;
}

// Frees the replies stalled at this moment, zip and resource alike; one that stalls later waits
// for the next call.
void sample_offline_service::release_stalls() {
  {
    std::lock_guard<std::mutex> lock(m->mutex);
    ++m->release_round;
  }
  m->released.notify_all();
}

// A woken reply leaves the count once its worker runs again, so the number may take a moment to
// fall after a release.
int sample_offline_service::stalled() const {
  std::lock_guard<std::mutex> lock(m->mutex);
  return m->stalled;
}

// Turning this off affects new requests only; those already waiting still need release_stalls().
void sample_offline_service::stall_resource(bool stall) {
  std::lock_guard<std::mutex> lock(m->mutex);
  m->stall_resource = stall;
}

void sample_offline_service::set_update(std::optional<int> update) {
  std::lock_guard<std::mutex> lock(m->mutex);
  m->update = update;
}

// The text is put into the reply unquoted and unchecked, so it has to be a JSON value itself. A
// reply from set_resource_reply() hides it.
void sample_offline_service::set_package_map(std::optional<std::string> json) {
  std::lock_guard<std::mutex> lock(m->mutex);
  m->package_map = std::move(json);
}

void sample_offline_service::set_resource_reply(std::optional<std::string> body) {
  std::lock_guard<std::mutex> lock(m->mutex);
  m->resource_reply = std::move(body);
}

// Returns a copy, in the order the workers recorded the requests.
std::vector<zip_request> sample_offline_service::zip_requests() const {
  std::lock_guard<std::mutex> lock(m->mutex);
  return m->zip_requests;
}

int sample_offline_service::version_requests() const {
  std::lock_guard<std::mutex> lock(m->mutex);
  return m->version_requests;
}

// Counted on arrival, so stalled requests are included.
int sample_offline_service::resource_requests() const {
  std::lock_guard<std::mutex> lock(m->mutex);
  return m->resource_requests;
}

int sample_offline_service::other_requests() const {
  std::lock_guard<std::mutex> lock(m->mutex);
  return m->other_requests;
}

}  // namespace vexa_offline
