#include "platform/ui/desktop.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/gl/foreign_allocations.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/gl_layer.hpp"
#if defined(VEXA_HAVE_XSHM)
#include "platform/ui/internal/x11_shm_present.hpp"
#endif
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window_overlay.hpp"

namespace platform::ui {

namespace {

constexpr auto kRefresh = std::chrono::microseconds(16667);

struct native_window {
  std::weak_ptr<window> owner;
  SDL_Window* sdl = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  std::shared_ptr<surface_target> target = std::make_shared<surface_target>();
  std::weak_ptr<gl_layer> direct;  // the GL layer drawing into the window
  desktop_input input;
  window_overlay overlay;
#if defined(VEXA_HAVE_XSHM)
  // The frames put on an X11 window through shared memory (null: swapped).
  std::unique_ptr<internal::x11_shm_present> shm;
  // The last frame shown has its overlay only in the shared image (the
  // drawable holds the map's frame alone).
  bool shown_blended = false;
#endif
  bool minimised = false;
  bool shown_once = false;
  bool exposed = false;  // the window system asks for its pixels again
};

struct backend {
  desktop_options options;
  double scale = 1;
  double ratio = 1;  // drawable pixels per window unit
  SDL_Window* probe = nullptr;
  SDL_GLContext context = nullptr;
  EGLContext egl_context = EGL_NO_CONTEXT;  // the same context as EGL's
  EGLDisplay display = EGL_NO_DISPLAY;
  bool preserved = false;
  bool keep_frames = false;
  std::function<void(const std::string&)> keys;
  std::uint64_t presented = 0;
  std::vector<std::unique_ptr<native_window>> windows;
};

std::unique_ptr<backend> g;

// A stop asked by a signal: SDL makes SIGTERM and SIGINT a quit event, and
// the program ends in its own time. Should that end not come (its shutdown
// waiting on what no longer answers), the process ends anyway this long
// after the signal.
constexpr auto kStopBound = std::chrono::seconds(10);
sem_t g_stop_asked;
struct sigaction g_term_before {}, g_int_before {};

void stop_asked(int sig) {
  sem_post(&g_stop_asked);
  const struct sigaction& before = sig == SIGTERM ? g_term_before : g_int_before;
  if ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler == SIG_IGN) return;
  if (before.sa_handler != SIG_DFL && before.sa_handler != nullptr) return before.sa_handler(sig);
  // No one made it a quit: the signal ends the program as it would have.
  signal(sig, SIG_DFL);
  raise(sig);
}

// Once per process, after SDL has set its own handlers.
void watch_stop_signals() {
  static bool watching = false;
  if (watching || sem_init(&g_stop_asked, 0, 0) != 0) return;
  watching = true;
  struct sigaction ours {};
  ours.sa_handler = stop_asked;
  sigemptyset(&ours.sa_mask);
  ours.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &ours, &g_term_before);
  sigaction(SIGINT, &ours, &g_int_before);
  gl::foreign_allocations foreign;
  std::thread([] {
    int waited = 0;
    while ((waited = sem_wait(&g_stop_asked)) != 0 && errno == EINTR) {
    }
    if (waited != 0) return;
    std::this_thread::sleep_for(kStopBound);
    static const char said[] = "asked to stop, the program had not ended 10 s later: it ends now\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, said, sizeof said - 1);
    _exit(1);
  }).detach();
}

native_window* find(const window& w) {
  if (!g) return nullptr;
  for (auto& n : g->windows)
    if (n->owner.lock().get() == &w) return n.get();
  return nullptr;
}

native_window* find(std::uint32_t sdl_id) {
  if (!g) return nullptr;
  for (auto& n : g->windows)
    if (SDL_GetWindowID(n->sdl) == sdl_id) return n.get();
  return nullptr;
}

// Map views' contexts are made current on the windows behind SDL's back,
// so SDL's own make-current (which skips a context it thinks current) is not
// used once a window is open.
bool make_current(native_window& n) {
  gl::foreign_allocations foreign;
  return eglMakeCurrent(g->display, n.surface, n.surface, g->egl_context) == EGL_TRUE;
}

