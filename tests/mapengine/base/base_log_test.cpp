/*
 * Checks that formatted log messages reach an installed hook, that captures nest, and that raw
 * bytes can be made printable. A message goes to the innermost capture and also to the host hook,
 * whose lines are kept under a mutex in a global list.
 */
#include "mapengine/base/base_log.hpp"

#include "mapengine/base/log_capture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
std::mutex g_mutex;
std::vector<std::string> g_host_lines;
void HostHook(const char* format, va_list args) {
  char line[256];
  // Formatting uses a local buffer, so the lock is needed only for the shared list.
  std::vsnprintf(line, sizeof line, format, args);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_host_lines.emplace_back(line);
}
}  // namespace

TEST(BaseLog, HookGetsEveryMessageAndCannotBeRemoved) {
  callback("before any hook %d", 1);  // nothing to call: nothing happens
  call_back_init(HostHook);
  call_back_init(nullptr);
  {
    telvoran::LogCapture capture;
    callback("Decode chapter: %s failed!", "eLine_Chapter");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Decode chapter: eLine_Chapter failed!"});
    {
      telvoran::LogCapture inner;
      callback("%s", "inner");
      EXPECT_TRUE(inner.contains("inner"));
    }
    EXPECT_FALSE(capture.contains("inner"));
    capture.clear();
    EXPECT_TRUE(capture.lines().empty());
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  ASSERT_GE(g_host_lines.size(), 2u);
  // The last host line is "inner", which puts the chapter message second from the end. Counting
  // from the back allows for lines left by earlier runs.
  EXPECT_EQ(g_host_lines[g_host_lines.size() - 2], "Decode chapter: eLine_Chapter failed!");
  Vexabase_ResetLogReporter();
  Vexabase_ReportLogDecoder("%d", 1);
}

TEST(BaseLogThreads, MessagesFromSeveralThreadsAllArrive) {
  telvoran::LogCapture capture;
  auto write = [] {
    for (int i = 0; i < 500; ++i) callback("worker line %d", i);
  };
  std::thread a(write), b(write);
  write();
  a.join();
  b.join();
  // Three writers, this thread included, send 500 lines each. Both joins come first, so the count
  // is final.
  EXPECT_EQ(capture.lines().size(), 1500u);
}

TEST(BaseLog, OutsideBytesBecomeAPrintableTextThatFits) {
  const unsigned char magic[] = {'V', 'M', 0x00, 0xFF, '%', '\\'};
  char out[32];
  // Two letters, two escapes of 4, the percent sign and a backslash escape of 4 make 15. Escaping
  // the backslash keeps real ones distinct from escapes.
  EXPECT_EQ(Vexabase_PrintableText(magic, sizeof magic, out, sizeof out), 15u);
  EXPECT_STREQ(out, "VM\\x00\\xFF%\\x5C");
  char small[6];
  std::memset(small, '#', sizeof small);
  // "VM" plus a four-character escape fills all 6 bytes and leaves none for the terminator, so the
  // escape is dropped whole.
  EXPECT_EQ(Vexabase_PrintableText(magic, sizeof magic, small, sizeof small), 2u);  // "\x00" does not fit
  EXPECT_STREQ(small, "VM");
  EXPECT_EQ(small[5], '#');
  EXPECT_EQ(Vexabase_PrintableText(magic, sizeof magic, small, 0), 0u);
}
