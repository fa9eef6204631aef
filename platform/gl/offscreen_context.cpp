#include "platform/gl/offscreen_context.hpp"

#include "platform/gl/foreign_allocations.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>

#include "platform/dispatch/cores.hpp"

namespace platform::gl {

namespace {

bool has_extension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

// Mesa's software rasteriser starts one thread per core of the machine when
// its first screen is made; held to fewer cores, those threads and the
// process's own would contend for them. Unless the host chose a count, it is
// the number of cores the process may use. Set once, before the first
// display is initialised (which is when it is read).
void size_software_rasteriser() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (std::getenv("LP_NUM_THREADS") != nullptr) return;
    const std::string n = std::to_string(platform::dispatch::usable_cores());
    setenv("LP_NUM_THREADS", n.c_str(), 0);
  });
}

// The first display that initialises: surfaceless and device need no window
// system; the default display is the fallback where one exists.
EGLDisplay open_display() {
  size_software_rasteriser();
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLint major = 0, minor = 0;
  if (get_platform_display != nullptr) {
    if (has_extension(client, "EGL_MESA_platform_surfaceless")) {
      EGLDisplay d = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
    }
    if (has_extension(client, "EGL_EXT_platform_device")) {
      auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
      EGLDeviceEXT devices[8];
      EGLint count = 0;
      if (query_devices != nullptr && query_devices(8, devices, &count)) {
        for (EGLint i = 0; i < count; ++i) {
          EGLDisplay d = get_platform_display(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
          if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
        }
      }
    }
  }
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
  return EGL_NO_DISPLAY;
}

std::mutex& window_system_mutex() {
  static std::mutex m;
  return m;
}

window_system& window_system_value() {
  static window_system ws;
  return ws;
}

}  // namespace

void set_window_system(const window_system& ws) {
  std::lock_guard<std::mutex> lock(window_system_mutex());
  window_system_value() = ws.display != nullptr && ws.config != nullptr ? ws : window_system{};
}

window_system current_window_system() {
  std::lock_guard<std::mutex> lock(window_system_mutex());
  return window_system_value();
}

std::unique_ptr<offscreen_context> offscreen_context::create(int width, int height, std::string* error) {
  auto fail = [&](const char* what) -> std::unique_ptr<offscreen_context> {
    if (error != nullptr) *error = std::string(what) + " (EGL error 0x" + std::to_string(eglGetError()) + ")";
    return nullptr;
  };
  if (width <= 0 || height <= 0) return fail("bad pbuffer size");
  const window_system ws = current_window_system();
  // What a window system's display keeps for a context is its own.
  std::optional<foreign_allocations> foreign;
  if (ws.display != nullptr) foreign.emplace();
  EGLDisplay display = ws.display != nullptr ? static_cast<EGLDisplay>(ws.display) : open_display();
  if (display == EGL_NO_DISPLAY) return fail("no EGL display");
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("eglBindAPI");
  EGLConfig config = nullptr;
  if (ws.config != nullptr) {
    // The windows' config, which must also make pbuffers.
    EGLint types = 0;
    config = static_cast<EGLConfig>(ws.config);
    if (!eglGetConfigAttrib(display, config, EGL_SURFACE_TYPE, &types) || (types & EGL_PBUFFER_BIT) == 0)
      return fail("the window config makes no pbuffers");
  } else {
    const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                     EGL_DEPTH_SIZE, 16, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, config_attribs, &config, 1, &count) || count < 1) return fail("no pbuffer config");
  }
  const EGLint context_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
  if (context == EGL_NO_CONTEXT) return fail("eglCreateContext");
  const EGLint surface_attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surface_attribs);
  if (surface == EGL_NO_SURFACE) {
    eglDestroyContext(display, context);
    return fail("eglCreatePbufferSurface");
  }
  std::unique_ptr<offscreen_context> c(new offscreen_context);
  c->m_display = display;
  c->m_context = context;
  c->m_surface = surface;
  c->m_config = config;
  c->m_width = c->m_pbuffer_width = width;
  c->m_height = c->m_pbuffer_height = height;
  return c;
}

namespace {

// EGL's fence syncs, looked up once; null members when the display has none.
struct fence_procs {
  PFNEGLCREATESYNCKHRPROC create = nullptr;
  PFNEGLCLIENTWAITSYNCKHRPROC wait = nullptr;
  PFNEGLDESTROYSYNCKHRPROC destroy = nullptr;
};

const fence_procs& fences(EGLDisplay d) {
  static const fence_procs procs = [d] {
    fence_procs p;
    if (!has_extension(eglQueryString(d, EGL_EXTENSIONS), "EGL_KHR_fence_sync")) return p;
    p.create = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
    p.wait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
    p.destroy = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
    if (p.create == nullptr || p.wait == nullptr || p.destroy == nullptr) p = {};
    return p;
  }();
  return procs;
}

}  // namespace

