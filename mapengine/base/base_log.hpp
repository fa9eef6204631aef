#pragma once
// The engine-wide printf-style log hook. The host may set one hook for the
// process; the engine writes its diagnostics through `callback`, always with a
// fixed format text (data goes in as arguments, never as the format).

#include <cstdarg>
#include <cstddef>

typedef void (*VexabaseLogHook)(const char* format, va_list args);

// Hands the message to the hook when one is set, and to a LogCapture when a
// test has one installed. May be called from any thread at once; the host's
// hook must accept that.
void callback(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sets the process-wide hook. A null hook is ignored, so a set hook stays.
void call_back_init(VexabaseLogHook hook);

// Writes n outside bytes as a text that is safe to log with "%s": printable
// ASCII stays, any other byte becomes \xHH (a backslash too). Stops before a
// piece that would not fit; always terminated when capacity > 0. Returns the
// length written.
size_t Vexabase_PrintableText(const void* bytes, size_t n, char* output, size_t capacity);

extern "C" {

// Log reporter entry points; each does nothing.
void Vexabase_ResetLogReporter(void);
void Vexabase_SetCallObjectAndCallbackFunc(void* object, void* function);
void Vexabase_ReportLog(void);
void Vexabase_ReportLogDecoder(const char* format, ...);
void Vexabase_ReportLogFormat(void);
void Vexabase_ReportLogString(void);

}  // extern "C"
