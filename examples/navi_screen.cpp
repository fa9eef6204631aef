#include "examples/navi_screen.hpp"

#include <cstdio>
#include <functional>
#include <string>
#include <system_error>

#include "navi/ui/vexa_navi_hud_view_controller.hpp"
#include "navi/ui/vexa_navi_view_controller.hpp"
#include "platform/graphics/image.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/touch_script.hpp"
#include "platform/ui/window.hpp"

namespace vexa_example {

namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

// Ticks the main run loop (one refresh of the manual clock each) until
// `done`, at most `limit` ticks.
bool TickUntil(const std::function<bool()>& done, int limit = 6000) {
  for (int i = 0; i < limit; ++i) {
    if (done()) return true;
    ui::run_loop::main().tick();
  }
  return done();
}

// One more second of the emulated drive: the engine's clock moves by one
// second and the host's loop runs until its guidance snapshot came.
bool Step(ScreenEvents& events, ExampleClock& clock) {
  const int before = events.infos;
  clock.Advance(std::chrono::seconds(1));
  return TickUntil([&] { return events.infos > before; });
}

// The whole screen as it is now, laid out and drawn.
bool WriteScreen(const fs::path& file) {
  ui::run_loop::main().tick();
  return platform::graphics::save_png(file, ui::compositor::snapshot_screen());
}

ui::point WindowPoint(ui::view& v, ui::point p) { return v.convert_point_to(p, nullptr); }

ui::point CentreOf(ui::view& v) {
  const ui::rect b = v.bounds();
  return WindowPoint(v, {b.mid_x(), b.mid_y()});
}

// The host's answer to the display's back button: it asks the manager to
// put the display away.
class HeadUpHost final : public VexaNaviHUDViewControllerDelegate {
 public:
  explicit HeadUpHost(VexaNaviManager& manager) : m_manager(manager) {}
  void naviHUDViewControllerBackButtonClicked(VexaNaviHUDViewController&) override {
    std::printf("  head-up display: back button tapped, the host dismisses the controller\n");
    m_manager.dismissNaviViewControllerAnimated(true);
  }

 private:
  VexaNaviManager& m_manager;
};

// The host's answers to the navigation controller's buttons: the close
// button asks the manager to put the screen away.
class NavigationHost final : public VexaNaviViewControllerDelegate {
 public:
  explicit NavigationHost(VexaNaviManager& manager) : m_manager(manager) {}
  void naviViewControllerCloseButtonClicked(VexaNaviViewController&) override {
    std::printf("  navigation screen: close button tapped, the host dismisses the controller\n");
    m_manager.dismissNaviViewControllerAnimated(true);
  }
  void naviViewControllerMoreButtonClicked(VexaNaviViewController&) override {
    std::printf("  navigation screen: more button tapped\n");
  }
  void naviViewControllerTurnIndicatorViewTapped(VexaNaviViewController&) override {
    std::printf("  navigation screen: turn icon tapped\n");
  }
  void naviViewControllerDidChangeToFollowing(VexaNaviViewController&) override {
    std::printf("  navigation screen: following the car\n");
  }
  void naviViewControllerDidChangeToNormal(VexaNaviViewController&) override {
    std::printf("  navigation screen: the map is the user's\n");
  }

 private:
  VexaNaviManager& m_manager;
};

bool Shown(const std::shared_ptr<ui::view>& v) { return v && !v->hidden() && v->window() != nullptr; }

// Whether the route's traffic ahead of the car holds a jam.
bool JamAhead(VexaNaviManager& manager) {
  const auto route = manager.naviRoute();
  if (!route) return false;
  const auto statuses = manager.getTrafficStatusesWithStartPosition(0, route->routeLength());
  if (!statuses) return false;
  for (const VexaNaviTrafficStatus& s : *statuses) {
    if (s.status() >= 3) return true;
  }
  return false;
}

}  // namespace

