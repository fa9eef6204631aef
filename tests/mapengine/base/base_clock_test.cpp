/*
 * Checks that one replaceable clock serves all callers of `GetBaseClock`, and that null or the end
 * of a scoped install puts another clock back. Each test leaves its own clock uninstalled, because
 * the clocks are locals whose addresses must not outlive the test.
 */
#include "mapengine/base/base_clock.hpp"

#include <gtest/gtest.h>

namespace {
class FixedClock final : public telvoran::BaseClock {
 public:
  std::chrono::steady_clock::time_point Now() const override { return {}; }
  std::chrono::system_clock::time_point WallNow() const override { return {}; }
  void Sleep(std::chrono::milliseconds) override {}
};
}  // namespace

TEST(BaseClock, InstalledClockIsUsedAndNullRestoresSystem) {
  FixedClock fixed;
  telvoran::SetBaseClock(&fixed);
  EXPECT_EQ(&telvoran::GetBaseClock(), &fixed);
  telvoran::SetBaseClock(nullptr);
  EXPECT_NE(&telvoran::GetBaseClock(), &fixed);
  // `FixedClock` would give exactly 0 here, so a positive count shows that real wall time is back.
  EXPECT_GT(telvoran::GetBaseClock().WallNow().time_since_epoch().count(), 0);
}

TEST(BaseClock, ManualClockMovesOnlyWhenToldAndScopedInstallRestores) {
  telvoran::ManualBaseClock clock;
  {
    telvoran::ScopedBaseClock scoped(clock);
    const auto t0 = telvoran::GetBaseClock().Now();
    const auto w0 = telvoran::GetBaseClock().WallNow();
    EXPECT_EQ(telvoran::GetBaseClock().Now(), t0);
    telvoran::GetBaseClock().Sleep(std::chrono::milliseconds(250));  // returns at once, time moves
    EXPECT_EQ(telvoran::GetBaseClock().Now() - t0, std::chrono::milliseconds(250));
    // One sleep moves steady and wall time by the same 250 ms.
    EXPECT_EQ(telvoran::GetBaseClock().WallNow() - w0, std::chrono::milliseconds(250));
  }
  EXPECT_NE(&telvoran::GetBaseClock(), &clock);
}