void drawable_size(native_window& n) {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(n.sdl, &w, &h);
  n.target->width = w;
  n.target->height = h;
}

// Window units (SDL's) to points.
point to_points(double x, double y) { return {x * g->ratio / g->scale, y * g->ratio / g->scale}; }

void close_native(native_window& n) {
  gl::foreign_allocations foreign;
  if (auto l = n.direct.lock()) l->set_target(nullptr);
  if (make_current(n)) n.overlay.release();
  eglMakeCurrent(g->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
#if defined(VEXA_HAVE_XSHM)
  n.shm.reset();
#endif
  SDL_DestroyWindow(n.sdl);
  n.sdl = nullptr;
}

bool open_native(const std::shared_ptr<window>& w) {
  gl::foreign_allocations foreign;
  auto n = std::make_unique<native_window>();
  n->owner = w;
  const rect b = w->bounds();
  const int units_w = std::max(1, int(std::lround(b.width() * g->scale / g->ratio)));
  const int units_h = std::max(1, int(std::lround(b.height() * g->scale / g->ratio)));
  std::string title = g->options.title;
  if (w->level() > window_level::normal) title += " (above)";
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (w->level() > window_level::normal) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  n->sdl = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, units_w, units_h, flags);
  if (n->sdl == nullptr) return false;
  // The window's EGL surface, SDL's: current with the backend's context, it
  // is the one eglGetCurrentSurface answers.
  // SDL's make-current may skip the call when it thinks its context current.
  SDL_GL_MakeCurrent(nullptr, nullptr);
  if (SDL_GL_MakeCurrent(n->sdl, g->context) != 0) {
    SDL_DestroyWindow(n->sdl);
    return false;
  }
  n->surface = eglGetCurrentSurface(EGL_DRAW);
  n->target->keep = g->keep_frames;
  // Reads of the window after a swap see what is on the screen.
  if (g->preserved) eglSurfaceAttrib(g->display, n->surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED);
  SDL_GL_SetSwapInterval(1);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  eglSwapBuffers(g->display, n->surface);
  drawable_size(*n);
  n->target->surface = n->surface;
  n->input.set_bounds(b);
#if defined(VEXA_HAVE_XSHM) && defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(n->sdl, &info) && info.subsystem == SDL_SYSWM_X11)
    n->shm = internal::x11_shm_present::make(info.info.x11.display, std::uint64_t(info.info.x11.window));
#endif
  g->windows.push_back(std::move(n));
  // Windows of higher levels lie above.
  std::vector<native_window*> order;
  for (auto& m : g->windows) order.push_back(m.get());
  std::stable_sort(order.begin(), order.end(), [](native_window* a, native_window* c) {
    auto wa = a->owner.lock(), wc = c->owner.lock();
    return (wa ? wa->level() : 0) < (wc ? wc->level() : 0);
  });
  for (native_window* m : order) SDL_RaiseWindow(m->sdl);
  return true;
}

// The top-level windows follow the platform's: one for each visible window.
void sync_windows() {
  const auto windows = application::shared().windows();
  for (auto it = g->windows.begin(); it != g->windows.end();) {
    auto w = (*it)->owner.lock();
    const bool keep = w && w->visible() && std::find(windows.begin(), windows.end(), w) != windows.end();
    if (keep) {
      ++it;
      continue;
    }
    close_native(**it);
    it = g->windows.erase(it);
  }
  for (const auto& w : windows)
    if (w->visible() && find(*w) == nullptr) open_native(w);
  for (auto& n : g->windows) {
    auto w = n->owner.lock();
    if (!w) continue;
    std::shared_ptr<gl_layer> l = covering_gl_layer(*w, *w);
    std::shared_ptr<gl_layer> old = n->direct.lock();
    if (l == old) continue;
    if (old) old->set_target(nullptr);
    if (l) l->set_target(n->target);
    n->direct = l;
  }
}

