// Map labels: one layout of 2,000 candidate labels (1,600 POIs and 400 road
// names on a 2048 x 1536 screen) in microseconds and as a share of a 60 Hz
// frame, beside the same greedy placement of the POI rectangles with a
// Boost.Geometry R-tree; the engine's label refresh over the San Francisco
// view (800 x 600 at zoom 17, road arrows on: the labels of the ready grids
// made, laid out and the arrows prepared, as every refresh of the frame
// does; at zoom 15.6, the map example's standard view, too) when the
// real-world tiles are fetched, beside the R-tree placing the rectangles that
// layout used; and the glyph cache's hit path (40 Chinese glyphs
// read back from the cache files) beside rendering and bordering the same
// glyphs with FreeType every time. Our host glyph renderer (cairo on
// FreeType) is measured too.

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_memory.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "bench/bench_ratio_reporter.hpp"
#include "bench/bench_smoke.hpp"
#include "mapengine/render/label/label_items.hpp"
#include "mapengine/render/label/label_maker.hpp"
#include "mapengine/render/label/label_road.hpp"
#include "mapengine/render/label/map_labels_manager.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "mapkit/mapview/vx_font_model_creator.hpp"
#ifdef VEXA_LABEL_BENCH_CITY
#include <filesystem>
#include <optional>
#include <unistd.h>

#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/net/reachability.hpp"
#include "tools/tile_service/city_view.hpp"
#include "tools/tile_service/sample_tile_service.hpp"
#endif

namespace {

constexpr int kW = 2048, kH = 1536;
constexpr double kFrameBudgetUs = 1000000.0 / 60.0;
constexpr int kGlyphs = 40;

std::string TempRoot() {
  std::string root = "/tmp/vexa_label_bench_XXXXXX";
  if (mkdtemp(root.data()) == nullptr) return "/tmp/";
  return root + "/";
}

// The candidates of one layout over a fixed camera.
struct Scene {
  TgRenderContext context;
  std::unique_ptr<CLabelMaker> maker;
  std::unique_ptr<MapLabelsManager> manager;
  std::vector<std::unique_ptr<Road>> roads;
  std::vector<std::unique_ptr<BaseLabelItem>> items;
  std::vector<BaseLabelItem*> candidates;

  explicit Scene(int count) {
    maker = std::make_unique<CLabelMaker>(TempRoot(), "bench", 2.0f, false);
    manager = std::make_unique<MapLabelsManager>(&context);
    context.labelMaker = maker.get();
    context.labelsManager = manager.get();
    for (int z = 0; z <= 20; ++z) context.labelSpanH[z] = context.labelSpanV[z] = 4;
    MapState& c = context.GetMapState();
    c.SetViewPort(0, 0, kW, kH);
    c.SetCenterWithP20(134217728, 134217728, 16.0f);
    c.ReCaculateMapState(0);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0, kW), y(0, kH), unit(0, 1);
    const std::u16string names[] = {u"中关村大街", u"北京大学第一附属医院", u"Cafe", u"西单商场", u"天安门东站",
                                    u"Lombard Street", u"故宫", u"朝阳公园南门"};
    auto p20 = [&](float wx, float wy, int32_t* px, int32_t* py) {
      float gx = 0, gy = 0;
      c.GetMapPlaneWithWin(wx, wy, &gx, &gy);
      int64_t a = 0, b = 0;
      c.GLtoP20Pixel(gx, gy, &a, &b);
      *px = static_cast<int32_t>(a);
      *py = static_cast<int32_t>(b);
    };
    const int roadsWanted = count / 5;
    for (int i = 0; i < count; ++i) {
      const std::u16string& name = names[i % 8];
      std::vector<uint16_t> text(name.begin(), name.end());
      text.push_back(0);
      if (i < roadsWanted) {
        // A gently curving road of 12 points.
        std::vector<float> xy;
        float wx = x(random), wy = y(random), heading = unit(random) * 6.283f;
        for (int k = 0; k < 12; ++k) {
          float gx = 0, gy = 0;
          c.GetMapPlaneWithWin(wx, wy, &gx, &gy);
          xy.push_back(gx);
          xy.push_back(gy);
          wx += 40 * std::cos(heading);
          wy += 40 * std::sin(heading);
          heading += 0.06f;
        }
        roads.push_back(std::make_unique<Road>(xy.data(), 12));
        auto* line = new LineLabelItem();
        line->kind = kLabelRoadName;
        line->desc.SetName(text.data());
        line->desc.fontSize = 24;
        line->desc.hashCode += static_cast<uint32_t>(i);
        line->road = roads.back().get();
        line->priority = unit(random);
        items.emplace_back(line);
      } else {
        auto* poi = new PointLabelItem();
        poi->desc.SetName(text.data());
        poi->desc.hashCode += static_cast<uint32_t>(i);
        poi->desc.fontSize = 24;
        poi->desc.anchor = kLabelAnchorRight;
        poi->SetIconId(1, 32);
        poi->priority = unit(random);
        p20(x(random), y(random), &poi->x20, &poi->y20);
        items.emplace_back(poi);
      }
      candidates.push_back(items.back().get());
    }
  }
  size_t Layout() {
    tagGFLOAT64RECT viewport;
    viewport.width = kW;
    viewport.height = kH;
    manager->ResetLablesRects(viewport, 240);
    manager->ProcessAllGirdsLabels(1, candidates);
    return manager->Placed().size();
  }
};

