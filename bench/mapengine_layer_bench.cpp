// Map renderer style layers: the draw passes of one dense level-16 tile
// (5,000 road pieces of six road kinds, 2,000 buildings) on llvmpipe, flat
// and tilted 45 degrees, as a share of a 60 Hz frame (16.7 ms), with the GL
// calls of a frame counted; beside the same triangles drawn with one draw
// per style layer (one buffer of plain triangles per layer, one colour).
//
// The GL calls are counted by wrappers of the GL entry points defined in
// this program: the map engine's calls bind to them, and each passes on to
// the GL library's own entry.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <GLES/gl.h>

// GL ES 1 names 32-bit indices only through OES_element_index_uint.
#ifndef GL_UNSIGNED_INT
#define GL_UNSIGNED_INT 0x1405
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratio_reporter.hpp"
#include "mapengine/data/cache/vmap_grid_data.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/layer/ctv_tg_gl_lines.hpp"
#include "mapengine/render/layer/ctv_tg_gl_width_lines.hpp"
#include "mapengine/render/layer/tg_gl_polygons.hpp"
#include "mapengine/render/layer/tg_grid_passes.hpp"
#include "mapengine/render/layer/tg_layer.hpp"
#include "mapengine/render/layer/tg_texture_file.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"

// GL call counting.
namespace {
long g_calls = 0, g_draws = 0;
template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

#define VEXA_COUNT(ret, name, params, args)                                       \
  extern "C" GL_API ret GL_APIENTRY name params {                             \
    static auto real = Real<ret(GL_APIENTRY*) params>(#name);                     \
    ++g_calls;                                                                    \
    return real args;                                                             \
  }
#define VEXA_COUNT_DRAW(ret, name, params, args)                                  \
  extern "C" GL_API ret GL_APIENTRY name params {                             \
    static auto real = Real<ret(GL_APIENTRY*) params>(#name);                     \
    ++g_calls;                                                                    \
    ++g_draws;                                                                    \
    return real args;                                                             \
  }

VEXA_COUNT_DRAW(void, glDrawElements, (GLenum m, GLsizei c, GLenum t, const void* i), (m, c, t, i))
VEXA_COUNT_DRAW(void, glDrawArrays, (GLenum m, GLint f, GLsizei c), (m, f, c))
VEXA_COUNT(void, glBindTexture, (GLenum t, GLuint n), (t, n))
VEXA_COUNT(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
VEXA_COUNT(void, glVertexPointer, (GLint s, GLenum t, GLsizei st, const void* p), (s, t, st, p))
VEXA_COUNT(void, glTexCoordPointer, (GLint s, GLenum t, GLsizei st, const void* p), (s, t, st, p))
VEXA_COUNT(void, glEnable, (GLenum c), (c))
VEXA_COUNT(void, glDisable, (GLenum c), (c))
VEXA_COUNT(void, glEnableClientState, (GLenum c), (c))
VEXA_COUNT(void, glDisableClientState, (GLenum c), (c))
VEXA_COUNT(void, glPushMatrix, (void), ())
VEXA_COUNT(void, glPopMatrix, (void), ())
VEXA_COUNT(void, glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
VEXA_COUNT(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
VEXA_COUNT(void, glLineWidth, (GLfloat w), (w))
VEXA_COUNT(void, glCullFace, (GLenum m), (m))
VEXA_COUNT(void, glFrontFace, (GLenum m), (m))
VEXA_COUNT(void, glBlendFunc, (GLenum s, GLenum d), (s, d))
VEXA_COUNT(void, glTexEnvi, (GLenum t, GLenum p, GLint v), (t, p, v))
VEXA_COUNT(void, glTexEnvf, (GLenum t, GLenum p, GLfloat v), (t, p, v))
VEXA_COUNT(void, glDepthFunc, (GLenum f), (f))
VEXA_COUNT(void, glDepthMask, (GLboolean f), (f))
VEXA_COUNT(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
VEXA_COUNT(void, glBindBuffer, (GLenum t, GLuint b), (t, b))
VEXA_COUNT(void, glGetIntegerv, (GLenum p, GLint* v), (p, v))

namespace {

constexpr int kW = 2048, kH = 1536;
constexpr double kFrameBudgetUs = 1000000.0 / 60.0;
constexpr const char* kGridName = "1321002310123010";  // level 16

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Source(const std::string& relative) { return std::string(VEXA_SOURCE_DIR) + "/" + relative; }

// 5,000 road pieces of 2 to 4 points across the tile (motorways to tracks,
// a tenth one way) and 2,000 buildings of 5 to 40 m on a 50 x 40 grid.
vmp4_test::TileContent DenseTile() {
  vmp4_test::TileContent t;
  t.level = 16;
  t.coord_bits = 12;
  uint32_t s = 2024;
  auto next = [&](uint32_t n) {
    s = s * 1103515245u + 12345u;
    return static_cast<int>((s >> 8) % n);
  };
  const uint32_t kinds[] = {1, 2, 3, 4, 4, 4, 5, 5, 6, 6};
  for (int i = 0; i < 5000; ++i) {
    vmp4_test::Road r;
    r.id = static_cast<uint64_t>(i + 1);
    r.attrs = std::array<uint32_t, 3>{next(10) == 0 ? 2u : 0u, 0, 0};
    vmp4_test::Ring ring;
    int x = next(4096), y = next(4096);
    const int n = 2 + next(3);
    for (int k = 0; k < n; ++k) {
      ring.push_back({std::clamp(x, 0, 4095), std::clamp(y, 0, 4095)});
      x += next(401) - 200;
      y += next(401) - 200;
    }
    r.sections = {ring};
    r.style = {{20001, kinds[next(10)]}};
    t.roads.push_back(r);
  }
  for (int row = 0; row < 40; ++row) {
    for (int col = 0; col < 50; ++col) {
      const int x = 20 + col * 81, y = 20 + row * 101;
      vmp4_test::Area b;
      b.rings = {{{x, y}, {x + 55, y}, {x + 55, y + 70}, {x, y + 70}}};
      b.ring_values = {static_cast<uint32_t>(5 + next(36))};
      b.style = {{50001, 1}};
      t.buildings.push_back(b);
    }
  }
  return t;
}

struct Scene {
  std::unique_ptr<platform::gl::offscreen_context> gl;
  GLMapper* engine = nullptr;
  std::vector<TgGrid*> grids;       // uploaded (shared buffers)
  std::vector<TgGrid*> arrays;      // own arrays, for the per-layer anchor
  TgReadyGrids ready;
  int layers = 0;
};

Scene* g_scene = nullptr;

Scene* GetScene() {
  if (g_scene != nullptr) return g_scene->engine != nullptr ? g_scene : nullptr;
  g_scene = new Scene;
  const std::string error = test_support::make_current_gl(kW, kH, &g_scene->gl);
  if (!error.empty()) {
    std::fprintf(stderr, "no GL context: %s\n", error.c_str());
    return nullptr;
  }
  char root[] = "/tmp/vexa_layer_bench_XXXXXX";
  vx_mapenv_struct env{};
  std::snprintf(env.dataRoot, sizeof(env.dataRoot), "%s/", mkdtemp(root) != nullptr ? root : "/tmp");
  GLMapper* engine = vx_mapengine_new(&env);
  vx_mapengine_surface_initmap(engine, kW, kH);
  vx_mapengine_surface_create(engine);
  const std::vector<uint8_t> sheet = ReadFile(Source("mapengine/render/style/sheets/standard.style.gz"));
  vx_mapengine_set_styledata(engine, sheet.data(), static_cast<int>(sheet.size()), 0, 1);
  for (const auto& [id, name] :
       {std::pair{2, "roadarrow"}, {3, "lineround"}, {8, "dash"}, {9, "dash_tq"}, {10, "dash_cd"}}) {
    const std::vector<uint8_t> file = ReadFile(Source(std::string("mapengine/render/layer/textures/") + name + ".data"));
    TgSetLineTexture(engine->GetRenderContext(), id, file.data(), file.size());
  }
  g_scene->engine = engine;
  return g_scene;
}

void Camera(Scene* scene, float zoom, float tilt) {
  tagGRQRECT area;
  CTvVexaEnv::GetGridArea20(kGridName, &area);
  MapState* c = vx_mapengine_get_mapstate(scene->engine);
  c->SetCenterWithP20(static_cast<int32_t>(area.x + area.width / 2), static_cast<int32_t>(area.y + area.height / 2),
                      zoom);
  c->tilt = tilt;
  c->rotation = 0;
  vx_mapengine_surface_rendermap(scene->engine);
  vx_mapengine_surface_rendermap(scene->engine);
}

// Builds the tile's road and building grids for this camera.
void Build(Scene* scene) {
  TgRenderContext* ctx = scene->engine->GetRenderContext();
  for (TgGrid* g : scene->grids) {
    g->DeleteGLBuffer(ctx);
    delete g;
  }
  for (TgGrid* g : scene->arrays) delete g;
  scene->grids.clear();
  scene->arrays.clear();
  scene->ready = TgReadyGrids();
  const std::vector<uint8_t> bytes = vmp4_test::encodeTile(DenseTile());
  for (bool vbo : {true, false}) {
    VmapGridData* raw = VmapGridDataNew(kGridName, bytes.data(), static_cast<uint32_t>(bytes.size()));
    for (int kind : {0, 1}) {
      TgMapParameter p;
      p.SetWithRenderContext(ctx);
      TgGrid* grid = tg_grid_new(scene->engine->GetEngine(), ctx, p, kind, raw, vbo);
      (vbo ? scene->grids : scene->arrays).push_back(grid);
      if (vbo) (kind == 0 ? scene->ready.roads : scene->ready.buildings).push_back(grid);
    }
    VmapGridDataFree(raw);
  }
  ctx->SetBufferDataBindState(true);
  for (TgGrid* g : scene->grids) g->GenGLBuffer(scene->engine->GetEngine(), ctx);
  ctx->SetBufferDataBindState(false);
}

void BeginFrame(Scene* scene) {
  const MapState& camera = scene->engine->GetRenderContext()->GetMapState();
  glViewport(0, 0, kW, kH);
  glClearColor(0.95f, 0.94f, 0.91f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(camera.projectionMatrix);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(camera.viewMatrix);
}

void DrawOurs(Scene* scene) {
  TgRenderContext* ctx = scene->engine->GetRenderContext();
  BeginFrame(scene);
  ctx->arrowPrepare = 1;
  ctx->ResetDrawingState();
  ctx->SetBufferDataBindState(true);
  TgDrawGridPasses(scene->engine->GetEngine(), ctx, scene->ready);
  ctx->SetBufferDataBindState(false);
  ctx->ResetDrawingState();
}

// The anchor: the triangles and lines the frame draws, taken from the same
// drawables (each road stroke in its own pass, the casings under every
// road's fill, without the middle that an opaque fill hides; the building layer's walls with their back faces culled,
// roofs and flat footprints at the height scale the frame gives them, its
// roof outlines as lines, and its depth-only run in tilted views), drawn
// flat in one colour per layer, pass and primitive kind, blended: one
// indexed draw each (32-bit indices) from one buffer of plain positions.
struct LayerDraw {
  GLuint buffer = 0, indexBuffer = 0;
  GLsizei indices = 0;
  GLenum mode = GL_TRIANGLES;
  float color[4] = {0.5f, 0.5f, 0.5f, 1};
  float zScale = 1, lift = 0;
  bool depth = false, depthOnly = false, cull = false;
};

// Positions (x, y and z; 0 for two-float vertices) and 32-bit indices of
// the primitives of one draw.
struct Primitives {
  std::vector<float> positions;
  std::vector<uint32_t> indices;
};

// Appends the primitives of g's batches [first, first + count) whose part
// is in `parts`: each batch's vertices up to the highest one it uses, and
// its indices.
void AppendPrimitives(const TgGLGeometry& g, int positions, Primitives* out, size_t first = 0,
                      size_t count = SIZE_MAX, uint32_t parts = ~0u) {
  const auto& bytes = g.VertexData();
  const auto& indices = g.IndexData();
  const size_t size = 4u * static_cast<size_t>(positions);
  for (size_t i = first; i < g.Batches().size() && i - first < count; ++i) {
    const auto& b = g.Batches()[i];
    if (b.part >= 32 || ((parts >> b.part) & 1u) == 0) continue;
    if (b.indexCount == 0 || size_t{b.firstIndex} + b.indexCount > indices.size()) continue;
    const uint16_t top = *std::max_element(indices.begin() + b.firstIndex, indices.begin() + b.firstIndex + b.indexCount);
    if (b.vertexByte + static_cast<size_t>(top) * g.Stride() + size > bytes.size()) continue;
    const auto base = static_cast<uint32_t>(out->positions.size() / 3);
    for (size_t v = 0; v <= top; ++v) {
      float p[3] = {0, 0, 0};
      std::memcpy(p, bytes.data() + b.vertexByte + v * g.Stride(), size);
      out->positions.insert(out->positions.end(), p, p + 3);
    }
    for (uint32_t k = 0; k < b.indexCount; ++k) out->indices.push_back(base + indices[b.firstIndex + k]);
  }
}

LayerDraw MakeDraw(const Primitives& p, GLenum mode, const float color[4]) {
  LayerDraw d;
  glGenBuffers(1, &d.buffer);
  glBindBuffer(GL_ARRAY_BUFFER, d.buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(p.positions.size() * 4), p.positions.data(), GL_STATIC_DRAW);
  glGenBuffers(1, &d.indexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.indexBuffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(p.indices.size() * 4), p.indices.data(),
               GL_STATIC_DRAW);
  d.indices = static_cast<GLsizei>(p.indices.size());
  d.mode = mode;
  std::copy(color, color + 4, d.color);
  return d;
}

std::vector<LayerDraw> AnchorLayers(Scene* scene) {
  const MapState& camera = scene->engine->GetRenderContext()->GetMapState();
  const bool standing = static_cast<int>(camera.zoom) > 16 && camera.tilt != 0;
  std::vector<TgLayer*> lines, areas;
  for (TgGrid* grid : scene->arrays)
    for (int i = 0; i < grid->GetLayerCount(); ++i) {
      TgLayer* layer = grid->GetLayerByIndex(i);
      if (layer->kind == kLayerLines) lines.push_back(layer);
      if (layer->kind == kLayerAreas && layer->extruded != 0) areas.push_back(layer);
    }
  TgSortLayersByDrawOrder(&lines);
  std::vector<LayerDraw> draws;
  for (int pass : {kPassBackStroke, kPassFrontStroke}) {
    for (TgLayer* layer : lines) {
      Primitives triangles, segments;
      float color[4] = {0.5f, 0.5f, 0.5f, 1}, thin[4] = {0.5f, 0.5f, 0.5f, 1};
      for (const auto& item : layer->Group(0)) {
        if (item->GetGeoType() == kGeoThinLines) {
          if (pass != kPassFrontStroke) continue;
          const auto* l = static_cast<const CTvTgGLLines*>(item.get());
          AppendPrimitives(l->Geometry(), 2, &segments);
          std::copy(l->color, l->color + 4, thin);
          continue;
        }
        if (item->GetGeoType() == kGeoDashLines) {
          if (pass != kPassFrontStroke) continue;
          const auto* w = static_cast<const CTvTgGLWidthLines*>(item.get());
          AppendPrimitives(w->Back(), 3, &triangles);
          AppendPrimitives(w->Front(), 3, &triangles);
          std::copy(w->frontColor, w->frontColor + 4, color);
          continue;
        }
        if (item->GetGeoType() != kGeoWideLines) continue;
        const auto* w = static_cast<const CTvTgGLWidthLines*>(item.get());
        const bool inBack = w->lineStyle == 1 || (w->lineStyle != 2 && pass == kPassBackStroke);
        const bool inPass = w->lineStyle == 1 ? pass == kPassBackStroke
                            : w->lineStyle == 2 ? pass == kPassFrontStroke
                                                : true;
        if (!inPass) continue;
        const bool back = inBack && w->backGLWidth > 0;
        const bool front = (w->lineStyle == 1 || w->lineStyle == 2 || pass == kPassFrontStroke) && w->frontGLWidth > 0;
        if (back) {
          // The casing's middle under an opaque fill is left out, as the
          // frame leaves it out.
          AppendPrimitives(w->Front(), 3, &triangles, 0, SIZE_MAX, w->CasingParts(w->frontColor, true));
          std::copy(w->backColor, w->backColor + 4, color);
        }
        if (front) {
          AppendPrimitives(w->Front(), 3, &triangles, 0, SIZE_MAX, w->FillParts(true));
          std::copy(w->frontColor, w->frontColor + 4, color);
        }
      }
      if (!triangles.indices.empty()) draws.push_back(MakeDraw(triangles, GL_TRIANGLES, color));
      if (!segments.indices.empty()) draws.push_back(MakeDraw(segments, GL_LINES, thin));
    }
  }
  // Buildings: the depth-only run (tilted), then the colour run.
  const float zScale = standing ? 1.0f : 0.01f;
  auto add = [&](const Primitives& p, GLenum mode, const float color[4], bool depthOnly, bool cull, float lift) {
    if (p.indices.empty()) return;
    LayerDraw d = MakeDraw(p, mode, color);
    d.depth = true;
    d.depthOnly = depthOnly;
    d.cull = cull;
    d.zScale = zScale;
    d.lift = lift;
    draws.push_back(d);
  };
  for (bool depthOnly : {true, false}) {
    if (depthOnly && !standing) continue;
    for (TgLayer* layer : areas) {
      Primitives walls, tops, outlines;
      float color[4] = {0.5f, 0.5f, 0.5f, 1}, outline[4] = {0.5f, 0.5f, 0.5f, 1};
      for (const auto& item : layer->Group(0)) {
        if (item->GetGeoType() != kGeoPolygons) continue;
        const auto* p = static_cast<const TgGLPolygons*>(item.get());
        AppendPrimitives(p->Mesh(), 3, &tops, TgGLPolygons::kAreas, 2);
        AppendPrimitives(p->Mesh(), 3, &walls, TgGLPolygons::kWalls0, 2);
        if (!depthOnly) AppendPrimitives(p->Mesh(), 3, &outlines, TgGLPolygons::kOutlines, 1);
        std::copy(p->roofColor, p->roofColor + 4, color);
        std::copy(p->outlineColor, p->outlineColor + 4, outline);
      }
      add(walls, GL_TRIANGLES, color, depthOnly, true, 0);
      add(tops, GL_TRIANGLES, color, depthOnly, false, 0);
      add(outlines, GL_LINES, outline, false, false, 0.35f * camera.glUnitsPerPixelAtZoom);
    }
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  return draws;
}

void DrawAnchor(Scene* scene, const std::vector<LayerDraw>& draws) {
  BeginFrame(scene);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnableClientState(GL_VERTEX_ARRAY);
  for (const LayerDraw& d : draws) {
    if (d.depth) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(d.depthOnly ? GL_LESS : GL_LEQUAL);
      glColorMask(!d.depthOnly, !d.depthOnly, !d.depthOnly, !d.depthOnly);
      glPushMatrix();
      glScalef(1, 1, d.zScale);
      glTranslatef(0, 0, d.lift);
    }
    if (d.cull) {
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      glFrontFace(GL_CW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, d.buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.indexBuffer);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glColor4f(d.color[0], d.color[1], d.color[2], d.color[3]);
    glDrawElements(d.mode, d.indices, GL_UNSIGNED_INT, nullptr);
    if (d.cull) glDisable(GL_CULL_FACE);
    if (d.depth) glPopMatrix();
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glDisableClientState(GL_VERTEX_ARRAY);
}

int CountLayers(Scene* scene) {
  int n = 0;
  for (TgGrid* g : scene->grids) n += g->GetLayerCount();
  return n;
}

// Draws one frame to warm up, then counts the GL calls and draw calls of the
// next one.
template <typename Draw>
void CountCalls(benchmark::State& state, Draw draw) {
  draw();
  glFinish();
  g_calls = g_draws = 0;
  draw();
  glFinish();
  state.counters["gl_calls"] = static_cast<double>(g_calls);
  state.counters["draw_calls"] = static_cast<double>(g_draws);
}

// Times frames drawn by `draw`, each waited for, and reports the mean frame
// as a share of a 60 Hz frame.
template <typename Draw>
void TimeFrames(benchmark::State& state, Draw draw) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    draw();
    glFinish();
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  state.counters["pct_of_16.7ms"] = 100.0 * us / static_cast<double>(state.iterations()) / kFrameBudgetUs;
}

// range(0): zoom x 10, range(1): tilt. At zoom 16.5 the tile covers about
// 360 pixels (one of some 25 tiles of a frame on this surface); at 17 tilted
// the buildings stand up; at 18.5 the tile fills the surface.
void BM_DenseTile_Ours(benchmark::State& state) {
  Scene* scene = GetScene();
  if (scene == nullptr) {
    state.SkipWithError("no GL context");
    return;
  }
  Camera(scene, static_cast<float>(state.range(0)) / 10.0f, static_cast<float>(state.range(1)));
  Build(scene);
  CountCalls(state, [&] { DrawOurs(scene); });
  state.counters["style_layers"] = CountLayers(scene);
  TimeFrames(state, [&] { DrawOurs(scene); });
  state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_DenseTile_Ours)->Args({165, 0})->Args({170, 45})->Args({185, 0})->Args({185, 45})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DenseTile_OneDrawPerLayer(benchmark::State& state) {
  Scene* scene = GetScene();
  if (scene == nullptr) {
    state.SkipWithError("no GL context");
    return;
  }
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (extensions == nullptr || std::strstr(extensions, "GL_OES_element_index_uint") == nullptr) {
    state.SkipWithError("no 32-bit indices");
    return;
  }
  Camera(scene, static_cast<float>(state.range(0)) / 10.0f, static_cast<float>(state.range(1)));
  Build(scene);
  const std::vector<LayerDraw> draws = AnchorLayers(scene);
  CountCalls(state, [&] { DrawAnchor(scene, draws); });
  double triangles = 0;
  for (const LayerDraw& d : draws) triangles += d.mode == GL_TRIANGLES ? d.indices / 3 : 0;
  state.counters["triangles"] = triangles;
  TimeFrames(state, [&] { DrawAnchor(scene, draws); });
  state.SetBytesProcessed(state.iterations());
  for (const LayerDraw& d : draws) {
    glDeleteBuffers(1, &d.buffer);
    glDeleteBuffers(1, &d.indexBuffer);
  }
}
BENCHMARK(BM_DenseTile_OneDrawPerLayer)->Args({165, 0})->Args({170, 45})->Args({185, 0})->Args({185, 45})->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame's own floor: clearing the surface and waiting for GL, which both
// frames above include.
void BM_DenseTile_ClearOnly(benchmark::State& state) {
  Scene* scene = GetScene();
  if (scene == nullptr) {
    state.SkipWithError("no GL context");
    return;
  }
  TimeFrames(state, [&] { BeginFrame(scene); });
}
BENCHMARK(BM_DenseTile_ClearOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter("Ours", {"OneDrawPerLayer"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_scene != nullptr) {
    if (g_scene->engine != nullptr) {
      for (TgGrid* g : g_scene->grids) {
        g->DeleteGLBuffer(g_scene->engine->GetRenderContext());
        delete g;
      }
      for (TgGrid* g : g_scene->arrays) delete g;
      vx_mapengine_destroy(g_scene->engine);
    }
    delete g_scene;
  }
  return 0;
}
