/*
 * Locates the sample tiles, drives the renderer until the view has settled, and saves pictures of
 * it. Both drawing loops apply the same test after a frame, kinds_drawn and then labels_drawn, and
 * count the passes in a row; one failure starts the count again. They differ in who makes the
 * frames: one calls the renderer host directly, the other ticks the run loop and watches the
 * presented frame counter.
 */
#include "tools/tile_service/city_view.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/label/label_maker.hpp"
#include "platform/graphics/image.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/run_loop.hpp"
#include "tools/tile_service/satellite_tiles.hpp"

namespace fs = std::filesystem;

namespace vexa_tiles {

// Frames in a row with everything in view drawn: enough for the labels to
// fade in fully.
constexpr int kSettledFrames = 8;

fs::path san_francisco_folder(const fs::path& package) { return package / "real-world" / "sanfrancisco"; }

// The environment's folder is tried before the cache, and a folder counts only if it holds the one
// probe tile. VEXA_CACHE_DIR replaces the whole of $HOME/.cache/vexa.
std::optional<fs::path> find_fixtures() {
  std::vector<fs::path> candidates;
  if (const char* dir = std::getenv("VEXA_MVT_FIXTURES")) candidates.emplace_back(dir);
  const char* cache = std::getenv("VEXA_CACHE_DIR");
  const char* home = std::getenv("HOME");
  const fs::path root = cache ? fs::path(cache) : fs::path(home ? home : "/tmp") / ".cache" / "vexa";
  candidates.push_back(root / "mvt-fixtures-4.0.0" / "package");
  // With an error code, a folder that cannot be read counts as absent instead of throwing.
  std::error_code ec;
  for (const fs::path& p : candidates)
    if (fs::is_regular_file(san_francisco_folder(p) / "15-5238-12666.mvt", ec)) return p;
  return std::nullopt;
}

std::optional<fs::path> fixtures_from_arguments(int argc, char** argv) {
  // A folder named on the command line is taken as given, without the probe for tiles that
  // find_fixtures() makes.
  const bool given = argc > 1 && std::string(argv[1]) != "-";
  std::optional<fs::path> found = given ? std::optional<fs::path>(argv[1]) : find_fixtures();
  if (!found) {
    std::fprintf(stderr, "usage: %s [FIXTURES_DIR|- [OUT_DIR]]: no fixtures found (run tools/fetch_mvt_fixtures.sh)\n",
                 argc > 0 ? argv[0] : "example");
  }
  return found;
}

// The buffer holds a count byte, then for each grid a length byte, that many bytes and a state
// byte, where only 2 passes. The count is added to `listed`, so the caller must set it to zero
// first.
bool kinds_drawn(GLMapper* engine, const std::vector<int>& kinds, int* listed) {
  bool all = true;
  for (int kind : kinds) {
    std::uint8_t buffer[4096] = {};
    vx_mapengine_get_screentiles(engine, buffer, sizeof buffer, kind);
    const int n = buffer[0];
    std::size_t at = 1;
    for (int i = 0; i < n && at < sizeof buffer; ++i) {
      const int length = buffer[at];
      // Stops before a state byte that would lie outside the buffer.
      if (at + 1 + length >= sizeof buffer) break;
      if (buffer[at + 1 + length] != 2) all = false;
      // Steps over the length byte, the name and the state: a 15-byte entry at 1 has its state at
      // 17 and the next entry at 18.
      at += 2 + static_cast<std::size_t>(length);
    }
    *listed += n;
  }
  return all;
}

// Finished results still waiting in the list count as unfinished work, just like queued tasks. An
// engine without a label maker has no labels to wait for.
bool labels_drawn(GLMapper* engine) {
  AsyncTaskList* loader = engine->GetLoaderManager()->GetTaskList();
  if (loader->Size() != 0 || loader->ResultSize() != 0) return false;
  CLabelMaker* maker = engine->GetRenderContext()->labelMaker;
  return maker == nullptr || maker->TextureCache().Required().empty();
}

DrawResult draw_until_done(QVES1Render& host, const std::vector<int>& kinds, int limit) {
  DrawResult d;
  const auto start = std::chrono::steady_clock::now();
  int settled = 0;
  // Frames that keep the picture cost little and come back to back while the
  // workers run: they are bounded apart from the frames drawn.
  while (d.drawn < limit && d.frames < 200L * limit) {
    if (host.renderIfChanged()) ++d.drawn;
    ++d.frames;
    int listed = 0;
    const bool all = host.mapEngine() != nullptr && kinds_drawn(host.mapEngine(), kinds, &listed) &&
                     labels_drawn(host.mapEngine());
    // An empty list passes kinds_drawn, so `listed` must be above zero or a view that has not yet
    // listed its grids would count as settled.
    settled = all && listed > 0 ? settled + 1 : 0;
    if (settled >= kSettledFrames) {
      d.all_drawn = true;
      break;
    }
  }
  d.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return d;
}

bool write_frame_png(QVES1Render& host, const fs::path& file) {
  platform::graphics::image frame = host.readFrame();
  const std::vector<std::uint8_t> png = encode_png(frame.width, frame.height, frame.rgba);
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

DrawResult draw_view_until_done(QVMapView& map, const std::vector<int>& kinds, int limit) {
  DrawResult d;
  if (!map.render()) return d;
  const auto start = std::chrono::steady_clock::now();
  platform::ui::run_loop& loop = platform::ui::run_loop::main();
  int settled = 0;
  long seen = map.render()->framesPresented();
  for (long ticks = 0; d.frames < limit && ticks < 200L * limit; ++ticks) {
    loop.tick();
    const long now = map.render()->framesPresented();
    // A tick that presented nothing neither adds to the settled run nor breaks it; only the tick
    // bound in the loop ends a wait without frames.
    if (now == seen) continue;
    // One tick may present several frames. All of them count here, but the settled run grows by
    // one at most.
    d.frames += static_cast<int>(now - seen);
    seen = now;
    int listed = 0;
    GLMapper* engine = map.render()->mapEngine();
    const bool all = engine != nullptr && kinds_drawn(engine, kinds, &listed) && labels_drawn(engine);
    settled = all && listed > 0 ? settled + 1 : 0;
    if (settled >= kSettledFrames) {
      d.all_drawn = true;
      break;
    }
  }
  d.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return d;
}

bool save_window_png(platform::ui::window& window, const fs::path& file) {
  return platform::graphics::save_png(file, platform::ui::compositor::snapshot(window));
}

}  // namespace vexa_tiles
