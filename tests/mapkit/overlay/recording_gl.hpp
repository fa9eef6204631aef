#pragma once
// A GL call table that records what the drawing kit asks of GL instead of
// drawing: the state switches in order, the array pointers with their
// strides, and each draw with the indices it reads (so a test checks that
// every index stays inside the vertices the pointers reach).

#include <GLES/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mapkit/overlay/gles_calls.hpp"

namespace overlay_test {

struct ArrayPointer {
  GLint size = 0;
  GLsizei stride = 0;
  const void* pointer = nullptr;
};

struct DrawCall {
  GLenum mode = 0;
  bool elements = false;
  GLsizei count = 0;
  std::vector<std::uint16_t> indices;  // elements: copied at the call
  ArrayPointer vertex, texCoord, color;
  GLfloat colour[4] = {0, 0, 0, 0};
  GLuint texture = 0;
  std::vector<GLfloat> positions;  // arrays: the points drawn, x y z each
};

struct GLRecord {
  std::vector<std::string> calls;  // "Enable BLEND", "BlendFunc SRC_ALPHA ONE_MINUS_SRC_ALPHA", ...
  std::vector<DrawCall> draws;
  GLuint nextTexture = 1;
  std::vector<GLuint> deleted;
  std::vector<std::pair<int, int>> uploads;  // texture image sizes
  bool deletedWithContext = true;            // every delete ran with a context current
};

// The table; every call goes into `record()`.
const GLESCalls& recordingGLESCalls();
GLRecord& record();

}  // namespace overlay_test