void offscreen_context::end_frame() {
  EGLDisplay d = static_cast<EGLDisplay>(m_display);
  const fence_procs& f = fences(d);
  if (f.create == nullptr) {
    glFlush();
    return;
  }
  EGLSyncKHR sync = f.create(d, EGL_SYNC_FENCE_KHR, nullptr);
  glFlush();
  if (sync != EGL_NO_SYNC_KHR) m_fences.push_back(sync);
  while (m_fences.size() > static_cast<std::size_t>(kFramesInFlight)) {
    EGLSyncKHR oldest = static_cast<EGLSyncKHR>(m_fences.front());
    m_fences.pop_front();
    f.wait(d, oldest, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
    f.destroy(d, oldest);
  }
}

offscreen_context::~offscreen_context() {
  EGLDisplay d = static_cast<EGLDisplay>(m_display);
  const fence_procs& f = fences(d);
  for (void* sync : m_fences)
    if (f.destroy != nullptr) f.destroy(d, static_cast<EGLSyncKHR>(sync));
  m_fences.clear();
  if (eglGetCurrentContext() == static_cast<EGLContext>(m_context)) {
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroySurface(d, static_cast<EGLSurface>(m_surface));
  eglDestroyContext(d, static_cast<EGLContext>(m_context));
  // The display stays initialised: other contexts of the process may use it,
  // and EGL hands out the same display to every caller.
}

bool offscreen_context::make_current() {
  EGLSurface s = static_cast<EGLSurface>(m_window != nullptr ? m_window : m_surface);
  std::optional<foreign_allocations> foreign;
  if (m_window != nullptr) foreign.emplace();
  return eglMakeCurrent(static_cast<EGLDisplay>(m_display), s, s, static_cast<EGLContext>(m_context)) == EGL_TRUE;
}

bool offscreen_context::draw_into(void* surface, int width, int height) {
  EGLDisplay d = static_cast<EGLDisplay>(m_display);
  if (surface == nullptr) {
    m_window = nullptr;
    m_width = m_pbuffer_width;
    m_height = m_pbuffer_height;
    return make_current();
  }
  if (width <= 0 || height <= 0) return false;
  EGLSurface s = static_cast<EGLSurface>(surface);
  foreign_allocations foreign;
  if (eglMakeCurrent(d, s, s, static_cast<EGLContext>(m_context)) != EGL_TRUE) {
    make_current();
    return false;
  }
  m_window = surface;
  m_width = width;
  m_height = height;
  return true;
}

bool offscreen_context::swap() {
  if (m_window == nullptr) return false;
  return eglSwapBuffers(static_cast<EGLDisplay>(m_display), static_cast<EGLSurface>(m_window)) == EGL_TRUE;
}

void offscreen_context::release() {
  eglMakeCurrent(static_cast<EGLDisplay>(m_display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool offscreen_context::resize(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  // Back from a window to the pbuffer.
  m_window = nullptr;
  if (width == m_pbuffer_width && height == m_pbuffer_height) {
    m_width = width;
    m_height = height;
    return make_current();
  }
  EGLDisplay d = static_cast<EGLDisplay>(m_display);
  const EGLint surface_attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(d, static_cast<EGLConfig>(m_config), surface_attribs);
  if (surface == EGL_NO_SURFACE) return false;
  if (eglMakeCurrent(d, surface, surface, static_cast<EGLContext>(m_context)) != EGL_TRUE) {
    eglDestroySurface(d, surface);
    return false;
  }
  eglDestroySurface(d, static_cast<EGLSurface>(m_surface));
  m_surface = surface;
  m_width = m_pbuffer_width = width;
  m_height = m_pbuffer_height = height;
  return true;
}

std::vector<uint8_t> offscreen_context::read_pixels() const {
  std::vector<uint8_t> out(static_cast<size_t>(m_width) * m_height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  // GL reads bottom row first; callers want the image as it is seen. The
  // rows are swapped in place, through one row of room, rather than copied
  // into a second frame-sized buffer.
  const size_t stride = static_cast<size_t>(m_width) * 4;
  std::vector<uint8_t> row(stride);
  for (int top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = out.data() + stride * top;
    uint8_t* b = out.data() + stride * bottom;
    std::memcpy(row.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, row.data(), stride);
  }
  return out;
}

proc offscreen_context::get_proc_address(const char* name) {
  return reinterpret_cast<proc>(eglGetProcAddress(name));
}

}  // namespace platform::gl
