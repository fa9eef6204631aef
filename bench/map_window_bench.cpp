// The San Francisco map in a real window of an X display (an Xvfb of the
// benchmark's own) beside the same view drawn headless, in one run: a
// 375 x 667-point window at scale 2 (750 x 1334 pixels), panned by a finger
// 2 points a frame; each frame is one tick of the main run loop (events,
// the map's frame, the overlay of controls and pins, the swap), and the
// median frame is reported (the headless one composites nothing: its frame
// stays in the GL layer until a picture is asked), with the CPU a frame
// takes in this process (all its threads) and in the X server (which shares
// the cores the benchmark is pinned to: it inherits their affinity). Then
// the time from a
// mouse move given to the window's input mapping to the camera change it
// causes.

#include <benchmark/benchmark.h>

#include <GLES/gl.h>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_memory.hpp"
#include "examples/map_window_scene.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/ui/desktop.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "tests/support/common/xvfb_display.hpp"
#include "tools/tile_service/city_view.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::ui::point;
using platform::ui::touch_phase;

std::unique_ptr<test_support::xvfb_display> g_xvfb;

fs::path Root(const char* what) {
  return fs::temp_directory_path() / ("vexa-bench-window-" + std::string(what) + "-" + std::to_string(::getpid()));
}

std::unique_ptr<map_window::Scene> MakeScene(benchmark::State& state, const char* what) {
  QVResources::sharedResources().setBundlePath(fs::path(VEXA_SOURCE_DIR) / "mapkit" / "resources" / "Vexa.bundle");
  const std::optional<fs::path> fixtures = vexa_tiles::find_fixtures();
  if (!fixtures) {
    state.SkipWithError("the real-world tiles are not fetched (tools/fetch_mvt_fixtures.sh)");
    return nullptr;
  }
  std::string error;
  std::unique_ptr<map_window::Scene> scene = map_window::Scene::create(*fixtures, Root(what), &error);
  if (!scene) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  if (!scene->draw_until_done()) state.SkipWithError("the view was not drawn");
  return scene;
}

void CleanUp(const char* what) {
  fs::remove_all(Root(what));
  QVResources::sharedResources().setCoreBasePath("");
  QVServicesAccess::resetToDefaults(QVMapServices::sharedServices());
}

