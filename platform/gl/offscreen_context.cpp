/*
 * Makes OpenGL ES 1.x contexts that draw into a pbuffer of their own or into a window surface
 * handed to them, and holds one idle context for reuse. create() and take_or_create() return a
 * context that is not current, so make_current(), draw_into() or resize() has to come before GL
 * calls. keep() cleans a used context and stores it in a process-wide slot, from which
 * take_or_create() takes it if it still suits the window system set at that time. That setting and
 * the slot have a mutex each, and where both are held the slot's is taken first. EGL's current
 * context belongs to the thread, so the steps around the slot put the caller's own back.
 */
#include "platform/gl/offscreen_context.hpp"

#include "platform/gl/foreign_allocations.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

#include "platform/dispatch/cores.hpp"

namespace platform::gl {

namespace {

// Finds a whole name in a space-separated list, not a part of a longer one: "EGL_KHR_fence" is
// refused inside "EGL_KHR_fence_sync", since the character after the match is '_' and not a space
// or the end. A null list, which a failed eglQueryString gives, holds nothing.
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
  // Threads that arrive together wait here until the variable is set, so none goes on to
  // initialise a display before it.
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
  // Asked without a display, EGL lists what it can do before one exists. An EGL without such
  // client extensions answers null, both checks below fail and the default display is tried.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLint major = 0, minor = 0;
  if (get_platform_display != nullptr) {
    if (has_extension(client, "EGL_MESA_platform_surfaceless")) {
      EGLDisplay d = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      // Initialising a display that is initialised already succeeds and changes nothing, so later
      // create() calls may pass here again and get the same display.
      if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
    }
    if (has_extension(client, "EGL_EXT_platform_device")) {
      auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
      // At most eight devices are tried, in EGL's order; one whose display does not initialise is
      // passed over.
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

// Returned by reference without a lock: callers hold window_system_mutex() for as long as they use
// it.
window_system& window_system_value() {
  static window_system ws;
  return ws;
}

// The context kept for the next take_or_create(), under its mutex.
struct kept_context {
  std::mutex mutex;
  std::unique_ptr<offscreen_context> context;
};

kept_context& kept() {
  // Never destroyed: at exit EGL's own handlers may have torn the display
  // down before a static of ours would go, and the process ends anyway.
  static kept_context* k = new kept_context;
  return *k;
}

// The calling thread's current context and surfaces, made current again when
// this goes (none current when there was none).
class current_saved {
 public:
  // Reads the calling thread's state, so it must be built before the step that binds another
  // context and destroyed on the same thread.
  current_saved()
      : m_display(eglGetCurrentDisplay()),
        m_draw(eglGetCurrentSurface(EGL_DRAW)),
        m_read(eglGetCurrentSurface(EGL_READ)),
        m_context(eglGetCurrentContext()) {}
  ~current_saved() {
    if (m_context != EGL_NO_CONTEXT && m_display != EGL_NO_DISPLAY) {
      // Whatever was bound meanwhile is replaced, so a context that should end up current nowhere
      // must not be current when this object is built; keep() releases its context first for that
      // reason.
      eglMakeCurrent(m_display, m_draw, m_read, m_context);
    } else if (EGLDisplay d = eglGetCurrentDisplay(); d != EGL_NO_DISPLAY) {
      eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
  }
  // A copy would restore the same state a second time, possibly over a later binding.
  current_saved(const current_saved&) = delete;
  current_saved& operator=(const current_saved&) = delete;

 private:
  EGLDisplay m_display;
  EGLSurface m_draw;
  EGLSurface m_read;
  EGLContext m_context;
};

}  // namespace

// Stores the setting first and then drops a kept context that does not fit it. The lock ends
// before the drop because take_or_create() asks for this mutex while it holds the slot's; taking
// them here in the opposite order could deadlock.
void set_window_system(const window_system& ws) {
  window_system now;
  {
    std::lock_guard<std::mutex> lock(window_system_mutex());
    // Display and config count only as a pair: with either one null the empty setting is stored,
    // and create() opens a display by itself.
    window_system_value() = ws.display != nullptr && ws.config != nullptr ? ws : window_system{};
    now = window_system_value();
  }
  // A kept context of another display (or config) could serve no context
  // made from now on, and its display may be closed soon: it goes now.
  offscreen_context::drop_kept_not_for(now);
}

// Gives a copy, so the caller sees a matching display and config even if another thread sets new
// ones right after.
window_system current_window_system() {
  std::lock_guard<std::mutex> lock(window_system_mutex());
  return window_system_value();
}

// Builds display, config, context and pbuffer in that order, each needing the ones before it. On
// failure the result is null and `error`, if given, names the step; on success `error` is left as
// it was. The new context shares no textures or buffers with others.
std::unique_ptr<offscreen_context> offscreen_context::create(int width, int height, std::string* error) {
  auto fail = [&](const char* what) -> std::unique_ptr<offscreen_context> {
    if (error != nullptr) *error = std::string(what) + " (EGL error 0x" + std::to_string(eglGetError()) + ")";
    return nullptr;
  };
  if (width <= 0 || height <= 0) return fail("bad pbuffer size");
  // Read once for the whole call, so that the display and the config used below belong together.
  const window_system ws = current_window_system();
  // What a window system's display keeps for a context is its own.
  std::optional<foreign_allocations> foreign;
  // Lives until create() returns, which covers the context and the pbuffer made below.
  if (ws.display != nullptr) foreign.emplace();
  EGLDisplay display = ws.display != nullptr ? static_cast<EGLDisplay>(ws.display) : open_display();
  if (display == EGL_NO_DISPLAY) return fail("no EGL display");
  // The bound API is a setting of the thread and decides what eglCreateContext makes; a thread
  // that had bound desktop OpenGL would otherwise get a context of that kind.
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("eglBindAPI");
  EGLConfig config = nullptr;
  if (ws.config != nullptr) {
    // The windows' config, which must also make pbuffers.
    EGLint types = 0;
    config = static_cast<EGLConfig>(ws.config);
    // One context serves both its pbuffer and the windows given to draw_into(), and EGL wants
    // surfaces compatible with the context's config, so this single config has to allow pbuffers
    // too.
    if (!eglGetConfigAttrib(display, config, EGL_SURFACE_TYPE, &types) || (types & EGL_PBUFFER_BIT) == 0)
      return fail("the window config makes no pbuffers");
  } else {
    // The sizes are minimums, not exact values: a config with a 24-bit depth buffer also matches.
    // Of the matches, the first in EGL's own sorting is taken.
    const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                     EGL_DEPTH_SIZE, 16, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, config_attribs, &config, 1, &count) || count < 1) return fail("no pbuffer config");
  }
  // Version 1 gives the fixed-function pipeline, whose matrix stacks and texture environments
  // reset_state() works on.
  const EGLint context_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
  if (context == EGL_NO_CONTEXT) return fail("eglCreateContext");
  const EGLint surface_attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surface_attribs);
  if (surface == EGL_NO_SURFACE) {
    // No object owns the context yet, so it is destroyed by hand; from the next block on, the
    // destructor does that.
    eglDestroyContext(display, context);
    return fail("eglCreatePbufferSurface");
  }
  std::unique_ptr<offscreen_context> c(new offscreen_context);
  c->m_display = display;
  c->m_context = context;
  c->m_surface = surface;
  c->m_config = config;
  c->m_window_system = ws.display != nullptr;
  // m_width and m_height follow the surface drawn into, while the pbuffer pair stays with the
  // context's own surface. They are equal until draw_into() is given a window of another size.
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
    // All three or none, so callers need to test only one pointer before they use fences.
    if (p.create == nullptr || p.wait == nullptr || p.destroy == nullptr) p = {};
    return p;
  }();
  return procs;
}

}  // namespace