int ShowNavigationScreen(VexaNaviManager& manager, ScreenEvents& events, ExampleClock& clock, const fs::path& out,
                         const std::function<void(QVMapView&)>& drawMap) {
  std::error_code ec;
  const fs::path dir = out / "screen";
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  const auto hostWindow = ShowHostWindow();
  auto host = std::make_shared<NavigationHost>(manager);
  auto controller = VexaNaviViewController::make(host);
  if (!controller) {
    std::printf("  navigation screen: no controller (a resource bundle is missing)\n");
    return 0;
  }
  controller->setShowTrafficLayer(true);
  std::printf("  navigation screen: the host presents VexaNaviViewController (animated, traffic layer on)\n");
  clock.SetPaced(true);
  const int presented = events.presented;
  manager.presentNaviViewController(controller, true);
  if (!TickUntil([&] { return events.presented > presented; })) return 0;
  const auto& view = controller->internalNaviView();
  int written = 0;
  auto shot = [&](const char* moment) {
    char name[48];
    std::snprintf(name, sizeof name, "%02d-%s.png", written, moment);
    // A few refreshes, so the car's glide and the map's frame are current.
    for (int i = 0; i < 20; ++i) ui::run_loop::main().tick();
    if (drawMap && view->internalMapView()) drawMap(*view->internalMapView());
    const fs::path file = dir / name;
    const platform::graphics::image picture = ui::compositor::snapshot_screen();
    if (!platform::graphics::save_png(file, picture)) return;
    ++written;
    std::printf("  screen/%-22s %d x %d  lanes %s  junction %s  badge %s  -> %s\n", name, picture.width, picture.height,
                Shown(view->laneInfoView()) ? "shown" : "-", Shown(view->crossImageView()) ? "shown" : "-",
                Shown(view->speedView()) ? "speed" : Shown(view->cameraView()) ? "camera" : "-", file.string().c_str());
  };

  int steps = 0;
  auto stepUntil = [&](const std::function<bool()>& moment, int limit) {
    for (int i = 0; i < limit && !events.arrived; ++i) {
      if (moment()) return true;
      Step(events, clock);
      ++steps;
    }
    return moment();
  };
  if (manager.startEmulatorNavi()) {
    stepUntil([&] { return events.infos > 0; }, 5);
    shot("start");
    bool lanes = false, junction = false, badge = false, jam = false;
    // The moments come in the route's order; each is written once.
    for (int i = 0; i < 1200 && !events.arrived && !(lanes && junction && badge && jam); ++i) {
      Step(events, clock);
      ++steps;
      if (!lanes && Shown(view->laneInfoView())) {
        lanes = true;
        // Nearer the turn, while the lanes stay up, so that the turn arrow
        // is on the screen beside them.
        for (int k = 0; k < 10 && events.segmentRemain > 80 && !events.arrived; ++k) {
          Step(events, clock);
          ++steps;
          if (!Shown(view->laneInfoView())) break;
        }
        shot("lanes");
      }
      if (!junction && Shown(view->crossImageView())) {
        junction = true;
        shot("junction");
      }
      if (!badge && (Shown(view->speedView()) || Shown(view->cameraView()))) {
        badge = true;
        shot("camera");
      }
      if (!jam && events.trafficUpdates > 0 && JamAhead(manager)) {
        jam = true;
        shot("jam");
      }
    }

    // The device turned: 1334 x 750 pixels.
    ui::application::shared().rotate_to(ui::orientation::landscape_left);
    Step(events, clock);
    shot("landscape");
    ui::application::shared().rotate_to(ui::orientation::portrait);
    Step(events, clock);

    // A touch on the map gives it to the user and shows the map buttons;
    // the browse button then shows the whole route, and tapped again goes
    // back to the car.
    ui::window& window = *manager.naviWindow();
    std::printf("  navigation screen: the user touches the map\n");
    ui::touch_script(window).tap(WindowPoint(*view, {view->bounds().mid_x(), view->bounds().height() * 0.7}));
    Step(events, clock);
    const auto& browse = view->operationView()->browseButton();
    std::printf("  navigation screen: browse button tapped\n");
    ui::touch_script(window).tap(CentreOf(*browse));
    for (int i = 0; i < 30; ++i) ui::run_loop::main().tick();
    shot("browse");
    std::printf("  navigation screen: browse button tapped again\n");
    ui::touch_script(window).tap(CentreOf(*browse));
    Step(events, clock);
    shot("following");

    // On to the destination.
    stepUntil([&] { return events.arrived; }, 1200);
    std::printf("  navigation screen: %d guidance steps\n", steps);

    // The close button of the bottom bar: the host dismisses the screen.
    const int dismissed = events.dismissed;
    ui::touch_script(window).tap(CentreOf(*view->bottomBarView()->closeButton()));
    TickUntil([&] { return events.dismissed > dismissed; });
    manager.stopNavi();
  }
  return written;
}