// CPU time of this process (every thread: the engine's and the software
// rasteriser's) in milliseconds.
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Time the benchmark's X server ran on a CPU, in milliseconds (the first
// figure of its schedstat, in nanoseconds; the server draws on one thread);
// 0 without one.
double ServerCpuMs() {
  if (!g_xvfb) return 0;
  std::ifstream in("/proc/" + std::to_string(g_xvfb->pid()) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e6;
}

// One finger panning 2 points a frame, back and forth over 200 points (kept
// a function of its own, so that an instruction count can be taken of it
// alone: valgrind's --toggle-collect='*PanFrames*').
[[gnu::noinline]] void PanFrames(benchmark::State& state, map_window::Scene& scene) {
  platform::ui::window& w = scene.window();
  const point start{100, 330};
  w.send_touches({{1, touch_phase::began, start}});
  platform::ui::run_loop::main().tick();
  std::vector<double> ms;
  int step = 0;
  const double cpu0 = ProcessCpuMs(), server0 = ServerCpuMs();
  for (auto _ : state) {
    ++step;
    const int k = step % 200;
    const double x = start.x + (k < 100 ? k : 200 - k) * 2.0;
    const auto t0 = std::chrono::steady_clock::now();
    w.send_touches({{1, touch_phase::moved, {x, start.y}}});
    platform::ui::run_loop::main().tick();
    glFinish();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  const double cpu = ProcessCpuMs() - cpu0, server = ServerCpuMs() - server0;
  w.send_touches({{1, touch_phase::ended, {start.x, start.y}}});
  platform::ui::run_loop::main().tick();
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_frame_ms"] = ms[ms.size() / 2];
  state.counters["pct_of_16.7ms"] = 100.0 * ms[ms.size() / 2] / (1000.0 / 60.0);
  state.counters["cpu_all_threads_ms"] = cpu / double(ms.size());
  state.counters["xserver_cpu_ms"] = server / double(ms.size());
}

void BM_PanFrame_Headless(benchmark::State& state) {
  // Headless whatever ran before: a windowed case leaves the desktop backend
  // started, and contexts made while it runs draw into windows.
  platform::ui::desktop::stop();
  platform::ui::screen::main().reset();
  {
    bench_support::PeakRss rss;  // the scene's making and its frames
    std::unique_ptr<map_window::Scene> scene = MakeScene(state, "headless");
    if (scene) PanFrames(state, *scene);
    rss.Report(state);
  }
  CleanUp("headless");
}
BENCHMARK(BM_PanFrame_Headless)->Unit(benchmark::kMillisecond)->UseRealTime();

// The desktop backend once for the windowed cases (contexts made after it
// draw into the display's windows).
bool StartDesktop(benchmark::State& state) {
  if (platform::ui::desktop::started()) return true;
  std::string why;
  // One X server for the program: the window system stays connected to it
  // after the backend stops (the headless case stops it), so it is not
  // replaced when the backend starts again.
  static bool tried = false;
  if (!tried) {
    tried = true;
    g_xvfb = test_support::xvfb_display::start(&why);
    if (g_xvfb) setenv("DISPLAY", g_xvfb->name().c_str(), 1);
  }
  if (!g_xvfb) {
    if (const char* d = std::getenv("DISPLAY"); d == nullptr || *d == '\0') {
      state.SkipWithError(("no display and no Xvfb: " + why).c_str());
      return false;
    }
  }
  platform::ui::desktop_options options;
  options.scale = 2;
  if (!platform::ui::desktop::start(options, &why)) {
    state.SkipWithError(why.c_str());
    return false;
  }
  return true;
}

void BM_PanFrame_Window(benchmark::State& state) {
  if (!StartDesktop(state)) return;
  {
    bench_support::PeakRss rss;
    std::unique_ptr<map_window::Scene> scene = MakeScene(state, "window");
    if (scene) PanFrames(state, *scene);
    rss.Report(state);
  }
  CleanUp("window");
}
BENCHMARK(BM_PanFrame_Window)->Unit(benchmark::kMillisecond)->UseRealTime();

// A mouse drag's move through the window's input mapping and its touches to
// the recogniser and the map view's pan, until the engine's frame starts
// drawing with the moved camera (the map view draws it at once, so that the
// pins move with the map).
void BM_InputToCameraChange_Window(benchmark::State& state) {
  if (!StartDesktop(state)) return;
  {
    std::unique_ptr<map_window::Scene> scene = MakeScene(state, "input");
    platform::ui::desktop_input* in = scene ? platform::ui::desktop::input(scene->window()) : nullptr;
    if (scene && in == nullptr) state.SkipWithError("no window");
    if (in != nullptr) {
      platform::ui::window& w = scene->window();
      QVMapView& map = scene->map();
      // When the first render stage of a frame comes after the move.
      bool seen = true;
      std::chrono::steady_clock::time_point at;
      map.setRenderStageHook([&](QVES1Render&, int) {
        if (seen) return;
        seen = true;
        at = std::chrono::steady_clock::now();
      });
      in->mouse_down(platform::ui::mouse_button::left, {100, 330}, false);
      for (const auto& e : in->take_frame()) w.send_touches(e);
      // Past the pan's start.
      in->mouse_move({130, 330});
      for (const auto& e : in->take_frame()) w.send_touches(e);
      std::vector<double> us;
      int step = 0, missed = 0;
      for (auto _ : state) {
        ++step;
        const CLLocationCoordinate2D before = map.centerCoordinate();
        seen = false;
        const auto t0 = std::chrono::steady_clock::now();
        in->mouse_move({130.0 + (step % 2 ? 3 : 0), 330});
        for (const auto& e : in->take_frame()) w.send_touches(e);
        const CLLocationCoordinate2D after = map.centerCoordinate();
        if (seen && after.longitude != before.longitude)
          us.push_back(std::chrono::duration<double, std::micro>(at - t0).count());
        else
          ++missed;
        platform::ui::run_loop::main().tick();
      }
      in->mouse_up(platform::ui::mouse_button::left, {130, 330});
      for (const auto& e : in->take_frame()) w.send_touches(e);
      map.setRenderStageHook({});
      if (missed > 0) state.SkipWithError("a move did not reach the engine's next frame");
      if (!us.empty()) {
        std::sort(us.begin(), us.end());
        state.counters["median_us"] = us[us.size() / 2];
      }
    }
  }
  CleanUp("input");
}
BENCHMARK(BM_InputToCameraChange_Window)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A mouse drag as the X server delivers it: xdotool presses the left button
// on the window and moves it every 10 ms, 2 pixels at a time, back and forth
// (3 s), while the program runs its frame loop as the windowed examples do
// (a tick, then the rest of the 16.7 ms). Reports the frames presented per
// second of the drag and the moves the window took.
void BM_MouseDrag10ms_Window(benchmark::State& state) {
  if (!StartDesktop(state)) return;
  {
    std::unique_ptr<map_window::Scene> scene = MakeScene(state, "drag");
    const std::uint64_t id = scene ? platform::ui::desktop::native_id(scene->window()) : 0;
    platform::ui::desktop_input* in = scene ? platform::ui::desktop::input(scene->window()) : nullptr;
    if (scene && (id == 0 || in == nullptr)) state.SkipWithError("no X window");
    std::vector<double> fps;
    for (auto _ : state) {
      if (id == 0 || in == nullptr) break;
      std::vector<std::string> args = {"xdotool", "mousemove", "--window", std::to_string(id), "200", "660",
                                       "mousedown", "1"};
      for (int i = 1; i <= 300; ++i) {
        const int k = i % 200;
        args.insert(args.end(), {"sleep", "0.01", "mousemove", "--window", std::to_string(id),
                                 std::to_string(200 + 2 * (k < 100 ? k : 200 - k)), "660"});
      }
      args.insert(args.end(), {"mouseup", "1"});
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      const std::uint64_t moves = in->moves();
      const std::uint64_t frames = platform::ui::desktop::frames_presented();
      pid_t pid = 0;
      if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) {
        state.SkipWithError("xdotool did not start");
        break;
      }
      const auto t0 = std::chrono::steady_clock::now();
      auto next = t0;
      int status = 0;
      while (waitpid(pid, &status, WNOHANG) == 0) {
        platform::ui::run_loop::main().tick();
        next += std::chrono::microseconds(16667);
        const auto now = std::chrono::steady_clock::now();
        if (next > now)
          std::this_thread::sleep_until(next);
        else
          next = now;
      }
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      fps.push_back(double(platform::ui::desktop::frames_presented() - frames) / s);
      state.counters["moves_taken"] = double(in->moves() - moves);
      for (int i = 0; i < 60; ++i) platform::ui::run_loop::main().tick();
    }
    if (!fps.empty()) {
      std::sort(fps.begin(), fps.end());
      state.counters["frames_per_s"] = fps[fps.size() / 2];
    }
  }
  CleanUp("drag");
}
BENCHMARK(BM_MouseDrag10ms_Window)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // VEXA_PAN_FRAMES=N adds pan cases of exactly N frames, run once
  // ("BM_PanFrame_Window/frames:N"), so that instruction counts of two
  // builds or two cases cover the same frames (the library otherwise picks
  // the iterations by time, and valgrind's times differ).
  if (const char* frames = std::getenv("VEXA_PAN_FRAMES")) {
    const long n = std::strtol(frames, nullptr, 10);
    if (n > 0 && n <= 100000) {
      const std::string suffix = "/frames:" + std::to_string(n);
      benchmark::RegisterBenchmark(("BM_PanFrame_Headless" + suffix).c_str(), BM_PanFrame_Headless)
          ->Iterations(n)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("BM_PanFrame_Window" + suffix).c_str(), BM_PanFrame_Window)
          ->Iterations(n)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  platform::ui::desktop::stop();
  g_xvfb.reset();
  return 0;
}
