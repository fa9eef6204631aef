#include "mapkit/services/vexa_core_data_provider.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/services/map_data_reply.hpp"
#include "mapkit/services/qv_map_reachability.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_system_log.hpp"
#include "mapkit/services/vexa_core_data_grid_list.hpp"
#include "mapkit/services/vxc_common_functions.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/net/http_message.hpp"

namespace {

constexpr int kKindTraffic = 4;
constexpr int kPriorityVeryHigh = 8;
constexpr int kPriorityNormal = 0;

struct KindPath {
  const char* path;
  const char* query;
};

// The path under the map data address and the fixed head of the query.
std::optional<KindPath> PathOfKind(int kind) {
  switch (kind) {
    case 0: return KindPath{"ws/mps/vmap", "mapdataver=5&type=20"};
    case 1: return KindPath{"ws/mps/vmap", "mapdataver=5&type=11"};
    case 3: return KindPath{"ws/mps/smap", "mapdataver=5"};
    case 4: return KindPath{"ws/mps/rtt", "mapdataver=5&v=6.0.0&bver=2"};
    case 7: return KindPath{"ws/mps/vmap", "mapdataver=5&type=1"};
    case 8: return KindPath{"ws/mps/vmap", "mapdataver=5&type=13"};
    case 9: return KindPath{"ws/mps/vmap", "mapdataver=5&type=40"};
    default: return std::nullopt;
  }
}

// Values from the engine, the cache or the settings go into the query
// percent-encoded (all but the unreserved characters), so none of them can
// add a field or end the query; the separators between them stay literal.
std::string Encode(const std::string& value) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

template <class Field>
std::string Join(const std::vector<VXGLMapSourceGridData>& grids, const std::string& separator, Field field) {
  std::string out;
  for (std::size_t i = 0; i < grids.size(); ++i) {
    if (i) out += separator;
    out += field(grids[i]);
  }
  return out;
}

}  // namespace

void vx_dataprovider_set_mapEngine(void*) {}

void QVCallbackBridge::setRender(VexaCoreDataRender* render) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_render = render;
}

void QVCallbackBridge::triggerWillStartLoading() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_render) m_render->willStartLoading();
}

void QVCallbackBridge::triggerFinishLoadingWithDataSize(long size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_render) m_render->didFinishLoadingWithDataSize(size);
}

void QVCallbackBridge::triggerFailLoadingWithError(const mapkit::Error& error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_render) m_render->didFailLoadingWithError(error);
}

VexaCoreDataProvider::VexaCoreDataProvider() : m_downloader(std::make_unique<QVDataDownloader>()) {
  // From now on the engine tells the provider of each engine it makes and ends.
  vx_mapengine_set_dataprovider_hook(&vx_dataprovider_set_mapEngine);
}

VexaCoreDataProvider::~VexaCoreDataProvider() {
  // Every batch still waiting or running is discarded (its grids released)
  // before the rest of the provider goes.
  m_downloader.reset();
}

void VexaCoreDataProvider::setRender(VexaCoreDataRender* render) {
  std::unique_lock<std::shared_mutex> lock(m_renderMutex);
  m_render = render;
}

void VexaCoreDataProvider::setBaseServer(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_addressMutex);
  m_baseServer = address;
}

void VexaCoreDataProvider::setIndoorServer(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_addressMutex);
  m_indoorServer = address;
}

std::string VexaCoreDataProvider::baseServer() const {
  std::lock_guard<std::mutex> lock(m_addressMutex);
  return m_baseServer;
}

std::string VexaCoreDataProvider::indoorServer() const {
  std::lock_guard<std::mutex> lock(m_addressMutex);
  return m_indoorServer;
}

int VexaCoreDataProvider::priorityForOperationWithSourceType(int kind) {
  return kind == 0 || kind == 3 ? kPriorityVeryHigh : kPriorityNormal;
}

std::string VexaCoreDataProvider::joinGridStringWithGridList(const std::vector<VXGLMapSourceGridData>& grids, int kind,
                                                             const std::string& separator) {
  return Join(grids, separator, [kind](const VXGLMapSourceGridData& g) {
    if (kind == kKindTraffic && g.eTag) return Encode(g.gridName) + "-" + Encode(*g.eTag);
    return Encode(g.gridName);
  });
}

std::string VexaCoreDataProvider::requestURLWithGridList(const std::vector<VXGLMapSourceGridData>& grids,
                                                         int kind) const {
  // The address and the path are joined by the URL parser, so an address
  // with or without its trailing '/' gives the same URL, and one that is no
  // http(s) address gives none.
  if (kind == kMapDataKindIndoor) {
    std::string query =
        "floor=" + Join(grids, ";", [](const VXGLMapSourceGridData& g) { return std::to_string(g.index); });
    query += "&key=" + Encode(QVMapServices::sharedServices().apiKey());
    query += "&poiid=" + joinGridStringWithGridList(grids, kind, ";");
    query += "&servicetype=unify";
    query += "&version=" + Join(grids, ";", [](const VXGLMapSourceGridData& g) { return std::to_string(g.version); });
    return platform::net::join_url(indoorServer(), "", query);
  }
  const std::optional<KindPath> path = PathOfKind(kind);
  if (!path) return {};
  std::string query = path->query;
  if (kind != kKindTraffic) query += "&cp=1";
  query += "&mesh=" + joinGridStringWithGridList(grids, kind, ";");
  return platform::net::join_url(baseServer(), path->path, query);
}

