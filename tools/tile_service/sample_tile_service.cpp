/*
 * Serves map grids, satellite pictures, overlay tiles and indoor buildings over HTTP on the
 * loopback address, with faults that can be switched on. The constructor prepares the pictures,
 * registers the routes and runs the server on its own thread; the handlers then run on pool
 * threads. The mutex guards the fault settings, the indoor data and the request records that they
 * share. A stalled handler waits on the condition variable until ReleaseStalled() or its time
 * limit.
 */
#include "tools/tile_service/sample_tile_service.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <sched.h>

#include "tools/tile_service/overlay_tiles.hpp"
#include "tools/tile_service/satellite_tiles.hpp"
#include "tools/vmp4/tile_encoder.hpp"

namespace vexa_tiles {
namespace {

// Lowest byte first: 0x0102 becomes 02 01 00 00.
void PutInt(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xff);
}

// Empty pieces are kept, and empty text gives one empty piece, so callers may take front() without
// a check.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t at = text.find(separator, from);
    out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return out;
}

// A grid with no features under the name (a quadtree key).
std::vector<std::uint8_t> EmptyGrid(const std::string& name) {
  vmp4_test::TileContent c;
  // Each digit adds one bit to both coordinates, its low bit to x and its high bit to y: "13" is x
  // 3, y 1 at level 2.
  for (char d : name) {
    c.x = c.x * 2 + static_cast<std::uint32_t>((d - '0') & 1);
    c.y = c.y * 2 + static_cast<std::uint32_t>(((d - '0') >> 1) & 1);
  }
  c.level = static_cast<std::uint32_t>(name.size());
  return vmp4_test::encodeTile(c);
}

// Accepts 1 to 20 digits from 0 to 3. EmptyGrid relies on this, as it does not check its digits.
bool IsGridName(const std::string& name) {
  if (name.empty() || name.size() > 20) return false;
  for (char c : name)
    if (c < '0' || c > '3') return false;
  return true;
}

// The server's pool: the library's own rule (the cores less one, at least
// eight), counting the cores this process may run on rather than all the
// machine's, so that a program held to two cores does not start a thread
// (and, with glibc, a malloc arena) for each of fifteen.
std::size_t PoolThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) cores = unsigned(CPU_COUNT(&set));
  // An unknown core count of 0 is caught before the unsigned subtraction, which would wrap.
  // Sixteen cores give 15 threads and two give 8.
  return std::max<std::size_t>(8, cores > 0 ? cores - 1 : 0);
}

// An unknown or missing type gives -1, which Answer turns into a 503. Kind 3 has a route of its
// own and does not come from here.
int KindOfType(const std::string& type) {
  if (type == "20") return 0;
  if (type == "11") return 1;
  if (type == "1") return 7;
  if (type == "13") return 8;
  return -1;
}

}  // namespace

SampleTileService::SampleTileService(mvt_convert::GridSet grids) : m_grids(std::move(grids)) {
  m_server.new_task_queue = [] { return new httplib::ThreadPool(PoolThreads()); };
  // Drawn before the server thread starts, so the handlers can read the map without the lock.
  for (const mvt_convert::SourceTile& s : m_grids.sources)
    if (s.z == 15) m_satellite[mvt_convert::quadkey(s.z, s.x, s.y)] = satellite_png(s);
  m_server.Get("/ws/mps/vmap", [this](const httplib::Request& rq, httplib::Response& res) {
    Answer(rq, res, KindOfType(rq.get_param_value("type")));
  });
  m_server.Get("/ws/mps/smap", [this](const httplib::Request& rq, httplib::Response& res) { Answer(rq, res, 3); });
  m_server.Get(R"(/overlay/(\d{1,2})/(\d{1,8})/(\d{1,8})@([0-9.]{1,12})\.png)",
               [this](const httplib::Request& rq, httplib::Response& res) { AnswerOverlay(rq, res); });
  m_server.Get("/indoor", [this](const httplib::Request& rq, httplib::Response& res) { AnswerIndoor(rq, res); });
  // When no port can be bound, the result is not positive, so no thread starts and the wait below
  // is skipped.
  m_port = m_server.bind_to_any_port("127.0.0.1");
  if (m_port > 0) m_thread = std::thread([this] { m_server.listen_after_bind(); });
  // stop() only reaches a server whose accept loop runs (a service made and
  // dropped at once would otherwise wait in its destructor for ever): wait
  // for it (the socket already listens, so no request is lost meanwhile).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (m_port > 0 && !m_server.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
}

