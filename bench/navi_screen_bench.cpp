// The navigation screen through the manager (a route of two segments from a
// route service on 127.0.0.1, the navigation view controller presented in
// the manager's window, 375 x 667 points at scale 2):
//
// - One guidance update: a snapshot from the car engine's callback object
//   through the main queue to the manager, the navigation view and its
//   panels (budget 1 ms), beside the same update with no view attached (the
//   manager alone).
// - A screen screenshot of 750 x 1334 pixels: every visible window
//   composited by level, the map's GL frame read back under llvmpipe,
//   beside plain cairo composing the same layers (the map's frame and each
//   panel, drawn once beforehand) at their places.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_ratio_reporter.hpp"
#include "bench/bench_smoke.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "navi/api/vexa_navi_resource_reader.hpp"
#include "navi/bridge/vexa_navi.hpp"
#include "navi/manager/vexa_navi_manager.hpp"
#include "navi/ui/vexa_navi_ui_support.hpp"
#include "navi/ui/vexa_navi_view_controller.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/raz/planning/route_reply_encoder.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

using namespace std::chrono_literals;

raz_test::RouteDecl Route() {
  return raz_test::RouteDecl{}
      .from(116.3, 39.9)
      .segment(raz_test::SegmentDecl{}.link(raz_test::LinkDecl{}.east(1200).name(u"长安街").road_class(2).camera(0, 60)))
      .segment(raz_test::SegmentDecl{}.link(raz_test::LinkDecl{}.north(800).name(u"西单北大街").road_class(2)));
}

struct Routed final : VexaNaviManagerDelegate {
  bool routed = false;
  bool dismissed = false;
  void onCalculateRouteSuccess(VexaNaviManager&) override { routed = true; }
  void didDismissNaviViewController(VexaNaviManager&, const std::shared_ptr<ui::view_controller>&) override {
    dismissed = true;
  }
};

