// Traffic radio replies: the first byte picks the reply kind (logon, logout,
// front, whole route, around) and whether the rest is gzipped before intake;
// the radio must read or refuse every reply without reading past its buffers.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raz/position/probe_information.hpp"
#include "raz/traffic/itraffic_radio.hpp"
#include "raz/traffic/traffic_facility.hpp"
#include "raz/traffic/traffic_radio.hpp"

namespace {

class QuietFrame final : public IFrameForTrafficRadio {
 public:
  int NetRequestHTTP(int, const char*, const char*, const char*, int, int) override { return 1; }
  void ShowTrafficPanel(const unsigned char*, int) override {}
  void HideTrafficPanel() override {}
  int PlayNaviSound(int, const char16_t* text, int length) override {
    unsigned sum = 0;
    for (int i = 0; i < length; ++i) sum += text[i];
    return sum != 0xFFFFFFFFu ? 1 : 0;
  }
  void NotifyTrafficRequestState(int, int) override {}
  int GetPlayTrafficVoice() override { return 1; }
  void NotifyRequestTrafficInfo() override {}
  int IsSpareTime() override { return 1; }
  void GetTime(int32_t out[6]) override {
    for (int i = 0; i < 6; ++i) out[i] = 0;
  }
  void UpdateTrafficFacility(TrafficFacilityInfo&) override {}
  int isNaving() override { return 0; }
  void RecordTrafficLog(int, const char*, int, int, int, int) override {}
};

std::vector<unsigned char> Gzip(const uint8_t* data, size_t size) {
  z_stream s{};
  deflateInit2(&s, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> out(deflateBound(&s, size) + 32);
  s.next_in = const_cast<Bytef*>(data);
  s.avail_in = static_cast<uInt>(size);
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  static QuietFrame frame;
  static CTrafficRadio* radio = [] {
    auto* r = new CTrafficRadio(false);
    r->Initial(&frame, nullptr, "u", "b", "d");
    r->SetDetectedMode(2);
    return r;
  }();
  static constexpr int kCodes[5] = {0x1000001, 0x1000002, 0x1000003, 0x1000005, 0x1000006};
  const int code = kCodes[(data[0] & 0x7F) % 5];
  const bool gzip = (data[0] & 0x80) != 0;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  if (length == 0) return 0;
  if (gzip) {
    const std::vector<unsigned char> packed = Gzip(body, length);
    radio->ReceiveNetData(code, 1, packed.data(), static_cast<int>(packed.size()));
  } else {
    radio->ReceiveNetData(code, 1, body, static_cast<int>(length));
  }
  // A front query after each reply exercises the pincode and pid it may have set.
  unsigned char pkg[23] = {23};
  radio->UpdatePF(pkg, 23, 1);
  const double points[2] = {116.3, 39.9};
  radio->RequestTraffic(1, points, 1, 0);
  return 0;
}
