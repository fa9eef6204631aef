// The map in a real window of an X display: the suite starts its own Xvfb
// (on the first free display number, which Xvfb reports), shows the San
// Francisco map in a window through the desktop backend, and drives it with
// xdotool as a user's mouse would. Skipped, saying why, without the
// real-world tiles or without both a display and Xvfb.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "examples/map_window_scene.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/graphics/image.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/desktop.hpp"
#include "platform/ui/gl_layer.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/touch_script.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/mapkit/window/x_window.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/xvfb_display.hpp"
#include "tools/tile_service/city_view.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::ui::desktop;
using platform::ui::point;

// The goldens' tolerance: a channel within 8, at most 1% of the pixels off.
constexpr int kTolerance = 8;
constexpr double kMaxBadFraction = 0.01;
constexpr double kScale = 2;

// Runs a program in the background, with `extra` settings added to the
// environment; its id (0 when it did not start).
pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> copy = args, env = extra;
  std::vector<char*> argv, envp;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
}

// Runs a program to its end; its exit status (-1 when it did not run).
int RunProgram(const std::vector<std::string>& args) {
  const pid_t pid = Start(args);
  int status = 0;
  if (pid == 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A window program started with its standard output on a pipe, and the X
// window its first line names (0 when it names none).
struct WindowProgram {
  pid_t pid = 0;
  int out = -1;
  std::string firstLine;
  unsigned long window = 0;
};
[[maybe_unused]] WindowProgram StartWindowProgram(std::vector<std::string> args) {
  WindowProgram p;
  int out[2];
  if (pipe(out) != 0) return p;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const bool started = posix_spawnp(&p.pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (!started) {
    p.pid = 0;
    close(out[0]);
    return p;
  }
  p.out = out[0];
  char c = 0;
  while (read(p.out, &c, 1) == 1 && c != '\n') p.firstLine += c;
  const std::size_t at = p.firstLine.find("X11 window 0x");
  if (at != std::string::npos) p.window = std::strtoul(p.firstLine.c_str() + at + 11, nullptr, 16);
  return p;
}
// Waits for it to end: its exit status, -1 when it did not exit.
[[maybe_unused]] int WaitWindowProgram(WindowProgram& p) {
  int status = -1;
  const bool ended = waitpid(p.pid, &status, 0) == p.pid;
  close(p.out);
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

test_support::rgba_image ToRgba(const platform::graphics::image& img) { return {img.width, img.height, img.rgba}; }

// The pixels of an xwd dump (32 bits a pixel, true colour), RGBA; empty when
// the file is not one of those.
test_support::rgba_image ReadXwd(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto field = [&](std::size_t i) -> std::uint32_t {
    const std::size_t o = i * 4;
    if (o + 4 > b.size()) return 0;
    return std::uint32_t(b[o]) << 24 | std::uint32_t(b[o + 1]) << 16 | std::uint32_t(b[o + 2]) << 8 | b[o + 3];
  };
  const std::uint32_t header = field(0), format = field(2), width = field(4), height = field(5), order = field(7);
  const std::uint32_t bpp = field(11), line = field(12), red = field(14), green = field(15), blue = field(16);
  const std::uint32_t colours = field(19);
  test_support::rgba_image out;
  if (format != 2 || bpp != 32 || width == 0 || height == 0 || width > 8192 || height > 8192 || line < width * 4)
    return out;
  const std::size_t start = std::size_t(header) + std::size_t(colours) * 12;
  if (start + std::size_t(line) * height > b.size()) return out;
  auto shift = [](std::uint32_t mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  out.width = int(width);
  out.height = int(height);
  out.pixels.resize(std::size_t(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = &b[start + std::size_t(y) * line + x * 4];
      const std::uint32_t v = order == 0 ? std::uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24
                                         : std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
      unsigned char* o = &out.pixels[(std::size_t(y) * width + x) * 4];
      o[0] = (v & red) >> shift(red);
      o[1] = (v & green) >> shift(green);
      o[2] = (v & blue) >> shift(blue);
      o[3] = 255;
    }
  return out;
}

class MapWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_fixtures = vexa_tiles::find_fixtures();
    if (!s_fixtures) {
      s_skip = "the real-world tiles are not fetched (tools/fetch_mvt_fixtures.sh)";
      return;
    }
    std::string why;
    s_xvfb = test_support::xvfb_display::start(&why);
    if (s_xvfb) {
      s_display = s_xvfb->name();
    } else if (const char* d = std::getenv("DISPLAY"); d != nullptr && *d != '\0') {
      s_display = d;
    } else {
      s_skip = "no display and no Xvfb (" + why + ")";
      return;
    }
    setenv("DISPLAY", s_display.c_str(), 1);
    platform::ui::desktop_options options;
    options.scale = kScale;
    options.title = "Vexa map test";
    if (!desktop::start(options, &why)) {
      s_skip = "the display " + s_display + " gives no GL ES window: " + why;
      return;
    }
    s_root = std::make_unique<test_support::temp_dir>();
    s_bundle = QVResources::sharedResources().bundlePath();
    QVResources::sharedResources().setBundlePath(test_support::source_path("mapkit/resources/Vexa.bundle"));
    s_scene = map_window::Scene::create(*s_fixtures, s_root->path() / "data", &why);
    if (!s_scene) s_error = why;
  }
  static void TearDownTestSuite() {
    s_scene.reset();
    desktop::stop();
    if (s_root) {
      QVResources::sharedResources().setBundlePath(s_bundle);
      QVResources::sharedResources().setCoreBasePath("");
      QVServicesAccess::resetToDefaults(QVMapServices::sharedServices());
    }
    s_root.reset();
    s_xvfb.reset();
  }
  void SetUp() override {
    if (!s_skip.empty()) GTEST_SKIP() << s_skip;
    ASSERT_TRUE(s_scene) << s_error;
    QVMapView& map = s_scene->map();
    map.deselectAnnotation(map.selectedAnnotation(), false);
    map.setCenterCoordinate(map_window::san_francisco());
    map.setZoomLevel(15.6);
    map.setRotationDegree(0);
    map.setCameraDegree(0);
    ASSERT_TRUE(s_scene->draw_until_done());
    id = desktop::native_id(s_scene->window());
    ASSERT_NE(id, 0u);
  }

  QVMapView& map() { return s_scene->map(); }
  platform::ui::desktop_input& input() { return *desktop::input(s_scene->window()); }
  static void tick() { platform::ui::run_loop::main().tick(); }

  // xdotool on the window; pixel coordinates are points times the scale.
  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(RunProgram(args), 0);
  }
  void move_to(point p) {
    xdotool({"mousemove", "--window", std::to_string(id), std::to_string(int(std::lround(p.x * kScale))),
             std::to_string(int(std::lround(p.y * kScale)))});
  }
  // Ticks until the window has taken `n` more device events (at most 10 s of
  // frames).
  void wait_for_events(std::uint64_t before, std::uint64_t n = 1) {
    for (int i = 0; i < 600 && input().received() < before + n; ++i) tick();
    ASSERT_GE(input().received(), before + n);
  }
  // Ticks until no gesture is played, the map's animations (a tap's zoom
  // takes 0.35 s of frames) have ended and it is drawn.
  void settle() {
    for (int i = 0; i < 600 && input().busy(); ++i) tick();
    for (int i = 0; i < 40; ++i) tick();
    platform::ui::run_loop::main().run_until_idle(600);
    ASSERT_TRUE(s_scene->draw_until_done());
  }
  // A drag with `button` from `a` to `b` in 10 steps, held still, released.
  void drag(int button, point a, point b) {
    move_to(a);
    std::uint64_t n = input().received();
    xdotool({"mousedown", std::to_string(button)});
    wait_for_events(n);
    for (int i = 1; i <= 10; ++i) {
      const std::uint64_t moved = input().moves();
      move_to({a.x + (b.x - a.x) * i / 10, a.y + (b.y - a.y) * i / 10});
      for (int t = 0; t < 600 && input().moves() == moved; ++t) tick();
      ASSERT_GT(input().moves(), moved);
      tick();
    }
    for (int i = 0; i <= platform::ui::desktop_input::kStillFrames; ++i) tick();
    n = input().received();
    xdotool({"mouseup", std::to_string(button)});
    wait_for_events(n);
    settle();
  }
  double distance(point a, point b) { return std::hypot(a.x - b.x, a.y - b.y); }

  std::uint64_t id = 0;
  static inline std::optional<fs::path> s_fixtures;
  static inline std::unique_ptr<test_support::xvfb_display> s_xvfb;
  static inline std::string s_display, s_skip, s_error, s_bundle;
  static inline std::unique_ptr<test_support::temp_dir> s_root;
  static inline std::unique_ptr<map_window::Scene> s_scene;
};

// What the camera shows after a gesture: where a map point lies on the
// screen, the zoom and the rotation.
struct Outcome {
  point at;
  double zoom = 0;
  double rotation = 0;
};

TEST_F(MapWindow, MouseGesturesMoveTheCameraAsFingersWould) {
  using platform::ui::touch_input;
  using platform::ui::touch_phase;
  const point a{100, 300}, b{250, 420};
  const point cursor{90, 480};
  // Each gesture done with the mouse through xdotool, and with the touches
  // a phone would send for it, from the same camera: the outcomes agree.
  // (The suite runs on the steady clock, as a window does: a double tap's
  // second tap comes on the next frame, so that slow frames of a loaded or
  // sanitized build keep it within the double tap's time.)
  struct Gesture {
    const char* name;
    point watched;  // the map point under it is followed
    std::function<void()> mouse;
    std::function<void(platform::ui::touch_script&)> fingers;
  };
  const double r = platform::ui::desktop_input::kTwoFingerSpread;
  const std::vector<Gesture> gestures = {
      {"left drag", a, [&] { drag(1, a, b); },
       [&](platform::ui::touch_script& t) {
         t.send({{1, touch_phase::began, a}});
         for (int i = 1; i <= 10; ++i) t.send({{1, touch_phase::moved, {a.x + (b.x - a.x) * i / 10, a.y + (b.y - a.y) * i / 10}}});
         t.wait(platform::ui::desktop_input::kStillFrames / 60.0);
         t.send({{1, touch_phase::moved, b}}).send({{1, touch_phase::ended, b}});
       }},
      {"wheel step up", cursor,
       [&] {
         move_to(cursor);
         const std::uint64_t n = input().received();
         xdotool({"click", "4"});
         wait_for_events(n);
         settle();
       },
       [&](platform::ui::touch_script& t) { t.tap(cursor).tap(cursor); }},
      {"wheel step down", cursor,
       [&] {
         move_to(cursor);
         const std::uint64_t n = input().received();
         xdotool({"click", "5"});
         wait_for_events(n);
         settle();
       },
       // Two fingers either side of the cursor closing to half their
       // distance (45 pt each side: half the room on the left).
       [&](platform::ui::touch_script& t) {
         t.pinch(cursor, cursor.x / 2, cursor.x / 4, platform::ui::desktop_input::kWheelPinchFrames / 60.0);
       }},
      {"right drag", {187, 330}, [&] { drag(3, {187, 330}, {277, 330}); },
       [&](platform::ui::touch_script& t) { t.rotate({187, 330}, r, 0, 45, 10 / 60.0); }},
      {"double click", {200, 250},
       [&] {
         move_to({200, 250});
         const std::uint64_t n = input().received();
         xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
         wait_for_events(n, 4);
         settle();
       },
       [&](platform::ui::touch_script& t) { t.tap({200, 250}).tap({200, 250}); }},
  };
  for (const Gesture& g : gestures) {
    SCOPED_TRACE(g.name);
    Outcome outcome[2];
    for (int pass = 0; pass < 2; ++pass) {
      // A short drag far from the taps ends the window's run of taps (a tap
      // soon after one at the same place counts as its second), then the
      // camera is put back.
      platform::ui::touch_script(s_scene->window()).pan({300, 600}, {340, 640}, 0.1);
      settle();
      SetUp();
      map().setZoomLevel(15);
      ASSERT_TRUE(s_scene->draw_until_done());
      const CLLocationCoordinate2D watched = map().convertPoint(g.watched, &map());
      if (pass == 0) {
        g.mouse();
      } else {
        platform::ui::touch_script t(s_scene->window());
        g.fingers(t);
        settle();
      }
      outcome[pass] = {map().convertCoordinate(watched, &map()), map().zoomLevel(), map().rotationDegree()};
    }
    EXPECT_LE(distance(outcome[0].at, outcome[1].at), 1.0);
    EXPECT_NEAR(outcome[0].zoom, outcome[1].zoom, 0.01);
    EXPECT_NEAR(outcome[0].rotation, outcome[1].rotation, 0.5);
  }
  // And what each did: the drag keeps the grabbed point under the cursor, a
  // wheel step zooms in a level (about the cursor as the fingers' double
  // tap does, above) and out a level, the right drag turns, a double click
  // zooms in a level.
  SetUp();
  map().setZoomLevel(15);
  ASSERT_TRUE(s_scene->draw_until_done());
  const CLLocationCoordinate2D grabbed = map().convertPoint(a, &map());
  drag(1, a, b);
  EXPECT_LE(distance(map().convertCoordinate(grabbed, &map()), b), 1.0);
  move_to(cursor);
  std::uint64_t n = input().received();
  xdotool({"click", "4"});
  wait_for_events(n);
  settle();
  EXPECT_NEAR(map().zoomLevel(), 16, 0.01);
  // A step down: a level out again.
  n = input().received();
  xdotool({"click", "5"});
  wait_for_events(n);
  settle();
  EXPECT_NEAR(map().zoomLevel(), 15, 0.01);
  move_to(cursor);
  n = input().received();
  xdotool({"click", "4"});
  wait_for_events(n);
  settle();
  EXPECT_NEAR(map().zoomLevel(), 16, 0.01);
  drag(3, {187, 330}, {277, 330});
  double turned = std::fmod(std::abs(map().rotationDegree()), 360);
  turned = std::min(turned, 360 - turned);
  EXPECT_GT(turned, 30);
  EXPECT_LE(turned, 45.5);
  move_to({200, 250});
  n = input().received();
  xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
  wait_for_events(n, 4);
  settle();
  EXPECT_NEAR(map().zoomLevel(), 17, 0.01);
}

TEST_F(MapWindow, ClickOnAPinShowsItsCallout) {
  const std::shared_ptr<QVPointAnnotation> pin = s_scene->pins().front();
  QVAnnotationView::ptr view = map().viewForAnnotation(pin.get());
  ASSERT_TRUE(view);
  // The pin's head, a little above where it stands.
  const platform::ui::rect f = view->convert_rect_to(view->bounds(), &s_scene->window());
  const point head{f.mid_x(), f.min_y() + f.height() * 0.3};
  move_to(head);
  const std::uint64_t n = input().received();
  xdotool({"click", "1"});
  wait_for_events(n, 2);
  settle();
  EXPECT_EQ(map().selectedAnnotation(), pin);
  ASSERT_TRUE(view->tip());
  EXPECT_NE(view->tip()->superview(), nullptr);
  // The bubble is on the screen: white above the pin.
  const std::optional<platform::graphics::image> shown = desktop::read_window(s_scene->window());
  ASSERT_TRUE(shown);
  const platform::ui::rect bubble = view->tip()->convert_rect_to(view->tip()->bounds(), &s_scene->window());
  const int x = int(bubble.mid_x() * kScale), y = int((bubble.min_y() + 6) * kScale);
  ASSERT_TRUE(x >= 0 && y >= 0 && x < shown->width && y < shown->height);
  const std::uint8_t* px = &shown->rgba[(std::size_t(y) * shown->width + x) * 4];
  EXPECT_GT(px[0] + px[1] + px[2], 3 * 230) << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
}

TEST_F(MapWindow, TheWindowShowsWhatTheCompositorDraws) {
  // The window's framebuffer, read back, against the picture the headless
  // compositor makes of the same frame.
  desktop::set_keep_frames(true);
  ASSERT_TRUE(s_scene->draw_until_done());
  const platform::graphics::image composited = platform::ui::compositor::snapshot(s_scene->window());
  desktop::set_keep_frames(false);
  const std::optional<platform::graphics::image> shown = desktop::read_window(s_scene->window());
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->width, 750);
  ASSERT_EQ(shown->height, 1334);
  test_support::temp_dir dir;
  const fs::path composited_file = dir.path() / "composited.png";
  ASSERT_TRUE(test_support::write_png(composited_file, ToRgba(composited)));
  EXPECT_EQ(test_support::compare_with_golden(composited_file, ToRgba(*shown), kTolerance, kMaxBadFraction), "");
  // And as an outside tool sees the X window.
  const fs::path dump = dir.path() / "window.xwd";
  ASSERT_EQ(RunProgram({"sh", "-c", "xwd -silent -id " + std::to_string(id) + " > " + dump.string()}), 0);
  const test_support::rgba_image outside = ReadXwd(dump);
  ASSERT_EQ(outside.width, 750);
  ASSERT_EQ(outside.height, 1334);
  EXPECT_EQ(test_support::compare_with_golden(composited_file, outside, kTolerance, kMaxBadFraction), "");
}

// The map's frame reaches the X window row for row: wherever the views over
// the map leave it clear, the window holds the frame's pixels exactly (the
// frame is read from the drawable in bands, GL's bottom-up rows put in
// order, and the overlay blended in only where it holds something).
TEST_F(MapWindow, TheWindowHoldsTheMapsFrameExactlyWhereNothingLiesOverIt) {
  platform::ui::window& w = s_scene->window();
  // The phone's screen (read in bands), and a window small enough to be
  // read in one.
  const platform::ui::size sizes[] = {{375, 667}, {90, 60}};
  for (const platform::ui::size& size : sizes) {
    SCOPED_TRACE(size.width);
    desktop::resize(w, size);
    for (int i = 0; i < 600 && w.bounds().width() != size.width; ++i) tick();
    ASSERT_EQ(w.bounds().width(), size.width);
    ASSERT_TRUE(s_scene->draw_until_done());
    QVES1Render* render = map().render();
    ASSERT_TRUE(render);
    render->takeSnapshotOnNextFrame();
    render->render();
    const std::optional<platform::graphics::image> frame = render->snapshotImage();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, int(size.width * kScale));
    tick();
    const platform::graphics::image composited = platform::ui::compositor::snapshot(w);
    test_support::temp_dir dir;
    const fs::path dump = dir.path() / "window.xwd";
    ASSERT_EQ(RunProgram({"sh", "-c", "xwd -silent -id " + std::to_string(id) + " > " + dump.string()}), 0);
    const test_support::rgba_image outside = ReadXwd(dump);
    ASSERT_EQ(outside.width, frame->width);
    ASSERT_EQ(outside.height, frame->height);
    ASSERT_EQ(composited.width, frame->width);
    ASSERT_EQ(composited.height, frame->height);
    const std::size_t pixels = std::size_t(frame->width) * frame->height;
    std::size_t clear = 0, wrong = 0;
    int first_wrong_row = -1;
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint8_t* f = &frame->rgba[i * 4];
      const std::uint8_t* c = &composited.rgba[i * 4];
      if (f[0] != c[0] || f[1] != c[1] || f[2] != c[2]) continue;  // a view lies over it
      ++clear;
      const std::uint8_t* o = &outside.pixels[i * 4];
      if (o[0] == f[0] && o[1] == f[1] && o[2] == f[2]) continue;
      if (wrong++ == 0) first_wrong_row = int(i / std::size_t(frame->width));
    }
    // The controls and pins cover a small part of the window.
    EXPECT_GT(clear, pixels / 2);
    EXPECT_EQ(wrong, 0u) << "first in row " << first_wrong_row;
  }
  desktop::resize(w, {375, 667});
  for (int i = 0; i < 600 && w.bounds().width() != 375; ++i) tick();
  EXPECT_EQ(w.bounds().width(), 375);
  ASSERT_TRUE(s_scene->draw_until_done());
}

