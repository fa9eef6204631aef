/*
 * Runs the time readers against a manual clock that is installed for a scope, so the expected
 * values are exact and do not depend on the machine's time. At builds wall times from seconds and
 * microseconds since the epoch.
 */
#include "mapengine/base/base_time.hpp"

#include "mapengine/base/base_clock.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {
std::chrono::system_clock::time_point At(int64_t seconds, int64_t micros = 0) {
  return std::chrono::system_clock::time_point{} + std::chrono::seconds(seconds) + std::chrono::microseconds(micros);
}
}  // namespace

TEST(BaseTime, ClocksReadTheInstalledClock) {
  telvoran::ManualBaseClock clock(At(1700000000, 123456));
  telvoran::ScopedBaseClock scoped(clock);
  EXPECT_EQ(Vexabase_SecondNow(), 1700000000);
  // The 123456 microseconds are cut to 123 milliseconds; adding 1500 later gives 1623, which
  // carries into the next second.
  EXPECT_EQ(Vexabase_MsecondNow(), 1700000000123);
  EXPECT_EQ(Vexabase_UsecondNow(), 1700000000123456);
  clock.Advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(Vexabase_MsecondNow(), 1700000001623);
  const auto before = clock.Now();
  clock.SetWall(At(5));  // a wall step moves no monotonic time
  EXPECT_EQ(clock.Now(), before);
  EXPECT_EQ(Vexabase_SecondNow(), 5);
}

TEST(BaseTime, TimeNowWritesLocalDateAndTimeWithATrailingSpace) {
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  // The zone belongs to the whole process, so it is put back at the end. 1700000000 is 22:13:20
  // UTC on 14 November, and eight hours on it is 06:13:20 on the 15th.
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  telvoran::ManualBaseClock clock(At(1700000000));
  telvoran::ScopedBaseClock scoped(clock);
  char buffer[32];
  Vexabase_TimeNow(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "2023-11-15 06:13:20 ");
  char small[8];
  Vexabase_TimeNow(small, sizeof small);
  // Eight bytes hold seven characters and the terminator.
  EXPECT_STREQ(small, "2023-11");
  if (old_tz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(BaseTime, TimeFlagReversesTheLastSevenDigits) {
  struct Row {
    int64_t seconds;
    const char* flag;
  };
  const Row rows[] = {
      {1700000123, "3210000"},  // ten digits: the last seven, units first
      {12345, "5432177"},       // five digits: the missing positions are 7
      {0, "0777777"},
  };
  for (const Row& row : rows) {
    telvoran::ManualBaseClock clock(At(row.seconds));
    telvoran::ScopedBaseClock scoped(clock);
    // Room for seven digits and the terminator. 12345 gives 5, 4, 3, 2, 1 and then two 7s; zero
    // still counts as one digit, a 0 followed by six 7s.
    char flag[8];
    Vexabase_TimeFlag(flag);
    EXPECT_STREQ(flag, row.flag) << row.seconds;
  }
}
