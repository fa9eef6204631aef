#pragma once
// While one of these lives, LeakSanitizer (when the program has it) does not
// count the allocations made as leaks. The window system's libraries (SDL,
// Mesa's X11 and DRI code, D-Bus) keep memory for the whole process, which
// becomes unreachable once they unload at exit; calls into them that set up
// a display, a window or a context run inside one.

extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace platform::gl {

class foreign_allocations {
 public:
  foreign_allocations() {
    if (__lsan_disable != nullptr) __lsan_disable();
  }
  ~foreign_allocations() {
    if (__lsan_enable != nullptr) __lsan_enable();
  }
  foreign_allocations(const foreign_allocations&) = delete;
  foreign_allocations& operator=(const foreign_allocations&) = delete;
};

}  // namespace platform::gl
