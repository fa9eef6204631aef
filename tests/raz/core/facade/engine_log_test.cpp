/*
 * Drives the engine's text log against a temporary folder and reads the written files back. An
 * entry reaches the disk only when a work path is set and its kvtbtlog folder already exists; the
 * kind and the local day pick the file, and the stamp and line-end arguments shape the text. The
 * fixture fixes time zone and clock, so the tests can spell out expected names and contents in
 * full.
 */
#include "raz/core/facade/engine_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "raz/baselib/clock.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using raz::EngineLog;

// Local time pinned to UTC and the engine clock to a chosen moment.
class EngineLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    RAZ_BaseLib::SetClock(&m_clock);
    std::filesystem::create_directory(m_work / "kvtbtlog");
    m_log.SetWorkPath(m_work.str());
  }
  // The engine clock is global and points into this fixture, so it must be let go before m_clock
  // is destroyed.
  void TearDown() override { RAZ_BaseLib::SetClock(nullptr); }

  // 2024-03-05 hh:mm:ss.ms UTC.
  void SetTime(int hh, int mm, int ss, int ms) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024.
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = hh;
    t.tm_min = mm;
    t.tm_sec = ss;
    // timegm reads the fields as UTC, which matches the TZ set in SetUp; time_t holds whole
    // seconds here, so the milliseconds are added afterwards.
    const std::time_t secs = ::timegm(&t);
    m_clock.SetWall(std::chrono::system_clock::from_time_t(secs) + std::chrono::milliseconds(ms));
  }
  std::string Read(const std::string& name) { return test_support::read_file(m_work / ("kvtbtlog/" + name)); }

  RAZ_BaseLib::ManualClock m_clock;
  test_support::temp_dir m_work;
  EngineLog m_log;
};

TEST_F(EngineLogTest, WritesNothingWithoutLogFolder) {
  std::filesystem::remove(m_work / "kvtbtlog");
  m_log.AppendLogInfo(raz::kLogGPS, "fix");
  m_log.Printf(raz::kLogNotify, "I %s", "UpdateNaviInfo");
  EXPECT_TRUE(std::filesystem::is_empty(m_work.path()));
}

TEST_F(EngineLogTest, WritesNothingWithoutWorkPath) {
  EngineLog log;
  log.AppendLogInfo(raz::kLogDG, "text");
  EXPECT_TRUE(std::filesystem::is_empty(m_work / "kvtbtlog"));
}

TEST_F(EngineLogTest, FileNameCarriesLocalDayAndKindName) {
  struct Row {
    int kind;
    const char* name;
  };
  // Every kind maps to its own file; numbers outside the table fall back to
  // the guidance log rather than to an odd name.
  const Row rows[] = {{1, "dg"},        {2, "vp"},           {3, "traffic"},  {4, "tmc"},
                      {5, "rp"},        {6, "gps"},          {7, "temp"},     {8, "dgupdate"},
                      {9, "etareport"}, {10, "probe"},       {11, "probe_upload"},
                      {12, "matchinfo"}, {13, "offroute_rpt"}, {14, "notify"}, {15, "track"},
                      {16, "camera_update"}, {17, "magmap"}, {0, "dg"},        {18, "dg"},
                      {-1, "dg"}};
  std::tm day{};
  day.tm_year = 124;
  day.tm_mon = 2;
  day.tm_mday = 5;
  for (const Row& row : rows) {
    EXPECT_EQ(EngineLog::GetLogFileName("/w/kvtbtlog", row.kind, day),
              std::string("/w/kvtbtlog/log_20240305_") + row.name + ".txt")
        << "kind " << row.kind;
  }
}

TEST_F(EngineLogTest, TimeStampAndLineEndModes) {
  SetTime(9, 8, 7, 65);
  m_log.AppendLogInfo(raz::kLogRP, "first", 1, raz::kLineEndOne);
  // Mode 0 without a stamp continues the line; mode 2 ends it with a blank line.
  m_log.AppendLogInfo(raz::kLogRP, "second", 0, raz::kLineEndNone);
  m_log.AppendLogInfo(raz::kLogRP, "-more", 0, raz::kLineEndTwo);
  // Empty and null texts write nothing, not even the requested stamp or line end, so the file
  // stops after the blank line.
  m_log.AppendLogInfo(raz::kLogRP, "", 1, raz::kLineEndOne);
  m_log.AppendLogInfo(raz::kLogRP, nullptr, 1, raz::kLineEndOne);
  EXPECT_EQ(Read("log_20240305_rp.txt"), "09:08:07.065, first\nsecond-more\n\n");
}