Scene& SharedScene(int count) {
  static std::unique_ptr<Scene> scene;
  if (!scene || static_cast<int>(scene->candidates.size()) != count) scene = std::make_unique<Scene>(count);
  return *scene;
}

void BM_Placement_Ours(benchmark::State& state) {
  bench_support::PeakRss rss;
  Scene& scene = SharedScene(static_cast<int>(state.range(0)));
  size_t placed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) placed = scene.Layout();
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  rss.Report(state);
  state.counters["placed"] = static_cast<double>(placed);
  state.counters["pct_of_16.7ms"] = 100.0 * us / static_cast<double>(state.iterations()) / kFrameBudgetUs;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// 1x, 4x and 16x the candidates of a busy view.
void PlacementSizes(benchmark::internal::Benchmark* b) { b->Arg(2000)->Arg(8000)->Arg(32000); }

BENCHMARK(BM_Placement_Ours)->Apply(PlacementSizes)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The anchor: the POI rectangles of our first layout tried in the same order
// against an R-tree of the accepted ones.
using Box = boost::geometry::model::box<boost::geometry::model::point<double, 2, boost::geometry::cs::cartesian>>;

// The anchor's greedy placement: each box kept unless it meets one kept
// before, against an R-tree of the kept ones; the count kept is a counter.
void PlaceWithRtree(benchmark::State& state, const std::vector<Box>& boxes) {
  namespace bg = boost::geometry;
  size_t placed = 0;
  for (auto _ : state) {
    bg::index::rtree<Box, bg::index::quadratic<16>> tree;
    placed = 0;
    for (const Box& b : boxes) {
      if (tree.qbegin(bg::index::intersects(b)) != tree.qend()) continue;
      tree.insert(b);
      ++placed;
    }
    benchmark::DoNotOptimize(placed);
  }
  state.counters["placed"] = static_cast<double>(placed);
}

void BM_Placement_BoostRtree(benchmark::State& state) {
  bench_support::PeakRss rss;
  Scene& scene = SharedScene(static_cast<int>(state.range(0)));
  scene.Layout();
  std::vector<Box> boxes;
  const MapState& c = scene.context.GetMapState();
  for (const BaseLabelItem* item : scene.candidates) {
    if (item->GetLabelShapeType() != 0) continue;
    const auto* poi = static_cast<const PointLabelItem*>(item);
    float wx = 0, wy = 0;
    poi->WindowPosition(c, &wx, &wy);
    const float w = poi->desc.displayWidth + poi->iconWidth, h = std::max<float>(poi->desc.displayHeight, poi->iconHeight);
    boxes.emplace_back(Box({wx - poi->iconWidth / 2.0 - 4, wy - h / 2 - 4}, {wx - poi->iconWidth / 2.0 + w + 4, wy + h / 2 + 4}));
  }
  PlaceWithRtree(state, boxes);
  rss.Report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Placement_BoostRtree)->Apply(PlacementSizes)->Unit(benchmark::kMicrosecond)->UseRealTime();


