// The windowed navigation example: the navigation screen following the San
// Francisco drive (Haight St, Divisadero St, Golden Gate Ave over the
// real-world tiles) in a real window of the desktop. The host shows its own
// window, asks the navigation manager for the drive route from the sample
// route service on 127.0.0.1, and presents the navigation view controller
// through the manager, which shows it in its window at level normal + 100:
// a real window above the host's. The emulated drive runs in real time;
// H switches between the navigation screen and the head-up display, the
// screen's close button, Escape or closing a window ends the program with
// status 0. The map in the screen takes the mouse and fingers as the map
// example's does. A desktop has no phone status bar: the screen's content
// starts at the top of its window. --help lists the options and the keys.
//
//   vexa_navi_window [FIXTURES_DIR|-] [--frames N] [--screenshot FILE] [--scale S]
//                    [--lat DEG --lon DEG] [--zoom Z] [--rotation DEG] [--tilt DEG] [--help]
//     --tilt        the tilt of the camera that follows the car
//     --lat, --lon, --zoom, --rotation
//                   the map's start camera; the car is then not followed
//                   until the screen's "continue" button is pressed
//     --frames N    N frames of the drive, then (with --screenshot) until
//                   the map is drawn; the navigation window's picture, read
//                   back from its framebuffer, goes to FILE; the map's camera
//                   is printed; exit 0
// Ends with 77 without the tiles or without a display, with 1 when the
// fixtures folder given holds no tiles.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "examples/example_command_line.hpp"
#include "examples/example_clock.hpp"
#include "examples/map_window_scene.hpp"
#include "examples/navi_screen.hpp"
#include "examples/sample_route.hpp"
#include "examples/sample_route_service.hpp"
#include "examples/sample_walk_route.hpp"
#include "examples/san_francisco_drive.hpp"
#include "navi/manager/vexa_navi_manager.hpp"
#include "navi/ui/vexa_navi_controller_support.hpp"
#include "navi/ui/vexa_navi_hud_view_controller.hpp"
#include "navi/ui/vexa_navi_view_controller.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/graphics/image.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/desktop.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "raz/baselib/clock.hpp"
#include "tools/city_table/city_table.hpp"
#include "tools/tile_service/city_view.hpp"

namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

// The manager's events and the screens' buttons.
class Host final : public VexaNaviManagerDelegate,
                   public VexaNaviViewControllerDelegate,
                   public VexaNaviHUDViewControllerDelegate {
 public:
  void onCalculateRouteSuccess(VexaNaviManager&) override { ++routes; }
  void onCalculateRouteFailure(VexaNaviManager&, const navi::Error&) override { ++failures; }
  void playNaviSoundString(VexaNaviManager&, const std::string& text, std::int32_t) override {
    std::printf("says: %s\n", text.c_str());
    std::fflush(stdout);
  }
  void onArrivedDestination(VexaNaviManager&) override {
    std::printf("arrived at the destination\n");
    arrived = true;
  }
  void didPresentNaviViewController(VexaNaviManager&, const std::shared_ptr<ui::view_controller>&) override {
    ++presented;
  }
  void didDismissNaviViewController(VexaNaviManager&, const std::shared_ptr<ui::view_controller>&) override {
    ++dismissed;
  }
  void naviViewControllerCloseButtonClicked(VexaNaviViewController&) override {
    std::printf("close button: the drive ends\n");
    ui::desktop::quit();
  }
  void naviHUDViewControllerBackButtonClicked(VexaNaviHUDViewController&) override { switchTo = true; }

  int routes = 0, failures = 0, presented = 0, dismissed = 0;
  bool arrived = false;
  bool switchTo = false;  // the other screen asked for (H, or the display's back button)
};

// Ticks the desktop's loop until `done`, at most `seconds` of real time.
template <class Done>
bool RunUntil(Done done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done() && !ui::desktop::quit_requested() && std::chrono::steady_clock::now() < end) ui::desktop::run(1);
  return done();
}

