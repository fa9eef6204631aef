// The map's main road on a real city: the San Francisco tiles of the
// @mapbox/mvt-fixtures package (OpenStreetMap data, ODbL) when
// tools/fetch_mvt_fixtures.sh has fetched them, else a synthetic city.
//
// - VMP4 decode of the converted grids (road map, buildings, standard map)
//   beside decoding the same tiles' layers (road, building, water, landuse)
//   with protozero, features, tags and geometry, as a host would with MVT.
//   The closing line gives VMP4 time over MVT time for the whole city.
// - Cold start to all drawn: a renderer host with a fresh data root shows the
//   city's centre at zoom 15.6 (800 x 600), every grid fetched over loopback
//   HTTP from the sample tile service; frames and milliseconds per start.
// - Steady frame of the map example's standard view (800 x 600, zoom 15.6,
//   labels on), once all of it is drawn: the engine's time on the GL thread
//   (the frame call) and the GL time (glFinish after it), against the 60 Hz
//   budget.
// - With Mapnik's C++ library (libmapnik-dev; built only when CMake finds
//   it): the centre of the San Francisco block drawn like for like at
//   768 x 768, zoom 18, from the same tiles, the same view and the same layers (water, land use,
//   roads with their casing, buildings; no labels): ours as the first frame
//   of a fresh engine from grids already on disk (split into the time until
//   its frames, called back to back, show all drawn and the time GL then
//   takes for the frames queued meanwhile; the host's set-up is reported
//   apart) and as a redraw of the
//   unchanged view, Mapnik rendering from its in-memory layers; wall and
//   process CPU time, and both pictures side by side in a PNG.

#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "bench/bench_memory.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "bench/bench_smoke.hpp"
#include "mapengine/data/vmp4/zerudar_decoder.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "platform/net/reachability.hpp"
#include "tests/support/tools/mvt_writer.hpp"
#include "tools/tile_service/city_view.hpp"
#include "tools/tile_service/sample_tile_service.hpp"
#ifdef VEXA_BENCH_MAPNIK
#include <time.h>

#include <mapnik/agg_renderer.hpp>
#include <mapnik/color.hpp>
#include <mapnik/feature_factory.hpp>
#include <mapnik/feature_type_style.hpp>
#include <mapnik/geometry.hpp>
#include <mapnik/image.hpp>
#include <mapnik/image_util.hpp>
#include <mapnik/layer.hpp>
#include <mapnik/map.hpp>
#include <mapnik/memory_datasource.hpp>
#include <mapnik/rule.hpp>
#include <mapnik/symbolizer.hpp>
#endif

namespace fs = std::filesystem;

namespace {

struct City {
  std::string name;
  std::vector<std::string> mvt;  // raw tiles
  mvt_convert::GridSet grids;
  std::size_t mvtBytes = 0, vmp4Bytes = 0;
  int centreX = 0, centreY = 0;
};

const City& city() {
  static const City c = [] {
    City out;
    std::vector<mvt_convert::SourceTile> sources;
    if (std::optional<fs::path> package = vexa_tiles::find_fixtures()) {
      out.name = "San Francisco (real tiles)";
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(vexa_tiles::san_francisco_folder(*package))) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const fs::path& p : files) {
        mvt_convert::SourceTile s;
        if (!mvt_convert::parse_tile_name(p.filename().string(), &s.z, &s.x, &s.y)) continue;
        std::ifstream in(p, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        out.mvt.push_back(text.str());
        mvt::decode(out.mvt.back(), s.tile);
        sources.push_back(std::move(s));
      }
      out.centreX = vexa_tiles::kSanFranciscoX;
      out.centreY = vexa_tiles::kSanFranciscoY;
    } else {
      out.name = "synthetic city (fetch the fixtures for the real one)";
      for (int v = 0; v < 4; ++v) {
        mvt_convert::SourceTile s;
        s.z = 15;
        s.x = 5238 + v % 2;
        s.y = 12666 + v / 2;
        out.mvt.push_back(mvt_test::CityTile(v));
        mvt::decode(out.mvt.back(), s.tile);
        sources.push_back(std::move(s));
      }
      out.centreX = 5239 * 8192;
      out.centreY = 12667 * 8192;
    }
    for (const std::string& t : out.mvt) out.mvtBytes += t.size();
    out.grids = mvt_convert::make_grid_set(std::move(sources), 15, 15);
    for (const auto& [key, g] : out.grids.grids)
      if (g.kind != 8) out.vmp4Bytes += g.vmp4.size();
    return out;
  }();
  return c;
}

