/*
 * Reads the command line of the windowed map programs and builds the scene they show: a local tile
 * service, a window with a map, and pins. Parsing comes first, because it settles the fixtures
 * folder that Scene::create reads its tiles from. Creating the scene starts the service and points
 * the map services at it before the map exists, then sets a default camera, which
 * apply_start_camera can override afterwards. The scene is also the map's delegate: it supplies
 * the pin views, drops a pin on a long press and, when verbose, prints what happens.
 */
#include "examples/map_window_scene.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "tools/mvt_convert/grid_set.hpp"
#include "tools/tile_service/city_view.hpp"

namespace fs = std::filesystem;

namespace map_window {

namespace {

CLLocationCoordinate2D Moved(CLLocationCoordinate2D c, double northMetres, double eastMetres) {
  constexpr double kMetresPerDegree = 111320;
  return {c.latitude + northMetres / kMetresPerDegree,
          c.longitude + eastMetres / (kMetresPerDegree * std::cos(c.latitude * M_PI / 180))};
}

std::shared_ptr<QVPointAnnotation> Pin(CLLocationCoordinate2D c, const std::string& title, const std::string& subtitle) {
  auto a = std::make_shared<QVPointAnnotation>();
  a->setCoordinate(c);
  a->setTitle(title);
  a->setSubtitle(subtitle);
  return a;
}

}  // namespace

namespace {

// The mouse, keyboard and touch mapping of the desktop backend
// (platform/ui/desktop_input.hpp), shared by every windowed program.
constexpr const char* kSharedInput =
    "  left drag          moves the map (one finger)\n"
    "  wheel              zooms about the cursor, one level a step\n"
    "  Ctrl + wheel       zooms smoothly (a pinch; also a touchpad pinch)\n"
    "  right drag         turns (left, right) and tilts (up, down) the map;\n"
    "                     Ctrl + left drag does the same\n"
    "  double click       zooms in one level\n"
    "  arrows             pan\n"
    "  + / -              zoom in / out\n"
    "  touchscreen        fingers as they are\n"
    "  Escape             ends the program (status 0); so does closing the window\n";

// The ranges in this text are typed by hand, so a limit changed in parse_window_options has to be
// changed here too. The headless line appears only for programs that offer it, and null `keys` are
// replaced by an empty string because printf's %s must not get null.
void PrintHelp(const WindowProgram& program) {
  std::printf(
      "usage: %s [FIXTURES_DIR|-] [options]\n"
      "%s\n"
      "\n"
      "  FIXTURES_DIR       the San Francisco tiles' package folder (tools/fetch_mvt_fixtures.sh\n"
      "                     prints it); found in its cache folder when not given or \"-\"\n"
      "  --lat DEG          start camera: latitude of the centre (-85 .. 85; with --lon)\n"
      "  --lon DEG          start camera: longitude of the centre (-180 .. 180; with --lat)\n"
      "  --zoom Z           start camera: zoom level (3 .. 20)\n"
      "  --rotation DEG     start camera: rotation, degrees clockwise from north (0 .. 360)\n"
      "  --tilt DEG         start camera: tilt, degrees (0 .. 65)\n"
      "  --scale S          pixels per point (0.5 .. 4; the display's by default)\n"
      "  --frames N         draws N frames, then exits 0 (with --screenshot, first until the\n"
      "                     view is drawn)\n"
      "  --screenshot FILE  with --frames: writes the window's picture as a PNG file\n"
      "%s"
      "  --help             prints this and exits 0\n"
      "\n"
      "keys and mouse:\n"
      "%s%s",
      program.name, program.about,
      program.headless ? "  --headless         the same in an offscreen window (no display needed)\n" : "", kSharedInput,
      program.keys ? program.keys : "");
}

// The number in `text`, whole, within [low, high]; nothing otherwise.
std::optional<double> Number(const char* text, double low, double high) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // Refuses text with no number, text with something after it such as "15x", and values out of
  // range. The isfinite test is needed for "nan", which would slip through both comparisons.
  if (end == text || *end != '\0' || !std::isfinite(v) || v < low || v > high) return std::nullopt;
  return v;
}

}  // namespace

