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

#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "bench/bench_smoke.hpp"
#include "mapengine/data/vmp4/zerudar_decoder.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/net/reachability.hpp"
#include "tests/support/tools/mvt_writer.hpp"
#include "tools/tile_service/city_view.hpp"
#include "tools/tile_service/sample_tile_service.hpp"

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
  QVMapServices::sharedServices().resetToDefaults();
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
    }
  }
  fs::remove_all(root);
  QVResources::sharedResources().setCoreBasePath("");
  QVMapServices::sharedServices().resetToDefaults();
  platform::net::set_reachability_flags(std::nullopt);
}
BENCHMARK(BM_SteadyFrame_MapExampleView)->Unit(benchmark::kMillisecond)->UseRealTime();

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
