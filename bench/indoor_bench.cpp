// Indoor maps. The parse of a 400-region floor payload (descrambling, the
// LZMA SDK decoder, the records) beside liblzma's LZMA-alone decoder alone on
// the same compressed bytes, and beside the SDK decoder alone; throughput is
// counted in payload bytes for all three, so the ratio is one of times.
//
// Then the floor switch: frames of a 512 x 512 view at zoom 19 over a
// building whose floors switch back and forth (the rise and drop of the
// floors, the new floor's expansion on the workers, the report to the host),
// each frame's time on the calling thread beside a steady frame of the same
// view, with the slowest switch frame's CPU time on the calling thread
// (max_frame_cpu_ms). One frame must stay well within 16.7 ms.

#include <benchmark/benchmark.h>
#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_ratio_reporter.hpp"
#include "bench/bench_smoke.hpp"
#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/camera/tv_gl_utils.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/indoor/indoor_parser.hpp"
#include "mapengine/render/indoor/lzma_uncompress.h"
#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"
#include "mapengine/render/indoor/vx_indoor_struct.hpp"
#include "mapengine/render/map_state.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"
#include "tools/indoor/indoor_payload_writer.hpp"

namespace {

namespace iw = indoor_writer;

constexpr uint64_t kBuilding = 0x1F2E3D4Cull;
// The view's centre, in level-20 pixels (west San Francisco).
constexpr int32_t kX = 42926080, kY = 103759872;

// A floor of `rooms` rooms in a square grid inside the outline (each a
// 5-point ring with a name and a label point), with a shop per ten rooms.
iw::Building Floor(int floor, int rooms) {
  iw::Building b;
  double lat = 0, lon = 0;
  // The reference point is the view's centre, so the building lies under the camera.
  CVEProjection::PixelsToLatLong(kX, kY, 20, &lat, &lon);
  b.id = kBuilding;
  b.nameCn = b.nameEn = "Hall";
  b.type = "mall";
  b.defaultFloor = 1;
  b.refLat = static_cast<float>(lat);
  b.refLon = static_cast<float>(lon);
  b.south = b.refLat - 0.0003f;
  b.west = b.refLon - 0.0003f;
  b.latSpan = b.lonSpan = 0.0006f;
  // Both floors are listed by number and name, but only the requested one is filled in below; the
  // other has to be fetched by a request of its own.
  b.floorNumbers = {1, 2};
  b.shortNames = {"F1", "F2"};
  b.longNames = {"Ground", "First"};
  const int32_t e = 150000, n = 120000;
  b.outline = {{-e, -n}, {e, -n}, {e, n}, {-e, n}};
  iw::Floor f;
  f.name = floor == 1 ? "F1" : "F2";
  f.number = static_cast<int8_t>(floor);
  f.fill[0] = 31001, f.fill[1] = 3;
  f.line[0] = 31002, f.line[1] = 2;
  f.activeLine[0] = 31002, f.activeLine[1] = 1;
  f.outlines = {b.outline};
  // Finds the smallest square grid that holds all rooms: 400 rooms give 20 a side, 10 rooms give 4
  // with some cells left empty.
  int side = 1;
  while (side * side < rooms) ++side;
  const int32_t w = 2 * e / side, h = 2 * n / side;
  for (int i = 0; i < rooms; ++i) {
    // A room fills the middle eight tenths of its cell, leaving gaps between neighbours. With 400
    // rooms a cell is 15,000 by 12,000, so room 0 runs from x -148,500 to -136,500 and from y
    // -118,800 to -109,200.
    const int32_t x0 = -e + (i % side) * w + w / 10, y0 = -n + (i / side) * h + h / 10;
    const int32_t x1 = x0 + w * 8 / 10, y1 = y0 + h * 8 / 10;
    iw::Region g;
    g.name = "Room " + std::to_string(100 + i);
    g.id = 1000 + i;
    g.priority = static_cast<float>(i % 7);
    g.areaClass = 31001;
    // The subclass depends on room and floor together: room 0 gets 2 on floor 1 and 1 on floor 2,
    // so the same room differs between the floors.
    g.areaSubclass = static_cast<uint16_t>(1 + (i + floor) % 2);
    g.labelClass = 30002, g.labelSubclass = 1;
    g.label = {(x0 + x1) / 2, (y0 + y1) / 2};
    g.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    g.minZoom = 19, g.maxZoom = 20;
    f.regions.push_back(g);
    if (i % 10 == 0) {
      iw::Entry s;
      // Shop ids start at 5000, clear of the room ids, which run from 1000 to 1399 for 400 rooms.
      s.id = 5000 + static_cast<uint64_t>(i);
      s.name = "Shop " + std::to_string(i);
      s.at = g.label;
      s.minZoom = 19, s.maxZoom = 20;
      f.shops.push_back(s);
    }
  }
  b.floors.push_back(f);
  return b;
}

// ---- the parse ----

struct ParseFixture {
  std::vector<uint8_t> payload;  // as sent: scrambled
  std::vector<uint8_t> stream;   // the LZMA-alone stream inside it
  // Decoded size in bytes; the two bare decoders size their output buffers by it and must fill
  // them exactly.
  uint64_t unpacked = 0;
};

const ParseFixture& Fixture(int rooms) {
  // Each room count is built once. A std::map keeps its elements in place when others are added,
  // so references handed out earlier stay valid.
  static std::map<int, ParseFixture> made;
  ParseFixture& f = made[rooms];
  if (f.payload.empty()) {
    const iw::Building b = Floor(1, rooms);
    f.stream = iw::LzmaAlone(iw::Records(b));
    f.payload = iw::Scramble(f.stream, iw::kTestKey);
    // An LZMA-alone header is 5 property bytes followed by the unpacked size as 8 little-endian
    // bytes. The copy takes them in host order, so it relies on a little-endian machine and on the
    // writer having stored the real size.
    std::memcpy(&f.unpacked, f.stream.data() + 5, 8);
  }
  return f;
}

void SetPayloadBytes(benchmark::State& state, const ParseFixture& f) {
  // Counts compressed bytes, the same figure for all three decoders, so their rates compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.payload.size()));
  state.counters["unpacked_kB"] = static_cast<double>(f.unpacked) / 1024;
  state.counters["payload_kB"] = static_cast<double>(f.payload.size()) / 1024;
}

void BM_ParseFloor_Vexa(benchmark::State& state) {
  const ParseFixture& f = Fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unique_ptr<indoor_parser::Building> b =
        indoor_parser::parse_indoor_building_data(f.payload.data(), f.payload.size(), iw::kTestKey);
    // Checks the floor and every room, so that a parse that gave up early cannot pass for a fast
    // one.
    if (!b || b->floors.size() != 1 || b->floors[0].regions.size() != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("the payload did not parse");
      break;
    }
    benchmark::DoNotOptimize(b.get());
  }
  SetPayloadBytes(state, f);
}
// The argument is the room count. It and the minimum time both become part of the benchmark's
// name, which the reporter matches after swapping the implementation word, so all three parse
// benchmarks must keep the same values.
BENCHMARK(BM_ParseFloor_Vexa)->Arg(400)->Unit(benchmark::kMicrosecond)->Apply([](auto* b) {
  bench_support::MinTime(b, 0.5);
});

