// Map engine frame loop on llvmpipe: frames and milliseconds from a cold
// engine to every grid of a level-15 view drawn (35 road map grids and their
// standard map and POI grids, made by the tile encoder and handed over as
// the engine asks for them), and one steady frame with everything ready;
// beside it, raster tile decoding (PNG and JPEG, 256 x 256) through the
// engine's decoder against libpng's simplified reader and libjpeg-turbo
// used directly.

#include <benchmark/benchmark.h>
#include <GLES/gl.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "bench/bench_ratio_reporter.hpp"
#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "platform/graphics/raster_image.hpp"
#include "tests/support/common/encoded_images.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"

namespace {

// 35 level-15 road map grids in view at zoom 15 (a grid is about 362 pixels across).
constexpr int kW = 2048, kH = 1536;
// The name has one digit per level, 15 in all, and TileFor reads the level back from that length.
constexpr const char* kCentre = "132100231012301";

// Made on first use by EnsureGL and shared by both frame benchmarks. Each Session is local to its
// benchmark, so engines are gone before main releases the context.
std::unique_ptr<platform::gl::offscreen_context> g_gl;

bool EnsureGL() {
  if (g_gl != nullptr) return true;
  const std::string error = test_support::make_current_gl(kW, kH, &g_gl);
  if (!error.empty()) {
    // Leaving the pointer null makes the next benchmark try again instead of taking a half-made
    // context for a working one.
    g_gl.reset();
    std::fprintf(stderr, "no GL context: %s\n", error.c_str());
    return false;
  }
  return true;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::vector<uint8_t> out;
  if (f == nullptr) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// Each kind gets content of one sort: 0 has 60 roads, 7 has 30 areas, 8 has 20 POIs. The seed
// comes from the name and kind alone, so a grid asked for twice, or in a later iteration, gets the
// same seed. For the name "1" and kind 7 it is 7 * 31 + 49 + 7 = 273; longer names wrap in 32
// bits.
std::vector<uint8_t> TileFor(int kind, const std::string& name) {
  vmp4_test::RandomTileOptions o;
  o.roads = kind == 0 ? 60 : 0;
  o.areas = kind == 7 ? 30 : 0;
  o.buildings = 0;
  o.pois = kind == 8 ? 20 : 0;
  o.level = static_cast<uint32_t>(name.size());
  uint32_t seed = 7;
  for (char c : name) seed = seed * 31 + static_cast<uint32_t>(c);
  return vmp4_test::encodeTile(vmp4_test::randomTileContent(seed + static_cast<uint32_t>(kind), o));
}

// Stands in for the application that supplies map data. Requests are only noted when the engine
// makes them and are answered later from the frame loop; the mutex lets the two happen on
// different threads.
struct Host {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> waiting;
  static void Required(void* h, int kind, vx_maptile_struct* tiles, int count) {
    auto* host = static_cast<Host*>(h);
    std::lock_guard<std::mutex> lock(host->mutex);
    // The name is copied into a string, so the entry does not depend on the tiles array after the
    // callback returns.
    for (int i = 0; i < count; ++i) host->waiting.emplace_back(kind, tiles[i].name);
  }
  void Answer(GLMapper* engine) {
    std::vector<std::pair<int, std::string>> now;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Swapping keeps the lock short: encoding and hand-over run without it, so Required can add
      // entries meanwhile. Those wait for the next Answer.
      now.swap(waiting);
    }
    for (const auto& [kind, name] : now) {
      const std::vector<uint8_t> payload = TileFor(kind, name);
      // A reply is four fixed bytes, one byte of name length, the name and then the tile. With a
      // 15-character name the tile starts at byte 20. The single length byte limits names to 255
      // characters.
      std::vector<uint8_t> r = {1, 0, 0, 0, static_cast<uint8_t>(name.size())};
      r.insert(r.end(), name.begin(), name.end());
      r.insert(r.end(), payload.begin(), payload.end());
      vx_mapengine_putmapdata(engine, kind, r.data(), static_cast<int>(r.size()));
    }
  }
};

// One engine with its own data directory and host. The destructor body destroys the engine before
// the members go, so the callback's target and the directory outlive it; keep that order when
// adding members.
struct Session {
  test_support::temp_dir root;
  Host host;
  GLMapper* engine = nullptr;
  Session() {
    vx_mapenv_struct env{};
    std::snprintf(env.dataRoot, sizeof(env.dataRoot), "%s/", root.str().c_str());
    engine = vx_mapengine_new(&env);
    vx_mapengine_surface_initmap(engine, kW, kH);
    // Registered before any frame is rendered, so the requests of the first frame already reach
    // the host.
    vx_mapengine_set_fn_mapdatarequired(engine, &Host::Required, &host);
    vx_mapengine_surface_create(engine);
    const std::vector<uint8_t> sheet = ReadFile(std::string(VEXA_SOURCE_DIR_FOR_BENCH) +
                                                "/mapengine/render/style/sheets/standard.style.gz");
    vx_mapengine_set_styledata(engine, sheet.data(), static_cast<int>(sheet.size()), 0, 1);
    tagGRQRECT area;
    CTvVexaEnv::GetGridArea20(kCentre, &area);
    // Half the width and height are added to aim at the middle of the grid instead of its corner.
    vx_mapengine_get_mapstate(engine)->SetCenterWithP20(static_cast<int32_t>(area.x + area.width / 2),
                                                        static_cast<int32_t>(area.y + area.height / 2), 15.0f);
  }
  ~Session() { vx_mapengine_destroy(engine); }
  // A missing or empty list counts as not ready. Otherwise a frame drawn before the engine has
  // listed its grids would pass as complete.
  bool AllReady() {
    for (int kind : {0, 7, 8}) {
      const GridsDescription* l = engine->GetEngine()->tilesMgr->GetMapTilesWithType(kind);
      if (l == nullptr || l->count == 0) return false;
      for (int32_t i = 0; i < l->count; ++i)
        if (l->states[i] != kGridReady) return false;
    }
    return true;
  }
  // Yields until both task queues are empty. RunToAllDrawn calls it inside the timed part of the
  // cold benchmark, so this waiting is measured too.
  void Idle() {
    AsyncTaskList* e = engine->GetExpansionManager()->GetTaskList();
    AsyncTaskList* l = engine->GetLoaderManager()->GetTaskList();
    while (e->Size() + l->Size() > 0) std::this_thread::yield();
  }
  // Frames until all drawn (each followed by the host's answers and the
  // workers' queued work), or -1 past 200.
  int RunToAllDrawn() {
    for (int frame = 1; frame <= 200; ++frame) {
      vx_mapengine_surface_rendermap(engine);
      if (AllReady()) return frame;
      // Lets queued loader work end in its requests first; without the wait, Answer could take a
      // list still being filled and leave grids for a later frame. The second wait gives the
      // expansion of the new data time to leave the queue before the next render.
      Idle();
      host.Answer(engine);
      Idle();
    }
    return -1;
  }
};

// Engine construction and teardown are outside the timing, but the tile encoding done in
// Host::Answer is inside it. Both counters hold the values of the last iteration.
void BM_Frames_ColdToAllDrawn(benchmark::State& state) {
  if (!EnsureGL()) {
    state.SkipWithError("no GL context");
    return;
  }
  int frames = 0;
  int grids = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<Session>();
    state.ResumeTiming();
    frames = s->RunToAllDrawn();
    state.PauseTiming();
    grids = s->engine->GetEngine()->tilesMgr->GetMapTilesWithType(0)->count;
    // Reset by hand while the timer is paused; left to the end of the scope, teardown would be
    // timed. The grid count has to be read before this.
    s.reset();
    state.ResumeTiming();
  }
  state.counters["frames"] = frames;
  state.counters["road_grids"] = grids;
}
// Wall time is used because much of the work is on other threads, which the main thread's CPU time
// would not show.
BENCHMARK(BM_Frames_ColdToAllDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Frames_SteadyAllReady(benchmark::State& state) {
  if (!EnsureGL()) {
    state.SkipWithError("no GL context");
    return;
  }
  Session s;
  // If grids are still outstanding, later frames would mix in loading work and not be steady, so
  // nothing is measured.
  if (s.RunToAllDrawn() < 0) {
    state.SkipWithError("not all drawn");
    return;
  }
  // One untimed frame first: the library sizes the run from the first timed
  // iteration, and one slow frame there (llvmpipe once took 1.2 s) left the
  // whole run at a single iteration.
  vx_mapengine_surface_rendermap(s.engine);
  // Drains the warm-up frame, so its pending drawing is not charged to the first timed one.
  glFinish();
  for (auto _ : state) {
    vx_mapengine_surface_rendermap(s.engine);
    // Waits for the drawing itself; without it the loop could time little more than issuing
    // commands.
    glFinish();
  }
  // The rate is (frames / 60) / seconds, and inverting it gives the mean frame time over 1/60 s.
  // For 100 frames in 0.5 s: 1.667 / 0.5 = 3.33, inverted 0.3, which is 5 ms of 16.7 ms.
  state.counters["frame_share_of_60Hz"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_Frames_SteadyAllReady)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string& Png() {
  static const std::string bytes = test_support::encode_png(256, 256, 3, test_support::tile_pixels(3, 80));
  return bytes;
}
const std::string& Jpeg() {
  static const std::string bytes = test_support::encode_jpeg(256, 256, 3, test_support::tile_pixels(3, 80), 85);
  return bytes;
}

// The byte count is the decoded size, 256 * 256 * 3 = 196608. Creating and destroying the returned
// image is part of each iteration, while the library variants refill one buffer.
void BM_RasterPng_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::graphics::decode_raster(Png()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 196608);
}
BENCHMARK(BM_RasterPng_Ours)->Arg(256);

void BM_RasterPng_Libpng(benchmark::State& state) {
  std::vector<uint8_t> out(196608);
  for (auto _ : state) {
    png_image png{};
    // The simplified reader needs a zeroed structure with the version set before the first call.
    png.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&png, Png().data(), Png().size());
    // Set between the two calls: the first fills in the file's own format, and the second converts
    // to the one found here. Row stride 0 then means tightly packed rows of 768 bytes.
    png.format = PNG_FORMAT_RGB;
    png_image_finish_read(&png, nullptr, out.data(), 0, nullptr);
    png_image_free(&png);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 196608);
}
BENCHMARK(BM_RasterPng_Libpng)->Arg(256);

void BM_RasterJpeg_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::graphics::decode_raster(Jpeg()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 196608);
}
BENCHMARK(BM_RasterJpeg_Ours)->Arg(256);

void BM_RasterJpeg_Libjpeg(benchmark::State& state) {
  std::vector<uint8_t> out(196608);
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    // The error handler must be in place before the decompressor is created, since creation can
    // already report errors. The standard handler ends the process on a fatal one.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(Jpeg().data()), Jpeg().size());
    jpeg_read_header(&cinfo, TRUE);
    // Reading the header sets the defaults, so these faster, less exact choices have to come after
    // it and before decompression starts.
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      // output_scanline counts the rows already read and so is the index of the next one: row 2
      // starts at byte 2 * 768 = 1536.
      JSAMPROW row = out.data() + static_cast<size_t>(cinfo.output_scanline) * 768;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 196608);
}
BENCHMARK(BM_RasterJpeg_Libjpeg)->Arg(256);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter("Ours", {"Libpng", "Libjpeg"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Released here, while main is still running, and not during static destruction.
  g_gl.reset();
  return 0;
}