#ifdef VEXA_LABEL_BENCH_CITY
// The San Francisco view drawn until every grid and label is drawn, kept for
// the whole run; null without the real-world tiles or a GL context.
struct CityView {
  std::unique_ptr<vexa_tiles::SampleTileService> service;
  std::unique_ptr<QVES1Render> host;
  std::filesystem::path root;
  ~CityView() {
    host.reset();
    service.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    QVResources::sharedResources().setCoreBasePath("");
    QVServicesAccess::resetToDefaults(QVMapServices::sharedServices());
    platform::net::set_reachability_flags(std::nullopt);
  }
};

CityView* SanFrancisco() {
  static std::unique_ptr<CityView> view = []() -> std::unique_ptr<CityView> {
    const std::optional<std::filesystem::path> package = vexa_tiles::find_fixtures();
    if (!package) return nullptr;
    std::vector<mvt_convert::SourceTile> sources;
    std::size_t bytes = 0;
    if (!mvt_convert::read_sources(vexa_tiles::san_francisco_folder(*package), sources, &bytes, nullptr)) return nullptr;
    auto v = std::make_unique<CityView>();
    v->service = std::make_unique<vexa_tiles::SampleTileService>(mvt_convert::make_grid_set(std::move(sources), 15, 17));
    if (!v->service->Running()) return nullptr;
    const std::filesystem::path resources = std::filesystem::path(VEXA_SOURCE_DIR) / "mapkit" / "resources";
    ::setenv("VEXA_RESOURCE_DIR", resources.c_str(), 0);  // found from the first use on
    QVResources::sharedResources().setBundlePath(resources / "Vexa.bundle");
    platform::net::set_reachability_flags(platform::net::kReachReachable);
    QVMapServices::sharedServices().setInternalServerAddress(v->service->BaseAddress());
    v->root = std::filesystem::temp_directory_path() / ("vexa-label-bench-" + std::to_string(::getpid()));
    QVResources::sharedResources().setCoreBasePath((v->root / "data").string());
    v->host = QVES1Render::create(800, 600);
    if (!v->host) return nullptr;
    vx_projection* p = v->host->projection();
    vx_projection_set_geocenter(p, vexa_tiles::kSanFranciscoX, vexa_tiles::kSanFranciscoY);
    vx_projection_set_mapzoomer(p, 17.0f);
    if (!vexa_tiles::draw_until_done(*v->host, {0, 1, 7, 8}, 3000).all_drawn) return nullptr;
    return v;
  }();
  return view.get();
}

// The view at `zoom` (tenths), drawn until all its grids and labels are.
CityView* SanFranciscoAt(int zoomTenths) {
  CityView* view = SanFrancisco();
  if (view == nullptr) return nullptr;
  vx_projection* p = view->host->projection();
  vx_projection_set_mapzoomer(p, static_cast<float>(zoomTenths) / 10.0f);
  if (!vexa_tiles::draw_until_done(*view->host, {0, 1, 7, 8}, 3000).all_drawn) return nullptr;
  return view;
}

// One label refresh (a processed "byte" is one layout, so the ratio to the
// anchor is the ratio of the times): mode 6 carries the placed labels over (the refresh
// after a small move), mode 1 lays everything out anew (a zoom level
// change).
void BM_SanFrancisco_Ours(benchmark::State& state) {
  CityView* view = SanFranciscoAt(static_cast<int>(state.range(1)));
  if (view == nullptr) {
    state.SkipWithError("no San Francisco tiles (tools/fetch_mvt_fixtures.sh) or no GL context");
    return;
  }
  GLMapper* engine = view->host->mapEngine();
  const int mode = static_cast<int>(state.range(0));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) engine->RefreshLabels(mode);
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  TgRenderContext* context = engine->GetRenderContext();
  state.counters["placed"] = static_cast<double>(context->labelsManager->Placed().size());
  state.counters["arrow_paths"] = static_cast<double>(context->arrowRoads.Paths().size());
  state.counters["pct_of_16.7ms"] = 100.0 * us / static_cast<double>(state.iterations()) / kFrameBudgetUs;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SanFrancisco_Ours)
    ->ArgNames({"mode", "zoom_x10"})
    ->Args({6, 170})
    ->Args({1, 170})
    ->Args({6, 156})
    ->Args({1, 156})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The anchor: the rectangles that layout used, placed greedily against an
