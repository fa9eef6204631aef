#include "raz/traffic/probe_manager.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "raz/position/probe_information.hpp"
#include "raz/traffic/gps_data_info.hpp"
#include "raz/traffic/itraffic_radio.hpp"

namespace {

using ProbeMan::CProbeManager;

struct Package {
  std::vector<unsigned char> bytes;
  int result;
};

// A radio that only keeps the packages it is handed.
class PackageSink final : public ITrafficRadio {
 public:
  std::vector<Package> packages;

  int Initial(IFrameForTrafficRadio*, const char*, const char*, const char*, const char*) override { return 1; }
  int RequestTraffic(int, const double*, int, int) override { return 0; }
  void UpdateConnectInfo(int, int) override {}
  void SetNetRequestState(int, int, int) override {}
  int ReceiveNetData(int, int, const unsigned char*, int) override { return 0; }
  void UpdatePF(const unsigned char* package, int length, int result) override {
    packages.push_back({std::vector<unsigned char>(package, package + length), result});
  }
  int PlayTrafficRadioAround(int, double, double, int) override { return 1; }
  int PlayTrafficRadarManual(int, const double*) override { return 0; }
  int PlayWholeRouteTraffic(int, int, const char*) override { return 0; }
  void SetGPSInfor(tag_ProbeInformation&) override {}
  void SetRequestFreq(int) override {}
  void SetIsExtract(int) override {}
  tag_GPSDataInfo* GetRecentGPS(int, int, int& count) override {
    count = 0;
    return nullptr;
  }
  void SetURLAddress(const char*) override {}
  void SetDeviceID(const char*) override {}
  void SetUserCode(const char*) override {}
  void OnRecordLog(int, const char*, int, int, int, int) override {}
  void OffsetCoor(double&, double&) override {}
  void SetDetectedMode(int) override {}
};

// A fix at `t` seconds of 2026-12-17, `north` metres north of a start point.
tag_ProbeInformation Fix(int t, double north, double speed, int day = 17, int month = 12) {
  tag_ProbeInformation p;
  p.year = 2026;
  p.month = month;
  p.day = day;
  p.hour = t / 3600;
  p.minute = t / 60 % 60;
  p.second = t % 60;
  p.longitude = 116.3;
  p.latitude = 39.9 + north / 111000.0;
  p.speed = speed;
  p.course = 0;
  p.onRoute = 1;
  p.naviRunning = 1;
  p.matchedX = static_cast<uint32_t>(p.longitude * 3600000.0);
  p.matchedY = static_cast<uint32_t>(p.latitude * 3600000.0);
  return p;
}

int Le16(const std::vector<unsigned char>& b, int at) { return b[at] | (b[at + 1] << 8); }

class ProbeManagerTest : public ::testing::Test {
 protected:
  PackageSink sink;
  CProbeManager probes{&sink};
};

TEST_F(ProbeManagerTest, RepeatedSecondsAndLateFixesAreNotLogged) {
  probes.ProbeProc(Fix(36000, 0, 30));
  probes.ProbeProc(Fix(36000, 5, 30));
  EXPECT_EQ(probes.LoggedCount(), 1);
  probes.ProbeProc(Fix(36030, 10, 30));
  probes.ProbeProc(Fix(36010, 20, 30));  // 20 s older: ignored
  EXPECT_EQ(probes.LoggedCount(), 2);
  probes.ProbeProc(Fix(35990, 30, 30));  // 40 s older: a break restarts the log
  EXPECT_EQ(probes.LoggedCount(), 1);
}

TEST_F(ProbeManagerTest, MidnightWithinTwoMinutesOfTheNextDayIsNoBreak) {
  struct Case {
    int day2, month2;
    int expected;
  };
  // 31 December 23:59:50, then 00:00:30 on the date given.
  const Case cases[] = {{1, 1, 2}, {2, 1, 1}};
  for (const Case& c : cases) {
    PackageSink s;
    CProbeManager p(&s);
    tag_ProbeInformation a = Fix(86390, 0, 30, 31, 12);
    p.ProbeProc(a);
    tag_ProbeInformation b = Fix(30, 10, 30, c.day2, c.month2);
    b.year = 2027;
    p.ProbeProc(b);
    EXPECT_EQ(p.LoggedCount(), c.expected) << c.day2;
  }
}

TEST_F(ProbeManagerTest, FullBatchIsCutWithResultOneAndPacked) {
  probes.SetFirstRequestState(1);  // first request done
  for (int i = 0; i < 60; ++i) probes.ProbeProc(Fix(36000 + i, i * 10.0, 36));
  ASSERT_EQ(sink.packages.size(), 1u);
  const Package& pkg = sink.packages[0];
  EXPECT_EQ(pkg.result, 1);
  // The first point and every 5 s after it: 12 points, M plus 11 older ones.
  EXPECT_EQ(pkg.bytes.size(), 23u + 11 * 6);
  EXPECT_EQ(pkg.bytes[0], pkg.bytes.size());
  EXPECT_EQ(Le16(pkg.bytes, 1), 0x12E2);  // on route, morning, navigating
  EXPECT_EQ(pkg.bytes[22], 128 + 36);
  EXPECT_EQ(Le16(pkg.bytes, 20), 36055);  // M is the 56th second
  // Newest older point first: 5 s before M, 50 m south.
  EXPECT_EQ(static_cast<int8_t>(pkg.bytes[23 + 4]), -5);
  EXPECT_LT(static_cast<int16_t>(Le16(pkg.bytes, 23)), 0);
  EXPECT_EQ(probes.BatchSize(), 0);
}

TEST_F(ProbeManagerTest, FirstFastStretchGoesOutWhileTheFirstRequestIsPending) {
  for (int i = 0; i < 5; ++i) probes.ProbeProc(Fix(36000 + i, i * 10.0, 36));
  ASSERT_EQ(sink.packages.size(), 1u);
  // Driving and the first request pending: moved only 40 m, so result 3.
  EXPECT_EQ(sink.packages[0].result, 3);
}

TEST(ProbeCuts, LongSelectionsAreSplitFromTheOldest) {
  struct Case {
    int selected;
    std::vector<int> parts;
  };
  const Case cases[] = {{60, {38, 22}}, {55, {38, 17}}, {54, {20, 34}}, {38, {38}}, {120, {38, 38, 20, 24}}};
  for (const Case& c : cases) {
    std::vector<int> parts;
    int left = c.selected;
    while (int take = CProbeManager::NextCut(left)) {
      parts.push_back(take);
      left -= take;
    }
    parts.push_back(left);
    EXPECT_EQ(parts, c.parts) << c.selected;
  }
}

TEST_F(ProbeManagerTest, LongestBatchesTheManagerMakesStayBelowTheCut) {
  // The longest selection a batch can give: a batch goes out once its first
  // sample is more than 120 s old, and its points are at least 5 s apart, so
  // a fix every 5 s at 36 km/h selects 25 points however large the batch may
  // grow. That is below the 39 points from which a selection is cut into
  // several packages: each batch goes out as one package with its result.
  probes.SetFirstRequestState(1);
  probes.SetSampleFrequency(120);
  for (int i = 0; i < 101; ++i) probes.ProbeProc(Fix(36000 + 5 * i, i * 50.0, 36));
  std::string sent;
  for (const Package& pkg : sink.packages) {
    sent += std::to_string(pkg.result) + ":" + std::to_string(pkg.bytes.size()) + " ";
  }
  ASSERT_EQ(sink.packages.size(), 4u) << sent;
  for (const Package& pkg : sink.packages) {
    EXPECT_EQ(pkg.result, 1) << sent;
    EXPECT_EQ(pkg.bytes.size(), 23u + 24 * 6) << sent;  // 25 points: the main one and 24 older
    EXPECT_EQ(pkg.bytes[0], pkg.bytes.size());
  }
  EXPECT_EQ(CProbeManager::NextCut(25), 0);
  // Consecutive packages follow each other: each main point is the last
  // sample of its batch, 125 s after the one before.
  for (size_t i = 1; i < sink.packages.size(); ++i) {
    EXPECT_EQ(Le16(sink.packages[i].bytes, 20) - Le16(sink.packages[i - 1].bytes, 20), 125) << i;
  }
}

TEST_F(ProbeManagerTest, PackageOfOnlyTheMainPointIsTwentyThreeBytes) {
  probes.SetFirstRequestState(1);
  probes.ProbeProc(Fix(36000, 0, 20));
  probes.ProbeProc(Fix(36001, 5, 20));
  ASSERT_EQ(probes.ThinBatch(), 2);
  EXPECT_EQ(probes.PackSelection(1, 1, 1), 23);
  EXPECT_EQ(probes.Package()[0], 23);
}

TEST_F(ProbeManagerTest, OlderPointsTooFarOrTooOldAreLeftOutAcrossMidnight) {
  probes.SetFirstRequestState(1);
  // 23:59:50 and 23:59:55 before midnight, then a point 5 km away, then M.
  probes.ProbeProc(Fix(86390, 0, 30, 16));
  probes.ProbeProc(Fix(86395, 40, 30, 16));
  probes.ProbeProc(Fix(0, 5000, 30, 17));
  probes.ProbeProc(Fix(5, 5040, 30, 17));
  const int selected = probes.ThinBatch();
  ASSERT_EQ(selected, 4);
  // The 5-km jump does not fit a 16-bit delta: only the point 5 s before M.
  EXPECT_EQ(probes.PackSelection(0, 3, 1), 29);
  EXPECT_EQ(static_cast<int8_t>(probes.Package()[27]), -5);
  probes.ProbeProc(Fix(10, 5080, 30, 17));
  ASSERT_EQ(probes.ThinBatch(), 5);
  // From M at 00:00:10 the point at 23:59:55 is 15 s older, not a day newer.
  EXPECT_EQ(probes.PackSelection(0, 4, 1), 23 + 2 * 6);
}

TEST_F(ProbeManagerTest, RecentPositionsStepBackOverTheFirstOfTheMonth) {
  probes.ProbeProc(Fix(86300, 0, 30, 30, 11));
  probes.ProbeProc(Fix(86390, 500, 30, 30, 11));
  probes.ProbeProc(Fix(20, 1000, 30, 1, 12));
  int count = 3;
  tag_GPSDataInfo* recent = probes.GetRecentGPS(100, 5, count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(recent[2].day, 1);
  EXPECT_EQ(recent[2].month, 12);
  EXPECT_EQ(recent[1].day, 30);
  EXPECT_EQ(recent[1].month, 11);
  EXPECT_EQ(recent[0].hour, 23);
  delete[] recent;
  count = 0;
  EXPECT_EQ(probes.GetRecentGPS(100, 5, count), nullptr);
}

TEST_F(ProbeManagerTest, NewestPackageIsPackedWithoutSending) {
  unsigned char buffer[CProbeManager::kMaxPackage];
  int length = -1;
  probes.GetProbePackageData(buffer, length);
  EXPECT_EQ(length, 0);
  probes.SetFirstRequestState(1);
  for (int i = 0; i < 11; ++i) probes.ProbeProc(Fix(36000 + i, i * 10.0, 36));
  probes.GetProbePackageData(buffer, length);
  EXPECT_EQ(length, 23 + 2 * 6);
  EXPECT_EQ(buffer[0], length);
  EXPECT_TRUE(sink.packages.empty());
}

}  // namespace