TEST_F(MapWindow, ResizingLaysTheViewOutAgain) {
  platform::ui::window& w = s_scene->window();
  desktop::resize(w, {300, 500});
  for (int i = 0; i < 600 && w.bounds().width() != 300; ++i) tick();
  ASSERT_EQ(w.bounds().width(), 300);
  EXPECT_EQ(w.bounds().height(), 500);
  ASSERT_TRUE(s_scene->draw_until_done());
  EXPECT_EQ(map().bounds().width(), 300);
  EXPECT_EQ(map().bounds().height(), 500);
  ASSERT_TRUE(map().render());
  EXPECT_EQ(map().render()->backingWidth(), 600);
  EXPECT_EQ(map().render()->backingHeight(), 1000);
  std::optional<platform::graphics::image> shown = desktop::read_window(w);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width, 600);
  EXPECT_EQ(shown->height, 1000);
  desktop::resize(w, {375, 667});
  for (int i = 0; i < 600 && w.bounds().width() != 375; ++i) tick();
  EXPECT_EQ(w.bounds().width(), 375);
}

// A window made larger than it started shows what a window opened at that
// size shows: the whole map, the pins and controls where they belong (not
// black where it grew, nor the old pixels under the views).
TEST_F(MapWindow, AGrownWindowShowsWhatAFreshOneOfItsSizeShows) {
  platform::ui::window& w = s_scene->window();
  test_support::temp_dir dir;
  auto outside = [&](const char* name) {
    const fs::path dump = dir.path() / (std::string(name) + ".xwd");
    EXPECT_EQ(RunProgram({"sh", "-c", "xwd -silent -id " + std::to_string(id) + " > " + dump.string()}), 0);
    return ReadXwd(dump);
  };
  // Labels are placed anew, a few a frame, wherever the view changes: the
  // two windows are compared without them.
  map().setShowsLabels(false);
  // Wider and taller than the start (375 x 667); the suite's screen (1600 x
  // 1440 pixels) holds the whole window where it was placed.
  const platform::ui::size grown{560, 690};
  desktop::resize(w, grown);
  for (int i = 0; i < 600 && w.bounds().width() != grown.width; ++i) tick();
  ASSERT_EQ(w.bounds().width(), grown.width);
  ASSERT_EQ(w.bounds().height(), grown.height);
  ASSERT_TRUE(s_scene->draw_until_done());
  tick();
  const test_support::rgba_image after_growing = outside("grown");
  ASSERT_EQ(after_growing.width, int(grown.width * kScale));
  ASSERT_EQ(after_growing.height, int(grown.height * kScale));
  // The same window closed and opened again: a new X window of that size.
  w.set_hidden(true);
  tick();
  w.set_hidden(false);
  tick();
  id = desktop::native_id(w);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(s_scene->draw_until_done());
  tick();
  const fs::path fresh = dir.path() / "fresh.png";
  ASSERT_TRUE(test_support::write_png(fresh, outside("fresh")));
  EXPECT_EQ(test_support::compare_with_golden(fresh, after_growing, kTolerance, kMaxBadFraction), "");
  map().setShowsLabels(true);
  desktop::resize(w, {375, 667});
  for (int i = 0; i < 600 && w.bounds().width() != 375; ++i) tick();
  EXPECT_EQ(w.bounds().width(), 375);
  ASSERT_TRUE(s_scene->draw_until_done());
}