// R-tree of the accepted ones.
void BM_SanFrancisco_BoostRtree(benchmark::State& state) {
  CityView* view = SanFranciscoAt(static_cast<int>(state.range(1)));
  if (view == nullptr) {
    state.SkipWithError("no San Francisco tiles (tools/fetch_mvt_fixtures.sh) or no GL context");
    return;
  }
  GLMapper* engine = view->host->mapEngine();
  engine->RefreshLabels(static_cast<int>(state.range(0)));
  std::vector<Box> boxes;
  for (const tagGFLOAT64RECT& r : engine->GetRenderContext()->labelsManager->UsedRects())
    boxes.emplace_back(Box({r.x, r.y}, {r.x + r.width, r.y + r.height}));
  PlaceWithRtree(state, boxes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SanFrancisco_BoostRtree)
    ->ArgNames({"mode", "zoom_x10"})
    ->Args({6, 170})
    ->Args({1, 170})
    ->Args({6, 156})
    ->Args({1, 156})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
#endif

std::vector<uint16_t> Chinese() {
  std::vector<uint16_t> codes;
  for (int i = 0; i < kGlyphs; ++i) codes.push_back(static_cast<uint16_t>(0x4E00 + i * 37));
  return codes;
}

// Hit path: every glyph read back (copied out) from the cache files.
void BM_Glyph_Ours(benchmark::State& state) {
  static std::unique_ptr<CLabelMaker> maker;
  const std::vector<uint16_t> codes = Chinese();
  if (!maker) {
    maker = std::make_unique<CLabelMaker>(TempRoot(), "bench", 2.0f, false);
    VXFontModelCreator creator(2.0);
    for (uint16_t code : codes) maker->AddCharFont(code, creator.fontModelForChar(code));
  }
  std::vector<uint8_t> record;
  for (auto _ : state) {
    for (uint16_t code : codes) {
      maker->GlyphCache().GetCharFont(code, &record);
      benchmark::DoNotOptimize(record.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kGlyphs * 48 * 48);
}
BENCHMARK(BM_Glyph_Ours)->Arg(kGlyphs)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The anchor: FreeType renders each glyph (44-pixel face, as our host) and the
// halo is grown, every time.
void BM_Glyph_FreeType(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FcConfig* config = FcInitLoadConfigAndFonts();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("WenQuanYi Micro Hei"));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcChar8* file = nullptr;
  if (match == nullptr || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch ||
      FT_Init_FreeType(&library) != 0 || FT_New_Face(library, reinterpret_cast<char*>(file), 0, &face) != 0) {
    state.SkipWithError("no CJK font");
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    if (config != nullptr) FcConfigDestroy(config);
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, 44);
  const std::vector<uint16_t> codes = Chinese();
  std::vector<uint8_t> cell(48 * 48);
  for (auto _ : state) {
    for (uint16_t code : codes) {
      FT_Load_Char(face, code, FT_LOAD_RENDER);
      const FT_Bitmap& b = face->glyph->bitmap;
      std::fill(cell.begin(), cell.end(), 0);
      for (unsigned y = 0; y < b.rows && y < 48; ++y)
        for (unsigned x = 0; x < b.width && x < 48; ++x) cell[y * 48 + x] = b.buffer[y * b.pitch + x];
      const std::vector<uint8_t> bordered = extend_border(cell.data(), 48, 48);
      benchmark::DoNotOptimize(bordered.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kGlyphs * 48 * 48);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
}
BENCHMARK(BM_Glyph_FreeType)->Arg(kGlyphs)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Our host glyph renderer drawing the same glyphs (what a cache miss costs
// the host), bordered as the engine does.
void BM_GlyphHost_Ours(benchmark::State& state) {
  VXFontModelCreator creator(2.0);
  const std::vector<uint16_t> codes = Chinese();
  for (auto _ : state) {
    for (uint16_t code : codes) {
      const std::vector<uint8_t> bordered = extend_border(creator.fontModelForChar(code), 48, 48);
      benchmark::DoNotOptimize(bordered.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kGlyphs * 48 * 48);
}
BENCHMARK(BM_GlyphHost_Ours)->Arg(kGlyphs)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter("Ours", {"BoostRtree", "FreeType"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
