#include "platform/ui/internal/x11_shm_present.hpp"

#include <dlfcn.h>
#include <unistd.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstring>

#include "platform/gl/foreign_allocations.hpp"

namespace platform::ui::internal {

namespace {

// The Xlib and libXext calls used, from the libraries SDL loaded.
struct x_calls {
  decltype(&XGetWindowAttributes) get_window_attributes = nullptr;
  decltype(&XCreateGC) create_gc = nullptr;
  decltype(&XFreeGC) free_gc = nullptr;
  decltype(&XSync) sync = nullptr;
  decltype(&XFlush) flush = nullptr;
  decltype(&XSetErrorHandler) set_error_handler = nullptr;
  decltype(&XShmQueryExtension) shm_query = nullptr;
  decltype(&XShmCreateImage) shm_create_image = nullptr;
  decltype(&XShmAttach) shm_attach = nullptr;
  decltype(&XShmDetach) shm_detach = nullptr;
  decltype(&XShmPutImage) shm_put_image = nullptr;
  bool ok = false;
};

template <class F>
bool look_up(void* lib, const char* name, F& f) {
  f = lib != nullptr ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
  return f != nullptr;
}

const x_calls& calls() {
  static const x_calls c = [] {
    x_calls k;
    gl::foreign_allocations foreign;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    void* xext = dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL);
    k.ok = look_up(x11, "XGetWindowAttributes", k.get_window_attributes) && look_up(x11, "XCreateGC", k.create_gc) &&
           look_up(x11, "XFreeGC", k.free_gc) && look_up(x11, "XSync", k.sync) && look_up(x11, "XFlush", k.flush) &&
           look_up(x11, "XSetErrorHandler", k.set_error_handler) &&
           look_up(xext, "XShmQueryExtension", k.shm_query) && look_up(xext, "XShmCreateImage", k.shm_create_image) &&
           look_up(xext, "XShmAttach", k.shm_attach) && look_up(xext, "XShmDetach", k.shm_detach) &&
           look_up(xext, "XShmPutImage", k.shm_put_image);
    return k;
  }();
  return c;
}

// Errors of the X requests made while one is caught (an attach refused by
// a server on another machine) are noted, not reported.
bool g_x_error = false;
int note_x_error(Display*, XErrorEvent*) {
  g_x_error = true;
  return 0;
}

// Frees an image made by XShmCreateImage: its pixels are the segment's and
// its segment record ours, neither Xlib's to free.
void destroy_shm_image(XImage* img) {
  img->data = nullptr;
  img->obdata = nullptr;
  XDestroyImage(img);
}

}  // namespace

namespace {

int end_on_lost_connection(Display*) {
  // Only what is safe wherever the process stands: the message, the end.
  static const char said[] = "the connection to the X display was lost (the X server went away): the program ends\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, said, sizeof said - 1);
  _exit(1);
}

}  // namespace

bool x11_end_on_lost_connection() {
  gl::foreign_allocations foreign;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  decltype(&XSetIOErrorHandler) set_io_error_handler = nullptr;
  if (!look_up(x11, "XSetIOErrorHandler", set_io_error_handler)) return false;
  set_io_error_handler(end_on_lost_connection);
  return true;
}

int x11_window_depth(void* display, std::uint64_t window) {
  const x_calls& x = calls();
  if (!x.ok || display == nullptr || window == 0) return 0;
  gl::foreign_allocations foreign;
  XWindowAttributes a{};
  if (!x.get_window_attributes(static_cast<Display*>(display), Window(window), &a)) return 0;
  return a.depth;
}

std::unique_ptr<x11_shm_present> x11_shm_present::make(void* display, std::uint64_t window) {
  const x_calls& x = calls();
  if (!x.ok || display == nullptr || window == 0) return nullptr;
  gl::foreign_allocations foreign;
  Display* d = static_cast<Display*>(display);
  if (!x.shm_query(d)) return nullptr;
  XWindowAttributes a{};
  if (!x.get_window_attributes(d, Window(window), &a) || a.visual == nullptr) return nullptr;
  // Pixels as the GL read gives them (B, G, R, A bytes: 0xAARRGGBB words).
  if ((a.depth != 24 && a.depth != 32) || a.visual->red_mask != 0xff0000 || a.visual->green_mask != 0xff00 ||
      a.visual->blue_mask != 0xff)
    return nullptr;
  std::unique_ptr<x11_shm_present> p(new x11_shm_present());
  p->m_display = display;
  p->m_window = window;
  p->m_visual = a.visual;
  p->m_depth = a.depth;
  p->m_gc = x.create_gc(d, Window(window), 0, nullptr);
  if (p->m_gc == nullptr) return nullptr;
  return p;
}

x11_shm_present::~x11_shm_present() {
  stop_helper();
  release();
  if (m_gc != nullptr) {
    gl::foreign_allocations foreign;
    calls().free_gc(static_cast<Display*>(m_display), static_cast<GC>(m_gc));
  }
}

void x11_shm_present::release() {
  if (m_image == nullptr) return;
  const x_calls& x = calls();
  gl::foreign_allocations foreign;
  Display* d = static_cast<Display*>(m_display);
  auto* info = static_cast<XShmSegmentInfo*>(m_info);
  auto* img = static_cast<XImage*>(m_image);
  x.shm_detach(d, info);
  x.sync(d, False);
  shmdt(info->shmaddr);
  destroy_shm_image(img);
  delete info;
  m_image = nullptr;
  m_info = nullptr;
  m_width = m_height = 0;
  m_pending = false;
}

