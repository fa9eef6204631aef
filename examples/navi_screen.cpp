#include "examples/navi_screen.hpp"

#include <cstdio>
#include <functional>
#include <string>
#include <system_error>

#include "navi/ui/vexa_navi_hud_view_controller.hpp"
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

}  // namespace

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
  if (!TickUntil([&] { return events.presented > presented; })) {
    clock.SetPaced(false);
    return 0;
  }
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
  clock.SetPaced(false);
  return written;
}

}  // namespace vexa_example