std::shared_ptr<ui::window> NavigationWindow() {
  for (const auto& w : ui::application::shared().windows())
    if (w->visible() && w->level() > ui::window_level::normal) return w;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  map_window::WindowOptions o;
  const map_window::WindowProgram program = {
      "vexa_navi_window",
      "The navigation screen following an emulated drive through San Francisco, in a window of the desktop.\n"
      "--tilt sets the tilt of the camera that follows the car; --lat, --lon, --zoom and --rotation place\n"
      "the map's camera, which then does not follow the car until the screen's continue button is pressed.",
      "  H                  switches between the navigation screen and the head-up display\n"
      "  close button       (on the screen) ends the drive and the program (status 0)\n",
      false};
  if (const std::optional<int> end = map_window::parse_window_options(argc, argv, program, o)) return *end;
  // The drive's city finds the tiles here.
  setenv("VEXA_MVT_FIXTURES", o.fixtures->c_str(), 1);
  std::string error;
  ui::desktop_options options;
  options.scale = o.scale;
  options.title = "Vexa navigation";
  if (!ui::desktop::start(options, &error)) {
    std::fprintf(stderr, "vexa_navi_window: %s\n", error.c_str());
    return 77;
  }
  // Escape ends the program, also while the route is being asked for.
  ui::desktop::set_key_handler([](const std::string& key) {
    if (key == "Escape") ui::desktop::quit();
  });
  vexa_example::SampleRouteService service(vexa_example::SampleRouteReply(),
                                           vexa_example::WalkingReply(vexa_example::SampleWalkLegs()));
  if (!service.Running()) {
    std::fprintf(stderr, "vexa_navi_window: no port for the sample route service\n");
    return 1;
  }
  vexa_example::ExampleClock clock;
  RAZ_BaseLib::SetClock(&clock);
  std::error_code ec;
  const fs::path work = vexa_example::DefaultExampleFolder("vexa_navi_window");
  fs::create_directories(work, ec);
  vexa_city_table::Write((work / "cityinfo.dat").string(), vexa_city_table::SampleCities());
  int status = 1;
  {
    const std::unique_ptr<vexa_example::SanFranciscoCity> city =
        vexa_example::SanFranciscoCity::Open(work / "map-data", error);
    if (!city) {
      std::fprintf(stderr, "vexa_navi_window: %s\n", error.empty() ? "the tiles are missing" : error.c_str());
      return error.empty() ? 77 : 1;
    }
    const vexa_example::SanFranciscoRoute& route = city->route();
    service.SetReply(vexa_example::SanFranciscoRouteReply(route));
    // Its links are about 250 m: a traffic update gives them 25 s each (36 km/h,
    // the route reply's own speed) and 100 s jammed, so the remaining time shown
    // and spoken stays that of a city drive.
    service.SetTrafficLinkSeconds(25, 100);

    std::shared_ptr<VexaNaviManager> manager =
        VexaNaviManager::create(vexa_example::SampleManagerSettings(service, work));
    auto host = std::make_shared<Host>();
    manager->setDelegate(host);

    // A desktop window has no phone status bar above the content: the
  // application hides it, and the controllers follow the application.
  ui::application::shared().set_info(navi::ui::kStatusBarAppearanceKey, false);
  ui::application::shared().set_status_bar_hidden(true);
  // The host's own window, under the manager's.
    auto hostWindow = vexa_example::ShowHostWindow();

    const bool asked = manager->calculateDriveRouteWithStartPoints(
        {route.points.front()}, {route.points.back()}, {route.segments[0].points.back()}, 0);
    const bool routed = asked && RunUntil([&] { return host->routes + host->failures > 0; }, 30) && host->routes > 0;
    if (!routed && ui::desktop::quit_requested()) {
      status = 0;  // closed before the route came
    } else if (!routed) {
      std::fprintf(stderr, "vexa_navi_window: no route through San Francisco\n");
    } else {
      auto screen = VexaNaviViewController::make(host);
      auto hud = VexaNaviHUDViewController::make(host);
      if (!screen || !hud) {
        std::fprintf(stderr, "vexa_navi_window: a resource bundle is missing\n");
      } else {
        screen->setShowTrafficLayer(true);
        if (o.tilt) screen->setCameraDegree(*o.tilt);
        manager->presentNaviViewController(screen, true);
        RunUntil([&] { return host->presented > 0; }, 10);
        manager->setEmulatorNaviSpeed(40);
        manager->startEmulatorNavi();
        clock.SetPaced(true);
        if (o.lat || o.zoom || o.rotation) {
          // The map's own camera, put once the drive's start has moved the
          // camera to the car (at most a few seconds of frames; the drive
          // waits meanwhile, its clock moving only with the loop below): the
          // car is not followed from then on.
          if (const auto& view = screen->internalNaviView(); view && view->internalMapView()) {
            QVMapView& map = *view->internalMapView();
            RunUntil([&] { return map.projectionState() == 2 && map.baseMapView()->animationCount() == 0; }, 5);
            screen->setIsCarLock(false);
            map_window::WindowOptions camera = o;
            camera.tilt.reset();
            map_window::apply_start_camera(camera, map);
          }
        }
        bool onScreen = true;
        ui::desktop::set_key_handler([&](const std::string& key) {
          if (key == "H") host->switchTo = true;
          if (key == "Escape") ui::desktop::quit();
        });
        const auto win = NavigationWindow();
        std::printf("navigation window %.0f x %.0f points at scale %.0f (X11 window 0x%llx) above the host's\n",
                    ui::screen::main().bounds().width(), ui::screen::main().bounds().height(),
                    ui::screen::main().scale(),
                    static_cast<unsigned long long>(win ? ui::desktop::native_id(*win) : 0));
        std::fflush(stdout);
        status = 0;
        for (long frame = 0; !ui::desktop::quit_requested() && (o.frames <= 0 || frame < o.frames); ++frame) {
          // The drive in real time: the engine's clock follows the frames.
          clock.Advance(std::chrono::milliseconds(17));
          ui::desktop::run(1);
          if (host->switchTo) {
            host->switchTo = false;
            const int dismissed = host->dismissed, presented = host->presented;
            manager->dismissNaviViewControllerAnimated(false);
            RunUntil([&] { return host->dismissed > dismissed; }, 5);
            onScreen = !onScreen;
            if (onScreen)
              manager->presentNaviViewController(screen, true);
            else
              manager->presentNaviViewController(hud, true);
            RunUntil([&] { return host->presented > presented; }, 5);
          }
        }
        // Where the map's camera is at the end (a given start camera stays
        // where it was put: the car is not followed).
        if (screen->internalNaviView() && screen->internalNaviView()->internalMapView()) {
          QVMapView& map = *screen->internalNaviView()->internalMapView();
          const CLLocationCoordinate2D c = map.centerCoordinate();
          std::printf("camera %.5f, %.5f zoom %.2f rotation %.1f tilt %.1f\n", c.latitude, c.longitude, map.zoomLevel(),
                      map.rotationDegree(), map.cameraDegree());
          std::fflush(stdout);
        }
        if (!o.screenshot.empty() && !ui::desktop::quit_requested()) {
          const auto shown = NavigationWindow();
          if (onScreen && screen->internalNaviView() && screen->internalNaviView()->internalMapView())
            vexa_tiles::draw_view_until_done(*screen->internalNaviView()->internalMapView(), {0, 7, 8}, 900);
          std::optional<platform::graphics::image> picture = shown ? ui::desktop::read_window(*shown) : std::nullopt;
          if (!picture || !platform::graphics::save_png(o.screenshot, *picture)) {
            std::fprintf(stderr, "vexa_navi_window: the picture was not written\n");
            status = 1;
          } else {
            std::printf("%s: %d x %d pixels\n", o.screenshot.c_str(), picture->width, picture->height);
          }
        }
        ui::desktop::set_key_handler({});
        clock.SetPaced(false);
        manager->stopNavi();
        manager->dismissNaviViewControllerAnimated(false);
        platform::dispatch::main_queue::shared().drain();
      }
    }
    manager.reset();  // before the clock goes
    hostWindow->set_hidden(true);
  }
  platform::dispatch::main_queue::shared().drain();
  RAZ_BaseLib::SetClock(nullptr);
  ui::desktop::set_key_handler({});
  ui::desktop::stop();
  return status;
}