// A drag in the window: each tick presents one window frame with one map
// frame drawn into the window's drawable, and nothing reads the frame back
// while no picture is asked for.
TEST_F(MapWindow, ADragPresentsOneFrameATickWithoutAReadBack) {
  platform::ui::desktop_input& in = input();
  platform::ui::window& w = s_scene->window();
  auto send = [&] {
    for (const auto& e : in.take_frame()) w.send_touches(e);
  };
  std::shared_ptr<platform::ui::gl_layer> layer = map().baseMapView()->glLayer();
  ASSERT_TRUE(layer);
  ASSERT_TRUE(layer->target());
  point at{100, 300};
  in.mouse_down(platform::ui::mouse_button::left, at, false);
  send();
  tick();
  for (int i = 0; i < 4; ++i) {
    at = {at.x + 8, at.y + 5};
    in.mouse_move(at);
    send();
    tick();
  }
  const int reads = layer->read_backs();
  const std::uint64_t shown = desktop::frames_presented();
  const long drawn = map().render()->framesPresented();
  constexpr int kTicks = 10;
  for (int i = 0; i < kTicks; ++i) {
    at = {at.x + 3, at.y + 2};
    in.mouse_move(at);
    send();
    tick();
  }
  EXPECT_EQ(desktop::frames_presented() - shown, std::uint64_t(kTicks));
  EXPECT_EQ(map().render()->framesPresented() - drawn, kTicks);
  EXPECT_EQ(layer->read_backs(), reads);
  in.mouse_up(platform::ui::mouse_button::left, at);
  send();
  settle();
}

