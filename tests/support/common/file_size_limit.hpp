#pragma once
// A full disk for tests: while a `file_size_limit` lives, this process can
// write no file past `bytes` (RLIMIT_FSIZE, with SIGXFSZ ignored so that the
// write fails with EFBIG instead of ending the process). The old limit comes
// back when it goes.

#include <sys/resource.h>

#include <csignal>

namespace test_support {

class file_size_limit {
 public:
  explicit file_size_limit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    if (getrlimit(RLIMIT_FSIZE, &m_old) != 0) return;
    rlimit small = m_old;
    small.rlim_cur = bytes;
    m_set = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~file_size_limit() {
    if (m_set) setrlimit(RLIMIT_FSIZE, &m_old);
  }
  file_size_limit(const file_size_limit&) = delete;
  file_size_limit& operator=(const file_size_limit&) = delete;

  // Whether the limit is in force.
  bool ok() const { return m_set; }

 private:
  rlimit m_old{};
  bool m_set = false;
};

}  // namespace test_support
