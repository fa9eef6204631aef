#include "mapengine/render/context/tg_drawing_state.hpp"

#include <GLES/gl.h>

namespace {

void AlphaBlending() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

void TgDrawingState::CommitDrawingState(int32_t state) {
  if (state == m_state) return;
  switch (state) {
    case kDrawingStateTexture:
      glDisable(GL_BLEND);
      glEnable(GL_TEXTURE_2D);
      glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
      break;
    case kDrawingStateArrays:
      glEnableClientState(GL_VERTEX_ARRAY);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      break;
    case kDrawingStateBlendTexture:
      AlphaBlending();
      glEnable(GL_TEXTURE_2D);
      glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      break;
    case kDrawingStateDepthOnly:
      glDisable(GL_TEXTURE_2D);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LESS);
      glDepthMask(GL_TRUE);
      glDisable(GL_BLEND);
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      break;
    case kDrawingStateDepthColour:
      glDisable(GL_TEXTURE_2D);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LEQUAL);
      glDepthMask(GL_TRUE);
      AlphaBlending();
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      break;
    case kDrawingStateBlendColour:
      glDisable(GL_TEXTURE_2D);
      AlphaBlending();
      break;
    case kDrawingStateFlatColour:
      glDisable(GL_BLEND);
      glDisable(GL_TEXTURE_2D);
      break;
    case kDrawingStateDepthRestore:
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glDepthFunc(GL_LESS);
      glDepthMask(GL_TRUE);
      glEnable(GL_DEPTH_TEST);
      break;
    default:
      break;
  }
  m_state = state;
}

void TgDrawingState::ResetDrawingState() {
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  m_state = kDrawingStateNone;
}