const std::vector<std::string> kLayers = {"road", "building", "water", "landuse"};

void BM_CityDecode_Vmp4(benchmark::State& state) {
  const City& c = city();
  std::size_t features = 0;
  for (auto _ : state) {
    features = 0;
    for (const auto& [key, g] : c.grids.grids) {
      if (g.kind == 8) continue;
      telvoran::MapTile tile;
      tile.m_tile_type = g.kind == 0 ? 2 : g.kind == 1 ? 8 : 4;
      telvoran::ZerudarDecoder::decodeTile(tile, g.vmp4.data(), static_cast<int>(g.vmp4.size()));
      features += tile.m_roads.size() + (tile.m_areas ? tile.m_areas->size() : 0) +
                  (tile.m_buildings ? tile.m_buildings->size() : 0);
      benchmark::DoNotOptimize(tile);
    }
  }
  state.counters["features"] = static_cast<double>(features);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.vmp4Bytes));
}
BENCHMARK(BM_CityDecode_Vmp4)->Unit(benchmark::kMillisecond);

void BM_CityDecode_MvtProtozero(benchmark::State& state) {
  const City& c = city();
  std::size_t features = 0;
  for (auto _ : state) {
    features = 0;
    for (const std::string& bytes : c.mvt) {
      mvt::Tile tile;
      mvt::decode(bytes, tile, &kLayers);
      for (const mvt::Layer& l : tile.layers) features += l.features.size();
      benchmark::DoNotOptimize(tile);
    }
  }
  state.counters["features"] = static_cast<double>(features);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.mvtBytes));
}
BENCHMARK(BM_CityDecode_MvtProtozero)->Unit(benchmark::kMillisecond);

void BM_ColdStart_LoopbackHttp(benchmark::State& state) {
  const City& c = city();
  QVResources::sharedResources().setBundlePath(fs::path(VEXA_SOURCE_DIR) / "mapkit" / "resources" / "Vexa.bundle");
  vexa_tiles::SampleTileService service(c.grids);
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  QVMapServices::sharedServices().setInternalServerAddress(service.BaseAddress());
  const fs::path root = fs::temp_directory_path() / ("vexa-bench-city-" + std::to_string(::getpid()));
  double frames = 0, drawn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root);
    QVResources::sharedResources().setCoreBasePath((root / "data").string());
    state.ResumeTiming();
    std::unique_ptr<QVES1Render> host = QVES1Render::create(800, 600);
    if (!host) {
      state.SkipWithError("no GL context");
      break;
    }
    vx_projection* p = host->projection();
    vx_projection_set_geocenter(p, c.centreX, c.centreY);
    vx_projection_set_mapzoomer(p, 15.6f);
    const vexa_tiles::DrawResult d = vexa_tiles::draw_until_done(*host, {0, 7}, 3000);
    frames += d.frames;
    drawn += d.all_drawn ? 1 : 0;
    state.PauseTiming();
    host.reset();
    state.ResumeTiming();
  }
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
  state.counters["all_drawn"] = benchmark::Counter(drawn, benchmark::Counter::kAvgIterations);
  fs::remove_all(root);
  QVResources::sharedResources().setCoreBasePath("");
  QVServicesAccess::resetToDefaults(QVMapServices::sharedServices());
  platform::net::set_reachability_flags(std::nullopt);
}
BENCHMARK(BM_ColdStart_LoopbackHttp)->Unit(benchmark::kMillisecond)->Iterations(bench_support::SmokeRun() ? 1 : 5);

