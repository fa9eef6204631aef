#pragma once
// What a window manager does when the user closes a window: the window's
// client is asked to delete it (WM_DELETE_WINDOW).

#include <string>

namespace window_test {

bool send_close(const std::string& display, unsigned long window);

}  // namespace window_test