// The window system's minimise and restore events (a window manager sends
// them; the suite's Xvfb has none, so they are queued as SDL would): the
// application goes to the background and comes back, with its
// notifications, and the map stops drawing meanwhile.
TEST_F(MapWindow, MinimisingAndRestoringTellTheApplication) {
  std::vector<std::string> posted;
  auto& centre = platform::ui::notification_center::shared();
  const auto token = centre.add_observer("", [&](const platform::ui::notification& n) { posted.push_back(n.name); });
  auto send = [&](bool minimised) {
    ASSERT_TRUE(window_test::queue_minimise(id, minimised));
    tick();
  };
  send(true);
  EXPECT_EQ(platform::ui::application::shared().state(), platform::ui::application_state::background);
  const long frames = map().render()->framesPresented();
  for (int i = 0; i < 10; ++i) tick();
  EXPECT_EQ(map().render()->framesPresented(), frames);
  send(false);
  EXPECT_EQ(platform::ui::application::shared().state(), platform::ui::application_state::active);
  centre.remove_observer(token);
  using namespace platform::ui::notifications;
  EXPECT_EQ(posted, (std::vector<std::string>{will_resign_active, did_enter_background, will_enter_foreground,
                                              did_become_active}));
  EXPECT_TRUE(s_scene->draw_until_done());
}