void resized(native_window& n, int units_w, int units_h) {
  auto w = n.owner.lock();
  if (!w) return;
  const int old_w = n.target->width, old_h = n.target->height;
  drawable_size(n);
#if defined(VEXA_HAVE_XSHM)
  // Mesa's X11 surface takes the window's new size only when it is swapped.
  // A window whose frames go through shared memory is never swapped: its
  // surface would keep the old size, a larger window would show black where
  // it grew (and the frame read at the new size would run past the old
  // buffer). One swap, before the next frame is drawn, has the surface take
  // the window's size.
  if (n.shm && (n.target->width != old_w || n.target->height != old_h) && make_current(n)) {
    gl::foreign_allocations foreign;
    eglSwapBuffers(g->display, n.surface);
  }
#else
  (void)old_w;
  (void)old_h;
#endif
  const point p = to_points(units_w, units_h);
  const rect f = w->frame();
  if (std::abs(f.width() - p.x) < 0.01 && std::abs(f.height() - p.y) < 0.01) return;
  w->set_frame({f.min_x(), f.min_y(), p.x, p.y});
  n.input.set_bounds(w->bounds());
  if (w->is_key_window()) screen::main().set_bounds({0, 0, p.x, p.y});
  w->set_needs_layout();
}

void window_event(const SDL_WindowEvent& e) {
  native_window* n = find(e.windowID);
  if (n == nullptr) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      desktop::quit();
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
      resized(*n, e.data1, e.data2);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      n->minimised = true;
      n->input.cancel();
      application::shared().set_state(application_state::background);
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      if (n->minimised) {
        n->minimised = false;
        application::shared().set_state(application_state::active);
      }
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      n->exposed = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      n->input.cancel();
      break;
    default:
      break;
  }
}

mouse_button button_of(Uint8 b) {
  return b == SDL_BUTTON_RIGHT ? mouse_button::right : b == SDL_BUTTON_MIDDLE ? mouse_button::middle : mouse_button::left;
}

// The input events of one window as touches; `k` points per window unit.
bool forward(const SDL_Event& e, desktop_input& in, double k) {
  const auto at = [k](double x, double y) { return point{x * k, y * k}; };
  switch (e.type) {
    case SDL_KEYDOWN:
      switch (e.key.keysym.sym) {
        case SDLK_LEFT: in.key(desktop_key::left); return true;
        case SDLK_RIGHT: in.key(desktop_key::right); return true;
        case SDLK_UP: in.key(desktop_key::up); return true;
        case SDLK_DOWN: in.key(desktop_key::down); return true;
        case SDLK_PLUS:
        case SDLK_EQUALS:
        case SDLK_KP_PLUS: in.key(desktop_key::zoom_in); return true;
        case SDLK_MINUS:
        case SDLK_KP_MINUS: in.key(desktop_key::zoom_out); return true;
        default: return false;
      }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // Touchscreens come as fingers; SDL's mouse copy of them is left out.
      if (e.button.which == SDL_TOUCH_MOUSEID) return false;
      if (e.type == SDL_MOUSEBUTTONDOWN)
        in.mouse_down(button_of(e.button.button), at(e.button.x, e.button.y), (SDL_GetModState() & KMOD_CTRL) != 0);
      else
        in.mouse_up(button_of(e.button.button), at(e.button.x, e.button.y));
      return true;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
      in.mouse_move(at(e.motion.x, e.motion.y));
      return true;
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID) return false;
      double steps = e.wheel.preciseY;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
      in.wheel(steps, at(e.wheel.mouseX, e.wheel.mouseY), (SDL_GetModState() & KMOD_CTRL) != 0);
      return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      const rect b = in.bounds();
      const touch_phase phase = e.type == SDL_FINGERDOWN ? touch_phase::began
                                : e.type == SDL_FINGERUP ? touch_phase::ended
                                                         : touch_phase::moved;
      in.finger(std::int64_t(e.tfinger.fingerId), phase, {e.tfinger.x * b.width(), e.tfinger.y * b.height()});
      return true;
    }
    default:
      return false;
  }
}

