#pragma once
// An OpenGL ES 1.1 context with no window: EGL on a pbuffer, which Mesa's
// llvmpipe provides headless. The display comes from the surfaceless or the
// device platform when there is no window system, else the default display.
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

class offscreen_context {
 public:
  // Creates a context and a `width` x `height` RGBA8 pbuffer with depth and
  // stencil; nullptr (and `error`, when given) on failure.
  static std::unique_ptr<offscreen_context> create(int width, int height, std::string* error = nullptr);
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

  // Ends a frame drawn into the context (current on this thread): the frame
  // is handed to the renderer, and when more than kFramesInFlight frames
  // are still queued there, waits until the oldest is done. Otherwise a
  // software renderer (llvmpipe) queues every frame drawn faster than it
  // rasterises, each with its own copy of the frame's vertices, up to dozens
  // of frames: the San Francisco view then peaks near 2 GB instead of about
  // 420 MB. Without fence syncs in EGL it only flushes.
  static constexpr int kFramesInFlight = 3;
  void end_frame();

  // Reads the colour buffer of the current frame: width * height RGBA bytes,
  // top row first.
  std::vector<uint8_t> read_pixels() const;

  // The address of a GL or EGL function, e.g. "glMapBufferOES".
  static proc get_proc_address(const char* name);

 private:
  offscreen_context() = default;
  void* m_display = nullptr;
  void* m_context = nullptr;
  void* m_surface = nullptr;
  void* m_config = nullptr;
  std::deque<void*> m_fences;  // of the frames handed on, oldest first
  int m_width = 0;
  int m_height = 0;
};

}  // namespace platform::gl
