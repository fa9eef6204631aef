#pragma once
// Runs store operations in a child process that stops just before a chosen
// change to its files (a write, truncation, creation, rename or removal), as
// a crash at that moment would leave them.

#include <functional>
#include <vector>

namespace test_support {

using store_operation = std::function<void()>;

// The number of file changes the operations make, run in this process.
int count_store_changes(const std::vector<store_operation>& ops);

struct crash_outcome {
  int acknowledged = 0;  // operations that had returned before the stop
  bool stopped = false;  // false when the child ran through (or died otherwise)
};

// Forks; the child runs the operations in order and leaves with _exit()
// just before its `change`th file change (counted from 1).
crash_outcome run_until_change(const std::vector<store_operation>& ops, int change);

}  // namespace test_support
