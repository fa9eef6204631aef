/*
 * Brings up GL and an engine in the order the calls need: the context is made current, then the
 * engine is made and given its surface size, its surface and last its style sheet. The first step
 * that fails ends the chain, and its reason travels up as text, with an empty string for success.
 * A grid frame takes its camera matrices and ground colour from the engine's render context, so
 * the sheet has to be handed over before a frame is begun. The begin and end calls bracket the
 * passes, and the last function here runs the whole bracket in one call.
 */
#include "tests/support/mapengine/engine/gl_engine.hpp"

#include <GLES/gl.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/layer/tg_grid_passes.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "tests/support/common/png_golden.hpp"

namespace test_support {

std::string make_current_gl(int width, int height, std::unique_ptr<platform::gl::offscreen_context>* gl) {
  std::string error;
  *gl = platform::gl::offscreen_context::create(width, height, &error);
  // Callers read an empty string as success, so a failed creation that left no message gets a text
  // of its own.
  if (*gl == nullptr) return error.empty() ? "no offscreen context" : error;
  if (!(*gl)->make_current()) return "the offscreen context could not be made current";
  return {};
}

GLMapper* new_engine_at(const std::string& folder) {
  vx_mapenv_struct env{};
  // snprintf cuts a folder that is too long for dataRoot and still ends it with a null; the other
  // fields stay zero from the initialiser.
  std::snprintf(env.dataRoot, sizeof(env.dataRoot), "%s/", folder.c_str());
  return vx_mapengine_new(&env);
}

std::string hand_over_style_sheet(GLMapper* engine, const std::string& look) {
  const std::string path = source_path("mapengine/render/style/sheets/" + look + ".style.gz");
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> sheet{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (sheet.empty()) return "cannot read " + path;
  // Success is 0 here, unlike vx_mapengine_set_internaltexture, which answers 1 for a texture it
  // took.
  if (vx_mapengine_set_styledata(engine, sheet.data(), static_cast<int>(sheet.size()), 0, 1) != 0)
    return "the engine refused " + path;
  return {};
}

std::string open_drawing_engine(int width, int height, const std::string& folder,
                                std::unique_ptr<platform::gl::offscreen_context>* gl, GLMapper** engine) {
  std::string failed = make_current_gl(width, height, gl);
  if (!failed.empty()) return failed;
  *engine = new_engine_at(folder);
  if (*engine == nullptr) return "no engine";
  vx_mapengine_surface_initmap(*engine, width, height);
  vx_mapengine_surface_create(*engine);
  return hand_over_style_sheet(*engine);
}

unsigned one_texel_texture(const unsigned char rgba[4]) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // The default minifying filter expects mipmaps. With one level only, the texture would count as
  // incomplete and would not be sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

void clear_flat_frame(int width, int height) {
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

TgRenderContext* begin_grid_frame(GLMapper* engine, int width, int height) {
  TgRenderContext* ctx = engine->GetRenderContext();
  const MapState& camera = ctx->GetMapState();
  glViewport(0, 0, width, height);
  // The look's ground, set when the sheet was handed over.
  const float* ground = ctx->groundColor;
  glClearColor(ground[0], ground[1], ground[2], 1);
  // Depth is cleared too, unlike in the flat frame, so values left by an earlier frame cannot hide
  // this one's drawing.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(camera.projectionMatrix);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(camera.viewMatrix);
  ctx->ResetDrawingState();
  // Stays on for the passes; end_grid_frame turns it off before its own reset, so each begin needs
  // its end.
  ctx->SetBufferDataBindState(true);
  return ctx;
}

void end_grid_frame(TgRenderContext* ctx) {
  ctx->SetBufferDataBindState(false);
  ctx->ResetDrawingState();
}

void draw_grid_passes(GLMapper* engine, TgReadyGrids& ready, int width, int height) {
  TgRenderContext* ctx = begin_grid_frame(engine, width, height);
  TgDrawGridPasses(engine->GetEngine(), ctx, ready);
  end_grid_frame(ctx);
}

}  // namespace test_support
