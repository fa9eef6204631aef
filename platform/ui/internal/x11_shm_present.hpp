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

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::ui::internal {

// The depth of the X window `window` of the Xlib display `display`; 0 when
// it cannot be told.
int x11_window_depth(void* display, std::uint64_t window);

// From now on a lost X connection (the server gone, the socket broken) ends
// the process at once with status 1, saying so on stderr. Xlib's own
// handler ends it with exit(), which destroys the static objects while the
// map's and the services' threads still use them: such an end can hang, or
// spin, for ever. False when Xlib is not loaded.
bool x11_end_on_lost_connection();

class x11_shm_present {
 public:
  // For the X window `window` of the Xlib display `display`; null when the
  // display or the window cannot take shared-memory images.
  static std::unique_ptr<x11_shm_present> make(void* display, std::uint64_t window);
  ~x11_shm_present();
  x11_shm_present(const x11_shm_present&) = delete;
  x11_shm_present& operator=(const x11_shm_present&) = delete;

  // What is drawn over rows [y0, y1) of the frame read back (B, G, R, A
  // bytes, top row first, `stride` bytes a row) before it is put; it runs
  // on the presenter's helper thread while put() waits.
  using over_rows = std::function<void(std::uint8_t* bgra, std::size_t stride, int y0, int y1)>;

  // Reads the current GL drawable (`width` x `height` pixels; the frame is
  // finished first), draws `over` over it when given and puts it on the
  // window; false when it could not (then the caller swaps; a failure that
  // would repeat turns the presenter off for good). The frame is read in
  // bands straight into the shared image, GL's bottom-up rows put in order
  // by a helper thread while the next band is read.
  bool put(int width, int height, const over_rows& over = {});
  // Frames put so far.
  std::uint64_t frames() const { return m_frames; }
  // The last frame put (B, G, R, A bytes, top row first, width x height,
  // no padding), or null before the first.
  const std::uint8_t* pixels() const;
  int width() const { return m_width; }
  int height() const { return m_height; }

 private:
  x11_shm_present() = default;
  bool resize(int width, int height);
  void release();
  // The helper: takes the bands read, in order, one at a time.
  void run_helper();
  void stop_helper();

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
  std::vector<std::uint8_t> m_rooms[2];  // rows to swap rows through: the helper's, put()'s

  std::thread m_helper;
  std::mutex m_mutex;
  std::condition_variable m_wake, m_done;
  std::function<void(int)> m_job;  // band k of the frame being put
  int m_queued = 0, m_claimed = 0, m_finished = 0;  // bands read, taken, turned
  bool m_stop = false;
};

}  // namespace platform::ui::internal
