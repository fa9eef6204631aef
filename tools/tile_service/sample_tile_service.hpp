#pragma once
// A sample map data service on 127.0.0.1 (a free port) that answers the map
// data provider's requests the way the data services would: one reply per
// batch, status 0 and one record per grid asked for (u32 version, u8 name
// length, name, tile). Vector kinds get the converted VMP4 grids (an empty
// grid of the same name where the source has none); satellite requests get
// the generated pictures of the source tiles. Serves from its own thread and
// stops in the destructor.
//
// It also answers the tile overlay template path
// "overlay/{z}/{x}/{y}@{scale}.png" with translucent PNG tiles painted from
// the vector data they cover (overlay_tiles.hpp).
//
// Indoor requests get the indoor data reply of the building set for them.
//
// Faults for tests: the next requests can be answered with an error status,
// a reply cut inside a record, a tile with damaged bytes, or extra records of
// grids nobody asked for.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/mvt_convert/grid_set.hpp"

namespace vexa_tiles {

enum class Fault { none, error_status, truncated_reply, corrupt_tile, foreign_grids, stall };
// Faults of overlay tiles: a 500, a stall until ReleaseStalled, half the
// PNG, or a body that is no picture.
enum class OverlayFault { none, error_status, stall, truncated, not_image };

class SampleTileService {
 public:
  // Takes the grids; satellite pictures are made for each source tile.
  explicit SampleTileService(mvt_convert::GridSet grids);
  ~SampleTileService();
  SampleTileService(const SampleTileService&) = delete;
  SampleTileService& operator=(const SampleTileService&) = delete;

  bool Running() const { return m_port > 0; }
  // The source tiles the grids were made from, for a host that draws from
  // them too (they never change while the service runs).
  const std::vector<mvt_convert::SourceTile>& Sources() const { return m_grids.sources; }
  // The indoor data service: payloads of one building by floor; a request
  // for floor -9999 gets the default floor. Other buildings and floors get
  // "no data", a request naming the payload's version "not modified".
  void SetIndoorBuilding(const std::string& id, std::map<int, std::vector<std::uint8_t>> payloads, int defaultFloor,
                         int version);
  // "http://127.0.0.1:<port>/indoor?": the provider's indoor server.
  std::string IndoorAddress() const;
  int IndoorRequests() const { return m_indoorRequests.load(); }
  // "http://127.0.0.1:<port>/": the provider's base server.
  std::string BaseAddress() const;
  // The next `count` requests get the fault (then none again).
  void SetFault(Fault fault, int count);
  // Ends every stalled request (with an error status).
  void ReleaseStalled();
  // The URL template of the overlay tiles.
  std::string OverlayTemplate() const { return BaseAddress() + "overlay/{z}/{x}/{y}@{scale}.png"; }
  void SetOverlayFault(OverlayFault fault, int count);
  int OverlayRequests() const { return m_overlayRequests.load(); }

  int Requests() const { return m_requests.load(); }
  int RecordsServed() const { return m_records.load(); }
  // How often each grid was asked for, by "<kind>/<name>".
  std::map<std::string, int> Asked() const;
  // Requests that asked for a grid while another request for it was still
  // being answered.
  int Overlaps() const { return m_overlaps.load(); }

 private:
  void Answer(const httplib::Request& rq, httplib::Response& res, int kind);
  void AnswerOverlay(const httplib::Request& rq, httplib::Response& res);
  void AnswerIndoor(const httplib::Request& rq, httplib::Response& res);

  mvt_convert::GridSet m_grids;
  std::map<std::string, std::vector<std::uint8_t>> m_satellite;  // by z15 grid name
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = 0;
  mutable std::mutex m_mutex;
  std::map<std::string, int> m_asked;
  std::map<std::string, int> m_open;  // grids of the requests being answered
  Fault m_fault = Fault::none;
  int m_faultCount = 0;
  bool m_released = false;
  std::condition_variable m_release;
  OverlayFault m_overlayFault = OverlayFault::none;
  int m_overlayFaultCount = 0;
  std::atomic<int> m_requests{0}, m_records{0}, m_overlaps{0}, m_overlayRequests{0}, m_indoorRequests{0};
  std::string m_indoorId;
  std::map<int, std::vector<std::uint8_t>> m_indoorPayloads;
  int m_indoorDefault = 1, m_indoorVersion = 0;
};

}  // namespace vexa_tiles
