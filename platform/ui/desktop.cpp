#include "platform/ui/desktop.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <EGL/egl.h>
#include <GLES/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/gl/offscreen_context.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/gl_layer.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"

namespace platform::ui {

namespace {

constexpr auto kRefresh = std::chrono::microseconds(16667);

// The window's drawable as the GL layer's owner sees it.
class window_target : public gl_target {
 public:
  void* surface = nullptr;
  int width = 0;
  int height = 0;
  bool drawn = false;  // a frame was drawn this tick
  bool keep = false;
  void* egl_surface() const override { return surface; }
  int pixel_width() const override { return width; }
  int pixel_height() const override { return height; }
  void frame_drawn(gl_layer& l) override {
    drawn = true;
    // Read before the overlay is drawn over it.
    if (keep) l.frame();
  }
};

struct native_window {
  std::weak_ptr<window> owner;
  SDL_Window* sdl = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  std::shared_ptr<window_target> target = std::make_shared<window_target>();
  std::weak_ptr<gl_layer> direct;  // the GL layer drawing into the window
  desktop_input input;
  GLuint texture = 0;
  int texture_w = 0, texture_h = 0;  // the overlay texture (powers of two)
  graphics::image last;              // the picture the texture holds
  bool minimised = false;
  bool shown_once = false;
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
  if (auto l = n.direct.lock()) l->set_target(nullptr);
  if (n.texture != 0 && make_current(n)) glDeleteTextures(1, &n.texture);
  eglMakeCurrent(g->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  SDL_DestroyWindow(n.sdl);
  n.sdl = nullptr;
}

bool open_native(const std::shared_ptr<window>& w) {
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

// The GL layer that covers the whole window, depth first; null when none.
std::shared_ptr<gl_layer> covering_gl_layer(view& v, window& w) {
  if (v.hidden()) return nullptr;
  if (auto l = std::dynamic_pointer_cast<gl_layer>(v.layer())) {
    const rect r = v.convert_rect_to(v.bounds(), &w);
    const rect b = w.bounds();
    if (std::abs(r.min_x() - b.min_x()) < 0.5 && std::abs(r.min_y() - b.min_y()) < 0.5 &&
        std::abs(r.width() - b.width()) < 0.5 && std::abs(r.height() - b.height()) < 0.5)
      return l;
  }
  for (const auto& s : v.subviews())
    if (auto l = covering_gl_layer(*s, w)) return l;
  return nullptr;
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
  drawable_size(n);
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
    case SDL_WINDOWEVENT_FOCUS_LOST:
      n->input.cancel();
      break;
    default:
      break;
  }
}

void key_event(const SDL_KeyboardEvent& e) {
  if (g->keys && e.repeat == 0) g->keys(SDL_GetKeyName(e.keysym.sym));
  native_window* n = find(e.windowID);
  if (n == nullptr) return;
  switch (e.keysym.sym) {
    case SDLK_LEFT: n->input.key(desktop_key::left); break;
    case SDLK_RIGHT: n->input.key(desktop_key::right); break;
    case SDLK_UP: n->input.key(desktop_key::up); break;
    case SDLK_DOWN: n->input.key(desktop_key::down); break;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS: n->input.key(desktop_key::zoom_in); break;
    case SDLK_MINUS:
    case SDLK_KP_MINUS: n->input.key(desktop_key::zoom_out); break;
    default: break;
  }
}

mouse_button button_of(Uint8 b) {
  return b == SDL_BUTTON_RIGHT ? mouse_button::right : b == SDL_BUTTON_MIDDLE ? mouse_button::middle : mouse_button::left;
}

void pump() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        desktop::quit();
        break;
      case SDL_WINDOWEVENT:
        window_event(e.window);
        break;
      case SDL_KEYDOWN:
        key_event(e.key);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        // Touchscreens come as fingers; SDL's mouse copy of them is left out.
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        native_window* n = find(e.button.windowID);
        if (n == nullptr) break;
        const point p = to_points(e.button.x, e.button.y);
        if (e.type == SDL_MOUSEBUTTONDOWN)
          n->input.mouse_down(button_of(e.button.button), p, (SDL_GetModState() & KMOD_CTRL) != 0);
        else
          n->input.mouse_up(button_of(e.button.button), p);
        break;
      }
      case SDL_MOUSEMOTION: {
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        if (native_window* n = find(e.motion.windowID)) n->input.mouse_move(to_points(e.motion.x, e.motion.y));
        break;
      }
      case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        native_window* n = find(e.wheel.windowID);
        if (n == nullptr) break;
        double steps = e.wheel.preciseY;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
        n->input.wheel(steps, to_points(e.wheel.mouseX, e.wheel.mouseY), (SDL_GetModState() & KMOD_CTRL) != 0);
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        native_window* n = find(e.tfinger.windowID);
        if (n == nullptr) break;
        auto w = n->owner.lock();
        if (!w) break;
        const rect b = w->bounds();
        const point p{e.tfinger.x * b.width(), e.tfinger.y * b.height()};
        const touch_phase phase = e.type == SDL_FINGERDOWN   ? touch_phase::began
                                  : e.type == SDL_FINGERUP ? touch_phase::ended
                                                           : touch_phase::moved;
        n->input.finger(std::int64_t(e.tfinger.fingerId), phase, p);
        break;
      }
      default:
        break;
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

int next_power_of_two(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

// Draws `img` (straight alpha) over the whole drawable, blended or opaque.
// The picture goes to the texture in tiles, and only the tiles that changed
// since the last frame are uploaded; blended, only the tiles that hold
// something are drawn (a map's overlay is mostly clear: its controls, pins
// and callouts).
constexpr int kTile = 64;

void draw_picture(native_window& n, const graphics::image& img, bool blend) {
  const int w = n.target->width, h = n.target->height;
  if (img.width <= 0 || img.height <= 0 || w <= 0 || h <= 0) return;
  const int tw = next_power_of_two(img.width), th = next_power_of_two(img.height);
  if (n.texture == 0) glGenTextures(1, &n.texture);
  glBindTexture(GL_TEXTURE_2D, n.texture);
  bool fresh = false;
  if (tw != n.texture_w || th != n.texture_h || n.last.width != img.width || n.last.height != img.height) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    n.texture_w = tw;
    n.texture_h = th;
    fresh = true;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const std::size_t stride = std::size_t(img.width) * 4;
  std::vector<GLfloat> vertices, coords;
  std::vector<std::uint8_t> tile;
  for (int ty = 0; ty < img.height; ty += kTile) {
    for (int tx = 0; tx < img.width; tx += kTile) {
      const int cw = std::min(kTile, img.width - tx), ch = std::min(kTile, img.height - ty);
      bool changed = fresh, used = !blend;
      for (int y = ty; y < ty + ch; ++y) {
        const std::uint8_t* row = img.rgba.data() + y * stride + std::size_t(tx) * 4;
        if (!changed && std::memcmp(row, n.last.rgba.data() + y * stride + std::size_t(tx) * 4, std::size_t(cw) * 4) != 0)
          changed = true;
        for (int x = 0; !used && x < cw; ++x) used = row[x * 4 + 3] != 0;
        if (changed && used) break;
      }
      if (changed) {
        tile.resize(std::size_t(cw) * ch * 4);
        for (int y = 0; y < ch; ++y)
          std::memcpy(tile.data() + std::size_t(y) * cw * 4, img.rgba.data() + (ty + y) * stride + std::size_t(tx) * 4,
                      std::size_t(cw) * 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, tx, ty, cw, ch, GL_RGBA, GL_UNSIGNED_BYTE, tile.data());
      }
      if (!used) continue;
      const GLfloat x0 = GLfloat(tx) / img.width, x1 = GLfloat(tx + cw) / img.width;
      const GLfloat y0 = GLfloat(ty) / img.height, y1 = GLfloat(ty + ch) / img.height;
      const GLfloat u0 = GLfloat(tx) / tw, u1 = GLfloat(tx + cw) / tw, v0 = GLfloat(ty) / th, v1 = GLfloat(ty + ch) / th;
      vertices.insert(vertices.end(), {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1});
      coords.insert(coords.end(), {u0, v0, u1, v0, u0, v1, u1, v0, u1, v1, u0, v1});
    }
  }
  n.last = img;
  if (vertices.empty()) return;
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(0, 1, 1, 0, -1, 1);  // top row first, as the picture
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  if (blend) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, vertices.data());
  glTexCoordPointer(2, GL_FLOAT, 0, coords.data());
  glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size() / 2));
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void present() {
  for (auto& n : g->windows) {
    auto w = n->owner.lock();
    if (!w || n->minimised) continue;
    const bool direct = !n->direct.expired();
    // A window whose GL layer draws into it is presented with each frame
    // drawn; the others (no GL frame of their own) every tick.
    if (direct && !n->target->drawn && n->shown_once) continue;
    n->target->drawn = false;
    if (direct) gl_layer::set_compositing_overlay(true);
    const graphics::image overlay = compositor::snapshot(*w);
    if (direct) gl_layer::set_compositing_overlay(false);
    if (!make_current(*n)) continue;
    if (!direct) {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    draw_picture(*n, overlay, direct);
    eglSwapBuffers(g->display, n->surface);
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
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  SDL_SetHint(SDL_HINT_VIDEO_EXTERNAL_CONTEXT, "0");
  // A map is dragged with the mouse: no emulated touches from it, and no
  // emulated mouse from the touchscreen (its fingers come as themselves).
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(std::string("no display: ") + SDL_GetError());
  g = std::make_unique<backend>();
  g->options = options;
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
  // A hidden window gives the context, the EGL display and config every
  // window shares, and the display's pixels per window unit.
  g->probe = SDL_CreateWindow("Vexa", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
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
  run_loop::main().set_window_system_hooks({}, {});
  for (auto& n : g->windows) close_native(*n);
  g->windows.clear();
  gl::set_window_system({});
  eglMakeCurrent(g->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  SDL_GL_MakeCurrent(nullptr, nullptr);
  SDL_GL_DeleteContext(g->context);
  SDL_DestroyWindow(g->probe);
  g.reset();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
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
  if (n == nullptr || !make_current(*n)) return std::nullopt;
  glFinish();
  const int width = n->target->width, height = n->target->height;
  std::vector<std::uint8_t> rows(std::size_t(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  graphics::image img;
  img.width = width;
  img.height = height;
  img.scale = g->scale;
  img.rgba.resize(rows.size());
  const std::size_t stride = std::size_t(width) * 4;
  for (int y = 0; y < height; ++y)
    std::memcpy(img.rgba.data() + stride * y, rows.data() + stride * (height - 1 - y), stride);
  return img;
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

std::uint64_t desktop::frames_presented() { return g ? g->presented : 0; }

}  // namespace platform::ui
