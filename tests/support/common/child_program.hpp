#pragma once
// This test program run again as a child process, for tests that need a
// second process on the same files: the child runs one test (a filter),
// which finds out from its environment that it is the child and what to do,
// and talks to the parent over two pipes: it reports with child_report() and
// waits for the parent's word with child_wait(). Every wait is bounded.
//
// The child is this program afresh (exec), not a bare fork, so that it may
// start threads of its own under every checker.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace test_support {

class child_program {
 public:
  child_program() = default;
  ~child_program();
  child_program(const child_program&) = delete;
  child_program& operator=(const child_program&) = delete;

  // Starts the child running the test `test` ("Suite.Name") with `role` and
  // `argument` in its environment. False when it could not be started.
  bool start(const std::string& test, const std::string& role, const std::string& argument);
  // The next report of the child (one byte), or none when it sent none
  // within `bound` (or ended).
  std::optional<char> next_report(std::chrono::milliseconds bound = std::chrono::seconds(60));
  // Sends one byte to the child.
  bool tell(char word);
  // Waits for the child's end: its exit code, or -1 when it did not exit
  // normally. A child still running after `bound` is killed.
  int wait(std::chrono::milliseconds bound = std::chrono::seconds(60));
  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_from_child = -1;
  int m_to_child = -1;
};

// In a child: its role and argument, or none in the parent.
struct child_orders {
  std::string role;
  std::string argument;
};
std::optional<child_orders> child_role();
// In a child: sends one byte to the parent.
void child_report(char word);
// In a child: the parent's next byte, or none when none came within `bound`
// (or the parent went away).
std::optional<char> child_wait(std::chrono::milliseconds bound = std::chrono::seconds(60));

}  // namespace test_support
