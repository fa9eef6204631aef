#pragma once
// A desktop window's frame put on its X11 window through a shared-memory
// image (MIT-SHM): the GL drawable's pixels are read into a segment the X
// server shares and the server copies them from there, where a swap of the
// software renderer's surface would send every frame's 4 MB through the
// connection's socket (written by this process, read by the server, then
// copied). Only for a display on this machine that takes MIT-SHM and a
// true-colour window of 24 or 32 bits; otherwise make() answers nothing and
// the caller swaps as before. Xlib and libXext are the ones SDL loaded,
// looked up at run time (nothing more to link).
//
// Main thread only (the display connection is SDL's). Ownership: the
// presenter owns its segment, its image and its graphics context, and
// releases them (the display still open) when it goes.

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::ui::internal {

// The depth of the X window `window` of the Xlib display `display`; 0 when
// it cannot be told.
int x11_window_depth(void* display, std::uint64_t window);

class x11_shm_present {
 public:
  // For the X window `window` of the Xlib display `display`; null when the
  // display or the window cannot take shared-memory images.
  static std::unique_ptr<x11_shm_present> make(void* display, std::uint64_t window);
  ~x11_shm_present();
  x11_shm_present(const x11_shm_present&) = delete;
  x11_shm_present& operator=(const x11_shm_present&) = delete;

  // Reads the current GL drawable (`width` x `height` pixels; the frame is
  // finished first) and puts it on the window; false when it could not
  // (then the caller swaps; a failure that would repeat turns the
  // presenter off for good).
  bool put(int width, int height);
  // Frames put so far.
  std::uint64_t frames() const { return m_frames; }

 private:
  x11_shm_present() = default;
  bool resize(int width, int height);
  void release();

  void* m_display = nullptr;
  std::uint64_t m_window = 0;
  void* m_visual = nullptr;
  int m_depth = 0;
  void* m_gc = nullptr;
  void* m_image = nullptr;  // XImage
  void* m_info = nullptr;   // XShmSegmentInfo
  int m_width = 0, m_height = 0;
  bool m_pending = false;  // a put the server may not have taken yet
  bool m_off = false;
  std::uint64_t m_frames = 0;
  std::vector<std::uint8_t> m_rows;  // the read-back, bottom row first
};

}  // namespace platform::ui::internal
