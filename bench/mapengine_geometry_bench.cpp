// Map renderer geometry: the thick line builder beside plain segment quads;
// area tessellation through our wrapper beside the GLU tessellator used
// directly; and a level-15 tile of the decode benchmark expanded into road,
// area and building grids.
#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"
#include "mapengine/data/vmp4/zerudar_decoder.hpp"
#include "mapengine/render/geometry/glfloat_point_list.hpp"
#include "mapengine/render/geometry/line_builder.hpp"
#include "mapengine/render/geometry/tv_tessellator.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "tests/support/mapengine/style/style_sheet_writer.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"

namespace {

// 10,000 polylines of 20 points: random walks with turns up to 100 degrees.
const std::vector<std::vector<float>>& Polylines() {
  // Built once from a fixed seed, so the builder and the segment quads work on identical lines.
  static const std::vector<std::vector<float>> lines = [] {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> turn(-1.75f, 1.75f), step(2.0f, 30.0f), start(0.0f, 4000.0f);
    std::vector<std::vector<float>> out(10000);
    for (auto& line : out) {
      // Doubling the turn gives a first heading within 3.5 radians either way, which covers the
      // full circle.
      float x = start(rng), y = start(rng), a = turn(rng) * 2;
      for (int i = 0; i < 20; ++i) {
        line.insert(line.end(), {x, y});
        a += turn(rng);
        const float s = step(rng);
        x += s * std::cos(a);
        y += s * std::sin(a);
      }
    }
    return out;
  }();
  return lines;
}

// One builder is reused for all lines, and the merger gathers their vertices into a batch until it
// refuses one. Vertices are counted whenever a batch ends, so the rate covers all batches.
void BM_ThickLines_Builder(benchmark::State& state) {
  const auto& lines = Polylines();
  int64_t vertices = 0;
  for (auto _ : state) {
    CLineBuilder builder(false);
    builder.halfWidth = 3;
    builder.capType = 1;
    builder.fullCaps = true;
    CLinesArraysTess merger(false);
    for (const auto& line : lines) {
      builder.Reset();
      // Indices are made to point straight into the merged array, so the base must be the merger's
      // vertex count before this line is added.
      builder.SetIndexBase(merger.VertexCount());
      builder.MoveTo(line[0], line[1]);
      for (size_t i = 2; i < line.size(); i += 2) builder.LineTo(line[i], line[i + 1]);
      builder.DoBuilderLine();
      // A refused line is built again, because its indices were based on the full batch. The old
      // batch is counted before the reset clears it, and the line then starts the new one at base
      // 0.
      if (!merger.AddLineBuilderResult(builder)) {
        vertices += merger.VertexCount();
        merger.Reset();
        builder.SetIndexBase(0);
        builder.Reset();
        builder.MoveTo(line[0], line[1]);
        for (size_t i = 2; i < line.size(); i += 2) builder.LineTo(line[i], line[i + 1]);
        builder.DoBuilderLine();
        merger.AddLineBuilderResult(builder);
      }
    }
    vertices += merger.VertexCount();
    benchmark::DoNotOptimize(merger.Vertices().data());
  }
  state.counters["vertices_per_second"] = benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThickLines_Builder)->Unit(benchmark::kMillisecond);

// The reference: one quad per segment (4 vertices of the same 24-byte
// layout, 6 indices), no joints, caps or pieces.
void BM_ThickLines_SegmentQuads(benchmark::State& state) {
  const auto& lines = Polylines();
  int64_t vertices = 0;
  for (auto _ : state) {
    std::vector<float> v;
    std::vector<uint16_t> idx;
    v.reserve(192 * 6);
    idx.reserve(192);
    for (const auto& line : lines) {
      for (size_t i = 2; i < line.size(); i += 2) {
        // 16-bit indices reach 65536 vertices, which is 16384 quads. At 65532 vertices one more
        // quad still fits; at 65536 the batch is counted and emptied first, keeping its capacity.
        if (v.size() / 6 + 4 > 65536) {
          vertices += static_cast<int64_t>(v.size() / 6);
          v.clear();
          idx.clear();
        }
        const float ax = line[i - 2], ay = line[i - 1], bx = line[i], by = line[i + 1];
        // This is the segment's direction turned by a right angle. From (0,0) to (10,0) it gives
        // (0,-10), scaled to (0,-3), so the corners are (0,-3), (0,3), (10,-3) and (10,3).
        float nx = by - ay, ny = ax - bx;
        const float l = std::sqrt(nx * nx + ny * ny);
        // A segment of zero length keeps a zero offset and becomes a quad without area, instead of
        // dividing by zero.
        if (l > 0) {
          nx = nx / l * 3;
          ny = ny / l * 3;
        }
        const auto base = static_cast<uint16_t>(v.size() / 6);
        v.insert(v.end(), {ax + nx, ay + ny, 0, -0.25f, 0.5f, 0, ax - nx, ay - ny, 0, 0.75f, 0.5f, 0,
                           bx + nx, by + ny, 0, -0.25f, 0.5f, 0, bx - nx, by - ny, 0, 0.75f, 0.5f, 0});
        // The two triangles share the edge between the second and third corner, from one side at
        // the start to the other side at the end.
        idx.insert(idx.end(), {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                               static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                               static_cast<uint16_t>(base + 3)});
      }
    }
    vertices += static_cast<int64_t>(v.size() / 6);
    benchmark::DoNotOptimize(v.data());
  }
  state.counters["vertices_per_second"] = benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThickLines_SegmentQuads)->Unit(benchmark::kMillisecond);

// Real-sized areas: noisy rings of 4 to 1,900 points, a tenth with a hole.
struct Area {
  // The outer ring comes first, then the hole if there is one. Rings are not closed by repeating
  // their first point.
  std::vector<std::vector<double>> rings;  // x, y, z per point
};
const std::vector<Area>& Areas() {
  static const std::vector<Area> areas = [] {
    std::mt19937 rng(11);
    std::vector<Area> out;
    std::uniform_real_distribution<double> noise(0.85, 1.15);
    for (int i = 0; i < 400; ++i) {
      // One area in ten is large, with 1900 points; the others have 4 to 303.
      const int n = i % 10 == 0 ? 1900 : 4 + static_cast<int>(rng() % 300);
      Area a;
      for (int ring = 0; ring < (i % 10 == 3 ? 2 : 1); ++ring) {
        // The angle only rises round the centre, so a ring does not cross itself. The hole reaches
        // at most 150 * 1.15 = 172.5, while even a four-point outer ring stays about 353 away, so
        // the two never touch.
        const double r = ring == 0 ? 500 : 150;
        std::vector<double> pts;
        const int m = ring == 0 ? n : std::max(4, n / 4);
        for (int k = 0; k < m; ++k) {
          const double t = 2 * M_PI * k / m;
          // Rings of up to 8 points get no noise and stay regular polygons.
          const double rr = r * (m > 8 ? noise(rng) : 1.0);
          pts.insert(pts.end(), {1000 + rr * std::cos(t), 1000 + rr * std::sin(t), 0});
        }
        a.rings.push_back(std::move(pts));
      }
      out.push_back(std::move(a));
    }
    return out;
  }();
  return areas;
}

// Every list tessellated by the wrapper once an iteration (`fan` false sends
// every ring to GLU); `rate` names the lists per second.
void TessellateLists(benchmark::State& state, const std::vector<GlfloatPointList>& lists, bool fan, const char* rate) {
  // The tessellator and its result are reused for every list, so storage they keep between calls
  // is not paid for again each time.
  TvTessellator tess(fan);
  TvTessResult out;
  int64_t triangles = 0;
  for (auto _ : state) {
    for (const auto& list : lists) {
      tess.Tessellate(list, &out);
      triangles += static_cast<int64_t>(out.triangles.size() / 3);
    }
  }
  state.counters[rate] =
      benchmark::Counter(static_cast<double>(state.iterations() * lists.size()), benchmark::Counter::kIsRate);
  // Divided by the iterations, this is the triangle count of one pass over the lists, which lets
  // runs with and without the fan be compared in output as well as speed.
  state.counters["triangles"] = static_cast<double>(triangles) / static_cast<double>(state.iterations());
}

// The point lists are made before timing starts, so only the tessellation is measured. Coordinates
// are narrowed to float and z is dropped.
void BM_Tessellate_Wrapper(benchmark::State& state) {
  const auto& areas = Areas();
  std::vector<GlfloatPointList> lists(areas.size());
  for (size_t i = 0; i < areas.size(); ++i) {
    for (const auto& ring : areas[i].rings) {
      // Each ring opens with its own MoveTo, which separates a hole from the outer ring; the loop
      // therefore starts at the second point, offset 3.
      lists[i].MoveTo(static_cast<float>(ring[0]), static_cast<float>(ring[1]));
      for (size_t k = 3; k < ring.size(); k += 3) lists[i].LineTo(static_cast<float>(ring[k]), static_cast<float>(ring[k + 1]));
    }
  }
  TessellateLists(state, lists, true, "areas_per_second");
}
BENCHMARK(BM_Tessellate_Wrapper)->Unit(benchmark::kMillisecond);

// Its address is given to gluTessBeginPolygon, and GLU hands it back as the last argument of the
// callbacks.
struct DirectRun {
  std::vector<int> triangles;
};
void GLAPIENTRY DirectVertex(void* v, void* d) {
  // The pointer is the vertex number itself, cast when the vertex was submitted, and must never be
  // dereferenced.
  static_cast<DirectRun*>(d)->triangles.push_back(static_cast<int>(reinterpret_cast<intptr_t>(v)));
}
// Empty, but it has to be registered: with an edge flag callback GLU emits separate triangles
// only, no fans or strips, so every three stored numbers are one triangle.
void GLAPIENTRY DirectEdge(GLboolean, void*) {}
// Makes no vertex of its own; the rings built by Areas have no crossings that would need one.
void GLAPIENTRY DirectCombine(GLdouble[3], void*[4], GLfloat[4], void** out, void*) { *out = nullptr; }

void BM_Tessellate_GluDirect(benchmark::State& state) {
  const auto& areas = Areas();
  GLUtesselator* tess = gluNewTess();
  // Both rings run the same way round, so inside the hole the winding number is 2. The odd rule
  // leaves that empty, where a nonzero rule would fill it.
  gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
  // All points lie in the plane z = 0, so giving the normal spares GLU from working it out for
  // each polygon.
  gluTessNormal(tess, 0, 0, 1);
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(DirectVertex));
  gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(DirectEdge));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(DirectCombine));
  // Areas come as double coordinates ready for GLU: the input the wrapper
  // has to make from its float point lists.
  std::vector<Area> copies = areas;
  DirectRun run;
  for (auto _ : state) {
    for (auto& a : copies) {
      run.triangles.clear();
      gluTessBeginPolygon(tess, &run);
      // Numbering continues across rings: after an outer ring of 300 points, the hole starts at
      // 300.
      intptr_t index = 0;
      for (auto& ring : a.rings) {
        gluTessBeginContour(tess);
        for (size_t k = 0; k < ring.size(); k += 3) gluTessVertex(tess, &ring[k], reinterpret_cast<void*>(index++));
        gluTessEndContour(tess);
      }
      gluTessEndPolygon(tess);
      benchmark::DoNotOptimize(run.triangles.data());
    }
  }
  gluDeleteTess(tess);
  state.counters["areas_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * areas.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Tessellate_GluDirect)->Unit(benchmark::kMillisecond);

// Building footprints as a city block has them: 20,000 rings of 4 to 12
// points, two in five rectangles (some with the first point repeated at the
// end), one in five other convex rings, the rest concave (L and T shapes,
// bumps). The wrapper fans the convex ones itself; with its fan switched off
// every ring goes to GLU.
const std::vector<GlfloatPointList>& Footprints() {
  static const std::vector<GlfloatPointList> lists = [] {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> at(0.0f, 4000.0f), size(4.0f, 30.0f), angle(0.0f, 6.2831853f);
    std::vector<GlfloatPointList> out(20000);
    for (size_t i = 0; i < out.size(); ++i) {
      const float cx = at(rng), cy = at(rng), w = size(rng), h = size(rng), a = angle(rng);
      std::vector<float> ring;  // x, y in the footprint's own frame
      // The index picks the shape, so the mix is exact and only position, size and angle are
      // random. Remainder 1 modulo 10 adds the repeated closing point, to one ring in ten.
      switch (i % 5) {
        case 0:
        case 1:
          ring = {0, 0, w, 0, w, h, 0, h};
          if (i % 10 == 1) ring.insert(ring.end(), {0, 0});
          break;
        case 2:
          // Eight points on an ellipse with half axes w and h, which is convex.
          for (int k = 0; k < 8; ++k) {
            const float t = 6.2831853f * static_cast<float>(k) / 8;
            ring.insert(ring.end(), {w * std::cos(t), h * std::sin(t)});
          }
          break;
        case 3:
          // For w = 12 and h = 9 the points are (0,0), (12,0), (12,3), (4,3), (4,9), (0,9): an L
          // whose inner corner is (4,3).
          ring = {0, 0, w, 0, w, h / 3, w / 3, h / 3, w / 3, h, 0, h};
          break;
        default:
          // A rectangle with a bump 3 high on the middle third of its top: for w = 12 it runs from
          // x = 4 to x = 8.
          ring = {0, 0, w, 0, w, h, 2 * w / 3, h, 2 * w / 3, h + 3, w / 3, h + 3, w / 3, h, 0, h};
          break;
      }
      const float c = std::cos(a), s = std::sin(a);
      for (size_t k = 0; k < ring.size(); k += 2) {
        // The ring is turned by a about its own origin and then moved to (cx, cy). That keeps its
        // shape, so convex rings stay convex.
        const float x = cx + c * ring[k] - s * ring[k + 1], y = cy + s * ring[k] + c * ring[k + 1];
        if (k == 0) {
          out[i].MoveTo(x, y);
        } else {
          out[i].LineTo(x, y);
        }
      }
    }
    return out;
  }();
  return lists;
}

void BM_TessellateFootprints_Wrapper(benchmark::State& state) {
  TessellateLists(state, Footprints(), true, "rings_per_second");
}
BENCHMARK(BM_TessellateFootprints_Wrapper)->Unit(benchmark::kMillisecond);
// Same rings as the wrapper run above with only the fan switched off, so the difference between
// the two is what the fan is worth.
void BM_TessellateFootprints_GluOnly(benchmark::State& state) {
  TessellateLists(state, Footprints(), false, "rings_per_second");
}
BENCHMARK(BM_TessellateFootprints_GluOnly)->Unit(benchmark::kMillisecond);

// A sheet styling the classes of the tile generator (keys 1 to 6 with sub
// classes 0 to 63): lines of the solid, dashed and thin kinds, areas and
// buildings at every level.
StyleSheetRef GeneratorSheet() {
  style_test::SheetWriter w;
  std::vector<uint8_t> levels;
  for (int l = 0; l <= 20; ++l) levels.push_back(static_cast<uint8_t>(l));
  // Sub class modulo 4 picks the pair, and the two numbers go to different arguments of LineBody.
  // Sub class 5, for example, takes {2, 0} and the value 20 + 5 = 25.
  const int lineTypes[4][2] = {{2, 2}, {2, 0}, {3, 0}, {1, 0}};
  for (int first = 1; first <= 6; ++first) {
    for (int second = 0; second < 64; ++second) {
      const uint16_t order = static_cast<uint16_t>(second);
      // Keys 1 and 2 become lines, 3 and 4 regions, 5 and 6 buildings: 6 * 64 = 384 records, each
      // with one item for all 21 levels.
      if (first <= 2) {
        const auto* t = lineTypes[second % 4];
        w.Record(first, second, kStyleKindLine)
            .Item(levels, order, style_test::LineBody(t[0], 20 + second % 20, t[1], 30, 0xFF909090, 0xFFFFFFFF));
      } else if (first <= 4) {
        w.Record(first, second, kStyleKindRegion).Item(levels, order, style_test::RegionBody(0xFFC8E6A0));
      } else {
        w.Record(first, second, kStyleKindBuilding).Item(levels, order, style_test::BuildingBody(1, 2, 3, 4));
      }
    }
  }
  const auto bytes = w.Build();
  return TvVmapV4StyleCache::Parse(bytes.data(), bytes.size());
}

void BM_ExpandTile_VectorGrid(benchmark::State& state) {
  namespace vt = vmp4_test;
  vt::RandomTileOptions o;
  o.roads = 2000;
  o.areas = 1000;
  o.buildings = 500;
  o.pois = 800;
  o.version = 3;
  o.level = 15;
  const vt::Bytes bytes = vt::encodeTile(vt::randomTileContent(1000, o));
  telvoran::MapTile tile;
  // Decoded once, outside the timing, and reused by every iteration; any result but 0 is a
  // failure, and there is then nothing to expand.
  if (telvoran::ZerudarDecoder::decodeTile(tile, bytes.data(), static_cast<int>(bytes.size())) != 0) {
    state.SkipWithError("tile does not decode");
    return;
  }
  const StyleSheetRef sheet = GeneratorSheet();
  const char* name = "132100231012301";
  tagGRQRECT area;
  CTvVexaEnv::GetGridArea20(name, &area);
  TgMapParameter p;
  // The grid's own corner is the origin, so the name here must be the one passed to
  // SetDataWithDecodedTile below.
  p.originX = area.x;
  p.originY = area.y;
  p.pixelsPerUnitX = p.pixelsPerUnitY = 64;
  p.zoom = 15.5f;
  p.level = 15;
  p.glUnitsPerStylePixel = 0.5f;
  p.glUnitsPerWindowPixel = 0.25f;
  p.screenScale = 2;
  VmapEngine engine;
  uint64_t bytesOut = 0;
  for (auto _ : state) {
    for (int kind : {0, 7, 1}) {
      // A new grid for each kind makes every expansion start from nothing; building and destroying
      // it is part of the measured time. The tile's POIs are decoded but not expanded here.
      TgGrid grid(true);
      grid.SetDataWithDecodedTile(&engine, p, kind, name, tile, sheet);
      uint32_t v = 0, i = 0;
      grid.GetGLPrepareBufferSize(&v, &i);
      // Widening the first operand makes the sum 64-bit, so two large sizes cannot wrap at 32
      // bits.
      bytesOut += uint64_t{v} + i;
    }
  }
  state.counters["gl_bytes_per_tile"] = static_cast<double>(bytesOut) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ExpandTile_VectorGrid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