// Ends a frame and holds the caller back when the GPU lags behind. With kFramesInFlight at 2, say,
// the third call finds three fences and waits for the first frame to finish. The context must be
// current, as the fence and the flush go to the current one. Without fence support the frame is
// only flushed and nothing waits.
void offscreen_context::end_frame() {
  EGLDisplay d = static_cast<EGLDisplay>(m_display);
  const fence_procs& f = fences(d);
  if (f.create == nullptr) {
    glFlush();
    return;
  }
  // The fence goes in before the flush, so that it is sent along with the frame whose end it
  // marks. If none could be made, this frame is simply not counted.
  EGLSyncKHR sync = f.create(d, EGL_SYNC_FENCE_KHR, nullptr);
  glFlush();
  if (sync != EGL_NO_SYNC_KHR) m_fences.push_back(sync);
  while (m_fences.size() > static_cast<std::size_t>(kFramesInFlight)) {
    EGLSyncKHR oldest = static_cast<EGLSyncKHR>(m_fences.front());
    m_fences.pop_front();
    // Waits without a time limit. The result is not looked at: the fence leaves the queue and is
    // destroyed either way, so the loop always ends.
    f.wait(d, oldest, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
    f.destroy(d, oldest);
  }
}

// Destroys the fences without waiting for them, then the pbuffer and the context. A window surface
// from draw_into() is left alone, since it belongs to whoever passed it.
offscreen_context::~offscreen_context() {
  EGLDisplay d = static_cast<EGLDisplay>(m_display);
  const fence_procs& f = fences(d);
  for (void* sync : m_fences)
    if (f.destroy != nullptr) f.destroy(d, static_cast<EGLSyncKHR>(sync));
  m_fences.clear();
  // EGL puts off destroying a context or surface that is still current, so it is unbound first.
  // Another context current on this thread stays bound.
  if (eglGetCurrentContext() == static_cast<EGLContext>(m_context)) {
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroySurface(d, static_cast<EGLSurface>(m_surface));
  eglDestroyContext(d, static_cast<EGLContext>(m_context));
  // The display stays initialised: other contexts of the process may use it,
  // and EGL hands out the same display to every caller.
}

// With no window system set, a context made without one fits, whatever display open_display()
// found for it. Otherwise display and config must both be the same: a context of the same display
// but another config is refused.
bool offscreen_context::made_for(const window_system& ws) const {
  if (ws.display == nullptr) return !m_window_system;
  return m_window_system && m_display == ws.display && m_config == ws.config;
}

void offscreen_context::drop_kept_not_for(const window_system& ws) {
  std::unique_ptr<offscreen_context> stale;
  {
    kept_context& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    // Only moved out under the lock; the EGL calls that destroy it run after the lock is released.
    if (k.context != nullptr && !k.context->made_for(ws)) stale = std::move(k.context);
  }
  if (stale != nullptr) {
    const current_saved saved;
    stale.reset();
  }
}

// Reuses the kept context if it fits and can take the new size, and otherwise makes a new one. A
// size of zero or less leaves the slot untouched and fails in create(). Either way the caller's
// current context is unchanged on return.
std::unique_ptr<offscreen_context> offscreen_context::take_or_create(int width, int height, std::string* error) {
  if (width > 0 && height > 0) {
    std::unique_ptr<offscreen_context> c;
    {
      kept_context& k = kept();
      std::lock_guard<std::mutex> lock(k.mutex);
      // Moving the context out empties the slot under the lock, so two threads can never get the
      // same one.
      if (k.context != nullptr && k.context->made_for(current_window_system())) c = std::move(k.context);
    }
    if (c != nullptr) {
      const current_saved saved;
      // A new context's viewport and scissor box are its first surface's.
      if (c->resize(width, height)) {
        // reset_state() left both at the old pbuffer's size: a context kept at 256x256 and taken
        // at 512x512 would otherwise draw only into the lower left quarter. resize() has just made
        // the context current, so these calls reach it.
        glViewport(0, 0, width, height);
        glScissor(0, 0, width, height);
        return c;
      }
      // Destroyed while `saved` still lives, so the caller's context is back before create() runs.
      c.reset();
    }
  }
  return create(width, height, error);
}

// Takes ownership: the context ends in the slot, in place of one already there, or is destroyed
// when it cannot be made current or no longer fits the window system.
void offscreen_context::keep(std::unique_ptr<offscreen_context> context) {
  if (context == nullptr) return;
  // Current on this thread, it stays current on none.
  if (eglGetCurrentContext() == static_cast<EGLContext>(context->m_context)) context->release();
  {
    const current_saved saved;
    // Back on its own pbuffer: a window it drew into may be gone.
    context->m_window = nullptr;
    context->m_width = context->m_pbuffer_width;
    context->m_height = context->m_pbuffer_height;
    if (!context->make_current()) return;  // destroyed: nothing to keep
    // Its frames end here, not in the next user's first one.
    glFinish();
    // glFinish has waited for all drawing, so the fences have nothing left to tell and go without
    // a wait.
    const fence_procs& f = fences(static_cast<EGLDisplay>(context->m_display));
    for (void* sync : context->m_fences)
      if (f.destroy != nullptr) f.destroy(static_cast<EGLDisplay>(context->m_display), static_cast<EGLSyncKHR>(sync));
    context->m_fences.clear();
    // Needs the context current, hence before the unbinding below. That unbinding matters because
    // a context current on one thread cannot be made current on another, and any thread may take
    // it next.
    context->reset_state();
    eglMakeCurrent(static_cast<EGLDisplay>(context->m_display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  // The window system may have changed while the context was in use; stored now, it would keep a
  // display in use that is no longer set.
  if (!context->made_for(current_window_system())) {
    const current_saved saved;
    context.reset();
    return;
  }
  std::unique_ptr<offscreen_context> replaced;
  {
    kept_context& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    // The slot holds one context. The earlier one is moved out here and destroyed after the lock
    // is released.
    replaced = std::move(k.context);
    k.context = std::move(context);
  }
  if (replaced != nullptr) {
    const current_saved saved;
    replaced.reset();
  }
}

// Empties the slot whatever the window system is, so the next take_or_create() makes a new context
// unless keep() fills the slot first.
void offscreen_context::drop_kept() {
  std::unique_ptr<offscreen_context> c;
  {
    kept_context& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    c = std::move(k.context);
  }
  if (c != nullptr) {
    const current_saved saved;
    c.reset();
  }
}

// True only for the moment of the call: another thread may take or drop the context right after.
bool offscreen_context::has_kept() {
  kept_context& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  return k.context != nullptr;
}

// Works on the current context, so this one must be current. Textures and buffers of the former
// user are unbound here, not deleted.
void offscreen_context::reset_state() {
  // What a GL ES 1.1 context starts with; the enables and bindings first.
  for (GLenum cap : {GL_ALPHA_TEST, GL_BLEND, GL_COLOR_LOGIC_OP, GL_COLOR_MATERIAL, GL_CULL_FACE, GL_DEPTH_TEST,
                     GL_FOG, GL_LIGHTING, GL_LINE_SMOOTH, GL_NORMALIZE, GL_POINT_SMOOTH, GL_POINT_SPRITE_OES,
                     GL_POLYGON_OFFSET_FILL, GL_RESCALE_NORMAL, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_ALPHA_TO_ONE,
                     GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST, GL_STENCIL_TEST})
    glDisable(cap);
  // Dithering and multisampling are the capabilities GL starts with switched on, unlike the list
  // above.
  glEnable(GL_DITHER);
  glEnable(GL_MULTISAMPLE);
  // The first values stand if a query writes nothing: no lights or planes to switch off, and one
  // texture unit to reset.
  GLint lights = 0, planes = 0, units = 1;
  glGetIntegerv(GL_MAX_LIGHTS, &lights);
  glGetIntegerv(GL_MAX_CLIP_PLANES, &planes);
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  for (GLint i = 0; i < lights; ++i) glDisable(GL_LIGHT0 + static_cast<GLenum>(i));
  for (GLint i = 0; i < planes; ++i) glDisable(GL_CLIP_PLANE0 + static_cast<GLenum>(i));
  for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_POINT_SIZE_ARRAY_OES})
    glDisableClientState(array);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // Framebuffer objects are an extension in ES 1.1, so the function is looked up at run time;
  // without it there is no binding to undo.
  if (auto bind = reinterpret_cast<PFNGLBINDFRAMEBUFFEROESPROC>(eglGetProcAddress("glBindFramebufferOES")))
    bind(GL_FRAMEBUFFER_OES, 0);
  if (auto bind = reinterpret_cast<PFNGLBINDRENDERBUFFEROESPROC>(eglGetProcAddress("glBindRenderbufferOES")))
    bind(GL_RENDERBUFFER_OES, 0);
  // Each texture unit: off, nothing bound, modulate, an identity matrix.
  const GLfloat none[4] = {0, 0, 0, 0};
  // Counts down so that unit 0 comes last and stays the active one for both server and client, as
  // in a new context.
  for (GLint i = units - 1; i >= 0; --i) {
    const GLenum unit = GL_TEXTURE0 + static_cast<GLenum>(i);
    glActiveTexture(unit);
    glClientActiveTexture(unit);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, none);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_ALPHA, GL_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
    glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1.0f);
    glTexEnvi(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, GL_FALSE);
    glMultiTexCoord4f(unit, 0, 0, 0, 1);
    glMatrixMode(GL_TEXTURE);
    GLint depth = 1;
    // The depth includes the current matrix, so 1 means nothing was pushed. A depth of 3 takes two
    // pops; one more would be a stack underflow error.
    glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &depth);
    for (; depth > 1; --depth) glPopMatrix();
    glLoadIdentity();
  }
  // Modelview comes last because the matrix mode must end there, where GL starts.
  for (auto [mode, query] : {std::pair<GLenum, GLenum>{GL_PROJECTION, GL_PROJECTION_STACK_DEPTH},
                             std::pair<GLenum, GLenum>{GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH}}) {
    glMatrixMode(mode);
    GLint depth = 1;
    glGetIntegerv(query, &depth);
    for (; depth > 1; --depth) glPopMatrix();
    glLoadIdentity();
  }
  // The current values and the fragment operations.
  glColor4f(1, 1, 1, 1);
  glNormal3f(0, 0, 1);
  glShadeModel(GL_SMOOTH);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  glPolygonOffset(0, 0);
  glLineWidth(1);
  glPointSize(1);
  glAlphaFunc(GL_ALWAYS, 0);
  glBlendFunc(GL_ONE, GL_ZERO);
  glLogicOp(GL_COPY);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glDepthRangef(0, 1);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // All ones, as many as the stencil buffer has bits.
  GLint stencilBits = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
  // With 8 stencil bits this is (1 << 8) - 1 = 255, with none it is 0. From 32 bits on the shift
  // would be undefined, so all ones are given directly.
  const GLuint stencilOnes = stencilBits >= 32 ? ~0u : (1u << std::max(stencilBits, 0)) - 1;
  glStencilFunc(GL_ALWAYS, 0, stencilOnes);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glStencilMask(stencilOnes);
  glSampleCoverage(1, GL_FALSE);
  glClearColor(0, 0, 0, 0);
  glClearDepthf(1);
  glClearStencil(0);
  for (GLenum hint : {GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT, GL_FOG_HINT,
                      GL_GENERATE_MIPMAP_HINT})
    glHint(hint, GL_DONT_CARE);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glViewport(0, 0, m_pbuffer_width, m_pbuffer_height);
  glScissor(0, 0, m_pbuffer_width, m_pbuffer_height);
  // GL may hold several error flags and returns one per call, so they are read until none is left.
  // The next user then does not meet errors of the former one or of the calls above.
  while (glGetError() != GL_NO_ERROR) {
  }
}