TEST_F(EngineLogTest, LengthBoundedEntryTakesOnlyItsBytes) {
  SetTime(12, 0, 0, 0);
  // The third argument is a byte count: 3 of "abcdef" leaves "abc", while a count of 0 or a null
  // text adds nothing, not even a line end.
  m_log.AppendLogInfo(raz::kLogVP, "abcdef", 3, 0, raz::kLineEndOne);
  m_log.AppendLogInfo(raz::kLogVP, "xyz", 0, 0, raz::kLineEndOne);
  m_log.AppendLogInfo(raz::kLogVP, nullptr, 4, 0, raz::kLineEndOne);
  EXPECT_EQ(Read("log_20240305_vp.txt"), "abc\n");
}

TEST_F(EngineLogTest, EntriesEitherSideOfMidnightGoToTwoFiles) {
  SetTime(23, 59, 59, 900);
  m_log.AppendLogInfo(raz::kLogGPS, "before");
  // 23:59:59.900 plus 200 ms is 00:00:00.100 on 6 March, so the day must be taken anew for each
  // entry.
  m_clock.Advance(std::chrono::milliseconds(200));
  m_log.AppendLogInfo(raz::kLogGPS, "after");
  EXPECT_EQ(Read("log_20240305_gps.txt"), "23:59:59.900, before\n");
  EXPECT_EQ(Read("log_20240306_gps.txt"), "00:00:00.100, after\n");
}

TEST_F(EngineLogTest, CreatesFilesReadableByOwnerOnly) {
  SetTime(10, 0, 0, 0);
  m_log.AppendLogInfo(raz::kLogTemp, "116.3, 39.9");
  struct stat st {};
  ASSERT_EQ(::stat((m_work / "kvtbtlog/log_20240305_temp.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EngineLogTest, LongWorkPathKeepsWholeFileName) {
  // A work path of 511 bytes makes a file name well past 512 bytes; it must
  // be formed whole, not cut.
  std::filesystem::path deep = m_work.path();
  while (deep.string().size() < 511 - 101) deep /= std::string(100, 'd');
  // From a short temporary path the loop stops between 410 and 510 bytes, as each round adds 101
  // with its slash. The last part fills the rest, less one for its own slash: from 20 bytes, four
  // rounds give 424, and 86 letters make 511.
  deep /= std::string(511 - deep.string().size() - 1, 'e');
  ASSERT_EQ(deep.string().size(), 511u);
  std::filesystem::create_directories(deep / "kvtbtlog");
  EngineLog log;
  log.SetWorkPath(deep.string());
  SetTime(10, 0, 0, 0);
  log.AppendLogInfo(raz::kLogOffRouteRpt, "report", 0, raz::kLineEndOne);
  const auto file = deep / "kvtbtlog/log_20240305_offroute_rpt.txt";
  // 511 bytes, 10 for "/kvtbtlog/" and 29 for the file name make 550.
  EXPECT_GT(file.string().size(), 512u);
  EXPECT_EQ(test_support::read_file(file), "report\n");
}

TEST_F(EngineLogTest, EncodeScramblesAtMostTwelveCharactersAndMarks) {
  char out[32];
  EngineLog::encode("116.123456", out);
  const std::string coded = out;
  ASSERT_EQ(coded.size(), 10u + 4u);
  EXPECT_EQ(coded.substr(10), "#~#~");
  EXPECT_EQ(coded.find("116"), std::string::npos);

  EngineLog::encode("1234567890123456", out);
  // Sixteen characters go in, but only 12 coded ones and the 4-character mark come out.
  EXPECT_EQ(std::string(out).size(), 12u + 4u);

  char same[32];
  // The same input must give the same code again, even after another text was encoded in between.
  EngineLog::encode("116.123456", same);
  EXPECT_STREQ(same, coded.c_str());
}

TEST_F(EngineLogTest, UpdateLogFileNameIsEmptied) {
  char name[8] = "abc";
  EngineLog::GetUpdateLogFileName(name, sizeof name);
  EXPECT_STREQ(name, "");
  EngineLog::GetUpdateLogFileName(nullptr, 8);
}

}  // namespace