void VexaCoreDataProvider::requireMapDataWithDataSource(unsigned kindIn, const vx_maptile_struct* tiles, int count,
                                                        const std::shared_ptr<QVCallbackBridge>& bridge) {
  const int kind = static_cast<int>(kindIn);
  {
    std::shared_lock<std::shared_mutex> lock(m_renderMutex);
    if (m_render == nullptr) return;
  }
  if (tiles == nullptr || count < 1 || count > kMaxTilesPerRequest) return;
  if (KREReachability::getCurrentNetWorkStatus() == 0) return;
  VexaCoreDataGridList& registry = VexaCoreDataGridList::sharedGridlist();
  std::vector<VXGLMapSourceGridData> batch;
  for (int i = 0; i < count; ++i) {
    const vx_maptile_struct& t = tiles[i];
    // The name field may lack its terminator: it is read within the field.
    const std::string name(t.name, strnlen(t.name, sizeof t.name));
    if (name.empty()) continue;
    // A grid whose download failed waits out its delay: the engine asks
    // again on a later frame.
    if (waitsToRetry(retryKey(kind, name, t.index))) continue;
    if (registry.isGridProcessingWithTileName(name, kind, t.index)) continue;
    VXGLMapSourceGridData grid{name, kind, t.index, t.version, std::nullopt};
    if (kind == kKindTraffic) {
      int result = -1, tagLength = 0;
      std::uint8_t tag[256] = {};
      {
        std::shared_lock<std::shared_mutex> lock(m_renderMutex);
        if (m_render) m_render->getTmcDataFromCacheWithKey(name.c_str(), true, false, &result, tag, &tagLength);
      }
      if (result == 1) {
        registry.removeTileWithTileName(name, kind, t.index);
        continue;
      }
      if (result == 0 && tagLength > 0 && tagLength <= 255) {
        const std::string text(reinterpret_cast<const char*>(tag), static_cast<std::size_t>(tagLength));
        if (vx_is_utf8(text)) grid.eTag = text;
      }
    }
    batch.push_back(std::move(grid));
  }
  if (!batch.empty()) requestMapDataWithTiles(std::move(batch), kind, bridge);
}

void VexaCoreDataProvider::releaseGrids(const std::vector<VXGLMapSourceGridData>& grids) {
  VexaCoreDataGridList& registry = VexaCoreDataGridList::sharedGridlist();
  for (const VXGLMapSourceGridData& g : grids) registry.removeTileWithTileName(g.gridName, g.dataSource, g.index);
}

std::string VexaCoreDataProvider::retryKey(int kind, const std::string& name, long index) {
  return std::to_string(kind) + "-" + name + "-" + std::to_string(index);
}

std::chrono::milliseconds VexaCoreDataProvider::retryDelayAfterFailures(int failures) {
  std::chrono::milliseconds delay = kRetryFirstDelay;
  for (int i = 1; i < failures && delay < kRetryLongestDelay; ++i) delay *= 2;
  return std::min(delay, kRetryLongestDelay);
}

bool VexaCoreDataProvider::waitsToRetry(const std::string& key) const {
  std::lock_guard<std::mutex> lock(m_retryMutex);
  auto it = m_retry.find(key);
  return it != m_retry.end() && platform::dispatch::now() < it->second.at;
}

std::size_t VexaCoreDataProvider::gridsWaitingToRetry() const {
  std::lock_guard<std::mutex> lock(m_retryMutex);
  const auto now = platform::dispatch::now();
  return static_cast<std::size_t>(
      std::count_if(m_retry.begin(), m_retry.end(), [&](const auto& entry) { return now < entry.second.at; }));
}

