#pragma once
// The map data provider: turns the engine's requests for tile data into HTTP
// downloads and hands every record of a reply back to the engine through its
// renderer host.
//
// Calling order for one batch: the renderer host calls
// requireMapDataWithDataSource (engine loader worker for kinds 0, 1, 7, 8, 9,
// 10; the GL thread for kinds 3 and 4); the grids not already in flight join
// one batch, one URL is built for it and one download queued; the bridge gets
// the start event. When the download ends, on a download worker, a failure
// goes to the bridge, or the reply is split and each payload handed to the
// renderer host, then the bridge gets the finish event with the reply's
// size. In every case, and also when the batch is dropped from the waiting
// stack, cancelled or never sent, its grids leave the in-flight registry, so
// the engine's next request for them is sent again.
//
// A grid whose download failed (no connection, an error status, a reply
// with no usable record, an address that makes no URL) is not asked for
// again at once: the engine's requests for it are passed over for 1 s after
// the first failure, the delay doubling with each further failure up to
// 16 s, and a download of it that succeeds clears it. Each failure still
// reaches the bridge; the log says once per data kind that the service
// fails, and why, until a download of that kind succeeds again, in one line
// for the kinds that start failing within 16 s of each other. The delays
// follow the dispatch clock (platform/dispatch/time_source.hpp).
//
// The renderer host is kept without ownership. setRender(nullptr) waits for
// hand-overs under way and afterwards none starts; the host calls it (outside
// its own data queue) before it goes.
//
// Ownership: owned by the renderer host; the render it is handed is not owned and is cleared by its owner.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "mapengine/data/core/grids_description.hpp"
#include "mapkit/services/mapkit_error.hpp"
#include "mapkit/services/qv_data_downloader.hpp"
#include "mapkit/services/vexa_core_data_render.hpp"
#include "mapkit/services/vxgl_map_source_grid_data.hpp"
#include "mapkit/services/vxgl_map_vtmc_data.hpp"

// Made by the renderer host on its first data request; forwards the loading
// events while it has a renderer host.
class QVCallbackBridge {
 public:
  explicit QVCallbackBridge(VexaCoreDataRender* render) : m_render(render) {}
  void setRender(VexaCoreDataRender* render);
  void triggerWillStartLoading();
  void triggerFinishLoadingWithDataSize(long size);
  void triggerFailLoadingWithError(const mapkit::Error& error);

 private:
  std::mutex m_mutex;
  VexaCoreDataRender* m_render;
};

class VexaCoreDataProvider {
 public:
  static constexpr int kMaxTilesPerRequest = 169;
  static constexpr std::chrono::milliseconds kRetryFirstDelay{1000};
  static constexpr std::chrono::milliseconds kRetryLongestDelay{16000};
  // The most grids that wait out a delay at once.
  static constexpr std::size_t kMaxGridsWaitingToRetry = 4096;
  // The delay after `failures` failures in a row (at least 1).
  static std::chrono::milliseconds retryDelayAfterFailures(int failures);

  VexaCoreDataProvider();
  ~VexaCoreDataProvider();
  VexaCoreDataProvider(const VexaCoreDataProvider&) = delete;
  VexaCoreDataProvider& operator=(const VexaCoreDataProvider&) = delete;

  void setRender(VexaCoreDataRender* render);
  void setBaseServer(const std::string& address);
  void setIndoorServer(const std::string& address);
  std::string baseServer() const;
  std::string indoorServer() const;

  // The entry point. Nothing happens without a renderer host, without a
  // network, without records or with a count outside 1 to 169.
  void requireMapDataWithDataSource(unsigned kind, const vx_maptile_struct* tiles, int count,
                                    const std::shared_ptr<QVCallbackBridge>& bridge);

  // The URL of a batch; empty for a kind without one.
  std::string requestURLWithGridList(const std::vector<VXGLMapSourceGridData>& grids, int kind) const;
  static std::string joinGridStringWithGridList(const std::vector<VXGLMapSourceGridData>& grids, int kind,
                                                const std::string& separator);
  static int priorityForOperationWithSourceType(int kind);

  // Splits a reply and hands its payloads on; answers the number handed.
  int processRecivedData(const std::string& reply, int kind);

  QVDataDownloader& downloader() { return *m_downloader; }
  // The grids that now wait out a delay before they are asked again.
  std::size_t gridsWaitingToRetry() const;
  const VXGLMapVTMCDataCache& trafficRecords() const { return m_trafficRecords; }

 private:
  void requestMapDataWithTiles(std::vector<VXGLMapSourceGridData> grids, int kind,
                               const std::shared_ptr<QVCallbackBridge>& bridge);
  void putMapData(int kind, std::span<const std::uint8_t> payload, const std::string& tileName);
  static void releaseGrids(const std::vector<VXGLMapSourceGridData>& grids);
  static std::string retryKey(int kind, const std::string& name, long index);
  bool waitsToRetry(const std::string& key) const;
  void noteFailure(const std::vector<VXGLMapSourceGridData>& grids, int kind, const mapkit::Error& error);
  void noteSuccess(const std::vector<VXGLMapSourceGridData>& grids, int kind);

  struct Retry {
    int failures = 0;
    std::chrono::steady_clock::time_point at;
  };
  mutable std::mutex m_retryMutex;
  std::unordered_map<std::string, Retry> m_retry;
  // The data kinds that fail, each until one of its downloads succeeds.
  std::set<int> m_failureLogged;
  // When the log last told that the map data service [0] or the indoor
  // service [1] fails.
  std::optional<std::chrono::steady_clock::time_point> m_serviceFailureTold[2];

  mutable std::mutex m_addressMutex;
  std::string m_baseServer;
  std::string m_indoorServer;
  mutable std::shared_mutex m_renderMutex;
  VexaCoreDataRender* m_render = nullptr;
  // Made with the provider and kept, but traffic data is cached by the engine.
  VXGLMapVTMCDataCache m_trafficRecords;
  // Last, so it goes first: its workers are joined before the rest goes.
  std::unique_ptr<QVDataDownloader> m_downloader;
};

// The data provider's engine hook, which the engine calls with each new
// engine and with null before one is destroyed (every provider made
// registers it): keeps nothing, since every request carries what it needs.
void vx_dataprovider_set_mapEngine(void* engine);