// Binds the window surface if one is set, else the pbuffer, for both drawing and reading. It fails
// when the context is current on another thread.
bool offscreen_context::make_current() {
  EGLSurface s = static_cast<EGLSurface>(m_window != nullptr ? m_window : m_surface);
  std::optional<foreign_allocations> foreign;
  if (m_window != nullptr) foreign.emplace();
  return eglMakeCurrent(static_cast<EGLDisplay>(m_display), s, s, static_cast<EGLContext>(m_context)) == EGL_TRUE;
}

// Turns drawing to a window surface, or back to the pbuffer when `surface` is null. The size is
// taken from the caller, not asked of EGL, and read_pixels() relies on it. The viewport is not set
// here.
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
  // The fields change only after this succeeds; if it fails they still name the former surface,
  // which make_current() binds again.
  if (eglMakeCurrent(d, s, s, static_cast<EGLContext>(m_context)) != EGL_TRUE) {
    make_current();
    return false;
  }
  m_window = surface;
  m_width = width;
  m_height = height;
  return true;
}

// Shows the finished frame in the window. A pbuffer has nothing to show, so without a window the
// answer is false.
bool offscreen_context::swap() {
  if (m_window == nullptr) return false;
  return eglSwapBuffers(static_cast<EGLDisplay>(m_display), static_cast<EGLSurface>(m_window)) == EGL_TRUE;
}

