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

int parse_window_options(int argc, char** argv, WindowOptions& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc) {
      out.frames = std::strtol(argv[++i], nullptr, 10);
    } else if (a == "--screenshot" && i + 1 < argc) {
      out.screenshot = argv[++i];
    } else if (a == "--scale" && i + 1 < argc) {
      out.scale = std::strtod(argv[++i], nullptr);
    } else if (a == "--headless") {
      out.headless = true;
    } else if (a != "-" && !a.empty() && a[0] != '-') {
      out.fixtures = fs::path(a);
    } else if (a != "-") {
      std::fprintf(stderr, "usage: %s [FIXTURES_DIR|-] [--frames N] [--screenshot FILE] [--scale S] [--headless]\n",
                   argv[0]);
      return 2;
    }
  }
  if (!out.fixtures) out.fixtures = vexa_tiles::find_fixtures();
  if (!out.fixtures) {
    std::fprintf(stderr, "no fixtures found (run tools/fetch_mvt_fixtures.sh)\n");
    return 77;
  }
  return 0;
}

CLLocationCoordinate2D san_francisco() {
  return QVCoordinateForMapPoint({double(vexa_tiles::kSanFranciscoX), double(vexa_tiles::kSanFranciscoY)});
}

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
  QVMapServices::sharedServices().setInternalServerAddress(s->m_service->BaseAddress());
  std::error_code ec;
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
  std::vector<std::shared_ptr<QVAnnotation>> all(s->m_pins.begin(), s->m_pins.end());
  s->m_map->addAnnotations(all);
  return s;
}

Scene::~Scene() {
  if (m_map) {
    m_map->setDelegate(nullptr);
    m_map->remove_from_superview();
  }
  if (m_window) m_window->set_hidden(true);
}

bool Scene::draw_until_done(int limit) {
  std::vector<int> kinds = {0, 7, 8};
  if (m_map->zoomLevel() >= 16) kinds.push_back(1);
  return vexa_tiles::draw_view_until_done(*m_map, kinds, limit).all_drawn;
}

std::shared_ptr<QVAnnotationView> Scene::viewForAnnotation(QVMapView& map, const std::shared_ptr<QVAnnotation>& a) {
  auto pin = std::dynamic_pointer_cast<QVPinAnnotationView>(map.dequeueReusableAnnotationViewWithIdentifier("pin"));
  if (pin)
    pin->setAnnotation(a);
  else
    pin = QVPinAnnotationView::initWithAnnotation(a, "pin");
  pin->setPinColor(a->title() == "Dropped pin" ? QVPinAnnotationColorPurple : QVPinAnnotationColorRed);
  pin->setCanShowCallout(true);
  return pin;
}

void Scene::didLongPressedAtCoordinate(QVMapView& map, CLLocationCoordinate2D c) {
  char where[64];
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
  if (!verbose) return;
  const CLLocationCoordinate2D c = map.centerCoordinate();
  std::printf("centre %.5f, %.5f  zoom %.2f  rotation %.0f  tilt %.0f\n", c.latitude, c.longitude, map.zoomLevel(),
              map.rotationDegree(), map.cameraDegree());
}

}  // namespace map_window