VexaNaviManagerSettings SampleManagerSettings(const SampleRouteService& service, const fs::path& work) {
  VexaNaviManagerSettings settings;
  settings.car.workPath = work;
  settings.car.userPassword = "example-password";
  settings.carEngineParameters = {{"rpAddress", service.PlanningURL()},
                                  {"vecMagMapAdsress", service.VectorCrossURL()},
                                  {"tmcAddress", service.TrafficURL()},
                                  {"routeStatusAddress", service.Address()},
                                  {"trafficRadarAddress", service.TrafficRadioURL()}};
  settings.walk.workPath = work;
  settings.walk.userPassword = "example-password";
  settings.walk.walkingServiceHost = service.Address();
  return settings;
}

ui::window::ptr ShowHostWindow() {
  auto window = ui::window::make(ui::screen::main().bounds());
  auto root = std::make_shared<ui::view_controller>();
  root->view()->set_background_color(ui::color{0.93, 0.93, 0.95, 1});
  window->set_root_view_controller(root);
  window->make_key_and_visible();
  return window;
}

int ShowHeadUpDisplay(VexaNaviManager& manager, ScreenEvents& events, ExampleClock& clock, const fs::path& out) {
  std::error_code ec;
  const fs::path dir = out / "hud";
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  const auto hostWindow = ShowHostWindow();
  auto host = std::make_shared<HeadUpHost>(manager);
  auto hud = VexaNaviHUDViewController::make(host);
  if (!hud) {
    std::printf("  head-up display: no controller (the navigation bundle is missing)\n");
    return 0;
  }
  std::printf("  head-up display: the host presents VexaNaviHUDViewController (animated)\n");
  // The engine's clock moves only with the host's steps from now on.
  clock.SetPaced(true);
  const int presented = events.presented;
  manager.presentNaviViewController(hud, true);
  if (!TickUntil([&] { return events.presented > presented; })) return 0;
  int written = 0;
  auto shot = [&](const char* name, const char* what) {
    const fs::path file = dir / name;
    if (!WriteScreen(file)) return;
    ++written;
    const auto& display = *hud->internalHUDView();
    std::printf("  hud/%-18s %s: %s, in %s, %s left, %s  -> %s\n", name, what,
                display.roadName().value_or("").c_str(), display.turnDistanceText().value_or("").c_str(),
                display.remainDistanceText().value_or("").c_str(), display.remainTimeText().value_or("").c_str(),
                file.string().c_str());
  };
  if (manager.startEmulatorNavi()) {
    for (int i = 0; i < 40; ++i) Step(events, clock);
    shot("01-mirrored.png", "mirrored for the windscreen");

    // A tap on the display shows its bar; the mirror switch turns it round.
    ui::window& window = *manager.naviWindow();
    const auto& display = hud->internalHUDView();
    ui::touch_script(window).tap(CentreOf(*display));
    TickUntil([&] { return display->isShowBottomView(); }, 120);
    ui::touch_script(window).tap(CentreOf(*display->bottomView()->mirrorSwitch()));
    std::printf("  head-up display: mirror switch tapped, mirrored %s\n", hud->isMirror() ? "YES" : "NO");
    for (int i = 0; i < 10; ++i) Step(events, clock);
    shot("02-upright.png", "not mirrored, bar shown");

    // Another tap puts the bar away; then the device is turned: the screen,
    // the windows and the display follow.
    ui::touch_script(window).tap(WindowPoint(*display, {display->bounds().mid_x(), 120}));
    TickUntil([&] { return !display->isShowBottomView(); }, 120);
    ui::application::shared().rotate_to(ui::orientation::landscape_left);
    for (int i = 0; i < 10; ++i) Step(events, clock);
    shot("03-landscape.png", "landscape, bar put away");
    ui::application::shared().rotate_to(ui::orientation::portrait);
    ui::run_loop::main().tick();

    // The back button of the bar: the host dismisses the display.
    ui::touch_script(window).tap(CentreOf(*display));
    TickUntil([&] { return display->isShowBottomView(); }, 120);
    const int dismissed = events.dismissed;
    ui::touch_script(window).tap(CentreOf(*display->bottomView()->backButton()));
    TickUntil([&] { return events.dismissed > dismissed; });
    manager.stopNavi();
  }
  return written;
}

}  // namespace vexa_example
