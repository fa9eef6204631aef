#pragma once
// The GL drawing state switcher: each drawing step names the state it needs
// and the switcher sets the GL state only when that differs from the one in
// force. GL thread only, with the context current.

#include <cstdint>

enum MAPDRAWINGSTATE : int32_t {
  kDrawingStateNone = 0,
  kDrawingStateTexture = 1,        // blending off, 2D texturing on, REPLACE
  kDrawingStateArrays = 2,         // vertex and texture coordinate arrays on
  kDrawingStateBlendTexture = 4,   // alpha blending, 2D texturing on, MODULATE
  kDrawingStateDepthOnly = 8,      // depth test LESS with writes, no colour writes
  kDrawingStateDepthColour = 16,   // depth test LEQUAL with writes, blending, colour writes
  kDrawingStateBlendColour = 32,   // no texturing, alpha blending
  kDrawingStateFlatColour = 64,    // no texturing, no blending
  kDrawingStateDepthRestore = 128, // colour writes, depth test LESS with writes
};

class TgDrawingState {
 public:
  // Sets the GL state of `state` unless it is the current one; a value
  // outside the table sets nothing but still becomes current.
  void CommitDrawingState(int32_t state);
  // Arrays off, texture 0, texturing, depth test (function LESS), blending
  // and face culling off; no current state.
  void ResetDrawingState();
  int32_t Current() const { return m_state; }

  // While tracking (the frame's grid passes, where only the drawables draw)
  // the drawables bind their textures, set their colour and switch their
  // client arrays through here, and a call that would leave GL's state as it
  // is, is left out. Not tracking, every call is made. Turning tracking on
  // or off, and Forget(), drop what is known of that state, as other code
  // sets it directly.
  void Track(bool on);
  bool Tracking() const { return m_tracking; }
  void Forget();
  void BindTexture(uint32_t name);
  void SetColor(const float rgba[4]);
  // The vertex array on; the texture coordinate array on or off.
  void ClientArrays(bool texCoords);

  // The part of the ground plane (GL units: x0, y0, x1, y1) outside of which
  // nothing drawn can reach the window, set by the frame for its building
  // pass in flat views: geometry pieces wholly outside it are left out of
  // the draws (they would give no pixel). Null when there is none.
  void SetCullRect(const float* rect);

  // While `white` (a 1 x 1 opaque white texture) is set, the states without
  // texture draw through it instead: texturing on, MODULATE, and a texture
  // matrix that is not the identity (it drops the unused r coordinate), so
  // that the fixed texture coordinate still reaches the fragments as an
  // interpolated one. The picture is the same (colour times white), and GL
  // draws them with the triangle set-up of the textured states: in a new
  // context, GL then makes one set-up program rather than two before the
  // first picture. Zero ends it (the next state set is the real one).
  void DrawUntexturedThrough(uint32_t white);
  bool DrawingUntexturedThrough() const { return m_white != 0; }
  const float* CullRect() const { return m_cullSet ? m_cull : nullptr; }

 private:
  void UntexturedTexturing();
  void TextureMatrix(bool dropR);

  uint32_t m_white = 0;
  bool m_textureMatrixSet = false;
  bool m_cullSet = false;
  float m_cull[4] = {};
  int32_t m_state = kDrawingStateNone;
  bool m_tracking = false;
  // What is known while tracking: -1 unknown, else off (0) or on (1).
  int8_t m_vertexArray = -1, m_texCoordArray = -1;
  bool m_textureKnown = false, m_colorKnown = false;
  uint32_t m_texture = 0;
  float m_color[4] = {};
};