// An empty result means go on, and then `out.fixtures` is set, so the caller may dereference it. A
// number is the exit status to end with: 0 after the help, 1 for a folder without the tiles, 2 for
// a bad command line, 77 when no fixtures are found.
std::optional<int> parse_window_options(int argc, char** argv, const WindowProgram& program, WindowOptions& out) {
  struct Ranged {
    const char* name;
    std::optional<double>* value;
    double low, high;
  };
  // Each row points at the field of `out` it fills, so another numeric option with a range needs
  // only a row here and its line in the help.
  const Ranged ranged[] = {{"--lat", &out.lat, -85, 85},          {"--lon", &out.lon, -180, 180},
                           {"--zoom", &out.zoom, 3, 20},          {"--rotation", &out.rotation, 0, 360},
                           {"--tilt", &out.tilt, 0, 65}};
  auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "%s: %s (--help lists the options)\n", program.name, why.c_str());
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Only the presence of a next argument is checked, not its first character, so negative values
    // such as "--lon -122.4" are taken as values.
    const bool has_value = i + 1 < argc;
    const Ranged* r = nullptr;
    for (const Ranged& candidate : ranged)
      if (a == candidate.name) r = &candidate;
    // Arguments are handled in order, so a mistake before --help is reported instead of the help.
    if (a == "--help" || a == "-h") {
      PrintHelp(program);
      return 0;
    } else if (r != nullptr) {
      if (!has_value) return refuse(a + " needs a value");
      *r->value = Number(argv[++i], r->low, r->high);
      if (!*r->value) return refuse(a + " " + argv[i] + ": not a number in its range");
    } else if (a == "--frames") {
      if (!has_value) return refuse(a + " needs a value");
      const std::optional<double> n = Number(argv[++i], 1, 1e9);
      // Number accepts fractions, so 2.5 is turned away here. The limit of 1e9 keeps the
      // conversion to long in range.
      if (!n || *n != std::floor(*n)) return refuse(a + " " + argv[i] + ": not a whole number of frames");
      out.frames = long(*n);
    } else if (a == "--screenshot") {
      if (!has_value) return refuse(a + " needs a file");
      out.screenshot = argv[++i];
    } else if (a == "--scale") {
      if (!has_value) return refuse(a + " needs a value");
      const std::optional<double> scale = Number(argv[++i], 0.5, 4);
      if (!scale) return refuse(a + " " + argv[i] + ": not a number in its range");
      out.scale = *scale;
    } else if (a == "--headless" && program.headless) {
      // In a program that does not offer headless mode the condition fails and the option ends up
      // as unknown below.
      out.headless = true;
    } else if (a != "-" && !a.empty() && a[0] != '-') {
      // With several folders the last one counts. A "-" is simply skipped and does not undo a
      // folder given before it.
      out.fixtures = fs::path(a);
    } else if (a != "-") {
      return refuse("unknown option " + a);
    }
  }
  if (out.lat.has_value() != out.lon.has_value()) return refuse("--lat and --lon go together");
  // A folder given is the one used: without the tiles in it the program
  // ends, rather than show tiles found elsewhere.
  std::error_code ec;
  // One tile stands for the whole set. The overload with an error code returns false for an
  // unreadable path instead of throwing.
  if (out.fixtures && !fs::is_regular_file(vexa_tiles::san_francisco_folder(*out.fixtures) / "15-5238-12666.mvt", ec)) {
    std::fprintf(stderr, "%s: %s holds no San Francisco tiles (tools/fetch_mvt_fixtures.sh prints their folder)\n",
                 program.name, out.fixtures->string().c_str());
    return 1;
  }
  if (!out.fixtures) out.fixtures = vexa_tiles::find_fixtures();
  if (!out.fixtures) {
    std::fprintf(stderr, "%s: no fixtures found (run tools/fetch_mvt_fixtures.sh)\n", program.name);
    return 77;
  }
  return std::nullopt;
}

// Options that were not given leave the map's current camera alone, so this belongs after
// Scene::create, which sets its own centre and zoom.
void apply_start_camera(const WindowOptions& o, QVMapView& map) {
  if (o.lat && o.lon) map.setCenterCoordinate({*o.lat, *o.lon});
  if (o.zoom) map.setZoomLevel(*o.zoom);
  if (o.rotation) map.setRotationDegree(*o.rotation);
  if (o.tilt) map.setCameraDegree(*o.tilt);
}

CLLocationCoordinate2D san_francisco() {
  return QVCoordinateForMapPoint({double(vexa_tiles::kSanFranciscoX), double(vexa_tiles::kSanFranciscoY)});
}

