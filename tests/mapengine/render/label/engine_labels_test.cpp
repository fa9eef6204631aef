#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/label/label_maker.hpp"
#include "mapengine/render/label/map_labels_manager.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

// A host that draws a solid square for every glyph asked and hands it over
// before it returns, as the renderer host does on its font queue.
struct LabelsHost {
  GLMapper* engine = nullptr;
  std::vector<uint16_t> asked;
  std::vector<uint8_t> cell;
  static void Glyphs(void* self, const uint16_t* codes, int count) {
    auto* host = static_cast<LabelsHost*>(self);
    for (int i = 0; i < count; ++i) {
      host->asked.push_back(codes[i]);
      vx_mapengine_putcharbitmap(host->engine, codes[i], host->cell.data());
    }
  }
  static void Widths(void*, const uint16_t*, int count, int cell, uint8_t* widths) {
    for (int i = 0; i < count; ++i) widths[i] = static_cast<uint8_t>(cell / 2);
  }
};

// The engine's labels take glyphs through the hand-over entry, ask the host
// for what a label job lacks, and compose its bitmap from them.
TEST(EngineLabels, GlyphHandOverAndLabelJobs) {
  std::string error;
  auto gl = platform::gl::offscreen_context::create(64, 64, &error);
  ASSERT_NE(gl, nullptr) << error;
  ASSERT_TRUE(gl->make_current());
  test_support::temp_dir root;
  vx_mapenv_struct env{};
  std::snprintf(env.dataRoot, sizeof(env.dataRoot), "%s/", root.str().c_str());
  std::snprintf(env.fontSignature, sizeof(env.fontSignature), "test font");
  GLMapper* engine = vx_mapengine_new(&env);
  ASSERT_NE(engine, nullptr);
  vx_mapengine_surface_initmap(engine, 64, 64);
  vx_mapengine_surface_create(engine);
  TgRenderContext* context = engine->GetRenderContext();
  ASSERT_NE(context->labelMaker, nullptr);
  ASSERT_NE(context->labelsManager, nullptr);
  CLabelMaker& maker = *context->labelMaker;
  EXPECT_TRUE(maker.GlyphCache().UsesFiles());

  LabelsHost host;
  host.engine = engine;
  host.cell.assign(static_cast<size_t>(maker.CellSize() * maker.CellSize()), 255);
  vx_mapengine_set_fn_labelsrequired(engine, &LabelsHost::Glyphs, &host);
  vx_mapengine_set_fn_getCharsWidth(engine, &LabelsHost::Widths, &host);
  vx_mapengine_surface_rendermap(engine);  // the frame start copies the width callback
  EXPECT_EQ(maker.Widths().GetCharWidth('a'), maker.CellSize() / 2);

  EXPECT_EQ(vx_mapengine_putcharbitmap(engine, 'x', nullptr), 0);  // ignored
  EXPECT_FALSE(maker.GlyphCache().IsCharFontExisted('x'));
  vx_mapengine_putcharbitmap(engine, 0x4E2D, host.cell.data());
  EXPECT_TRUE(maker.GlyphCache().IsCharFontExisted(0x4E2D));

  LabelDescAsync job;
  job.desc.fontSize = 20;
  job.desc.textColor = 0xFF000000;
  const uint16_t text[] = {0x4E2D, 0x5C71, 'a', 0};
  job.desc.SetName(text);
  job.desc.CalName(&maker.Widths(), false);
  engine->FillRequiredCharsAsync(&job);
  EXPECT_EQ(host.asked, (std::vector<uint16_t>{0x5C71, 'a'}));
  ASSERT_FALSE(job.bitmap.empty());
  EXPECT_EQ(job.bitmap[(1 * job.desc.bitmapWidth + 2) * 4 + 3], 255);  // the first glyph's ink

  vx_mapengine_destroy(engine);
}

}  // namespace