void VexaCoreDataProvider::noteFailure(const std::vector<VXGLMapSourceGridData>& grids, int kind,
                                       const mapkit::Error& error) {
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(m_retryMutex);
    const auto now = platform::dispatch::now();
    if (m_retry.size() + grids.size() > kMaxGridsWaitingToRetry) {
      // Bounded whatever the engine asks for: the grids whose wait is over
      // go first, and if that is not enough every wait starts afresh.
      std::erase_if(m_retry, [&](const auto& entry) { return entry.second.at <= now; });
      if (m_retry.size() + grids.size() > kMaxGridsWaitingToRetry) m_retry.clear();
    }
    for (const VXGLMapSourceGridData& g : grids) {
      Retry& r = m_retry[retryKey(g.dataSource, g.gridName, g.index)];
      r.failures = std::min(r.failures + 1, 64);
      r.at = now + retryDelayAfterFailures(r.failures);
    }
    // Once per data kind until it succeeds again, and one line for the
    // kinds of one service that start failing together (a service that
    // goes away fails for every kind the view asks at once).
    std::optional<std::chrono::steady_clock::time_point>& told =
        m_serviceFailureTold[kind == kMapDataKindIndoor ? 1 : 0];
    if (m_failureLogged.insert(kind).second && (!told || now - *told >= kRetryLongestDelay)) {
      first = true;
      told = now;
    }
  }
  if (first) {
    // Once until the service answers again; the address is logged without
    // the request's query, which may carry the key, and without a password
    // or query of its own.
    const std::string address =
        platform::net::address_for_log(kind == kMapDataKindIndoor ? indoorServer() : baseServer());
    mapkit::SystemLog("The map data service at \"" + address + "\" fails for data kind " + std::to_string(kind) +
                      ": " + error.description +
                      " (" + std::to_string(error.code) + "). Each grid that failed is asked again after " +
                      std::to_string(kRetryFirstDelay.count()) + " ms, the delay doubling up to " +
                      std::to_string(kRetryLongestDelay.count() / 1000) + " s while it fails.");
  }
}

void VexaCoreDataProvider::noteSuccess(const std::vector<VXGLMapSourceGridData>& grids, int kind) {
  std::lock_guard<std::mutex> lock(m_retryMutex);
  for (const VXGLMapSourceGridData& g : grids) m_retry.erase(retryKey(g.dataSource, g.gridName, g.index));
  m_failureLogged.erase(kind);
}

void VexaCoreDataProvider::requestMapDataWithTiles(std::vector<VXGLMapSourceGridData> grids, int kind,
                                                   const std::shared_ptr<QVCallbackBridge>& bridge) {
  const std::string url = requestURLWithGridList(grids, kind);
  if (url.empty()) {
    // A kind without a service asks for nothing; an address that makes no
    // URL is a failure the host hears of, paced like any other.
    if (kind == kMapDataKindIndoor || PathOfKind(kind)) {
      const mapkit::Error error{mapkit::kURLErrorDomain, mapkit::kURLErrorBadURL,
                                "The service address is not an http or https address with a host."};
      noteFailure(grids, kind, error);
      if (bridge) bridge->triggerFailLoadingWithError(error);
    }
    releaseGrids(grids);
    return;
  }
  platform::net::request req;
  req.url = url;
  req.timeout = std::chrono::seconds(25);
  auto shared = std::make_shared<const std::vector<VXGLMapSourceGridData>>(std::move(grids));
  std::weak_ptr<QVCallbackBridge> weakBridge = bridge;
  auto result = [this, shared, kind, weakBridge](const std::string* data, const mapkit::Error* error) {
    std::shared_ptr<QVCallbackBridge> b = weakBridge.lock();
    if (error) {
      noteFailure(*shared, kind, *error);
      if (b) b->triggerFailLoadingWithError(*error);
    } else if (data) {
      // A reply that hands the engine nothing (a failed status, no record
      // that fits) is a failed load, not a finished one.
      if (processRecivedData(*data, kind) > 0) {
        noteSuccess(*shared, kind);
        if (b) b->triggerFinishLoadingWithDataSize(static_cast<long>(data->size()));
      } else {
        const mapkit::Error noRecord{mapkit::kURLErrorDomain, mapkit::kURLErrorBadServerResponse,
                                     "The reply holds no usable record."};
        noteFailure(*shared, kind, noRecord);
        if (b) b->triggerFailLoadingWithError(noRecord);
      }
    }
    releaseGrids(*shared);
  };
  auto discarded = [shared] { releaseGrids(*shared); };
  auto op = std::make_shared<QVDataDownloadOperation>(std::move(req), std::move(result), std::move(discarded));
  op->setQueuePriority(priorityForOperationWithSourceType(kind));
  m_downloader->downloadWithOperation(op);
  if (bridge) bridge->triggerWillStartLoading();
}

int VexaCoreDataProvider::processRecivedData(const std::string& reply, int kind) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size());
  return vx_split_map_data_reply(bytes, kind,
                                 [&](const MapDataPayload& p) { putMapData(kind, p.bytes, p.tileName); });
}

void VexaCoreDataProvider::putMapData(int kind, std::span<const std::uint8_t> payload, const std::string& tileName) {
  if (tileName.empty() || payload.size() > static_cast<std::size_t>(INT32_MAX)) return;
  std::shared_lock<std::shared_mutex> lock(m_renderMutex);
  if (m_render == nullptr) return;
  const int size = static_cast<int>(payload.size());
  if (kind == kKindTraffic)
    m_render->updataTmcCacheWithDatatype(kind, payload.data(), size, tileName.c_str());
  else
    m_render->putMapDataWithDataType(kind, payload.data(), size);
}
