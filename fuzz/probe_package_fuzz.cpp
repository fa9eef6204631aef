// Probe collection: sequences of fixes (times, dates, speeds, courses and
// positions from the input) through the sample log, the drive judgements,
// batches, thinning and packing; every package must stay within its 256 bytes
// and its own length byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "raz/position/probe_information.hpp"
#include "raz/traffic/gps_data_info.hpp"
#include "raz/traffic/itraffic_radio.hpp"
#include "raz/traffic/probe_manager.hpp"

namespace {

// Replays the input as a run of 12-byte records against one probe manager, each record being
// either a control call or a position fix. The clock and the position carry over from fix to fix,
// so what a record does depends on those before it. Packages come out by two ways: those handed to
// the radio given to the manager are checked for length, length byte and result code, while those
// fetched into a buffer in the loop are checked for length alone. A broken check aborts, which the
// fuzzer reports as a crash.
class CheckingRadio final : public ITrafficRadio {
 public:
  int Initial(IFrameForTrafficRadio*, const char*, const char*, const char*, const char*) override { return 1; }
  int RequestTraffic(int, const double*, int, int) override { return 0; }
  void UpdateConnectInfo(int, int) override {}
  void SetNetRequestState(int, int, int) override {}
  int ReceiveNetData(int, int, const unsigned char*, int) override { return 0; }
  void UpdatePF(const unsigned char* package, int length, int result) override {
    // A package is 23 bytes plus whole groups of 6, so 245 is 23 + 37 * 6. The length is tested
    // first, so the first byte is read only when there is one.
    if (length < 23 || length > 245 || package[0] != length || (length - 23) % 6 != 0) std::abort();
    if (result < 1 || result > 4) std::abort();
  }
  int PlayTrafficRadioAround(int, double, double, int) override { return 1; }
  int PlayTrafficRadarManual(int, const double*) override { return 0; }
  int PlayWholeRouteTraffic(int, int, const char*) override { return 0; }
  void SetGPSInfor(tag_ProbeInformation&) override {}
  void SetRequestFreq(int) override {}
  void SetIsExtract(int) override {}
  tag_GPSDataInfo* GetRecentGPS(int, int, int& count) override { return count = 0, nullptr; }
  void SetURLAddress(const char*) override {}
  void SetDeviceID(const char*) override {}
  void SetUserCode(const char*) override {}
  void OnRecordLog(int, const char*, int, int, int, int) override {}
  void OffsetCoor(double&, double&) override {}
  void SetDetectedMode(int) override {}
};

// Copies with memcpy because a field may start at an unaligned address, then moves the caller's
// pointer on. There is no bounds check: the caller must have enough bytes left.
template <typename T>
T Take(const uint8_t*& p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  p += sizeof(T);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckingRadio radio;
  // Declared after the radio, so it is destroyed first and its pointer stays valid throughout.
  ProbeMan::CProbeManager probes(&radio);
  // Must equal the sum of the Take calls below; a shorter tail is ignored.
  constexpr size_t kStep = 12;
  int t = 36000;
  double lat = 39.9, lon = 116.3;
  for (size_t at = 0; at + kStep <= size; at += kStep) {
    const uint8_t* p = data + at;
    const uint8_t op = Take<uint8_t>(p);
    const int8_t dt = Take<int8_t>(p);
    const int16_t north = Take<int16_t>(p);
    const int16_t east = Take<int16_t>(p);
    const uint8_t speed = Take<uint8_t>(p);
    const uint8_t course = Take<uint8_t>(p);
    const uint8_t flags = Take<uint8_t>(p);
    const uint8_t day = Take<uint8_t>(p);
    const uint16_t extra = Take<uint16_t>(p);
    switch (op % 16) {
      case 0: probes.SetSampleFrequency(extra); break;
      case 1: probes.SetFirstRequestState(flags & 1); break;
      case 2: probes.NotifySoundPlayed(); break;
      case 3: probes.NotifyTrafficRequest(); break;
      case 4: probes.NotifyTrafficReceived(); break;
      case 5: {
        unsigned char buffer[ProbeMan::CProbeManager::kMaxPackage];
        int length = 0;
        probes.GetProbePackageData(buffer, length);
        if (length < 0 || length > 245) std::abort();
        break;
      }
      case 6: {
        // Asks for 0 to 4, one more than the 3 accepted back; the array returned is freed here.
        int count = extra % 5;
        tag_GPSDataInfo* recent = probes.GetRecentGPS(north, speed, count);
        if (count < 0 || count > 3) std::abort();
        delete[] recent;
        break;
      }
      default: {
        // The second modulo keeps the time in range when dt is negative: 10 - 20 gives 86390. The
        // date does not follow the wrap.
        t = ((t + dt) % 86400 + 86400) % 86400;
        lat += north * 1e-6;
        lon += east * 1e-6;
        tag_ProbeInformation fix;
        fix.year = 2026;
        fix.month = 12;
        fix.day = 1 + day % 31;
        fix.hour = t / 3600;
        fix.minute = t / 60 % 60;
        fix.second = t % 60;
        fix.latitude = lat;
        fix.longitude = lon;
        fix.speed = (flags & 0x80) != 0 ? -1.0 : speed;
        // Reaches 510, so courses beyond a full circle are tried too.
        fix.course = course * 2;
        fix.onRoute = flags & 1;
        fix.naviRunning = (flags >> 1) & 1;
        fix.strategyFour = (flags >> 2) & 1;
        fix.lastPiece = (flags >> 3) & 1;
        fix.mainAction = extra % 12;
        fix.matchedX = static_cast<uint32_t>(lon * 3600000.0);
        fix.matchedY = static_cast<uint32_t>(lat * 3600000.0);
        probes.ProbeProc(fix);
        break;
      }
    }
  }
  return 0;
}
