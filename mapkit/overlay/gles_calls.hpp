#pragma once
// The OpenGL ES 1.1 entry points the drawing kit calls, as one table, so a
// test can put a recording table in place of the real one and check the
// calls (arrays, strides, pointers, index ranges) without a GL context.
//
// Ownership: a table of function pointers; the kit holds a plain pointer to it, which outlives the kit.

#include <GLES/gl.h>

struct GLESCalls {
  void (*Enable)(GLenum);
  void (*Disable)(GLenum);
  void (*BlendFunc)(GLenum, GLenum);
  void (*EnableClientState)(GLenum);
  void (*DisableClientState)(GLenum);
  void (*LineWidth)(GLfloat);
  void (*Color4f)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*VertexPointer)(GLint, GLenum, GLsizei, const void*);
  void (*TexCoordPointer)(GLint, GLenum, GLsizei, const void*);
  void (*ColorPointer)(GLint, GLenum, GLsizei, const void*);
  void (*DrawArrays)(GLenum, GLint, GLsizei);
  void (*DrawElements)(GLenum, GLsizei, GLenum, const void*);
  void (*TexEnvf)(GLenum, GLenum, GLfloat);
  void (*TexEnvi)(GLenum, GLenum, GLint);
  void (*DepthMask)(GLboolean);
  void (*BindTexture)(GLenum, GLuint);
  void (*BindBuffer)(GLenum, GLuint);
  void (*GenTextures)(GLsizei, GLuint*);
  void (*DeleteTextures)(GLsizei, const GLuint*);
  void (*TexParameteri)(GLenum, GLenum, GLint);
  void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
};

// The table of the real GL library.
const GLESCalls& realGLESCalls();