// The window an input event is for.
std::uint32_t window_of(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN: return e.key.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: return e.tfinger.windowID;
    default: return 0;
  }
}

void pump() {
  SDL_Event e;
  while ([&] {
    gl::foreign_allocations foreign;
    return SDL_PollEvent(&e) != 0;
  }()) {
    if (e.type == SDL_QUIT) {
      desktop::quit();
    } else if (e.type == SDL_WINDOWEVENT) {
      window_event(e.window);
    } else {
      if (e.type == SDL_KEYDOWN && g->keys && e.key.repeat == 0) g->keys(SDL_GetKeyName(e.key.keysym.sym));
      if (native_window* n = find(window_of(e))) forward(e, n->input, g->ratio / g->scale);
    }
  }
  sync_windows();
  for (auto& n : g->windows) {
    auto w = n->owner.lock();
    if (!w) continue;
    n->input.set_bounds(w->bounds());
    for (const auto& ev : n->input.take_frame()) w->send_touches(ev);
  }
}

void present() {
  for (auto& n : g->windows) {
    auto w = n->owner.lock();
    if (!w || n->minimised) continue;
    const bool direct = !n->direct.expired();
    // A window whose GL layer draws into it is presented with each frame
    // drawn; the others (no GL frame of their own) when one of their
    // layers changed, or the window system lost their pixels.
    if (direct && !n->target->drawn && n->shown_once) continue;
    n->target->drawn = false;
    n->overlay.update(*w, direct);
    if (!direct && n->shown_once && !n->exposed && !n->overlay.changed()) continue;
    n->exposed = false;
    if (!make_current(*n)) continue;
    const int width = n->target->width, height = n->target->height;
    bool put = false;
#if defined(VEXA_HAVE_XSHM)
    // Through shared memory where the X server takes it, else swapped. Over
    // a GL frame the overlay is blended into the frame read back, on the
    // CPU: the read starts as soon as the map's frame is finished, and only
    // the overlay's few tiles that hold something are touched.
    n->shown_blended = false;
    if (n->shm && direct && n->overlay.prepare_blend(width, height)) {
      const window_overlay& over = n->overlay;
      put = n->shm->put(width, height, [&over](std::uint8_t* bgra, std::size_t stride, int y0, int y1) {
        over.blend_rows(bgra, stride, y0, y1);
      });
      n->shown_blended = put;
    }
    if (!put) {
      n->overlay.draw(width, height, direct);
      put = n->shm && n->shm->put(width, height);
    }
#else
    n->overlay.draw(width, height, direct);
#endif
    gl::foreign_allocations foreign;
    if (!put) eglSwapBuffers(g->display, n->surface);
    n->shown_once = true;
    ++g->presented;
  }
}

}  // namespace

bool desktop::start(const desktop_options& options, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error != nullptr) *error = what;
    if (g) {
      if (g->context) SDL_GL_DeleteContext(g->context);
      if (g->probe) SDL_DestroyWindow(g->probe);
      g.reset();
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  };
  if (g) return true;
  gl::foreign_allocations foreign;
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  SDL_SetHint(SDL_HINT_VIDEO_EXTERNAL_CONTEXT, "0");
  // A map is dragged with the mouse: no emulated touches from it, and no
  // emulated mouse from the touchscreen (its fingers come as themselves).
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(std::string("no display: ") + SDL_GetError());
  // Without a display SDL falls back to drivers that show nothing: a window
  // program would then run on unseen (and never be closed). Refused.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)
    return fail(std::string("no display (SDL found only its \"") + (driver ? driver : "none") +
                "\" video driver, which shows no window): set DISPLAY or WAYLAND_DISPLAY to a running display");
  watch_stop_signals();