bool x11_shm_present::resize(int width, int height) {
  release();
  const x_calls& x = calls();
  gl::foreign_allocations foreign;
  Display* d = static_cast<Display*>(m_display);
  auto info = std::make_unique<XShmSegmentInfo>();
  std::memset(info.get(), 0, sizeof *info);
  XImage* img = x.shm_create_image(d, static_cast<Visual*>(m_visual), unsigned(m_depth), ZPixmap, nullptr, info.get(),
                                   unsigned(width), unsigned(height));
  if (img == nullptr) return false;
  const bool fits = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->bytes_per_line == width * 4;
  const std::size_t bytes = std::size_t(img->bytes_per_line) * height;
  info->shmid = fits ? shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600) : -1;
  if (info->shmid < 0) {
    destroy_shm_image(img);
    return false;
  }
  info->shmaddr = static_cast<char*>(shmat(info->shmid, nullptr, 0));
  if (info->shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(info->shmid, IPC_RMID, nullptr);
    destroy_shm_image(img);
    return false;
  }
  img->data = info->shmaddr;
  info->readOnly = False;
  g_x_error = false;
  auto* old = x.set_error_handler(note_x_error);
  const bool attached = x.shm_attach(d, info.get()) != 0;
  x.sync(d, False);
  x.set_error_handler(old);
  // The segment goes with its last user (this process and the server).
  shmctl(info->shmid, IPC_RMID, nullptr);
  if (!attached || g_x_error) {
    shmdt(info->shmaddr);
    destroy_shm_image(img);
    return false;
  }
  m_image = img;
  m_info = info.release();
  m_width = width;
  m_height = height;
  return true;
}

void x11_shm_present::run_helper() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || m_claimed < m_queued; });
    if (m_claimed >= m_queued) return;  // stopped, nothing left
    const int k = m_claimed++;
    lock.unlock();
    m_job(k);
    lock.lock();
    ++m_finished;
    m_done.notify_one();
  }
}

void x11_shm_present::stop_helper() {
  if (!m_helper.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  m_helper.join();
}

const std::uint8_t* x11_shm_present::pixels() const {
  if (m_image == nullptr || m_frames == 0) return nullptr;
  return reinterpret_cast<const std::uint8_t*>(static_cast<XImage*>(m_image)->data);
}

bool x11_shm_present::put(int width, int height, const over_rows& over) {
  if (m_off || width <= 0 || height <= 0) return false;
  if ((width != m_width || height != m_height) && !resize(width, height)) {
    m_off = true;
    return false;
  }
  const x_calls& x = calls();
  Display* d = static_cast<Display*>(m_display);
  auto* img = static_cast<XImage*>(m_image);
  auto* data = reinterpret_cast<std::uint8_t*>(img->data);
  const std::size_t row = std::size_t(width) * 4;
  // Errors the frame's drawing left are not the read's.
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
  }
  {
    gl::foreign_allocations foreign;
    // The segment is written again only once the server took the last put.
    if (m_pending) x.sync(d, False);
    m_pending = false;
  }
  // Band k is picture rows [top(k), top(k + 1)): GL's rows height - top(k + 1)
  // up to height - top(k), read into the band's place in the image (there
  // bottom row first) and turned over in place by the helper, which then
  // draws the overlay over the band, while the next band is read.
  constexpr int kBands = 16;
  const int bands = height >= 16 * kBands ? kBands : 1;
  const auto top = [&](int k) { return int(std::int64_t(height) * k / bands); };
  m_rooms[0].resize(row);
  m_rooms[1].resize(row);
  const auto finish = [&, over](int k) {
    const int y0 = top(k), y1 = top(k + 1);
    // Each thread has its own row of room (the helper's, or put()'s own).
    std::uint8_t* room = m_rooms[std::this_thread::get_id() == m_helper.get_id() ? 0 : 1].data();
    for (int a = y0, b = y1 - 1; a < b; ++a, --b) {
      std::uint8_t* ra = data + std::size_t(a) * row;
      std::uint8_t* rb = data + std::size_t(b) * row;
      std::memcpy(room, ra, row);
      std::memcpy(ra, rb, row);
      std::memcpy(rb, room, row);
    }
    if (over) over(data, row, y0, y1);
  };
  if (bands > 1 && !m_helper.joinable()) {
    gl::foreign_allocations foreign;
    m_stop = false;
    m_helper = std::thread([this] { run_helper(); });
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = finish;
    m_queued = m_claimed = m_finished = 0;
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  bool failed = false;
  for (int k = 0; k < bands; ++k) {
    const int y0 = top(k), y1 = top(k + 1);
    glReadPixels(0, height - y1, width, y1 - y0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, data + std::size_t(y0) * row);
    if (k == 0 && glGetError() != GL_NO_ERROR) {
      failed = true;  // the driver reads no BGRA
      break;
    }
    if (bands == 1) {
      finish(k);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_queued;
    }
    m_wake.notify_one();
  }
  if (bands > 1) {
    // The bands the helper has not taken yet are turned here meanwhile.
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_claimed < m_queued) {
      const int k = m_claimed++;
      lock.unlock();
      finish(k);
      lock.lock();
      ++m_finished;
    }
    m_done.wait(lock, [this] { return m_finished == m_queued; });
    m_job = nullptr;
  }
  if (failed) {
    m_off = true;
    return false;
  }
  gl::foreign_allocations foreign;
  x.shm_put_image(d, Window(m_window), static_cast<GC>(m_gc), img, 0, 0, 0, 0, unsigned(width), unsigned(height), False);
  x.flush(d);
  m_pending = true;
  ++m_frames;
  return true;
}

}  // namespace platform::ui::internal
