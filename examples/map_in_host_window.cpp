// A host that owns its SDL window and GL ES context and shows a map view
// in it: the view gets the window's size and context, the host forwards its
// events and swaps.   map_in_host_window TILE_SERVER_URL [FRAMES]
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/desktop.hpp"
#include "platform/ui/host_window.hpp"

namespace ui = platform::ui;

int main(int argc, char** argv) {
  const bool help = argc > 1 && std::string(argv[1]) == "--help";
  if (help || argc < 2 || argc > 3 || argv[1][0] == '-') {
    std::fprintf(help ? stdout : stderr, "usage: %s TILE_SERVER_URL [FRAMES]\n", argv[0]);
    return help ? 0 : 2;
  }
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");  // the SDK draws through EGL
  // Without a display SDL falls back to drivers that show no window, where
  // the host would run on unseen: it ends, saying why, as the SDK's own
  // window programs do.
  const char* driver = SDL_Init(SDL_INIT_VIDEO) == 0 ? SDL_GetCurrentVideoDriver() : nullptr;
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    std::fprintf(stderr, "map_in_host_window: no display (%s%s): set DISPLAY or WAYLAND_DISPLAY to a running one\n",
                 driver ? "SDL found only a video driver that shows no window: " : "", driver ? driver : SDL_GetError());
    SDL_Quit();
    return 77;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  // A phone-sized window that fits a desktop screen; on a HiDPI screen its
  // drawable has more pixels than the window has units.
  SDL_Window* window = SDL_CreateWindow("My app with a map", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 375, 667,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
  if (gl == nullptr) {
    std::fprintf(stderr, "map_in_host_window: no GL ES 1.1 window: %s\n", SDL_GetError());
    SDL_Quit();
    return 77;
  }
  std::string error;
  {
    // The window's units are the map's points; its scale is the drawable's
    // pixels a unit. Map views made from here on draw into this window.
    int units_w = 0, units_h = 0, pixels_w = 0, pixels_h = 0;
    SDL_GetWindowSize(window, &units_w, &units_h);
    SDL_GL_GetDrawableSize(window, &pixels_w, &pixels_h);
    const double scale = units_w > 0 ? double(pixels_w) / units_w : 1;
    auto embed = ui::host_window::from_current_context({double(units_w), double(units_h)}, scale, &error);
    platform::net::set_reachability_flags(platform::net::kReachReachable);  // the service is on this machine
    if (!QVMapServices::sharedServices().setInternalServerAddress(argv[1])) return 2;  // the log says why
    QVResources::sharedResources().setCoreBasePath(vx_user_cache_folder("map_in_host_window"));  // the map's caches
    QVMapView::ptr map = embed ? QVMapView::create(embed->root().bounds(), &error) : nullptr;
    if (!map) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    map->set_autoresizing_mask(ui::autoresizing::flexible_width | ui::autoresizing::flexible_height);
    embed->root().add_subview(map);
    map->setCenterCoordinate({37.7664, -122.4481});
    map->setZoomLevel(15.6);
    const long frames = argc > 2 ? std::atol(argv[2]) : -1;
    for (long frame = 0; frame != frames; ++frame) {
      SDL_Event e;
      bool quit = false;
      while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) quit = true;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          embed->resize({double(e.window.data1), double(e.window.data2)});  // window units are points
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) quit = true;
        ui::desktop::forward_event(e, embed->input(), 1.0);
      }
      if (quit) break;
      if (embed->frame()) SDL_GL_SwapWindow(window);
      SDL_Delay(16);
    }
  }
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
