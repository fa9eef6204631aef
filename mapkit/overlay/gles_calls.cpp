/*
 * Fills the table once, at the first call, with the GL library's functions; the entries are
 * positional, so their order must match the struct's fields.
 */
#include "mapkit/overlay/gles_calls.hpp"

const GLESCalls& realGLESCalls() {
  static const GLESCalls calls{
      glEnable,        glDisable,         glBlendFunc,     glEnableClientState, glDisableClientState, glLineWidth,
      glColor4f,       glVertexPointer,   glTexCoordPointer, glColorPointer,    glDrawArrays,         glDrawElements,
      glTexEnvf,       glTexEnvi,         glDepthMask,     glBindTexture,       glBindBuffer,         glGenTextures,
      glDeleteTextures, glTexParameteri,  glTexImage2D,
  };
  return calls;
}