SampleTileService::~SampleTileService() {
  // Stalled handlers must be let go first: the server thread ends only after its workers, and the
  // join would otherwise last as long as their stall. The join comes before the members go, since
  // the handlers use them through `this`.
  ReleaseStalled();
  m_server.stop();
  if (m_thread.joinable()) m_thread.join();
}

std::string SampleTileService::BaseAddress() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

void SampleTileService::SetIndoorBuilding(const std::string& id, std::map<int, std::vector<std::uint8_t>> payloads,
                                          int defaultFloor, int version) {
  // All four fields change under one lock, so a request cannot pair the new id with the old
  // payloads.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_indoorId = id;
  m_indoorPayloads = std::move(payloads);
  m_indoorDefault = defaultFloor;
  m_indoorVersion = version;
}

std::string SampleTileService::IndoorAddress() const { return BaseAddress() + "indoor?"; }

void SampleTileService::AnswerIndoor(const httplib::Request& rq, httplib::Response& res) {
  ++m_indoorRequests;
  // One building per reply: the first one asked for.
  const std::string id = Split(rq.get_param_value("poiid"), ';').front();
  const std::string floorText = Split(rq.get_param_value("floor"), ';').front();
  const std::string versionText = Split(rq.get_param_value("version"), ';').front();
  const int floor = std::atoi(floorText.c_str());
  const int version = std::atoi(versionText.c_str());
  // Status 2 means no such building or floor, 1 that the caller's version is current and no data
  // follows, and 0 that data follows. Version 0 gets the data whatever the stored version is.
  std::uint8_t status = 2;
  std::vector<std::uint8_t> payload;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Floor -9999 selects the default floor, but the reply carries the floor as it was asked for,
    // not the one selected.
    const int wanted = floor == -9999 ? m_indoorDefault : floor;
    const auto it = id == m_indoorId ? m_indoorPayloads.find(wanted) : m_indoorPayloads.end();
    if (it != m_indoorPayloads.end()) {
      status = version != 0 && version == m_indoorVersion ? 1 : 0;
      if (status == 0) payload = it->second;
    }
  }
  if (id.empty() || id.size() > 10) {
    res.status = 400;
    return;
  }
  // 6 bytes the provider drops, 4 it does not read, then the engine's
  // record: id length, id, big-endian floor, status, big-endian size, data.
  std::string body(10, '\0');
  body += static_cast<char>(id.size());
  body += id;
  // Negative floors travel as 16-bit two's complement: -2 is sent as FF FE.
  const auto f = static_cast<std::uint16_t>(static_cast<std::int16_t>(floor));
  body += static_cast<char>(f >> 8);
  body += static_cast<char>(f & 0xff);
  body += static_cast<char>(status);
  const auto n = static_cast<std::uint32_t>(payload.size());
  for (int i = 3; i >= 0; --i) body += static_cast<char>(n >> (8 * i) & 0xff);
  body.append(payload.begin(), payload.end());
  res.set_content(body, "application/octet-stream");
}

// A positive count is used up one request at a time, a negative one lasts until the next call, and
// zero turns the fault off.
void SampleTileService::SetFault(Fault fault, int count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fault = fault;
  m_faultCount = count;
}

void SampleTileService::SetOverlayFault(OverlayFault fault, int count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_overlayFault = fault;
  m_overlayFaultCount = count;
}

void SampleTileService::AnswerOverlay(const httplib::Request& rq, httplib::Response& res) {
  ++m_overlayRequests;
  OverlayFault fault = OverlayFault::none;
  {
    // A unique_lock is needed because the wait gives up the mutex while it sleeps; other requests
    // and ReleaseStalled() can then go on.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_overlayFaultCount != 0) {
      fault = m_overlayFault;
      if (m_overlayFaultCount > 0) --m_overlayFaultCount;
    }
    if (fault == OverlayFault::stall)
      m_release.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
  }
  // A stalled request ends in an error even when it is released early.
  if (fault == OverlayFault::error_status || fault == OverlayFault::stall) {
    res.status = 500;
    return;
  }
  if (fault == OverlayFault::not_image) {
    res.set_content("<html>no tile here</html>", "text/html");
    return;
  }
  // A scale outside 1 to 3 is passed on as 0, which overlay_png refuses, so the reply is a 404.
  // Others are rounded: "2.4" is drawn at 2.
  const double scale = std::strtod(rq.matches[4].str().c_str(), nullptr);
  std::vector<std::uint8_t> png =
      overlay_png(m_grids.sources, std::stoi(rq.matches[1]), std::stoll(rq.matches[2]), std::stoll(rq.matches[3]),
                  scale >= 1 && scale <= 3 ? static_cast<int>(std::lround(scale)) : 0);
  if (png.empty()) {
    res.status = 404;
    return;
  }
  if (fault == OverlayFault::truncated) png.resize(png.size() / 2);
  res.set_content(std::string(png.begin(), png.end()), "image/png");
}