void BM_SteadyFrame_MapExampleView(benchmark::State& state) {
  const City& c = city();
  QVResources::sharedResources().setBundlePath(fs::path(VEXA_SOURCE_DIR) / "mapkit" / "resources" / "Vexa.bundle");
  vexa_tiles::SampleTileService service(c.grids);
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  QVMapServices::sharedServices().setInternalServerAddress(service.BaseAddress());
  const fs::path root = fs::temp_directory_path() / ("vexa-bench-steady-" + std::to_string(::getpid()));
  fs::remove_all(root);
  QVResources::sharedResources().setCoreBasePath((root / "data").string());
  {
    bench_support::PeakRss rss;
    std::unique_ptr<QVES1Render> host = QVES1Render::create(800, 600);
    if (!host) {
      state.SkipWithError("no GL context");
    } else {
      vx_projection* p = host->projection();
      vx_projection_set_geocenter(p, c.centreX, c.centreY);
      vx_projection_set_mapzoomer(p, 15.6f);
      if (!vexa_tiles::draw_until_done(*host, {0, 1, 7, 8}, 3000).all_drawn) state.SkipWithError("view not drawn");
      glFinish();
      double engine = 0, gl = 0;
      for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        host->render();
        const auto t1 = std::chrono::steady_clock::now();
        glFinish();
        const auto t2 = std::chrono::steady_clock::now();
        engine += std::chrono::duration<double, std::milli>(t1 - t0).count();
        gl += std::chrono::duration<double, std::milli>(t2 - t1).count();
      }
      const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
      state.counters["engine_ms"] = engine / n;
      state.counters["gl_finish_ms"] = gl / n;
      state.counters["pct_of_16.7ms"] = 100.0 * (engine + gl) / n / (1000.0 / 60.0);
      rss.Report(state);
    }
  }
  fs::remove_all(root);
  QVResources::sharedResources().setCoreBasePath("");
  QVServicesAccess::resetToDefaults(QVMapServices::sharedServices());
  platform::net::set_reachability_flags(std::nullopt);
}
BENCHMARK(BM_SteadyFrame_MapExampleView)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEXA_BENCH_MAPNIK
// ---- The San Francisco block beside Mapnik ----

constexpr int kBlockSide = 768;
constexpr float kBlockZoom = 18.0f;
// Mapnik's map units are level-15 pixels (256 per tile), y up. Mapnik draws
// the ground box our engine's camera shows; the nominal box (the engine's
// default profile is a pad, whose buildings are drawn from zoom 18 on, with
// a style scale of 2) only stands in without a GL context.
constexpr double kBlockCentreX = 5238.5 * 256, kBlockCentreY = 12666.5 * 256;
constexpr double kBlockHalf = kBlockSide / 32.0;
const char* const kPlainSrs = "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +no_defs";

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The nine real tiles, decoded once; empty without the fixtures.
const std::vector<mvt_convert::SourceTile>& BlockSources() {
  static const std::vector<mvt_convert::SourceTile> sources = [] {
    std::vector<mvt_convert::SourceTile> out;
    if (std::optional<fs::path> package = vexa_tiles::find_fixtures())
      if (!mvt_convert::read_sources(vexa_tiles::san_francisco_folder(*package), out, nullptr, nullptr)) out.clear();
    return out;
  }();
  return sources;
}

mapnik::color Rgb(int r, int g, int b) { return mapnik::color(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)); }

// Mapnik's map of the block: one memory layer per drawn layer, features in
// level-15 pixels, and a style per layer. Counts of what it holds.
struct MapnikBlock {
  mapnik::Map map{kBlockSide, kBlockSide, kPlainSrs};
  std::size_t areas = 0, roads = 0, buildings = 0;
};

mapnik::geometry::linear_ring<double> Ring(const mvt::Line& line, const mvt_convert::SourceTile& t, double extent) {
  mapnik::geometry::linear_ring<double> ring;
  for (const mvt::Point& p : line)
    ring.add_coord(t.x * 256.0 + static_cast<double>(p.x) * 256.0 / extent,
                   -(t.y * 256.0 + static_cast<double>(p.y) * 256.0 / extent));
  if (!ring.empty() && (ring.front().x != ring.back().x || ring.front().y != ring.back().y)) ring.push_back(ring.front());
  return ring;
}