#if defined(VEXA_HAVE_XSHM) && defined(SDL_VIDEO_DRIVER_X11)
  // A lost display ends the program at once (Xlib's own end destroys what
  // the program's other threads still use, and can hang).
  if (std::strcmp(driver, "x11") == 0) internal::x11_end_on_lost_connection();
#endif
  g = std::make_unique<backend>();
  g->options = options;
  // The GL library stays loaded until the process ends (SDL would unload it
  // with the last GL window, and Mesa's driver with it, while contexts made
  // on its display may still live).
  static const bool gl_loaded = SDL_GL_LoadLibrary(nullptr) == 0;
  if (!gl_loaded) return fail(std::string("no GL library: ") + SDL_GetError());
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // On X11 the drawables keep an alpha channel where the windows stay of
  // depth 24 (the server leaves the channel out): the frames are then read
  // for the shared image as they are stored, where a drawable without alpha
  // is converted a pixel at a time. Elsewhere (Wayland's compositor blends
  // a surface by its alpha) and for a window of another depth, none.
  bool with_alpha = false;
#if defined(VEXA_HAVE_XSHM) && defined(SDL_VIDEO_DRIVER_X11)
  with_alpha = std::strcmp(driver, "x11") == 0;
#endif
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, with_alpha ? 8 : 0);
  // A hidden window gives the context, the EGL display and config every
  // window shares, and the display's pixels per window unit.
  g->probe = SDL_CreateWindow("Vexa", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
#if defined(VEXA_HAVE_XSHM) && defined(SDL_VIDEO_DRIVER_X11)
  if (with_alpha) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const bool depth_24 = g->probe != nullptr && SDL_GetWindowWMInfo(g->probe, &info) &&
                          info.subsystem == SDL_SYSWM_X11 &&
                          internal::x11_window_depth(info.info.x11.display, std::uint64_t(info.info.x11.window)) == 24;
    if (!depth_24) {
      if (g->probe != nullptr) SDL_DestroyWindow(g->probe);
      SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
      g->probe = SDL_CreateWindow("Vexa", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
    }
  }
#endif
  if (g->probe == nullptr) return fail(std::string("no window: ") + SDL_GetError());
  g->context = SDL_GL_CreateContext(g->probe);
  if (g->context == nullptr || SDL_GL_MakeCurrent(g->probe, g->context) != 0)
    return fail(std::string("no GL ES 1.1 context: ") + SDL_GetError());
  g->display = eglGetCurrentDisplay();
  EGLContext context = eglGetCurrentContext();
  g->egl_context = context;
  EGLint config_id = 0;
  EGLConfig config = nullptr;
  EGLint count = 0;
  const EGLint by_id[] = {EGL_CONFIG_ID, 0, EGL_NONE};
  if (g->display == EGL_NO_DISPLAY || !eglQueryContext(g->display, context, EGL_CONFIG_ID, &config_id))
    return fail("the GL context is not an EGL one");
  EGLint attribs[3] = {by_id[0], config_id, by_id[2]};
  if (!eglChooseConfig(g->display, attribs, &config, 1, &count) || count < 1) return fail("no EGL config");
  EGLint types = 0;
  eglGetConfigAttrib(g->display, config, EGL_SURFACE_TYPE, &types);
  if ((types & EGL_PBUFFER_BIT) == 0) return fail("the window config makes no pbuffers");
  g->preserved = (types & EGL_SWAP_BEHAVIOR_PRESERVED_BIT) != 0;
  gl::set_window_system({g->display, config});
  int units = 0, pixels = 0, unused = 0;
  SDL_GetWindowSize(g->probe, &units, &unused);
  SDL_GL_GetDrawableSize(g->probe, &pixels, &unused);
  g->ratio = units > 0 && pixels > 0 ? double(pixels) / units : 1;
  g->scale = options.scale > 0 && std::isfinite(options.scale) ? options.scale : std::max(1.0, g->ratio);
  screen::main().set_scale(g->scale);
  screen::main().set_bounds({0, 0, options.screen_points.width, options.screen_points.height});
  s_quit = false;
  run_loop::main().set_window_system_hooks(pump, present);
  return true;
}