// Unbinds whatever context is current on the calling thread, even if it is not this one, so
// callers check first where that matters.
void offscreen_context::release() {
  eglMakeCurrent(static_cast<EGLDisplay>(m_display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool offscreen_context::resize(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  // Back from a window to the pbuffer.
  m_window = nullptr;
  // The same size reuses the pbuffer and only binds it, with no new surface made.
  if (width == m_pbuffer_width && height == m_pbuffer_height) {
    m_width = width;
    m_height = height;
    return make_current();
  }
  EGLDisplay d = static_cast<EGLDisplay>(m_display);
  const EGLint surface_attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(d, static_cast<EGLConfig>(m_config), surface_attribs);
  if (surface == EGL_NO_SURFACE) return false;
  // The old pbuffer is destroyed only once the new one is current, so a failure here still leaves
  // the context a surface of its own. The viewport keeps its former size; take_or_create() sets it
  // afterwards.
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

// Reads the surface of the current context, which must be this one, as RGBA with the top row
// first. A 100x50 surface gives 20000 bytes.
std::vector<uint8_t> offscreen_context::read_pixels() const {
  std::vector<uint8_t> out(static_cast<size_t>(m_width) * m_height * 4);
  // Rows are packed without padding, as the buffer size assumes. An alignment of 8 would stretch
  // the 12-byte rows of a 3-pixel width to 16 and write past the end. The setting stays at 1 until
  // someone changes it; reset_state() puts it back to 4.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  // GL reads bottom row first; callers want the image as it is seen. The
  // rows are swapped in place, through one row of room, rather than copied
  // into a second frame-sized buffer.
  const size_t stride = static_cast<size_t>(m_width) * 4;
  std::vector<uint8_t> row(stride);
  // The two ends meet in the middle: with 5 rows, 0 and 4 then 1 and 3 are swapped, and row 2
  // stays. A single row needs no swap.
  for (int top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = out.data() + stride * top;
    uint8_t* b = out.data() + stride * bottom;
    std::memcpy(row.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, row.data(), stride);
  }
  return out;
}

// EGL may return a non-null pointer even for a function the context does not support, so callers
// should check the extension list too, as fences() does.
proc offscreen_context::get_proc_address(const char* name) {
  return reinterpret_cast<proc>(eglGetProcAddress(name));
}

}  // namespace platform::gl