// Polygons from MVT rings: a ring of positive area (y down) starts a polygon,
// the others are its holes.
mapnik::geometry::multi_polygon<double> Polygons(const mvt::Feature& f, const mvt_convert::SourceTile& t, double extent) {
  mapnik::geometry::multi_polygon<double> out;
  for (const mvt::Line& line : f.parts) {
    if (line.size() < 3) continue;
    double area = 0;
    for (std::size_t i = 0, j = line.size() - 1; i < line.size(); j = i++)
      area += static_cast<double>(line[j].x) * static_cast<double>(line[i].y) -
              static_cast<double>(line[i].x) * static_cast<double>(line[j].y);
    if (area > 0 || out.empty()) {
      mapnik::geometry::polygon<double> poly;
      poly.set_exterior_ring(Ring(line, t, extent));
      out.push_back(std::move(poly));
    } else {
      out.back().add_hole(Ring(line, t, extent));
    }
  }
  return out;
}

// The view's box in level-15 pixels (y down): min x, min y, max x, max y.
struct Box15 {
  double x0 = kBlockCentreX - kBlockHalf, y0 = kBlockCentreY - kBlockHalf;
  double x1 = kBlockCentreX + kBlockHalf, y1 = kBlockCentreY + kBlockHalf;
};

std::unique_ptr<MapnikBlock> MakeMapnikBlock(const std::vector<mvt_convert::SourceTile>& sources, const Box15& box) {
  auto block = std::make_unique<MapnikBlock>();
  mapnik::Map& m = block->map;
  m.set_background(Rgb(242, 239, 233));
  auto context = std::make_shared<mapnik::context_type>();
  context->push("class");
  mapnik::parameters memory;
  memory["type"] = "memory";
  auto water = std::make_shared<mapnik::memory_datasource>(memory);
  auto land = std::make_shared<mapnik::memory_datasource>(memory);
  auto roads = std::make_shared<mapnik::memory_datasource>(memory);
  auto buildings = std::make_shared<mapnik::memory_datasource>(memory);
  mapnik::value_integer id = 1;
  for (const mvt_convert::SourceTile& t : sources) {
    for (const mvt::Layer& layer : t.tile.layers) {
      const double extent = layer.extent > 0 ? layer.extent : 4096;
      const bool isWater = layer.name == "water", isLand = layer.name == "landuse";
      const bool isRoad = layer.name == "road", isBuilding = layer.name == "building";
      if (!isWater && !isLand && !isRoad && !isBuilding) continue;
      for (const mvt::Feature& f : layer.features) {
        mapnik::feature_ptr feature(mapnik::feature_factory::create(context, id++));
        const std::string* cls = f.tag("class");
        feature->put("class", mapnik::value_unicode_string(cls != nullptr ? cls->c_str() : ""));
        if (isRoad) {
          if (f.type != mvt::GeomType::linestring) continue;
          mapnik::geometry::multi_line_string<double> lines;
          for (const mvt::Line& line : f.parts) {
            mapnik::geometry::line_string<double> l;
            for (const mvt::Point& p : line)
              l.add_coord(t.x * 256.0 + static_cast<double>(p.x) * 256.0 / extent,
                          -(t.y * 256.0 + static_cast<double>(p.y) * 256.0 / extent));
            if (l.size() >= 2) lines.push_back(std::move(l));
          }
          if (lines.empty()) continue;
          feature->set_geometry(mapnik::geometry::geometry<double>(std::move(lines)));
          roads->push(feature);
          ++block->roads;
          continue;
        }
        if (f.type != mvt::GeomType::polygon) continue;
        mapnik::geometry::multi_polygon<double> polygons = Polygons(f, t, extent);
        if (polygons.empty()) continue;
        feature->set_geometry(mapnik::geometry::geometry<double>(std::move(polygons)));
        (isWater ? water : isLand ? land : buildings)->push(feature);
        ++(isBuilding ? block->buildings : block->areas);
      }
    }
  }
  auto fillStyle = [](mapnik::color fill, bool outline) {
    mapnik::feature_type_style style;
    mapnik::rule rule;
    mapnik::polygon_symbolizer p;
    mapnik::put(p, mapnik::keys::fill, fill);
    rule.append(std::move(p));
    if (outline) {
      mapnik::line_symbolizer l;
      mapnik::put(l, mapnik::keys::stroke, Rgb(201, 183, 154));
      mapnik::put(l, mapnik::keys::stroke_width, 1.0);
      rule.append(std::move(l));
    }
    style.add_rule(std::move(rule));
    return style;
  };
  m.insert_style("water", fillStyle(Rgb(170, 211, 223), false));
  m.insert_style("land", fillStyle(Rgb(200, 230, 160), false));
  m.insert_style("buildings", fillStyle(Rgb(228, 214, 190), true));
  // Roads: a casing style drawn under a fill style, widths by class (window
  // pixels at the view's scale, about those of our roads there).
  struct RoadClass {
    const char* filter;
    double width;
    mapnik::color fill;
  };
  const RoadClass classes[] = {
      {"[class] = 'motorway' or [class] = 'motorway_link' or [class] = 'trunk' or [class] = 'trunk_link'", 40,
       Rgb(252, 214, 164)},
      {"[class] = 'primary' or [class] = 'primary_link'", 34, Rgb(200, 200, 200)},
      {"[class] = 'secondary' or [class] = 'secondary_link' or [class] = 'tertiary' or [class] = 'tertiary_link'", 27,
       Rgb(200, 200, 200)},
      {"[class] = 'street' or [class] = 'street_limited' or [class] = 'service' or [class] = 'link'", 22,
       Rgb(200, 200, 200)},
      {"[class] = 'path' or [class] = 'pedestrian' or [class] = 'track'", 4, Rgb(190, 170, 150)},
      {"[class] = 'major_rail' or [class] = 'minor_rail'", 4, Rgb(160, 160, 160)},
  };
  for (bool casing : {true, false}) {
    mapnik::feature_type_style style;
    for (const RoadClass& c : classes) {
      mapnik::rule rule;
      rule.set_filter(mapnik::parse_expression(c.filter));
      mapnik::line_symbolizer l;
      mapnik::put(l, mapnik::keys::stroke, casing ? Rgb(175, 175, 175) : c.fill);
      mapnik::put(l, mapnik::keys::stroke_width, casing ? c.width + 2 : c.width);
      mapnik::put(l, mapnik::keys::stroke_linecap, mapnik::ROUND_CAP);
      mapnik::put(l, mapnik::keys::stroke_linejoin, mapnik::ROUND_JOIN);
      rule.append(std::move(l));
      style.add_rule(std::move(rule));
    }
    m.insert_style(casing ? "road-casing" : "road-fill", std::move(style));
  }
  auto addLayer = [&](const char* name, std::shared_ptr<mapnik::memory_datasource> ds,
                      std::vector<std::string> styles) {
    mapnik::layer layer(name, kPlainSrs);
    layer.set_datasource(ds);
    for (const std::string& st : styles) layer.add_style(st);
    m.add_layer(layer);
  };
  addLayer("land", land, {"land"});
  addLayer("water", water, {"water"});
  addLayer("roads", roads, {"road-casing", "road-fill"});
  addLayer("buildings", buildings, {"buildings"});
  m.zoom_to_box(mapnik::box2d<double>(box.x0, -box.y1, box.x1, -box.y0));
  return block;
}