#ifdef VEXA_MAP_WINDOW
TEST_F(MapWindow, TheExampleDrawsUnattendedAndEndsWhenClosed) {
  // Unattended: N frames, the window's picture read back, status 0; and the
  // same headless. (Two cold starts place some labels apart, as the tiles
  // come in another order: the pictures of one frame are compared above.)
  test_support::temp_dir dir;
  for (const bool headless : {false, true}) {
    SCOPED_TRACE(headless ? "headless" : "windowed");
    const fs::path picture = dir.path() / (headless ? "headless.png" : "windowed.png");
    std::vector<std::string> args = {VEXA_MAP_WINDOW, s_fixtures->string(), "--frames",  "10",
                                     "--screenshot",  picture.string(),     "--scale", "2"};
    if (headless) args.push_back("--headless");
    ASSERT_EQ(RunProgram(args), 0);
    test_support::rgba_image written;
    ASSERT_TRUE(test_support::read_png(picture, &written));
    ASSERT_EQ(written.width, 750);
    ASSERT_EQ(written.height, 1334);
    // The map's ground colour fills much of it.
    EXPECT_GT(test_support::count_pixels_near(written, 242, 239, 233, 10), 750 * 1334 / 5);
  }

  // Run until closed: the user closes the window, the program ends with 0.
  // Its first line names its X window.
  WindowProgram program = StartWindowProgram({VEXA_MAP_WINDOW, s_fixtures->string(), "--scale", "2"});
  ASSERT_NE(program.pid, 0);
  ASSERT_NE(program.window, 0u) << program.firstLine;
  EXPECT_TRUE(window_test::send_close(s_display, program.window));
  EXPECT_EQ(WaitWindowProgram(program), 0);
}
#endif

