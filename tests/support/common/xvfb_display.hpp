#pragma once
// An X display of a test's or a benchmark's own: Xvfb started on the first
// free display number (Xvfb picks it and writes it once it takes
// connections, so nothing polls) and stopped when the object goes.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

class xvfb_display {
 public:
  // A screen of `geometry` ("WxHxDEPTH"); null, and why, when Xvfb is not
  // installed or does not start.
  static std::unique_ptr<xvfb_display> start(std::string* why, const std::string& geometry = "1600x1440x24") {
    int fds[2];
    if (pipe(fds) != 0) {
      *why = "no pipe";
      return nullptr;
    }
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", geometry, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      *why = "Xvfb is not installed";
      return nullptr;
    }
    std::unique_ptr<xvfb_display> x(new xvfb_display());
    x->m_pid = pid;
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      *why = "Xvfb did not start";
      return nullptr;
    }
    x->m_name = ":" + number;
    return x;
  }
  ~xvfb_display() {
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
  xvfb_display(const xvfb_display&) = delete;
  xvfb_display& operator=(const xvfb_display&) = delete;
  // ":N", for DISPLAY.
  const std::string& name() const { return m_name; }
  // The server's process.
  pid_t pid() const { return m_pid; }

 private:
  xvfb_display() = default;
  pid_t m_pid = 0;
  std::string m_name;
};

}  // namespace test_support