// Returns null on failure, with the reason in `error` where the caller passed one. A half-built
// scene is then destroyed on the way out, so the destructor has to cope with missing members.
std::unique_ptr<Scene> Scene::create(const fs::path& fixtures, const fs::path& data_root, std::string* error) {
  std::vector<mvt_convert::SourceTile> sources;
  std::size_t bytes = 0;
  if (!mvt_convert::read_sources(vexa_tiles::san_francisco_folder(fixtures), sources, &bytes, error)) return nullptr;
  std::unique_ptr<Scene> s(new Scene());
  s->m_service = std::make_unique<vexa_tiles::SampleTileService>(mvt_convert::make_grid_set(std::move(sources), 15, 17));
  if (!s->m_service->Running()) {
    if (error) *error = "no port for the tile service";
    return nullptr;
  }
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  // Set before the map is created, so that the map finds the local service's address from its
  // start.
  QVMapServices::sharedServices().setInternalServerAddress(s->m_service->BaseAddress());
  std::error_code ec;
  // Wipes the data folder with everything in it at each start, so `data_root` must be a folder of
  // the program's own. Errors are ignored here.
  fs::remove_all(data_root, ec);
  fs::create_directories(data_root, ec);
  QVResources::sharedResources().setCoreBasePath(data_root.string());
  if (QVResources::sharedResources().bundlePath().empty()) {
    if (error) *error = "Vexa.bundle is missing beside the program";
    return nullptr;
  }
  s->m_window = platform::ui::window::make(platform::ui::screen::main().bounds());
  s->m_map = QVMapView::create(s->m_window->bounds(), error);
  if (!s->m_map) return nullptr;
  s->m_map->set_autoresizing_mask(platform::ui::autoresizing::flexible_width | platform::ui::autoresizing::flexible_height);
  // The map gets a plain pointer to the scene. The scene is on the heap, so its address stays the
  // same when the unique_ptr is moved. Set before the pins are added, so that viewForAnnotation
  // can colour them.
  s->m_map->setDelegate(s.get());
  s->m_window->add_subview(s->m_map);
  s->m_window->make_key_and_visible();
  s->m_map->setShowsBuildings(true);
  s->m_map->setShowsScale(true);
  s->m_map->setShowsCompass(true);
  const CLLocationCoordinate2D centre = san_francisco();
  s->m_map->setCenterCoordinate(centre);
  s->m_map->setZoomLevel(15.6);
  s->m_pins = {Pin(Moved(centre, 150, -120), "Corner café", "Open until 18:00"),
               Pin(Moved(centre, -260, 180), "Bookshop", "Second-hand maps"),
               Pin(Moved(centre, 420, 260), "Meeting point", "By the fountain")};
  // addAnnotations wants pointers to the base type, and a vector of derived pointers does not
  // convert as a whole, so the range constructor converts them one by one.
  std::vector<std::shared_ptr<QVAnnotation>> all(s->m_pins.begin(), s->m_pins.end());
  s->m_map->addAnnotations(all);
  return s;
}

// The delegate is cleared first, so that neither taking the map out of the window nor a later
// event can call into a scene being destroyed. Both members are tested because create can give up
// before they are set.
Scene::~Scene() {
  if (m_map) {
    m_map->setDelegate(nullptr);
    m_map->remove_from_superview();
  }
  if (m_window) m_window->set_hidden(true);
}

bool Scene::draw_until_done(int limit) {
  std::vector<int> kinds = {0, 7, 8};
  // Kind 1 is waited for only from zoom 16 on, so at the default zoom of 15.6 just the three kinds
  // above count.
  if (m_map->zoomLevel() >= 16) kinds.push_back(1);
  return vexa_tiles::draw_view_until_done(*m_map, kinds, limit).all_drawn;
}

std::shared_ptr<QVAnnotationView> Scene::viewForAnnotation(QVMapView& map, const std::shared_ptr<QVAnnotation>& a) {
  auto pin = std::dynamic_pointer_cast<QVPinAnnotationView>(map.dequeueReusableAnnotationViewWithIdentifier("pin"));
  if (pin)
    pin->setAnnotation(a);
  else
    pin = QVPinAnnotationView::initWithAnnotation(a, "pin");
  // The title tells dropped pins from the three built-in ones, so it must stay the same string as
  // in didLongPressedAtCoordinate. It is set for reused views too, which may come from a pin of
  // the other colour.
  pin->setPinColor(a->title() == "Dropped pin" ? QVPinAnnotationColorPurple : QVPinAnnotationColorRed);
  pin->setCanShowCallout(true);
  return pin;
}

void Scene::didLongPressedAtCoordinate(QVMapView& map, CLLocationCoordinate2D c) {
  char where[64];
  // The text becomes the pin's subtitle, so its callout shows where it was dropped. snprintf cuts
  // anything longer than the buffer.
  std::snprintf(where, sizeof where, "%.5f, %.5f", c.latitude, c.longitude);
  auto pin = Pin(c, "Dropped pin", where);
  m_pins.push_back(pin);
  map.addAnnotation(pin);
  if (verbose) std::printf("dropped a pin at %s\n", where);
}

void Scene::didSelectAnnotationView(QVMapView&, QVAnnotationView& v) {
  if (verbose && v.annotation()) std::printf("selected \"%s\"\n", v.annotation()->title().c_str());
}

void Scene::regionDidChangeAnimated(QVMapView& map, bool) {
  // map_window.cpp turns `verbose` on only after create has returned, so the camera changes made
  // while building the scene print nothing.
  if (!verbose) return;
  const CLLocationCoordinate2D c = map.centerCoordinate();
  std::printf("centre %.5f, %.5f  zoom %.2f  rotation %.0f  tilt %.0f\n", c.latitude, c.longitude, map.zoomLevel(),
              map.rotationDegree(), map.cameraDegree());
}

}  // namespace map_window