// The flag is set under the lock and the wait tests it before sleeping, so a stall that starts
// just after the notification does not miss it.
void SampleTileService::ReleaseStalled() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
  }
  m_release.notify_all();
}

std::map<std::string, int> SampleTileService::Asked() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_asked;
}

void SampleTileService::Answer(const httplib::Request& rq, httplib::Response& res, int kind) {
  ++m_requests;
  const std::vector<std::string> names = Split(rq.get_param_value("mesh"), ';');
  // Takes the names off the open counts on every way out, the error returns included. It locks the
  // mutex itself, so it must not be destroyed while this function still holds the lock.
  struct Close {
    SampleTileService* self;
    const std::vector<std::string>& names;
    int kind;
    ~Close() {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      for (const std::string& n : names) --self->m_open[std::to_string(kind) + "/" + n];
    }
  } close{this, names, kind};
  Fault fault = Fault::none;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (const std::string& n : names) {
      const std::string key = std::to_string(kind) + "/" + n;
      ++m_asked[key];
      // The old count is above zero when the same grid of the same kind is already being answered,
      // or is named twice in one request.
      if (m_open[key]++ > 0) ++m_overlaps;
    }
    if (m_faultCount != 0) {
      fault = m_fault;
      if (m_faultCount > 0) --m_faultCount;
    }
    if (fault == Fault::stall) m_release.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
  }
  // Refused only after counting, so failed requests appear in Asked() too.
  if (kind < 0 || fault == Fault::error_status || fault == Fault::stall) {
    res.status = 503;
    return;
  }
  std::string body;
  PutInt(body, 0);
  PutInt(body, 0);
  std::vector<std::string> served = names;
  // Added to the copy, so the open counts still match the names asked for.
  if (fault == Fault::foreign_grids) served.push_back("0000");
  std::size_t secondRecord = 0;
  for (std::size_t i = 0; i < served.size(); ++i) {
    const std::string& name = served[i];
    if (!IsGridName(name)) continue;
    std::vector<std::uint8_t> tile;
    if (kind == 3) {
      auto it = m_satellite.find(name);
      // A missing satellite picture leaves its record out, whereas a missing vector grid is
      // answered below with an empty one.
      if (it == m_satellite.end()) continue;
      tile = it->second;
    } else if (const mvt_convert::Grid* g = m_grids.find(kind, name)) {
      tile = g->vmp4;
    } else {
      tile = EmptyGrid(name);
    }
    // Damages the local copy, so later requests get the stored grid intact. Tiles of 40 bytes or
    // less are left whole.
    if (fault == Fault::corrupt_tile && tile.size() > 40)
      for (std::size_t k = 20; k < tile.size(); k += 7) tile[k] ^= 0x5A;
    std::string payload;
    PutInt(payload, 1);
    payload += static_cast<char>(name.size());
    payload += name;
    payload.append(reinterpret_cast<const char*>(tile.data()), tile.size());
    // Remembers where the second record starts for the cut below. Twelve bytes further on, its
    // 8-byte head and the first integer of its payload remain, so the size it announces exceeds
    // the data that follows.
    if (i == 1) secondRecord = body.size();
    // The size leaves out the record's own 8-byte head.
    PutInt(body, static_cast<std::uint32_t>(payload.size()));
    PutInt(body, 0);
    body += payload;
    ++m_records;
  }
  // Cut inside the second record (or the first when there is one only).
  if (fault == Fault::truncated_reply) body.resize(secondRecord > 0 ? secondRecord + 12 : std::min<std::size_t>(body.size(), 20));
  res.set_content(body, "application/octet-stream");
}

}  // namespace vexa_tiles
