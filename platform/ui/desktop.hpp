#pragma once
// The desktop backend: the platform's windows as real top-level windows of
// the Linux desktop (SDL2 over X11 or Wayland), drawn with OpenGL ES 1.1
// through EGL. Without it (the default) everything stays headless.
//
// Once started, every visible `window` gets a top-level window of its size
// (points x scale pixels); a window of a higher level lies above. A GL layer
// that covers its whole window draws straight into the window's drawable:
// its owner's context is made current on the window's EGL surface and the
// frame it presents is put on the screen with what the other layers draw
// over it (composited with cairo, blended on top), then swapped. The run
// loop's tick first pumps the window system's events (the mouse, wheel,
// keys and touchscreen become touches through `desktop_input`), and at its
// end presents what was drawn. Resizing a window lays its views out again;
// minimising gives the application's background notifications, restoring
// its foreground ones; closing a window asks run() to return.
//
//   ui::desktop::start({}, &error);      // before the first map view
//   auto win = ui::window::make(ui::screen::main().bounds());
//   ... win->make_key_and_visible();
//   ui::desktop::run();                  // until the window is closed
//
// Main thread only.
// Ownership: static functions over process-wide state; each visible window's
// top-level window lives while the window is visible and desktop is started.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/graphics/image.hpp"
#include "platform/ui/desktop_input.hpp"
#include "platform/ui/window.hpp"

union SDL_Event;

namespace platform::ui {

struct desktop_options {
  // Pixels per point; 0 takes the display's (2 where a window's drawable is
  // twice its size, else 1).
  double scale = 0;
  std::string title = "Vexa";
  // The main screen's size in points (the first window's size).
  size screen_points{375, 667};
};

class desktop {
 public:
  // Opens the window system; false (and why) when there is no display or
  // no GL ES 1.1 context through EGL. Sets the main screen's bounds and
  // scale and the GL window system, so start before making map views.
  static bool start(const desktop_options& options, std::string* error = nullptr);
  // Closes every top-level window and the window system; headless again.
  static void stop();
  static bool started();

  // Ticks the main run loop once a refresh (the swap waits for vsync where
  // the driver has it, else a 16.7-ms timer paces the loop) until a window
  // is closed or quit() is asked, or `max_frames` frames (0: no limit);
  // answers the frames ticked.
  static std::uint64_t run(std::uint64_t max_frames = 0);
  static void quit() { s_quit = true; }
  static bool quit_requested() { return s_quit; }

  // The picture on the screen: the window's framebuffer read back (RGBA,
  // top row first, its scale set); nothing without a top-level window.
  static std::optional<graphics::image> read_window(window& w);
  // Reads every frame a window's GL layer presents before the overlay is
  // drawn over it, so that compositor snapshots show it (off by default: a
  // read costs a copy of the frame).
  static void set_keep_frames(bool on);
  // The window system's id of the top-level window (the X11 window), 0
  // without one.
  static std::uint64_t native_id(window& w);
  // The input mapping of a window (null without a top-level window).
  static desktop_input* input(window& w);
  // Asks the window system to resize, minimise or restore the window (the
  // events come back through the next ticks).
  static void resize(window& w, size points);
  static void minimise(window& w);
  static void restore(window& w);
  // The program's own keys: called with the key's name ("H", "Space") on
  // each key press, before the arrows and + / - go to the input mapping.
  static void set_key_handler(std::function<void(const std::string& key)> handler);
  // A host's own SDL event as touches through `input` (mouse, wheel, arrow
  // and +/- keys, touchscreen fingers); `points_per_unit` converts the
  // event's window coordinates. False for an event that is not input.
  // Needs no start().
  static bool forward_event(const SDL_Event& event, desktop_input& input, double points_per_unit);
  // Frames presented to the screen so far.
  static std::uint64_t frames_presented();

 private:
  static inline bool s_quit = false;
};

}  // namespace platform::ui
