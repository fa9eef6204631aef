// The car engine's host protocol driven by arbitrary sequences: modules file
// requests under any model, the host answers with any connection id, model,
// state and length, and sets any parameter. The engine must never crash,
// never hold more than 512 connections, never hand out a connection id that
// is still live, and end a connection only with a final state (1 to 4).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "raz/core/facade/frame_for_raz_idle.hpp"
#include "raz/core/facade/tbt.hpp"

namespace {

class Host final : public CFrameForRAZIdle {
 public:
  std::set<int> live;
  void RequestHTTP(int, int connectionId, int, const char*, const char*, const char*, int) override {
    if (!live.insert(connectionId).second) std::abort();  // id reused while live
  }
};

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
  std::set<int>& live = engine->host.live;
  size_t pos = 0;
  auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
  while (pos < size) {
    const uint8_t op = next() % 4;
    const int model = kModels[next() % (sizeof kModels / sizeof kModels[0])];
    // Connection ids: mostly live ones, sometimes any number.
    int id = static_cast<int8_t>(next());
    if (!live.empty() && (id & 1) == 0) {
      auto it = live.begin();
      std::advance(it, static_cast<size_t>(id & 0x7F) % live.size());
      id = *it;
    }
    switch (op) {
      case 0: {
        const int before = tbt.ConnectionCount();
        const int sent = tbt.NetRequestHTTP(model, id, "http://127.0.0.1/", "k:v", "body", 4, next() & 1);
        if (sent != (before < 512 ? 1 : 0)) std::abort();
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
        const int before = tbt.ConnectionCount();
        const bool wasLive = live.count(id) != 0;
        tbt.SetNetRequestState(model, id, state);
        const bool ended = state >= 1 && state <= 4 && wasLive;
        if (ended) live.erase(id);
        if (tbt.ConnectionCount() != before - (ended ? 1 : 0)) std::abort();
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
    if (tbt.ConnectionCount() > 512 || tbt.ConnectionCount() != static_cast<int>(live.size())) std::abort();
  }
  return 0;
}
