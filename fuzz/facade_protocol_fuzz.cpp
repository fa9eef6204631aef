// The car engine's host protocol driven by arbitrary sequences: modules file
// requests under any model, the host answers with any connection id, model,
// state and length, and sets any parameter. The engine must never crash,
// never hold more than 512 connections, never hand out a connection id that
// is still live, and end a connection only with a final state (1 to 4).
//
// The engine's own threads file requests too (the traffic radio logs on half
// a second after Init, the traffic thread asks for updates): the host keeps
// its connection set under a lock, and the checks hold whatever those
// threads do meanwhile. They only add connections, and the engine counts a
// connection before it asks the host, so at each check the engine holds at
// least the connections the host saw and at most a few more in flight.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "raz/core/facade/frame_for_raz_idle.hpp"
#include "raz/core/facade/tbt.hpp"

namespace {

class Host final : public CFrameForRAZIdle {
 public:
  void RequestHTTP(int, int connectionId, int, const char*, const char*, const char*, int) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!live.insert(connectionId).second) std::abort();  // id reused while live
    ++requests;
  }
  std::vector<int> Live() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::vector<int>(live.begin(), live.end());
  }
  bool IsLive(int id) {
    std::lock_guard<std::mutex> lock(mutex);
    return live.count(id) != 0;
  }
  void End(int id) {
    std::lock_guard<std::mutex> lock(mutex);
    live.erase(id);
  }
  size_t LiveCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return live.size();
  }
  long Requests() {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
  }

 private:
  std::mutex mutex;
  std::set<int> live;
  long requests = 0;
};

// Requests of the engine's own threads that may be counted by the engine
// but not yet seen by the host at a check.
constexpr int kInFlightBound = 8;

struct Engine {
  Host host;
  CTBT tbt;
  Engine() {
    // No log folder below the work path: the run writes no files.
    if (tbt.Init(&host, "/nonexistent-vexa-fuzz", "code", "0", "device") != 1) std::abort();
  }
};

const int kModels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 101, -1, 1000};
const char* const kKeys[] = {"userid", "userpwd", "guidemode", "voicepackid", "vehicleid", "tmcAddress",
                             "rpAddress", "deviceID", "userCode", "userGuideFlag", "cifa", "destnames",
                             "vecMagMapAdsress", "trafficRadarAddress", "other"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine* engine = new Engine();
  CTBT& tbt = engine->tbt;
  Host& host = engine->host;
  size_t pos = 0;
  auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
  while (pos < size) {
    const uint8_t op = next() % 4;
    const int model = kModels[next() % (sizeof kModels / sizeof kModels[0])];
    // Connection ids: mostly live ones, sometimes any number.
    int id = static_cast<int8_t>(next());
    if ((id & 1) == 0) {
      const std::vector<int> live = host.Live();
      if (!live.empty()) id = live[static_cast<size_t>(id & 0x7F) % live.size()];
    }
    switch (op) {
      case 0: {
        const long before = host.Requests();
        const int sent = tbt.NetRequestHTTP(model, id, "http://127.0.0.1/", "k:v", "body", 4, next() & 1);
        // A refusal means the list was full: nothing but the host's own
        // states ends a connection, so it is still full.
        if (sent == 0 && tbt.ConnectionCount() != 512) std::abort();
        if (sent == 1 && host.Requests() <= before) std::abort();
        break;
      }
      case 1: {
        const size_t length = next();
        const size_t take = length < size - pos ? length : size - pos;
        // Sometimes a negative length, never more bytes than there are.
        const int claimed = (length & 1) ? -static_cast<int>(take) : static_cast<int>(take);
        tbt.ReceiveNetData(model, id, take ? data + pos : nullptr, claimed);
        pos += take;
        break;
      }
      case 2: {
        const int state = static_cast<int8_t>(next()) % 8;
        const int seenBefore = static_cast<int>(host.LiveCount());
        const int before = tbt.ConnectionCount();
        const bool wasLive = host.IsLive(id);
        tbt.SetNetRequestState(model, id, state);
        const bool ended = state >= 1 && state <= 4 && wasLive;
        if (ended) host.End(id);
        // Only a final state ends a connection, and only the one it names.
        // (Checked when no request of another thread was in flight, which
        // this id could name without the host having seen it.)
        if (before == seenBefore && tbt.ConnectionCount() < before - (ended ? 1 : 0)) std::abort();
        break;
      }
      default: {
        const char* key = kKeys[next() % (sizeof kKeys / sizeof kKeys[0])];
        const size_t length = next() * 3;
        std::string value;
        for (size_t i = 0; i < length && pos < size; ++i) value.push_back(static_cast<char>(next()));
        tbt.SetParam(key, value.c_str());
        break;
      }
    }
    // Read the host's set first: the engine's count can only grow meanwhile.
    const int seen = static_cast<int>(host.LiveCount());
    const int count = tbt.ConnectionCount();
    if (count > 512 || count < seen || count > seen + kInFlightBound) std::abort();
  }
  return 0;
}
