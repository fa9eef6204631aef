/*
 * Stands in for the OpenGL ES calls with functions that draw nothing and write down what they were
 * asked. Each one adds a line of text to the shared record, and the draw, texture and upload calls
 * also store their details there. Pointer, colour and texture-binding calls first update
 * file-level state, which the next draw copies into its DrawCall, so state has to be set before
 * the draw it belongs to. Code under test gets the functions through the table from
 * recordingGLESCalls, and the results are read from record().
 */
#include "tests/mapkit/overlay/recording_gl.hpp"

#include <EGL/egl.h>

#include <map>

namespace overlay_test {

namespace {

// Set by the latest pointer, colour and bind calls. Nothing here resets them, so they carry over
// from one draw to the next.
ArrayPointer g_vertex, g_texCoord, g_color;
GLfloat g_colour[4] = {0, 0, 0, 0};
GLuint g_texture = 0;

std::string Name(GLenum e) {
  static const std::map<GLenum, const char*> names = {
      {GL_BLEND, "BLEND"},
      {GL_TEXTURE_2D, "TEXTURE_2D"},
      {GL_DEPTH_TEST, "DEPTH_TEST"},
      {GL_VERTEX_ARRAY, "VERTEX_ARRAY"},
      {GL_TEXTURE_COORD_ARRAY, "TEXTURE_COORD_ARRAY"},
      {GL_COLOR_ARRAY, "COLOR_ARRAY"},
      {GL_SRC_ALPHA, "SRC_ALPHA"},
      {GL_ONE_MINUS_SRC_ALPHA, "ONE_MINUS_SRC_ALPHA"},
      {GL_ONE, "ONE"},
      {GL_MODULATE, "MODULATE"},
      {GL_REPEAT, "REPEAT"},
      {GL_CLAMP_TO_EDGE, "CLAMP_TO_EDGE"},
      {GL_LINEAR, "LINEAR"},
      {GL_TEXTURE_MIN_FILTER, "MIN_FILTER"},
      {GL_TEXTURE_MAG_FILTER, "MAG_FILTER"},
      {GL_TEXTURE_WRAP_S, "WRAP_S"},
      {GL_TEXTURE_WRAP_T, "WRAP_T"},
      {GL_ARRAY_BUFFER, "ARRAY_BUFFER"},
      {GL_ELEMENT_ARRAY_BUFFER, "ELEMENT_ARRAY_BUFFER"},
  };
  // A value without an entry is logged as its decimal number.
  auto it = names.find(e);
  return it != names.end() ? it->second : std::to_string(e);
}

void Log(std::string s) { record().calls.push_back(std::move(s)); }

void Enable(GLenum e) { Log("Enable " + Name(e)); }
void Disable(GLenum e) { Log("Disable " + Name(e)); }
void BlendFunc(GLenum a, GLenum b) { Log("BlendFunc " + Name(a) + " " + Name(b)); }
void EnableClientState(GLenum e) { Log("EnableClientState " + Name(e)); }
void DisableClientState(GLenum e) { Log("DisableClientState " + Name(e)); }
// The width is cut to a whole number: 2.5 is logged as "LineWidth 2".
void LineWidth(GLfloat w) { Log("LineWidth " + std::to_string(static_cast<int>(w))); }
void Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  g_colour[0] = r, g_colour[1] = g, g_colour[2] = b, g_colour[3] = a;
  Log("Color4f");
}
void VertexPointer(GLint size, GLenum, GLsizei stride, const void* p) {
  g_vertex = {size, stride, p};
  Log("VertexPointer");
}
void TexCoordPointer(GLint size, GLenum, GLsizei stride, const void* p) {
  g_texCoord = {size, stride, p};
  Log("TexCoordPointer");
}
void ColorPointer(GLint size, GLenum, GLsizei stride, const void* p) {
  g_color = {size, stride, p};
  Log("ColorPointer");
}
// Copies the array addresses, not the data behind them. Enabled flags aren't included; they appear
// only in the call log.
DrawCall Current(GLenum mode, GLsizei count) {
  DrawCall d;
  d.mode = mode;
  d.count = count;
  d.vertex = g_vertex;
  d.texCoord = g_texCoord;
  d.color = g_color;
  for (int i = 0; i < 4; ++i) d.colour[i] = g_colour[i];
  d.texture = g_texture;
  return d;
}
void DrawArrays(GLenum mode, GLint first, GLsizei count) {
  DrawCall d = Current(mode, count);
  const auto* p = static_cast<const GLfloat*>(g_vertex.pointer);
  // The step counts floats, while GL strides count bytes. Stride 0 means tightly packed, so the
  // step is the component count; a stride of 24 bytes gives 6.
  const int step = g_vertex.stride == 0 ? g_vertex.size : g_vertex.stride / static_cast<int>(sizeof(GLfloat));
  for (GLsizei i = first; i < first + count; ++i)
    for (int k = 0; k < 3; ++k) d.positions.push_back(p[i * step + k]);
  record().draws.push_back(std::move(d));
  Log("DrawArrays");
}
void DrawElements(GLenum mode, GLsizei count, GLenum, const void* indices) {
  DrawCall d = Current(mode, count);
  d.elements = true;
  const auto* i = static_cast<const std::uint16_t*>(indices);
  // The indices are read as 16-bit values from client memory whatever type is passed, and copied
  // so the caller may free them afterwards.
  d.indices.assign(i, i + count);
  record().draws.push_back(std::move(d));
  Log("DrawElements");
}
void TexEnvf(GLenum, GLenum, GLfloat v) { Log("TexEnvf " + Name(static_cast<GLenum>(v))); }
void TexEnvi(GLenum, GLenum, GLint v) { Log("TexEnvi " + Name(static_cast<GLenum>(v))); }
void DepthMask(GLboolean on) { Log(on ? "DepthMask on" : "DepthMask off"); }
void BindTexture(GLenum, GLuint t) {
  g_texture = t;
  Log("BindTexture " + std::to_string(t));
}
void BindBuffer(GLenum target, GLuint b) { Log("BindBuffer " + Name(target) + " " + std::to_string(b)); }
void GenTextures(GLsizei n, GLuint* out) {
  // The counter lives in the record, so names go on rising across calls: from 5, a request for two
  // gives 5 and 6.
  for (GLsizei i = 0; i < n; ++i) out[i] = record().nextTexture++;
  Log("GenTextures");
}
void DeleteTextures(GLsizei n, const GLuint* t) {
  for (GLsizei i = 0; i < n; ++i) record().deleted.push_back(t[i]);
  // One deletion without a current EGL context clears the flag, and later deletions don't set it
  // again.
  if (eglGetCurrentContext() == EGL_NO_CONTEXT) record().deletedWithContext = false;
  Log("DeleteTextures");
}
void TexParameteri(GLenum, GLenum p, GLint v) { Log("TexParameteri " + Name(p) + " " + Name(static_cast<GLenum>(v))); }
void TexImage2D(GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum, GLenum, const void*) {
  record().uploads.emplace_back(w, h);
  Log("TexImage2D");
}

}  // namespace

GLRecord& record() {
  static GLRecord r;
  return r;
}

const GLESCalls& recordingGLESCalls() {
  // Entries are matched by position, so their order must follow GLESCalls. Swapping two with the
  // same signature, such as Enable and Disable, would still compile.
  static const GLESCalls calls{
      Enable,    Disable,     BlendFunc,    EnableClientState, DisableClientState, LineWidth,     Color4f,
      VertexPointer, TexCoordPointer, ColorPointer, DrawArrays, DrawElements, TexEnvf, TexEnvi,
      DepthMask, BindTexture, BindBuffer,   GenTextures,       DeleteTextures,     TexParameteri, TexImage2D,
  };
  return calls;
}

}  // namespace overlay_test