// Our side: the sample tile service with the block's grids, a data root that
// the first host fills over loopback HTTP, and hosts that draw the view from
// it (labels off, as Mapnik draws none here).
struct OurBlock {
  std::unique_ptr<vexa_tiles::SampleTileService> service;
  fs::path root;
  std::unique_ptr<QVES1Render> host;  // the redraw host, all drawn
  // Points the process-wide resources and services at the block's data root
  // and tile service again: the other cases of this program set their own
  // and reset them when they end, in whatever order the cases run.
  void Use() const {
    QVResources::sharedResources().setBundlePath(fs::path(VEXA_SOURCE_DIR) / "mapkit" / "resources" / "Vexa.bundle");
    platform::net::set_reachability_flags(platform::net::kReachReachable);
    QVMapServices::sharedServices().setInternalServerAddress(service->BaseAddress());
    QVResources::sharedResources().setCoreBasePath((root / "data").string());
  }
  ~OurBlock() {
    host.reset();
    service.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
    QVResources::sharedResources().setCoreBasePath("");
    QVServicesAccess::resetToDefaults(QVMapServices::sharedServices());
    platform::net::set_reachability_flags(std::nullopt);
  }
};

std::unique_ptr<QVES1Render> BlockHost(int* frames, bool* drawn) {
  std::unique_ptr<QVES1Render> host = QVES1Render::create(kBlockSide, kBlockSide);
  if (!host) return nullptr;
  vx_parameter_struct off{};
  vx_mapengine_setparameter(host->mapEngine(), 1024, &off);
  vx_projection* p = host->projection();
  vx_projection_set_geocenter(p, vexa_tiles::kSanFranciscoX, vexa_tiles::kSanFranciscoY);
  vx_projection_set_mapzoomer(p, kBlockZoom);
  const vexa_tiles::DrawResult d = vexa_tiles::draw_until_done(*host, {0, 1, 7}, 3000);
  if (frames != nullptr) *frames = d.frames;
  if (drawn != nullptr) *drawn = d.all_drawn;
  glFinish();
  return host;
}

