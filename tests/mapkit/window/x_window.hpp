#pragma once
// What a window manager does to a window, for the window tests (their Xvfb
// has none).

#include <cstdint>
#include <string>

namespace window_test {

// The user closes the window: its client is asked to delete it
// (WM_DELETE_WINDOW).
bool send_close(const std::string& display, unsigned long window);
// Queues SDL's minimise or restore event of this process's SDL window of
// the X11 window `x11`, as SDL sends when a window manager does it; false
// without such a window.
bool queue_minimise(std::uint64_t x11, bool minimised);

}  // namespace window_test
