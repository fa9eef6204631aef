#include "mapengine/render/label/vx_engine_labels.hpp"

#include <cstring>
#include <string>

#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/label/label_maker.hpp"
#include "mapengine/render/label/map_labels_manager.hpp"
#include "mapengine/render/tg_render_context.hpp"

namespace {

VxEngineLabels* Self(void* context) { return static_cast<VxEngineLabels*>(context); }

}  // namespace

VxEngineLabels::VxEngineLabels(GLMapper* engine) : m_engine(engine) {
  TgRenderContext* context = engine->GetRenderContext();
  const vx_mapenv_struct& env = engine->GetEnv();
  // The setup block's fields may lack their terminators.
  const std::string root(env.dataRoot, strnlen(env.dataRoot, sizeof env.dataRoot));
  const std::string signature(env.fontSignature, strnlen(env.fontSignature, sizeof env.fontSignature));
  m_maker = std::make_unique<CLabelMaker>(root, signature.c_str(), context->screenScale, true);
  m_manager = std::make_unique<MapLabelsManager>(context);
  context->labelMaker = m_maker.get();
  context->labelsManager = m_manager.get();
  GLMapperLabelHooks& hooks = engine->labelHooks;
  hooks.context = this;
  hooks.putGlyph = [](void* c, uint16_t code, const uint8_t* bitmap) { Self(c)->Maker().AddCharFont(code, bitmap); };
  hooks.fillChars = [](void* c, void* job) {
    VxEngineLabels* self = Self(c);
    const auto& slot = self->m_engine->callbacks.labelsrequired;
    self->Maker().FillRequiredChars(static_cast<LabelDescAsync*>(job), slot.fn, slot.context);
  };
  hooks.clearLabels = [](void* c) {
    Self(c)->Manager().ClearLabelItems();
    Self(c)->Maker().TextureCache().Reset();
  };
  hooks.clearSubwayLabels = [](void* c) { Self(c)->Manager().ClearSubwayPointLineLabels(); };
  SyncCallbacks();
}

VxEngineLabels::~VxEngineLabels() {
  GLMapperLabelHooks& hooks = m_engine->labelHooks;
  if (hooks.context == this) {
    hooks.putGlyph = nullptr;
    hooks.fillChars = nullptr;
    hooks.clearLabels = nullptr;
    hooks.clearSubwayLabels = nullptr;
    hooks.context = nullptr;
  }
  TgRenderContext* context = m_engine->GetRenderContext();
  if (context != nullptr) {
    context->labelMaker = nullptr;
    context->labelsManager = nullptr;
  }
  m_manager.reset();
  m_maker.reset();
}

void VxEngineLabels::SyncCallbacks() {
  const auto& slot = m_engine->callbacks.getCharsWidth;
  m_maker->Widths().SetWidthCallback(slot.fn, slot.context);
}