// One manager with a route for the whole program; the screen is presented
// for the cases that want it.
struct Screen {
  Screen() {
    root = fs::temp_directory_path() / ("vexa_navi_screen_bench_" + std::to_string(::getpid()));
    fs::create_directories(root);
    platform::net::set_reachability_flags(0);
    QVResources::sharedResources().setBundlePath(fs::path(VEXA_SOURCE_DIR) / "mapkit/resources/Vexa.bundle");
    QVResources::sharedResources().setCoreBasePath((root / "data").string());
    VexaNaviResourceReader::Environment env;
    env.mainBundle = fs::path(VEXA_SOURCE_DIR) / "navi" / "resources";
    env.log = [](const std::string&) {};
    env.showAlert = [](const VexaNaviAlert&) {};
    reader = std::make_unique<VexaNaviResourceReader>(env);
    navi::ui::SetResourceReader(reader.get());

    raz_test::ReplyDecl decl;
    decl.route(Route());
    decl.compressed = true;
    const std::vector<uint8_t> bytes = raz_test::encode_reply(decl);
    reply.assign(bytes.begin(), bytes.end());
    server = std::make_unique<test_support::loopback_server>([this](httplib::Server& s, test_support::loopback_server&) {
      s.Post("/route", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(reply, "application/octet-stream");
      });
    });
    VexaNaviManagerSettings settings;
    settings.car.workPath = root;
    settings.car.userPassword = "bench-password";
    settings.carEngineParameters = {{"rpAddress", server->url("/route")}};
    settings.locationSource = &location;
    settings.application = &application;
    manager = VexaNaviManager::create(settings);
    manager->setDelegate(delegate);
    const auto built = raz_test::build_route(Route());
    const raz::CRouteSegment* first = built->GetSegment(0);
    const raz::CRouteSegment* last = built->GetSegment(1);
    auto point = [](const tag_GeoPoint& p) {
      return VexaNaviPoint::locationWithLatitude(raz::ToDegrees(p.y), raz::ToDegrees(p.x));
    };
    manager->calculateDriveRouteWithStartPoints({point(first->shapePoints[0])},
                                                {point(last->shapePoints[last->pointCount - 1])}, {}, 0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!delegate->routed && std::chrono::steady_clock::now() < deadline) {
      platform::dispatch::main_queue::shared().run_for(2ms);
    }
    if (!delegate->routed) error = "no route from the loopback service";
  }
  ~Screen() {
    manager.reset();
    controller.reset();
    platform::dispatch::main_queue::shared().drain();
    navi::ui::SetResourceReader(nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Shows the navigation controller (once) and lets the map draw.
  bool Present() {
    if (controller) return true;
    controller = VexaNaviViewController::make();
    if (!controller) {
      error = "no navigation view controller";
      return false;
    }
    manager->presentNaviViewController(controller, false);
    for (int i = 0; i < 60; ++i) ui::run_loop::main().tick();
    return true;
  }
  // Takes the screen down again (the manager alone guides), so that the
  // cases give the same figures in any order; false when the dismissal did
  // not end.
  bool Dismiss() {
    if (!controller) return true;
    delegate->dismissed = false;
    manager->dismissNaviViewControllerAnimated(false);
    for (int i = 0; i < 600 && !delegate->dismissed; ++i) {
      platform::dispatch::main_queue::shared().drain();
      ui::run_loop::main().tick();
    }
    if (!delegate->dismissed) {
      error = "the navigation screen was not dismissed";
      return false;
    }
    controller.reset();
    return true;
  }
  // The car engine's guidance snapshot, as its guidance thread hands it.
  void Guide(int metres) {
    tag_DGNaviInfo info;
    info.routeRemainDistance = 2000 - metres;
    info.segmentRemainDistance = 1200 - metres;
    info.currentSegmentIndex = 0;
    manager->drivingNavi()->frame()->UpdateNaviInfo(info);
    platform::dispatch::main_queue::shared().drain();
  }

  fs::path root;
  std::string reply;
  std::unique_ptr<VexaNaviResourceReader> reader;
  std::unique_ptr<test_support::loopback_server> server;
  platform::location::location_source location;
  VexaNaviApplication application;
  std::shared_ptr<Routed> delegate = std::make_shared<Routed>();
  std::shared_ptr<VexaNaviManager> manager;
  std::shared_ptr<VexaNaviViewController> controller;
  std::string error;
};

// Made by main() and gone before it returns, while the UI platform's
// singletons (the application, the run loop) still live.
Screen* g_screen = nullptr;
Screen& World() { return *g_screen; }

void BM_GuidanceUpdate_Manager(benchmark::State& state) {
  Screen& w = World();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  if (!w.Dismiss()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  int metres = 0;
  for (auto _ : state) w.Guide(metres++ % 1000);
  state.SetBytesProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GuidanceUpdate_Manager)->Unit(benchmark::kMicrosecond);

void BM_GuidanceUpdate_Screen(benchmark::State& state) {
  Screen& w = World();
  if (!w.error.empty() || !w.Present()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  int metres = 0;
  for (auto _ : state) {
    w.Guide(metres++ % 1000);
    // The panels laid out and redrawn as the next refresh would.
    w.manager->naviWindow()->layout_pass();
    for (const auto& v : w.controller->internalNaviView()->uiElementsContentView()->subviews()) {
      if (!v->hidden()) v->layer()->display();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GuidanceUpdate_Screen)->Unit(benchmark::kMicrosecond);

void BM_ScreenShot_Ours(benchmark::State& state) {
  Screen& w = World();
  if (!w.error.empty() || !w.Present()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  // One untimed first: a screen presented again draws its map afresh.
  (void)ui::compositor::snapshot_screen();
  for (auto _ : state) {
    platform::graphics::image shot = ui::compositor::snapshot_screen();
    benchmark::DoNotOptimize(shot.rgba.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 750 * 1334 * 4);
}
BENCHMARK(BM_ScreenShot_Ours)->Unit(benchmark::kMillisecond)->Iterations(bench_support::Iterations(20));

// The same layers drawn once into pictures of their own (the map's frame
// read back once), then only composed by cairo at their window places.
void BM_ScreenShot_Cairo(benchmark::State& state) {
  Screen& w = World();
  if (!w.error.empty() || !w.Present()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  struct Piece {
    cairo_surface_t* surface;
    ui::rect frame;
    std::vector<std::uint8_t> pixels;
  };
  std::vector<Piece> pieces;
  const auto& view = w.controller->internalNaviView();
  std::vector<ui::view::ptr> layers{view->mapContentView()};
  for (const auto& v : view->uiElementsContentView()->subviews()) layers.push_back(v);
  for (const auto& v : layers) {
    if (v->hidden() || v->bounds().width() <= 0 || v->bounds().height() <= 0) continue;
    platform::graphics::image picture = ui::compositor::snapshot(*v);
    if (picture.width <= 0) continue;
    Piece p;
    p.pixels = picture.rgba;
    // Cairo's ARGB32 is premultiplied BGRA on this machine; the byte order
    // does not change the cost.
    p.surface = cairo_image_surface_create_for_data(p.pixels.data(), CAIRO_FORMAT_ARGB32, picture.width,
                                                    picture.height, picture.width * 4);
    const ui::point origin = v->convert_point_to({0, 0}, nullptr);
    p.frame = ui::rect(origin.x, origin.y, v->bounds().width(), v->bounds().height());
    pieces.push_back(std::move(p));
  }
  for (auto _ : state) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 750, 1334);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    for (const Piece& p : pieces) {
      cairo_save(cr);
      cairo_translate(cr, p.frame.x() * 2, p.frame.y() * 2);
      cairo_set_source_surface(cr, p.surface, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    cairo_surface_flush(s);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
  for (Piece& p : pieces) cairo_surface_destroy(p.surface);
  state.SetBytesProcessed(int64_t(state.iterations()) * 750 * 1334 * 4);
  state.counters["layers"] = double(pieces.size());
}
BENCHMARK(BM_ScreenShot_Cairo)->Unit(benchmark::kMillisecond)->Iterations(bench_support::Iterations(20));

class ScreenReporter : public bench_support::TimeReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto time = [&](const std::string& n) { return Time(n); };
    const double screen = time("BM_GuidanceUpdate_Screen") / 1000, alone = time("BM_GuidanceUpdate_Manager") / 1000;
    std::printf("\none guidance update through manager, view and panels: %.3f ms (budget 1 ms); manager alone %.4f ms,"
                " ratio %.1f\n",
                screen, alone, screen / alone);
    const double ours = time("BM_ScreenShot_Ours"), cairo = time("BM_ScreenShot_Cairo");
    std::printf("750 x 1334 screen screenshot with GL read-back under llvmpipe: %.1f ms; plain cairo composition of "
                "the same layers %.1f ms, ratio %.1f\n",
                ours, cairo, ours / cairo);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  (void)ui::application::shared();
  (void)ui::run_loop::main();
  {
    platform::dispatch::scoped_manual_clock clock;
    Screen screen;
    g_screen = &screen;
    ScreenReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_screen = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
