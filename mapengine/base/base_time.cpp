/*
 * Turns the base clock's wall time into numbers and short texts. Everything starts from one
 * microsecond reading; the seconds derived from it are rounded toward the past, and both text
 * functions build on them.
 */
#include "mapengine/base/base_time.hpp"

#include "mapengine/base/base_clock.hpp"
#include "mapengine/base/base_text.hpp"

#include <chrono>
#include <ctime>

namespace {
int64_t WallMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             telvoran::GetBaseClock().WallNow().time_since_epoch())
      .count();
}
int64_t WallSeconds() {
  const int64_t us = WallMicros();
  // Plain division would round toward zero before the epoch: -1 microsecond gives -((1 + 999999) /
  // 1000000) = -1 second, not 0.
  return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}
}  // namespace

extern "C" {

int32_t Vexabase_SecondNow(void) { return static_cast<int32_t>(WallSeconds()); }

int64_t Vexabase_MsecondNow(void) { return WallMicros() / 1000; }

int64_t Vexabase_UsecondNow(void) { return WallMicros(); }

void Vexabase_TimeNow(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  const std::time_t t = static_cast<std::time_t>(WallSeconds());
  std::tm local{};
  localtime_r(&t, &local);
  Vexabase_Snprintf(buffer, static_cast<size_t>(size), "%04d-%02d-%02d %02d:%02d:%02d ", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

void Vexabase_TimeFlag(char* buffer) {
  if (buffer == nullptr) return;
  int64_t t = WallSeconds();
  if (t < 0) t = -t;
  int digits = 1;
  for (int64_t v = t / 10; v > 0; v /= 10) ++digits;
  // 1234567890 gives "0987654" and 42 gives "2477777".
  for (int i = 0; i < 7; ++i) {
    if (i < digits) {
      buffer[i] = static_cast<char>('0' + t % 10);
      t /= 10;
    } else {
      buffer[i] = '7';
    }
  }
  buffer[7] = '\0';
}

}  // extern "C"