void BM_ParseFloor_LibLzma(benchmark::State& state) {
  const ParseFixture& f = Fixture(static_cast<int>(state.range(0)));
  // Allocated once outside the loop, so the timing holds no allocation of the output.
  std::vector<uint8_t> out(f.unpacked);
  for (auto _ : state) {
    lzma_stream s = LZMA_STREAM_INIT;
    // UINT64_MAX lifts the decoder's memory limit. The decoder is set up anew in each iteration,
    // since a finished stream cannot be fed again.
    if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) {
      state.SkipWithError("no decoder");
      break;
    }
    // The input is the plain stream with its header, so this run includes neither descrambling nor
    // the reading of records.
    s.next_in = f.stream.data();
    s.avail_in = f.stream.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    const lzma_ret r = lzma_code(&s, LZMA_FINISH);
    const size_t made = out.size() - s.avail_out;
    // Released before the result is checked, so the error exit below frees the decoder too.
    lzma_end(&s);
    // LZMA_OK is accepted beside the end-of-stream code because the deciding test is whether the
    // output was filled completely.
    if ((r != LZMA_STREAM_END && r != LZMA_OK) || made != out.size()) {
      state.SkipWithError("liblzma did not decode the stream");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetPayloadBytes(state, f);
}
BENCHMARK(BM_ParseFloor_LibLzma)->Arg(400)->Unit(benchmark::kMicrosecond)->Apply([](auto* b) {
  bench_support::MinTime(b, 0.5);
});

void BM_ParseFloor_SdkDecoder(benchmark::State& state) {
  const ParseFixture& f = Fixture(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(f.unpacked);
  for (auto _ : state) {
    // The 13 bytes skipped are the header, 5 of properties and 8 of size; the SDK call takes the
    // properties separately. Both sizes are passed by pointer, so they are set afresh in every
    // iteration.
    size_t outSize = out.size(), inSize = f.stream.size() - 13;
    if (LzmaUncompress(out.data(), &outSize, f.stream.data() + 13, &inSize, f.stream.data(), 5) != 0 ||
        outSize != out.size()) {
      state.SkipWithError("the SDK decoder did not decode the stream");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetPayloadBytes(state, f);
}
BENCHMARK(BM_ParseFloor_SdkDecoder)->Arg(400)->Unit(benchmark::kMicrosecond)->Apply([](auto* b) {
  bench_support::MinTime(b, 0.5);
});

// ---- the floor switch ----

constexpr int kSide = 512;
constexpr int kRooms = 400;

// Builds the record for one tile: four fixed bytes, the name's length, the name, then the tile
// data. The length has a single byte, so a name may have at most 255 characters.
std::vector<uint8_t> GridRecord(const std::string& name, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> r = {1, 0, 0, 0, static_cast<uint8_t>(name.size())};
  r.insert(r.end(), name.begin(), name.end());
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

// Building grids hold one block named with the indoor building.
std::vector<uint8_t> TileFor(int kind, const std::string& name) {
  vmp4_test::TileContent t;
  // The level is the name's length, one character per level.
  t.level = static_cast<uint32_t>(name.size());
  // Kind 1 gets the block with the building; any other kind is answered with a tile without
  // content, so its request does not stay open.
  if (kind == 1) {
    vmp4_test::Area a;
    a.rings = {{{0, 0}, {4000, 0}, {4000, 4000}, {0, 4000}}};
    a.ring_values = {20};
    a.style = {{50001, 1}};
    a.name = iw::Base36(kBuilding);
    a.building_flag = true;
    t.buildings.push_back(a);
  }
  return vmp4_test::encodeTile(t);
}

// Plays the application's side. The callbacks only note what the engine wants, and Answer delivers
// it later, between frames, so the cost of making the data stays out of the frame time.
struct Host {
  // Guards the two request lists, grids and floors.
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> grids;
  std::vector<std::pair<std::string, int>> floors;
  std::string report;

  static void Required(void* h, int kind, vx_maptile_struct* tiles, int count) {
    auto* host = static_cast<Host*>(h);
    std::lock_guard<std::mutex> lock(host->mutex);
    for (int i = 0; i < count; ++i) {
      // Kind 10 asks for an indoor floor. The cast reads the low 16 bits of the index as a signed
      // number, so 55537 becomes -9999.
      if (kind == 10)
        host->floors.emplace_back(tiles[i].name, static_cast<int16_t>(tiles[i].index));
      else
        host->grids.emplace_back(kind, tiles[i].name);
    }
  }
  static void Activity(void* h, vx_indoor_struct* b) {
    // Gives "<id>/<floor>", the form that Ready and Switching compare with.
    static_cast<Host*>(h)->report = b == nullptr ? "none" : std::string(b->poiid) + "/" + std::to_string(b->floor);
  }
  void Answer(GLMapper* engine) {
    std::vector<std::pair<int, std::string>> g;
    std::vector<std::pair<std::string, int>> f;
    {
      // The lists are emptied under the lock but answered after it is released, so a request
      // raised while data is being handed over can take the mutex without a deadlock.
      std::lock_guard<std::mutex> lock(mutex);
      g.swap(grids);
      f.swap(floors);
    }
    for (const auto& [kind, name] : g) {
      const std::vector<uint8_t> r = GridRecord(name, TileFor(kind, name));
      vx_mapengine_putmapdata(engine, kind, r.data(), static_cast<int>(r.size()));
    }
    for (const auto& [id, floor] : f) {
      // A request for -9999 gets the data of floor 1, the building's default floor, while the
      // reply still carries the number that was asked for.
      const int wanted = floor == -9999 ? 1 : floor;
      const std::vector<uint8_t> r = iw::Reply(id, static_cast<int16_t>(floor), 0, iw::Payload(Floor(wanted, kRooms)));
      vx_mapengine_putmapdata(engine, 10, r.data(), static_cast<int>(r.size()));
    }
  }
};

// Holds the GL context, the engine and its host for both frame benchmarks. Ready must have
// succeeded before the other methods are called, because they use the engine pointer unchecked.
class Scene {
 public:
  bool Ready(std::string* why) {
    if (m_engine != nullptr) return true;
    // The comma stores the reason first and then returns false; the failures below use the same
    // form.
    if (const std::string e = test_support::make_current_gl(kSide, kSide, &m_gl); !e.empty()) return *why = e, false;
    m_engine = test_support::new_engine_at(m_root.str());
    if (m_engine == nullptr) return *why = "no engine", false;
    vx_mapengine_surface_initmap(m_engine, kSide, kSide);
    // The callbacks are in place before the first frame is drawn, so the requests it raises reach
    // the host.
    vx_mapengine_set_fn_mapdatarequired(m_engine, &Host::Required, &m_host);
    vx_mapengine_set_fn_indoorBuildingActivity(m_engine, &Host::Activity, &m_host);
    vx_mapengine_surface_create(m_engine);
    if (const std::string e = test_support::hand_over_style_sheet(m_engine); !e.empty()) return *why = e, false;
    std::ifstream in(std::string(VEXA_SOURCE_DIR) + "/mapengine/render/style/sheets/indoor.style.gz", std::ios::binary);
    const std::vector<uint8_t> sheet{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (vx_mapengine_set_styledata(m_engine, sheet.data(), static_cast<int>(sheet.size()), 1, 1) != 0)
      return *why = "the indoor sheet was refused", false;
    vx_mapengine_set_indoorkey(m_engine, iw::kTestKey);
    vx_mapengine_get_mapstate(m_engine)->SetCenterWithP20(kX, kY, 19.0f);
    // The building appears only after several rounds, as its tile must arrive before its floor can
    // be asked for. Each frame answers the requests made so far, and 300 frames bound the wait.
    for (int frame = 0; frame < 300 && m_host.report != Id() + "/1"; ++frame) Frame();
    if (m_host.report != Id() + "/1") return *why = "the building was never reported", false;
    return true;
  }
  // One frame, then the workers' queues drained and the host's requests
  // answered, both outside the frame.
  void Frame() {
    vx_mapengine_surface_rendermap(m_engine);
    Settle();
  }
  void Settle() {
    // The first wait lets the workers finish raising requests, and the second lets them work
    // through the answers, so the next frame starts with empty queues.
    Idle();
    m_host.Answer(m_engine);
    Idle();
  }
  void Choose(int floor) {
    // The description is obtained from the engine and released again once the choice has been
    // passed on.
    vx_indoor_struct* choice = vx_mapengine_newBuildingInfo();
    std::snprintf(choice->poiid, sizeof(choice->poiid), "%s", Id().c_str());
    std::snprintf(choice->floor_name, sizeof(choice->floor_name), floor == 1 ? "F1" : "F2");
    choice->floor = floor;
    vx_mapengine_setIndoorBuildingToBeActive(m_engine, choice);
    vx_mapengine_releaseBuildingInfo(choice);
  }
  // Both tests are needed: just after a choice the animation may not have begun, but the report
  // still names the old floor; later the report may be right while the floors are still moving.
  bool Switching() const {
    return m_engine->GetEngine()->indoorBuildingManager->animationState() != 0 ||
           m_host.report != Id() + "/" + std::to_string(m_floor);
  }
  GLMapper* engine() { return m_engine; }
  // The floor that Switching waits for. Choose does not change it, so a caller sets it together
  // with the choice.
  int& floor() { return m_floor; }

 private:
  static std::string Id() { return iw::Base36(kBuilding); }
  void Idle() {
    test_support::wait_until([&] {
      return m_engine->GetExpansionManager()->Idle() && m_engine->GetLoaderManager()->Idle();
    });
  }

  test_support::temp_dir m_root;
  std::unique_ptr<platform::gl::offscreen_context> m_gl;
  GLMapper* m_engine = nullptr;
  Host m_host;
  int m_floor = 1;
};

Scene& TheScene() {
  static Scene* s = new Scene;  // kept to the end: the GL context with it
  return *s;
}

// Processor time of the calling thread alone, without the workers' share or time spent waiting. 2
// s and 500,000 ns give 2000.5 ms.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Every iteration is one frame of a floor switch; a new switch starts
// (untimed) when the last one has settled.
void BM_FloorSwitchFrame_Vexa(benchmark::State& state) {
  Scene& s = TheScene();
  std::string why;
  if (!s.Ready(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  int switches = 0;
  double slowest = 0;  // the slowest frame's CPU time on this thread
  for (auto _ : state) {
    // The timer is stopped while a switch is chosen and again while the queues drain, so only the
    // render call is measured. It must be running again when the iteration ends.
    state.PauseTiming();
    if (!s.Switching()) {
      s.floor() = s.floor() == 1 ? 2 : 1;
      s.Choose(s.floor());
      ++switches;
    }
    state.ResumeTiming();
    const double before = ThreadCpuMs();
    // Calls the renderer directly because Frame would also settle the queues.
    vx_mapengine_surface_rendermap(s.engine());
    // Keeps the maximum, since an average over many frames would hide a single slow one.
    slowest = std::max(slowest, ThreadCpuMs() - before);
    state.PauseTiming();
    s.Settle();
    state.ResumeTiming();
  }
  state.counters["switches"] = switches;
  state.counters["max_frame_cpu_ms"] = slowest;
}
BENCHMARK(BM_FloorSwitchFrame_Vexa)->Unit(benchmark::kMillisecond)->Apply([](auto* b) {
  // A fixed count makes the run span a comparable number of frames each time; a smoke run leaves
  // the count to the command line's zero minimum time.
  if (!bench_support::SmokeRun()) b->Iterations(400);
});

// The same view with the floor settled.
void BM_FloorSwitchFrame_SteadyFrame(benchmark::State& state) {
  Scene& s = TheScene();
  std::string why;
  if (!s.Ready(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  // The preceding benchmark may stop in the middle of a switch, so the animation is played out
  // first, untimed and for at most 100 frames.
  for (int i = 0; i < 100 && s.Switching(); ++i) s.Frame();
  for (auto _ : state) vx_mapengine_surface_rendermap(s.engine());
}
BENCHMARK(BM_FloorSwitchFrame_SteadyFrame)->Unit(benchmark::kMillisecond)->Apply([](auto* b) {
  if (!bench_support::SmokeRun()) b->Iterations(200);
});

}  // namespace

int main(int argc, char** argv) {
  // The last argument, 0, keeps a value already set in the environment; otherwise the path built
  // into the program is used.
  setenv("VEXA_SOURCE_DIR", VEXA_SOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  // Only the parse benchmarks enter the ratio table. The frame benchmarks set no byte count, so
  // they appear just as ordinary console lines.
  bench_support::RatioReporter reporter("Vexa", {"LibLzma", "SdkDecoder"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
