#pragma once
// An OpenGL ES 1.1 context with no window: EGL on a pbuffer, which Mesa's
// llvmpipe provides headless. The display comes from the surfaceless or the
// device platform when there is no window system, else the default display.
//
// On a desktop the window system's display and config are set first
// (set_window_system): contexts are then made on that display with that
// config, so that besides their pbuffer they can draw into a window's
// surface of the same display (draw_into) and present it (swap).
//
// Threads: a context is current on at most one thread; make_current() binds it
// to the calling thread, release() unbinds it. Every GL call that draws into
// it runs on that thread.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace platform::gl {

// A GL entry point looked up by name (extensions included), or nullptr.
using proc = void (*)();

// The EGL display and config windows are drawn with (EGLDisplay, EGLConfig).
struct window_system {
  void* display = nullptr;
  void* config = nullptr;
};
// Contexts created from now on use `ws` (nothing set: the headless display);
// an empty value goes back to headless.
void set_window_system(const window_system& ws);
window_system current_window_system();

class offscreen_context {
 public:
  // Creates a context and a `width` x `height` RGBA8 pbuffer with depth and
  // stencil; nullptr (and `error`, when given) on failure.
  static std::unique_ptr<offscreen_context> create(int width, int height, std::string* error = nullptr);

  // A context kept for the process. llvmpipe makes the machine code of the
  // triangle set-up for each combination of fragment inputs anew in every
  // context (its disk cache does not hold it): milliseconds for each of the
  // first draws of a new context. A context handed back with keep() is held,
  // one at a time, and the next take_or_create() on the same display and
  // config gets it back with that code made, the GL state of a new context
  // and a `width` x `height` pbuffer; otherwise it creates one. Nothing but
  // the context is kept: its user deletes the GL objects it made before it
  // hands it back. A context kept while another is held replaces it, and
  // set_window_system() drops one of another display.
  static std::unique_ptr<offscreen_context> take_or_create(int width, int height, std::string* error = nullptr);
  // Ends the context's frames, resets its GL state and keeps it, current on
  // no thread; the calling thread's current context (another one) stays.
  static void keep(std::unique_ptr<offscreen_context> context);
  // Destroys the kept context, if any: its memory (llvmpipe's scenes and
  // code, the pbuffer) back, and the next take_or_create() makes a new one.
  static void drop_kept();
  // Whether a context is kept.
  static bool has_kept();
  ~offscreen_context();
  offscreen_context(const offscreen_context&) = delete;
  offscreen_context& operator=(const offscreen_context&) = delete;

  bool make_current();
  void release();
  // Replaces the pbuffer with one of `width` x `height` (the context and its
  // GL objects stay) and makes the context current on it; false, with the old
  // pbuffer kept, for a size that is not positive or a pbuffer EGL refuses.
  bool resize(int width, int height);
  int width() const { return m_width; }
  int height() const { return m_height; }
  // The user's note that GL has made in this context the programs its
  // drawing needs; it goes with the context through keep() and
  // take_or_create(), and a new context starts without it.
  bool programs_made() const { return m_programs_made; }
  void set_programs_made(bool made) { m_programs_made = made; }

  // Ends a frame drawn into the context (current on this thread): the frame
  // is handed to the renderer, and when more than kFramesInFlight frames
  // are still queued there, waits until the oldest is done. Otherwise a
  // software renderer (llvmpipe) queues every frame drawn faster than it
  // rasterises, each with its own copy of the frame's vertices, up to dozens
  // of frames: the San Francisco view then peaks near 2 GB. One frame queued
  // still lets the renderer rasterise it while the next one is prepared;
  // each more costs a frame's copy (the map example peaks at about 330 MB
  // with one, 426 MB with three). Without fence syncs in EGL it only flushes.
  static constexpr int kFramesInFlight = 1;
  void end_frame();

  // Draws into an outside EGL surface of the same display (a window's,
  // `width` x `height` pixels; the surface stays its owner's) instead of the
  // pbuffer, and makes the context current on it; null goes back to the
  // pbuffer. False, with the surface drawn into kept, when EGL refuses it.
  bool draw_into(void* surface, int width, int height);
  bool draws_into_window() const { return m_window != nullptr; }
  // Presents the window surface drawn into (nothing on the pbuffer).
  bool swap();

  // Reads the colour buffer of the current frame: width * height RGBA bytes,
  // top row first.
  std::vector<uint8_t> read_pixels() const;

  // The address of a GL or EGL function, e.g. "glMapBufferOES".
  static proc get_proc_address(const char* name);

 private:
  offscreen_context() = default;
  // Brings the current context's GL state back to that of a new context.
  void reset_state();
  // Made on the display and config `ws` names (headless for none).
  bool made_for(const window_system& ws) const;
  // Destroys the kept context unless it was made for `ws`.
  static void drop_kept_not_for(const window_system& ws);
  friend void set_window_system(const window_system& ws);
  void* m_display = nullptr;
  void* m_context = nullptr;
  void* m_surface = nullptr;
  void* m_config = nullptr;
  std::deque<void*> m_fences;  // of the frames handed on, oldest first
  void* m_window = nullptr;  // the outside surface drawn into, or null
  bool m_window_system = false;  // made on the window system's display
  bool m_programs_made = false;
  int m_pbuffer_width = 0;
  int m_pbuffer_height = 0;
  int m_width = 0;
  int m_height = 0;
};

}  // namespace platform::gl