// A program's exit status and what it printed on stdout.
struct Ran {
  int status = -1;
  std::string out;
};
[[maybe_unused]] Ran Capture(const std::vector<std::string>& args) {
  std::string command;
  for (const std::string& a : args) command += "'" + a + "' ";
  Ran ran;
  FILE* p = popen((command + "2>/dev/null").c_str(), "r");
  if (p == nullptr) return ran;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) ran.out.append(buffer, n);
  const int status = pclose(p);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

#if defined(VEXA_MAP_WINDOW) && defined(VEXA_NAVI_WINDOW)
TEST_F(MapWindow, TheWindowProgramsTellTheirOptionsAndRefuseBadOnes) {
  for (const char* program : {VEXA_MAP_WINDOW, VEXA_NAVI_WINDOW}) {
    SCOPED_TRACE(program);
    const Ran help = Capture({program, "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* shown : {"--lat", "--lon", "--zoom", "--rotation", "--tilt", "--frames", "--screenshot",
                              "--scale", "--help", "left drag", "wheel", "right drag", "double click", "arrows",
                              "Escape"})
      EXPECT_NE(help.out.find(shown), std::string::npos) << shown << " in\n" << help.out;
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--zoom", "x"}, {"--zoom", "40"}, {"--lat", "37.7"},
                                               {"--tilt", "-5"}, {"--frames"}, {"--nonsense"}}) {
      std::vector<std::string> args = {program};
      args.insert(args.end(), bad.begin(), bad.end());
      EXPECT_EQ(Capture(args).status, 2) << bad[0];
    }
  }
  EXPECT_NE(Capture({VEXA_NAVI_WINDOW, "--help"}).out.find("H  "), std::string::npos);
  // A fixtures folder given that is not there (or holds no tiles) is an
  // error, not a run on tiles found elsewhere. Bounded: a program that ran
  // on would be ended after two minutes (124).
  test_support::temp_dir empty;
  for (const char* program : {VEXA_MAP_WINDOW, VEXA_NAVI_WINDOW})
    for (const fs::path& folder : {empty.path() / "not-there", empty.path()}) {
      SCOPED_TRACE(std::string(program) + " " + folder.string());
      EXPECT_EQ(Capture({"timeout", "120", program, folder.string(), "--frames", "1"}).status, 1);
    }
}
#endif

