#pragma once
// Clocks of the base library, all read through telvoran::GetBaseClock().

#include <cstdint>

extern "C" {

// Unix time in whole seconds.
int32_t Vexabase_SecondNow(void);
// Wall-clock milliseconds since the Unix epoch.
int64_t Vexabase_MsecondNow(void);
// Wall-clock microseconds since the Unix epoch.
int64_t Vexabase_UsecondNow(void);
// Local date and time as "YYYY-MM-DD hh:mm:ss " (with the trailing space).
void Vexabase_TimeNow(char* buffer, int size);
// The last seven decimal digits of the Unix time, units digit first, "7" for
// positions beyond the number's length; 8 bytes with the terminator.
void Vexabase_TimeFlag(char* buffer);

}  // extern "C"
