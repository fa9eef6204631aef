/*
 * Runs this test program again through fork and exec, joined to the parent by two one-way pipes
 * that carry single bytes. The child's ends are moved to fixed descriptors, which the helpers for
 * the child's side rely on after the exec. In the parent, start() comes first, then reports and
 * words in any order, and wait() collects the exit code. A child that was never waited for is
 * killed and reaped by the destructor.
 */
#include "tests/support/common/child_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace test_support {

namespace {

constexpr const char* kRole = "VEXA_CHILD_ROLE";
constexpr const char* kArgument = "VEXA_CHILD_ARGUMENT";
// The child's ends of the pipes.
constexpr int kReportFd = 3;
constexpr int kWaitFd = 4;

// The deadline is set once, so retries after a signal use up the remaining time instead of
// starting the bound again. Timeout, end of file and a read error all come back as none, and the
// caller cannot tell them apart.
std::optional<char> read_byte(int fd, std::chrono::milliseconds bound) {
  if (fd < 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + bound;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() < 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return std::nullopt;
    return c;
  }
}

bool write_byte(int fd, char c) {
  while (true) {
    const ssize_t n = ::write(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

}  // namespace

child_program::~child_program() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  if (m_from_child >= 0) ::close(m_from_child);
  if (m_to_child >= 0) ::close(m_to_child);
}

bool child_program::start(const std::string& test, const std::string& role, const std::string& argument) {
  int up[2], down[2];
  if (::pipe2(up, O_CLOEXEC) != 0) return false;
  if (::pipe2(down, O_CLOEXEC) != 0) {
    ::close(up[0]);
    ::close(up[1]);
    return false;
  }
  // The parent never dies of a write to a child that ended.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string filter = "--gtest_filter=" + test;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Never outlives the test (kept across exec).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // dup2 clears close-on-exec on the copies; the originals go at exec.
    if (::dup2(up[1], kReportFd) < 0 || ::dup2(down[0], kWaitFd) < 0) ::_exit(120);
    ::setenv(kRole, role.c_str(), 1);
    ::setenv(kArgument, argument.c_str(), 1);
    // Only standard output is silenced; standard error is left as it was. The copy on descriptor 1
    // has no close-on-exec flag, so it lasts into the new program.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) ::dup2(quiet, 1);
    char self[] = "/proc/self/exe";
    char* args[] = {self, const_cast<char*>(filter.c_str()), nullptr};
    ::execv(self, args);
    ::_exit(121);
  }
  ::close(up[1]);
  ::close(down[0]);
  // The child's ends were closed above for success and failure alike. A write end of the report
  // pipe kept open here would hide the child's exit, since end of file comes only when the last
  // writer has closed.
  if (pid < 0) {
    ::close(up[0]);
    ::close(down[1]);
    return false;
  }
  m_pid = pid;
  m_from_child = up[0];
  m_to_child = down[1];
  return true;
}

std::optional<char> child_program::next_report(std::chrono::milliseconds bound) { return read_byte(m_from_child, bound); }

bool child_program::tell(char word) { return m_to_child >= 0 && write_byte(m_to_child, word); }

int child_program::wait(std::chrono::milliseconds bound) {
  if (m_pid <= 0) return -1;
  // The child's end of the report pipe closes when it exits.
  const auto end = std::chrono::steady_clock::now() + bound;
  // Reports nobody has read yet are thrown away here.
  while (read_byte(m_from_child, bound)) {
  }
  if (std::chrono::steady_clock::now() >= end) ::kill(m_pid, SIGKILL);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(m_pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  // The pid is forgotten once reaped, as the system may give the number to another process and the
  // destructor would kill that one.
  m_pid = -1;
  // A child ended by a signal gives -1. Exit code 120 means its pipe ends could not be put in
  // place, 121 that the exec failed.
  return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<child_orders> child_role() {
  const char* role = std::getenv(kRole);
  // An empty role counts as no role, so the process takes itself for the parent.
  if (role == nullptr || *role == '\0') return std::nullopt;
  const char* argument = std::getenv(kArgument);
  return child_orders{role, argument != nullptr ? argument : ""};
}

void child_report(char word) { write_byte(kReportFd, word); }

std::optional<char> child_wait(std::chrono::milliseconds bound) { return read_byte(kWaitFd, bound); }

}  // namespace test_support