#ifdef VEXA_MAP_WINDOW
TEST_F(MapWindow, TheMapWindowStartsWhereItIsToldAndEndsOnEscape) {
  const Ran ran = Capture({VEXA_MAP_WINDOW, s_fixtures->string(), "--headless", "--frames", "1", "--lat", "37.77",
                           "--lon", "-122.42", "--zoom", "17", "--rotation", "90", "--tilt", "30"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_NE(ran.out.find("camera 37.77000, -122.42000 zoom 17.00 rotation 90.0 tilt 30.0"), std::string::npos)
      << ran.out;

  // Escape in the window: the program ends with 0.
  // Bounded: a program that ignores Escape is ended after a minute (124).
  WindowProgram program =
      StartWindowProgram({"timeout", "60", VEXA_MAP_WINDOW, s_fixtures->string(), "--scale", "1"});
  ASSERT_NE(program.pid, 0);
  ASSERT_NE(program.window, 0u) << program.firstLine;
  EXPECT_EQ(RunProgram({"xdotool", "key", "--window", std::to_string(program.window), "Escape"}), 0);
  EXPECT_EQ(WaitWindowProgram(program), 0);
}
#endif

#ifdef VEXA_MAP_IN_HOST_WINDOW
TEST_F(MapWindow, AHostsOwnWindowShowsTheMap) {
  // The embedding host draws the map into its SDL window; its picture, as
  // xwd sees the window, is the map (its ground colour); closed, it ends
  // with 0.
  // SDL 2.26 leaves what D-Bus and the GL driver hold unreachable when the
  // host quits it: a sanitizer build checks the host without leak reports.
  const pid_t host = Start({VEXA_MAP_IN_HOST_WINDOW, s_scene->tile_address()}, {"LSAN_OPTIONS=detect_leaks=0"});
  ASSERT_NE(host, 0);
  test_support::temp_dir dir;
  const fs::path found = dir.path() / "id";
  ASSERT_EQ(RunProgram({"sh", "-c", "xdotool search --sync --name 'My app with a map' > " + found.string()}), 0);
  std::ifstream in(found);
  unsigned long window = 0;
  in >> window;
  ASSERT_NE(window, 0u);
  // A window that fits a desktop screen: 375 x 667 units, at the scale of
  // its drawable (1 under Xvfb). Until the map's grids are drawn (its tiles
  // come over loopback HTTP).
  int ground = 0, width = 0, height = 0;
  for (int i = 0; i < 200 && ground < 375 * 667 / 5; ++i) {
    const fs::path dump = dir.path() / "host.xwd";
    ASSERT_EQ(RunProgram({"sh", "-c", "xwd -silent -id " + std::to_string(window) + " > " + dump.string()}), 0);
    const test_support::rgba_image shown = ReadXwd(dump);
    width = shown.width;
    height = shown.height;
    if (shown.width == 375) ground = test_support::count_pixels_near(shown, 242, 239, 233, 10);
  }
  EXPECT_EQ(width, 375);
  EXPECT_EQ(height, 667);
  EXPECT_GE(ground, 375 * 667 / 5);
  EXPECT_TRUE(window_test::send_close(s_display, window));
  int status = -1;
  ASSERT_EQ(waitpid(host, &status, 0), host);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

#ifdef VEXA_NAVI_WINDOW
TEST_F(MapWindow, TheNavigationScreenIsARealWindowAboveTheHosts) {
  // The drive through the manager for two seconds of frames; the navigation
  // window's picture: the guidance panel on top, the map under it.
  test_support::temp_dir dir;
  const fs::path picture = dir.path() / "navi.png";
  ASSERT_EQ(RunProgram({VEXA_NAVI_WINDOW, s_fixtures->string(), "--frames", "120", "--screenshot", picture.string(),
                        "--scale", "2"}),
            0);
  test_support::rgba_image shown;
  ASSERT_TRUE(test_support::read_png(picture, &shown));
  ASSERT_EQ(shown.width, 750);
  ASSERT_EQ(shown.height, 1334);
  // The map's ground colour fills much of the picture, the dark panel its top.
  const int ground = test_support::count_pixels_near(shown, 242, 239, 233, 10);
  EXPECT_GT(ground, shown.width * shown.height / 5);
  const std::uint8_t* panel = &shown.pixels[(std::size_t(100) * shown.width + 40) * 4];
  EXPECT_LT(panel[0] + panel[1] + panel[2], 3 * 80);
  // A desktop window has no phone status bar: the panel reaches the top
  // row, the same colour there as below.
  const std::uint8_t* top = &shown.pixels[(std::size_t(2) * shown.width + 40) * 4];
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(top[c], panel[c], 8) << "channel " << c;
}
#endif

#ifdef VEXA_NAVI_WINDOW
// The navigation window starts where it is told: the map's camera stays
// where the options put it while the car drives on (shown where it is, not
// followed).
TEST_F(MapWindow, TheNavigationWindowStartsWhereItIsTold) {
  const Ran ran = Capture({"timeout", "120", VEXA_NAVI_WINDOW, s_fixtures->string(), "--frames", "60", "--lat",
                           "37.7695", "--lon", "-122.452", "--zoom", "16.5", "--rotation", "30", "--scale", "1"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_NE(ran.out.find("camera 37.76950, -122.45200 zoom 16.50 rotation 30.0"), std::string::npos) << ran.out;
}
#endif

#if defined(VEXA_MAP_WINDOW) && defined(VEXA_NAVI_WINDOW)
// Without a display the window programs say so and end with a failing
// status, instead of running on unseen in a driver that shows no window.
// (Bounded by timeout(1): a program that ran on would end the test failed.)
TEST(WindowPrograms, WithoutADisplayTheyEndSayingSo) {
  const std::optional<fs::path> fixtures = vexa_tiles::find_fixtures();
  if (!fixtures) GTEST_SKIP() << "the real-world tiles are not fetched (tools/fetch_mvt_fixtures.sh)";
  test_support::temp_dir dir;
  for (const char* program : {VEXA_MAP_WINDOW, VEXA_NAVI_WINDOW}) {
    SCOPED_TRACE(program);
    const fs::path err = dir.path() / "stderr.txt";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 '" + std::string(program) + "' '" +
                                fixtures->string() + "' --frames 5 >/dev/null 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 77);  // the programs' "cannot run here"
    std::ifstream in(err);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("no display"), std::string::npos) << said;
    EXPECT_NE(said.find("DISPLAY"), std::string::npos) << said;
  }
}
#endif

#ifdef VEXA_MAP_WINDOW
// The X server going away ends a window program, after a resize too, and
// whether or not it is also asked to stop (SIGTERM) meanwhile: at once,
// saying so, with status 1 (or 0 for a stop that finished first). Each run
// on an Xvfb of its own; bounded by timeout(1): one that ran on, or hung,
// would end with 124.
TEST(WindowPrograms, ALostDisplayEndsTheProgram) {
  const std::optional<fs::path> fixtures = vexa_tiles::find_fixtures();
  if (!fixtures) GTEST_SKIP() << "the real-world tiles are not fetched (tools/fetch_mvt_fixtures.sh)";
  test_support::temp_dir dir;
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "asked to stop as the server goes" : "the server goes");
    std::string why;
    std::unique_ptr<test_support::xvfb_display> x = test_support::xvfb_display::start(&why);
    if (!x) GTEST_SKIP() << "no Xvfb: " << why;
    const fs::path err = dir.path() / "stderr.txt";
    WindowProgram program =
        StartWindowProgram({"sh", "-c", "exec env DISPLAY=" + x->name() + " timeout 60 '" + VEXA_MAP_WINDOW + "' '" +
                                            fixtures->string() + "' --scale 1 2>'" + err.string() + "'"});
    ASSERT_NE(program.pid, 0);
    ASSERT_NE(program.window, 0u) << program.firstLine;
    EXPECT_EQ(RunProgram({"env", "DISPLAY=" + x->name(), "xdotool", "windowsize", std::to_string(program.window), "600",
                          "500"}),
              0);
    x.reset();  // the server ends
    if (stop) kill(program.pid, SIGTERM);
    const int status = WaitWindowProgram(program);
    std::ifstream in(err);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stop) {
      EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << said;
    } else {
      EXPECT_EQ(status, 1) << said;
      EXPECT_NE(said.find("the connection to the X display was lost"), std::string::npos) << said;
    }
  }
}
#endif

#ifdef VEXA_MAP_WINDOW
// Asked to stop while its X server does not answer (stopped), a window
// program cannot finish its own shutdown: it ends anyway, 10 s after the
// signal, saying so. (Bounded: timeout(1) kills one that ran on 30 s after
// the signal it passed on.)
TEST(WindowPrograms, AStopEndsTheProgramWhenTheDisplayDoesNotAnswer) {
  const std::optional<fs::path> fixtures = vexa_tiles::find_fixtures();
  if (!fixtures) GTEST_SKIP() << "the real-world tiles are not fetched (tools/fetch_mvt_fixtures.sh)";
  std::string why;
  std::unique_ptr<test_support::xvfb_display> x = test_support::xvfb_display::start(&why);
  if (!x) GTEST_SKIP() << "no Xvfb: " << why;
  test_support::temp_dir dir;
  const fs::path err = dir.path() / "stderr.txt";
  WindowProgram program =
      StartWindowProgram({"sh", "-c", "exec env DISPLAY=" + x->name() + " timeout -k 30 40 '" + VEXA_MAP_WINDOW + "' '" +
                                          fixtures->string() + "' --scale 1 2>'" + err.string() + "'"});
  ASSERT_NE(program.pid, 0);
  ASSERT_NE(program.window, 0u) << program.firstLine;
  ASSERT_EQ(kill(x->pid(), SIGSTOP), 0);
  kill(program.pid, SIGTERM);
  const int status = WaitWindowProgram(program);
  kill(x->pid(), SIGCONT);
  std::ifstream in(err);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 1) << said;
  EXPECT_NE(said.find("asked to stop"), std::string::npos) << said;
}
#endif

#ifdef VEXA_MAP_IN_HOST_WINDOW
// The host of docs/windows.md checks the display as the window programs do:
// without one it says so and ends with 77 (not 0 after its frames, nor a run
// for ever in SDL's offscreen driver; a minute's bound ends that, 124).
TEST(WindowPrograms, TheHostWithoutADisplayEndsSayingSo) {
  test_support::temp_dir dir;
  const fs::path err = dir.path() / "stderr.txt";
  for (const char* frames : {"", " 5"}) {
    SCOPED_TRACE(frames);
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 '" + std::string(VEXA_MAP_IN_HOST_WINDOW) +
                                "' http://127.0.0.1:9/" + frames + " >/dev/null 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 77);
    std::ifstream in(err);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("no display"), std::string::npos) << said;
    EXPECT_NE(said.find("DISPLAY"), std::string::npos) << said;
  }
}
#endif

}  // namespace