// The block's redraw host, made again (from the data root, all drawn) when
// the first-frame case took it down; false without one.
bool HasRedrawHost(OurBlock& block) {
  if (block.host) return true;
  block.Use();
  bool drawn = false;
  block.host = BlockHost(nullptr, &drawn);
  if (!drawn) block.host.reset();
  return block.host != nullptr;
}

OurBlock* SharedOurBlock() {
  static std::unique_ptr<OurBlock> block = []() -> std::unique_ptr<OurBlock> {
    std::vector<mvt_convert::SourceTile> sources = BlockSources();
    if (sources.empty()) return nullptr;
    auto b = std::make_unique<OurBlock>();
    b->service = std::make_unique<vexa_tiles::SampleTileService>(mvt_convert::make_grid_set(std::move(sources), 18, 18));
    if (!b->service->Running()) return nullptr;
    b->root = fs::temp_directory_path() / ("vexa-bench-block-" + std::to_string(::getpid()));
    fs::remove_all(b->root);
    b->Use();
    bool drawn = false;
    b->host = BlockHost(nullptr, &drawn);
    if (!b->host || !drawn) return nullptr;
    return b;
  }();
  return block.get();
}

// Mapnik's map of the view our engine shows (its camera's ground box), or of
// the nominal box without a GL context.
double g_mapnikSetupMs = 0;  // Mapnik's own set-up: its map, styles and data sources

