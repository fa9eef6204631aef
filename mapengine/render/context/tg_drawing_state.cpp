/*
 * Moves the fixed-function GL state from one named drawing state to another and leaves out calls
 * that would change nothing. CommitDrawingState compares with m_state, sets what the new state
 * needs and then, while a white texture is set, turns texturing back on for the untextured states.
 * The tracked texture, colour and client arrays form a second record, used only while tracking;
 * code that changes them directly in GL must be followed by Forget or ResetDrawingState.
 */
#include "mapengine/render/context/tg_drawing_state.hpp"

#include <GLES/gl.h>

#include <algorithm>
#include <cstring>

namespace {

void AlphaBlending() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

void TgDrawingState::CommitDrawingState(int32_t state) {
  if (state == m_state) return;
  const bool untextured =
      state == kDrawingStateDepthColour || state == kDrawingStateBlendColour || state == kDrawingStateFlatColour;
  if (m_textureMatrixSet && !untextured) TextureMatrix(false);
  // Each case sets only the state it names and inherits the rest. After kDrawingStateDepthOnly the
  // colour mask stays closed until kDrawingStateDepthColour or kDrawingStateDepthRestore opens it.
  switch (state) {
    case kDrawingStateTexture:
      glDisable(GL_BLEND);
      glEnable(GL_TEXTURE_2D);
      glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
      break;
    case kDrawingStateArrays:
      glEnableClientState(GL_VERTEX_ARRAY);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      if (m_tracking) m_vertexArray = m_texCoordArray = 1;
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
  // Has to follow the switch, whose untextured cases have just disabled GL_TEXTURE_2D.
  if (m_white != 0 && untextured) UntexturedTexturing();
  m_state = state;
}

void TgDrawingState::UntexturedTexturing() {
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, m_white);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // This bind bypasses BindTexture, so m_texture may no longer match GL; left known, a later bind
  // could be skipped wrongly.
  m_textureKnown = false;
  if (!m_textureMatrixSet) TextureMatrix(true);
}

void TgDrawingState::TextureMatrix(bool dropR) {
  GLint mode = GL_MODELVIEW;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  glMatrixMode(GL_TEXTURE);
  if (dropR) {
    // Column-major, with the third column zero: (0.5, 0.25, 1, 1) becomes (0.5, 0.25, 0, 1).
    const GLfloat m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    glLoadMatrixf(m);
  } else {
    glLoadIdentity();
  }
  glMatrixMode(static_cast<GLenum>(mode));
  m_textureMatrixSet = dropR;
}

void TgDrawingState::DrawUntexturedThrough(uint32_t white) {
  m_white = white;
  if (white == 0 && m_textureMatrixSet) TextureMatrix(false);
  // Forces the next commit through even for the same state, as the GL calls it needs may now
  // differ.
  m_state = kDrawingStateNone;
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
  if (m_textureMatrixSet) TextureMatrix(false);
  m_state = kDrawingStateNone;
  Forget();
}

void TgDrawingState::Track(bool on) {
  m_tracking = on;
  Forget();
}

void TgDrawingState::Forget() {
  m_vertexArray = m_texCoordArray = -1;
  m_textureKnown = m_colorKnown = false;
}

void TgDrawingState::BindTexture(uint32_t name) {
  if (m_tracking && m_textureKnown && m_texture == name) return;
  glBindTexture(GL_TEXTURE_2D, name);
  m_texture = name;
  // Known only while tracking, so a bind made untracked never lets a later one be left out.
  m_textureKnown = m_tracking;
}

void TgDrawingState::SetColor(const float rgba[4]) {
  // Compares bytes, so 0.0 and -0.0 count as different, which costs no more than a redundant call.
  if (m_tracking && m_colorKnown && std::memcmp(m_color, rgba, sizeof m_color) == 0) return;
  glColor4f(rgba[0], rgba[1], rgba[2], rgba[3]);
  std::memcpy(m_color, rgba, sizeof m_color);
  m_colorKnown = m_tracking;
}

void TgDrawingState::ClientArrays(bool texCoords) {
  if (!m_tracking || m_vertexArray != 1) glEnableClientState(GL_VERTEX_ARRAY);
  const int8_t want = texCoords ? 1 : 0;
  // Unknown (-1) differs from both 0 and 1, so the first call after Forget always reaches GL.
  if (!m_tracking || m_texCoordArray != want) {
    if (texCoords) {
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
  }
  if (m_tracking) {
    m_vertexArray = 1;
    m_texCoordArray = want;
  }
}

void TgDrawingState::SetCullRect(const float* rect) {
  m_cullSet = rect != nullptr;
  // Copied, so the caller's array need not outlive the call.
  if (rect != nullptr) std::copy(rect, rect + 4, m_cull);
}
