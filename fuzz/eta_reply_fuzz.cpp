// Traffic update replies from the network: any bytes through the reply
// decoder. A decoded path must hold every link and incident it counts, with
// names of their stated lengths; a refused reply may keep only whole paths.
// Half the inputs get a header with the true length and version 1, so that
// mutations reach the path records.

#include <cstdint>
#include <cstring>
#include <vector>

#include "raz/traffic/eta_decoder.hpp"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Walk(const ETATrafficUpdate::ETADecoder10& d, bool complete) {
  for (unsigned short i = 0; i < d.PathCount(); ++i) {
    const ETATrafficUpdate::ETAPath* p = d.GetPath(i);
    if (p == nullptr) {
      Check(!complete);
      continue;
    }
    Check(p->congestion.name.size() == p->congestion.nameLength);
    Check(p->restriction.name.size() == p->restriction.nameLength);
    uint64_t sum = p->eta;
    for (unsigned short k = 0; k < p->linkCount; ++k) {
      const ETATrafficUpdate::ETALink* link = p->GetLink(k);
      Check(link != nullptr);
      Check(link->status <= 7);
      sum += link->time;
    }
    for (unsigned short k = 0; k < p->incidentCount; ++k) {
      const ETATrafficUpdate::ETAIncident* incident = p->GetIncident(k);
      Check(incident != nullptr);
      Check(incident->name.size() == incident->nameLength);
    }
    (void)sum;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (size >= 7 && (data[0] & 1)) {
    const uint32_t n = uint32_t(size > 0xFFFFFF ? 0xFFFFFF : size);
    bytes[0] = uint8_t(n);
    bytes[1] = uint8_t(n >> 8);
    bytes[2] = uint8_t(n >> 16);
    bytes[3] = 1;
  }
  ETATrafficUpdate::ETADecoder10 d;
  const int ok = d.Decode(bytes.data(), unsigned(bytes.size()));
  Walk(d, ok == 1);
  d.Reset();
  Check(d.PathCount() == 0 && d.GetPath(0) == nullptr);
  return 0;
}