void desktop::stop() {
  if (!g) return;
  gl::foreign_allocations foreign;
  run_loop::main().set_window_system_hooks({}, {});
  for (auto& n : g->windows) close_native(*n);
  g->windows.clear();
  gl::set_window_system({});
  eglMakeCurrent(g->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  SDL_GL_MakeCurrent(nullptr, nullptr);
  SDL_GL_DeleteContext(g->context);
  SDL_DestroyWindow(g->probe);
  g.reset();
  // SDL's video stays open until the process ends: SDL 2.26 closing it lets
  // go of D-Bus's connections without freeing what D-Bus holds for them.
}

bool desktop::started() { return g != nullptr; }

std::uint64_t desktop::run(std::uint64_t max_frames) {
  std::uint64_t frames = 0;
  auto next = std::chrono::steady_clock::now();
  while (g && !s_quit && (max_frames == 0 || frames < max_frames)) {
    run_loop::main().tick();
    ++frames;
    // The swap waits for the refresh where there is vsync; else the timer.
    next += kRefresh;
    const auto now = std::chrono::steady_clock::now();
    if (next > now)
      std::this_thread::sleep_until(next);
    else
      next = now;
  }
  return frames;
}

std::optional<graphics::image> desktop::read_window(window& w) {
  native_window* n = find(w);
  if (n == nullptr) return std::nullopt;
#if defined(VEXA_HAVE_XSHM)
  // What was put on the window, overlay and all.
  if (n->shown_blended && n->shm && n->shm->pixels() != nullptr && n->shm->width() == n->target->width &&
      n->shm->height() == n->target->height) {
    graphics::image img;
    img.width = n->shm->width();
    img.height = n->shm->height();
    img.scale = g->scale;
    const std::uint8_t* from = n->shm->pixels();
    img.rgba.resize(std::size_t(img.width) * img.height * 4);
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
      img.rgba[i] = from[i + 2];
      img.rgba[i + 1] = from[i + 1];
      img.rgba[i + 2] = from[i];
      img.rgba[i + 3] = 255;
    }
    return img;
  }
#endif
  if (!make_current(*n)) return std::nullopt;
  glFinish();
  return read_surface(n->target->width, n->target->height, g->scale);
}

void desktop::set_keep_frames(bool on) {
  if (!g) return;
  g->keep_frames = on;
  for (auto& n : g->windows) n->target->keep = on;
}

std::uint64_t desktop::native_id(window& w) {
  if (g && find(w) == nullptr) sync_windows();
  native_window* n = find(w);
  if (n == nullptr) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  gl::foreign_allocations foreign;
  if (!SDL_GetWindowWMInfo(n->sdl, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return std::uint64_t(info.info.x11.window);
#endif
  return 0;
}

desktop_input* desktop::input(window& w) {
  native_window* n = find(w);
  return n != nullptr ? &n->input : nullptr;
}

void desktop::resize(window& w, size points) {
  native_window* n = find(w);
  if (n == nullptr || !(points.width > 0) || !(points.height > 0)) return;
  SDL_SetWindowSize(n->sdl, int(std::lround(points.width * g->scale / g->ratio)),
                    int(std::lround(points.height * g->scale / g->ratio)));
}

void desktop::minimise(window& w) {
  if (native_window* n = find(w)) SDL_MinimizeWindow(n->sdl);
}

void desktop::restore(window& w) {
  if (native_window* n = find(w)) SDL_RestoreWindow(n->sdl);
}

void desktop::set_key_handler(std::function<void(const std::string& key)> handler) {
  if (g) g->keys = std::move(handler);
}

bool desktop::forward_event(const SDL_Event& event, desktop_input& input, double points_per_unit) {
  return forward(event, input, points_per_unit);
}

std::uint64_t desktop::frames_presented() { return g ? g->presented : 0; }

}  // namespace platform::ui
