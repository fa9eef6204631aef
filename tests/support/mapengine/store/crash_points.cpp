/*
 * Counts the store's file changes through a hook, and runs operations in a forked child that exits
 * at a chosen change. A test can count first and then try each change from 1 to the total,
 * provided every run starts from the same files.
 */
#include "tests/support/mapengine/store/crash_points.hpp"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mapengine/data/store/disk_file.hpp"

namespace test_support {

namespace {

int g_changes = 0;
int g_stop_at = 0;

void CountChange() { ++g_changes; }

void StopBeforeChange() {
  // The change being announced has not happened yet. _exit skips destructors and stdio flushing,
  // so buffered output is lost as in a crash, and 77 tells this stop from a full run's 0.
  if (++g_changes == g_stop_at) _exit(77);
}

}  // namespace

int count_store_changes(const std::vector<store_operation>& ops) {
  g_changes = 0;
  vmap_store::SetChangeHook(CountChange);
  for (const auto& op : ops) op();
  vmap_store::SetChangeHook(nullptr);
  return g_changes;
}

crash_outcome run_until_change(const std::vector<store_operation>& ops, int change) {
  crash_outcome out;
  // The mapping must be shared: in a private one the child's writes would go to its own copy and
  // the parent would still read 0.
  void* shared = mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return out;
  auto* acknowledged = static_cast<volatile int*>(shared);
  *acknowledged = 0;
  const pid_t child = fork();
  if (child == 0) {
    g_changes = 0;
    g_stop_at = change;
    vmap_store::SetChangeHook(StopBeforeChange);
    for (const auto& op : ops) {
      op();
      *acknowledged = *acknowledged + 1;
    }
    _exit(0);
  }
  int status = 0;
  // The count is read only after the child has ended, so it is final. If the fork fails, the
  // outcome keeps its defaults.
  if (child > 0 && waitpid(child, &status, 0) == child) {
    out.stopped = WIFEXITED(status) && WEXITSTATUS(status) == 77;
    out.acknowledged = *acknowledged;
  }
  munmap(shared, sizeof(int));
  return out;
}

}  // namespace test_support
