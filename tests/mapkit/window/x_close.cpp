/*
 * Opens its own short-lived connection to the display and sends a window the message that asks its
 * client to close.
 */
#include "tests/mapkit/window/x_close.hpp"

#include <X11/Xlib.h>

namespace window_test {

bool send_close(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // The empty event mask sends this to the client that created the window.
  const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
  XSync(d, False);
  XCloseDisplay(d);
  return sent;
}

}  // namespace window_test
