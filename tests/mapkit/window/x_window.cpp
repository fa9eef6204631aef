/*
 * Plays the window manager: a close request travels through the X server on a connection of its
 * own, while a minimise or restore is only put into this process's SDL event queue and leaves the
 * X window unchanged.
 */
#include "tests/mapkit/window/x_window.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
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
  const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
  XSync(d, False);
  XCloseDisplay(d);
  return sent;
}

bool queue_minimise(std::uint64_t x11, bool minimised) {
  // SDL window ids start at 1; ids from 64 up are not searched.
  for (Uint32 i = 1; i < 64; ++i) {
    SDL_Window* w = SDL_GetWindowFromID(i);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // The subsystem is checked before the X11 member of the union is read.
    if (w == nullptr || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11 ||
        std::uint64_t(info.info.x11.window) != x11)
      continue;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = i;
    e.window.event = minimised ? SDL_WINDOWEVENT_MINIMIZED : SDL_WINDOWEVENT_RESTORED;
    return SDL_PushEvent(&e) == 1;
  }
  return false;
}

}  // namespace window_test
