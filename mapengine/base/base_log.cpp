/*
 * A message goes first to the host's hook, then, formatted to text, to the most recently installed
 * LogCapture. The hook and the capturing flag are atomics, so with no capture installed a message
 * takes no lock here. With one, g_capture_mutex is taken before the capture's own m_mutex, and
 * that order must be kept to avoid a deadlock.
 */
#include "mapengine/base/base_log.hpp"

#include "mapengine/base/log_capture.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::atomic<VexabaseLogHook> g_hook{nullptr};

// The installed capture; changed and used under g_capture_mutex so a capture
// never goes away while a message is being added to it.
std::mutex g_capture_mutex;
telvoran::LogCapture* g_capture = nullptr;
std::atomic<bool> g_capturing{false};

std::string Format(const char* format, va_list args) {
  // The first vsnprintf only measures, but it uses up the list it reads, so it gets a copy and
  // args stays fresh for the second.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  // The extra byte holds the terminator vsnprintf writes; the resize below drops it.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  return text;
}

}  // namespace

void callback(const char* format, ...) {
  if (format == nullptr) return;
  if (VexabaseLogHook hook = g_hook.load(std::memory_order_acquire)) {
    va_list args;
    va_start(args, format);
    hook(format, args);
    va_end(args);
  }
  if (g_capturing.load(std::memory_order_acquire)) {
    va_list args;
    va_start(args, format);
    std::string line = Format(format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    // The flag was read without the lock, so the capture may have been destroyed since then; the
    // pointer has to be checked again here.
    if (g_capture != nullptr) g_capture->add(std::move(line));
  }
}

void call_back_init(VexabaseLogHook hook) {
  if (hook != nullptr) g_hook.store(hook, std::memory_order_release);
}

size_t Vexabase_PrintableText(const void* bytes, size_t n, char* output, size_t capacity) {
  if (output == nullptr || capacity == 0) return 0;
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto* in = static_cast<const unsigned char*>(bytes);
  size_t written = 0;
  for (size_t i = 0; in != nullptr && i < n; ++i) {
    const unsigned char c = in[i];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      if (written + 1 >= capacity) break;
      output[written++] = static_cast<char>(c);
    } else {
      // Four characters and the terminator must fit: byte 0x0A needs a capacity of 5 to give \x0A,
      // and with 4 the result is empty and the length 0.
      if (written + 4 >= capacity) break;
      output[written++] = '\\';
      output[written++] = 'x';
      output[written++] = kHex[c >> 4];
      output[written++] = kHex[c & 0xF];
    }
  }
  output[written] = '\0';
  return written;
}

namespace telvoran {

// Captures nest: the newest gets the messages, and its destructor puts the previous one back. They
// must therefore be destroyed in reverse order of construction.
LogCapture::LogCapture() {
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  m_previous = g_capture;
  g_capture = this;
  g_capturing.store(true, std::memory_order_release);
}

LogCapture::~LogCapture() {
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  g_capture = m_previous;
  g_capturing.store(g_capture != nullptr, std::memory_order_release);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

// The text must lie within a single stored message. An empty text matches as soon as one message
// is stored.
bool LogCapture::contains(const std::string& text) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const std::string& line : m_lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.clear();
}

void LogCapture::add(std::string line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.push_back(std::move(line));
}

}  // namespace telvoran

extern "C" {

void Vexabase_ResetLogReporter(void) {}
void Vexabase_SetCallObjectAndCallbackFunc(void* /*object*/, void* /*function*/) {}
void Vexabase_ReportLog(void) {}
void Vexabase_ReportLogDecoder(const char* /*format*/, ...) {}
void Vexabase_ReportLogFormat(void) {}
void Vexabase_ReportLogString(void) {}

}  // extern "C"