MapnikBlock* SharedMapnikBlock() {
  static std::unique_ptr<MapnikBlock> block = [] {
    const auto& sources = BlockSources();
    if (sources.empty()) return std::unique_ptr<MapnikBlock>();
    Box15 box;
    if (OurBlock* ours = SharedOurBlock(); ours != nullptr && HasRedrawHost(*ours)) {
      const tagGRQRECT& r = ours->host->mapEngine()->GetRenderContext()->GetMapState().visibleRect;
      box.x0 = static_cast<double>(r.x) / 32.0;
      box.y0 = static_cast<double>(r.y) / 32.0;
      box.x1 = static_cast<double>(r.x + r.width) / 32.0;
      box.y1 = static_cast<double>(r.y + r.height) / 32.0;
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<MapnikBlock> made = MakeMapnikBlock(sources, box);
    g_mapnikSetupMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return made;
  }();
  return block.get();
}

void TimeCpu(benchmark::State& state, double cpuMs) {
  state.counters["process_cpu_ms"] =
      cpuMs / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// First frame from loaded data: a fresh engine whose data root already holds
// the grids (found on disk, decoded, expanded, uploaded, drawn) until the
// view is all drawn; the GL context and engine are made outside the timing.
// It is the process's only host: the redraw host is taken down first (a data
// root's store is open in one engine at a time, so beside it a fresh engine's
// open is refused and it never draws the view) and made again afterwards.
// The host takes the GL context the host before it left (a map view opened
// again, or a second one), unless `newContext`: then the kept context is
// dropped before each one, as when the process's first map view opens.
void SfBlockFirstFrame(benchmark::State& state, bool newContext) {
  OurBlock* block = SharedOurBlock();
  if (block == nullptr) {
    state.SkipWithError("no San Francisco tiles (tools/fetch_mvt_fixtures.sh) or no GL context");
    return;
  }
  block->host.reset();
  block->Use();
  double cpu = 0, frames = 0, drawn = 0, drawing = 0, finishing = 0, setup = 0;
  bench_support::PeakRss rss;
  for (auto _ : state) {
    state.PauseTiming();
    if (newContext) platform::gl::offscreen_context::drop_kept();
    const auto s0 = std::chrono::steady_clock::now();
    std::unique_ptr<QVES1Render> host = QVES1Render::create(kBlockSide, kBlockSide);
    setup += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count();
    if (!host) {
      state.SkipWithError("no GL context");
      break;
    }
    vx_parameter_struct off{};
    vx_mapengine_setparameter(host->mapEngine(), 1024, &off);
    vx_projection* p = host->projection();
    vx_projection_set_geocenter(p, vexa_tiles::kSanFranciscoX, vexa_tiles::kSanFranciscoY);
    vx_projection_set_mapzoomer(p, kBlockZoom);
    const double c0 = ProcessCpuMs();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const vexa_tiles::DrawResult d = vexa_tiles::draw_until_done(*host, {0, 1, 7}, 3000);
    const auto t1 = std::chrono::steady_clock::now();
    glFinish();
    const auto t2 = std::chrono::steady_clock::now();
    state.PauseTiming();
    drawing += std::chrono::duration<double, std::milli>(t1 - t0).count();
    finishing += std::chrono::duration<double, std::milli>(t2 - t1).count();
    cpu += ProcessCpuMs() - c0;
    frames += d.frames;
    drawn += d.drawn;
    host.reset();
    state.ResumeTiming();
    // A first frame that never showed the whole view measured nothing.
    if (!d.all_drawn) {
      state.SkipWithError("the view was not all drawn");
      break;
    }
  }
  TimeCpu(state, cpu);
  rss.Report(state);
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
  state.counters["frames_drawn"] = benchmark::Counter(drawn, benchmark::Counter::kAvgIterations);
  // The frames are called back to back, not paced by a display (those that
  // would draw the picture already shown keep it): the time until the
  // engine's frames show it all drawn, and the time GL then takes to finish
  // the frames queued meanwhile.
  state.counters["until_drawn_ms"] = benchmark::Counter(drawing, benchmark::Counter::kAvgIterations);
  state.counters["gl_queue_ms"] = benchmark::Counter(finishing, benchmark::Counter::kAvgIterations);
  // Outside the timing: the renderer host's set-up (GL context, engine and
  // its look), which an application pays when it makes its map view.
  state.counters["setup_ms"] = benchmark::Counter(setup, benchmark::Counter::kAvgIterations);
}
void BM_SfBlockFirstFrame_Ours(benchmark::State& state) { SfBlockFirstFrame(state, false); }
void BM_SfBlockFirstFrame_NewContext_Ours(benchmark::State& state) { SfBlockFirstFrame(state, true); }
BENCHMARK(BM_SfBlockFirstFrame_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_support::SmokeRun() ? 1 : 10);
BENCHMARK(BM_SfBlockFirstFrame_NewContext_Ours)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench_support::SmokeRun() ? 1 : 10);

// Redraw of the unchanged, all-drawn view, waited for.
void BM_SfBlockRedraw_Ours(benchmark::State& state) {
  OurBlock* block = SharedOurBlock();
  if (block == nullptr || !HasRedrawHost(*block)) {
    state.SkipWithError("no San Francisco tiles (tools/fetch_mvt_fixtures.sh) or no GL context");
    return;
  }
  block->Use();
  const double c0 = ProcessCpuMs();
  for (auto _ : state) {
    block->host->render();
    glFinish();
  }
  TimeCpu(state, ProcessCpuMs() - c0);
}
BENCHMARK(BM_SfBlockRedraw_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// Mapnik drawing the same view from its in-memory layers (its first frame
// and its redraw are the same work); the pictures side by side afterwards.
void BM_SfBlockRender_Mapnik(benchmark::State& state) {
  MapnikBlock* block = SharedMapnikBlock();
  if (block == nullptr) {
    state.SkipWithError("no San Francisco tiles (tools/fetch_mvt_fixtures.sh)");
    return;
  }
  mapnik::image_rgba8 image(kBlockSide, kBlockSide);
  const double c0 = ProcessCpuMs();
  for (auto _ : state) {
    mapnik::agg_renderer<mapnik::image_rgba8> renderer(block->map, image);
    renderer.apply();
    benchmark::DoNotOptimize(image.data());
  }
  TimeCpu(state, ProcessCpuMs() - c0);
  state.counters["areas"] = static_cast<double>(block->areas);
  state.counters["roads"] = static_cast<double>(block->roads);
  state.counters["buildings"] = static_cast<double>(block->buildings);
  // Outside the timing, once a process: the map, its styles and its memory
  // layers made from the decoded tiles, beside our host's setup_ms.
  state.counters["setup_ms"] = g_mapnikSetupMs;
  // Ours on the left, Mapnik's on the right.
  OurBlock* ours = SharedOurBlock();
  if (ours == nullptr || bench_support::SmokeRun() || !HasRedrawHost(*ours)) return;
  ours->Use();
  ours->host->render();
  const platform::graphics::image frame = ours->host->readFrame();
  if (frame.width != kBlockSide || frame.height != kBlockSide) return;
  mapnik::image_rgba8 both(2 * kBlockSide, kBlockSide);
  mapnik::demultiply_alpha(image);
  for (int y = 0; y < kBlockSide; ++y) {
    for (int x = 0; x < kBlockSide; ++x) {
      const std::uint8_t* px = &frame.rgba[(static_cast<std::size_t>(y) * kBlockSide + x) * 4];
      both(x, y) = static_cast<std::uint32_t>(px[0]) | (static_cast<std::uint32_t>(px[1]) << 8) |
                   (static_cast<std::uint32_t>(px[2]) << 16) | (0xFFu << 24);
      both(kBlockSide + x, y) = image(x, y);
    }
  }
  const fs::path out = fs::temp_directory_path() / "vexa_mapnik_bench";
  std::error_code ec;
  fs::create_directories(out, ec);
  mapnik::save_to_file(both, (out / "sf_block_side_by_side.png").string(), "png");
  std::printf("side by side (ours left, Mapnik right): %s\n", (out / "sf_block_side_by_side.png").c_str());
}
BENCHMARK(BM_SfBlockRender_Mapnik)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") m_time[r.run_name.function_name] = r.GetAdjustedRealTime();
      } else if (r.repetitions <= 1) {
        m_time[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const City& c = city();
    std::printf("\n%s: %zu MVT tiles (%zu bytes, layers road/building/water/landuse decoded), %zu VMP4 grids (%zu bytes)\n",
                c.name.c_str(), c.mvt.size(), c.mvtBytes, c.grids.grids.size(), c.vmp4Bytes);
    const auto v = m_time.find("BM_CityDecode_Vmp4"), m = m_time.find("BM_CityDecode_MvtProtozero");
    if (v != m_time.end() && m != m_time.end() && m->second > 0)
      std::printf("VMP4 decode time / MVT (protozero) decode time for the city: %.2f\n", v->second / m->second);
    // A run's time under its plain, real-time or fixed-iterations name.
    auto time = [&](const std::string& name) -> double {
      for (const std::string& key : {name, name + "/real_time", name + "/iterations:10/real_time"}) {
        const auto it = m_time.find(key);
        if (it != m_time.end()) return it->second;
      }
      return 0;
    };
    const double mapnik = time("BM_SfBlockRender_Mapnik");
    if (mapnik > 0) {
      for (const char* ours : {"BM_SfBlockFirstFrame_Ours", "BM_SfBlockFirstFrame_NewContext_Ours", "BM_SfBlockRedraw_Ours"})
        if (time(ours) > 0) std::printf("%s wall time / Mapnik render wall time: %.2f\n", ours, time(ours) / mapnik);
    }
  }

 private:
  std::map<std::string, double> m_time;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
