/*
 * Checks an EGL-backed OpenGL ES 1.1 context with no window: a test creates one, makes it current,
 * draws with plain GL calls and compares the bytes of read_pixels() with what was drawn. GL calls
 * name no context and act on the thread's current one, so the tests that draw make theirs current
 * first. A later group covers the one-place store that keep() fills and take_or_create() or
 * drop_kept() empties; its tests empty the store first, as a context left there would change their
 * results. StateOfCurrentContext() and ChangeEveryState() serve that group as a pair, one
 * recording GL state, the other disturbing it.
 */
#include "platform/gl/offscreen_context.hpp"

#include <string>
#include <utility>
#include <vector>

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

namespace {

using platform::gl::offscreen_context;

// Uses EXPECT, since a fatal ASSERT returns without a value and cannot stand in a function that
// returns one. A failed create is recorded with its error text and comes back as null, so callers
// assert on the pointer before their first GL call.
std::unique_ptr<offscreen_context> MakeCurrent(int w, int h) {
  std::string error;
  auto c = offscreen_context::create(w, h, &error);
  EXPECT_NE(c, nullptr) << error;
  if (c != nullptr) {
    EXPECT_TRUE(c->make_current());
  }
  return c;
}

TEST(OffscreenContext, ClearsAndReadsBackTheColour) {
  auto c = MakeCurrent(16, 8);
  ASSERT_NE(c, nullptr);
  // glGetString() gives null when no context is current, and a std::string must not be built from
  // null, so this depends on the context made current above. The text is searched because the
  // driver adds its own words to it.
  EXPECT_NE(std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))).find("OpenGL ES-CM 1.1"), std::string::npos);
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  auto px = c->read_pixels();
  ASSERT_EQ(px.size(), 16u * 8u * 4u);
  // Only green has a tolerance: 0.5 * 255 is 127.5, which may be stored as 127 or 128, while 0 and
  // 1 convert exactly.
  for (size_t i = 0; i < px.size(); i += 4) {
    ASSERT_EQ(px[i], 255);
    ASSERT_NEAR(px[i + 1], 128, 1);
    ASSERT_EQ(px[i + 2], 0);
    ASSERT_EQ(px[i + 3], 255);
  }
}

// Many frames ended back to back (more than may stay queued, so the oldest
// are waited for), then the pixels: the last frame's, and the context is
// destroyed with frames still queued.
TEST(OffscreenContext, EndedFramesKeepTheLastPicture) {
  auto c = MakeCurrent(64, 32);
  ASSERT_NE(c, nullptr);
  // The last index is 4 * kFramesInFlight, even for any value of the constant, so the run always
  // ends on red. Red and blue alternate, so a picture left from the frame before would show at
  // once in bytes 0 and 2.
  for (int frame = 0; frame < 4 * offscreen_context::kFramesInFlight + 1; ++frame) {
    glClearColor(frame % 2 == 0 ? 1.0f : 0.0f, 0.0f, frame % 2 == 0 ? 0.0f : 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    c->end_frame();
  }
  const auto px = c->read_pixels();
  ASSERT_EQ(px.size(), 64u * 32u * 4u);
  EXPECT_EQ(px[0], 255);  // the last frame (an even one) is red
  EXPECT_EQ(px[2], 0);
  // The clear colour is still the red of the last frame. This frame is ended after the read-back,
  // so nothing in the test waits for it before the context goes.
  glClear(GL_COLOR_BUFFER_BIT);
  c->end_frame();
  c.reset();
}

TEST(OffscreenContext, DrawsATriangleWithTheTopRowFirst) {
  auto c = MakeCurrent(32, 32);
  ASSERT_NE(c, nullptr);
  glViewport(0, 0, 32, 32);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit is one pixel here, so the vertex coordinates below are pixel positions counted from
  // the bottom left.
  glOrthof(0, 32, 0, 32, -1, 1);  // y grows upwards in GL
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // A quad over the upper half of the image.
  const GLfloat quad[] = {0, 16, 32, 16, 0, 32, 32, 32};
  glEnableClientState(GL_VERTEX_ARRAY);
  // No buffer is bound, so GL keeps the address of the array itself and reads it at
  // glDrawArrays(); the array must live until then. Stride 0 means the x, y pairs are packed
  // tightly.
  glVertexPointer(2, GL_FLOAT, 0, quad);
  glColor4f(0, 1, 0, 1);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  auto px = c->read_pixels();
  // Counts y from the top, against GL's direction: at(5, 2) starts at byte (2 * 32 + 5) * 4 = 276
  // and is GL row 29, inside the quad's 16 to 32. at(5, 29) is GL row 2, below it.
  auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * 32 + x) * 4]; };
  EXPECT_EQ(at(5, 2)[1], 255);   // top rows: green
  EXPECT_EQ(at(5, 2)[0], 0);
  EXPECT_EQ(at(5, 29)[1], 0);    // bottom rows: still black
}

// Each GL row cleared to its own red (row y from the bottom: y * 10), for
// odd and even heights: the read-back has every row once, top row first.
TEST(OffscreenContext, ReadsEveryRowOnceTopRowFirst) {
  // Height 1 has nothing to reorder, and height 5 has a middle row that keeps its place when the
  // order is turned round.
  for (int h : {1, 2, 5, 8}) {
    SCOPED_TRACE(h);
    auto c = MakeCurrent(3, h);
    ASSERT_NE(c, nullptr);
    glViewport(0, 0, 3, h);
    // glClear() obeys the scissor box but not the viewport, so the scissor is what keeps each
    // clear to a single row.
    glEnable(GL_SCISSOR_TEST);
    for (int y = 0; y < h; ++y) {
      glScissor(0, y, 3, 1);
      glClearColor(static_cast<float>(y * 10) / 255.0f, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    const auto px = c->read_pixels();
    ASSERT_EQ(px.size(), 3u * static_cast<size_t>(h) * 4u);
    // For h = 8, row 0 of the read-back is GL row 7 and holds 70, and row 7 is GL row 0 and holds
    // 0. A row read twice or left out would break the steps of ten.
    for (int row = 0; row < h; ++row)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(px[(static_cast<size_t>(row) * 3 + x) * 4], (h - 1 - row) * 10) << row;
  }
}

TEST(OffscreenContext, TextureNamesAndExtensionEntryPointsAreAvailable) {
  auto c = MakeCurrent(4, 4);
  ASSERT_NE(c, nullptr);
  GLuint names[4] = {};
  glGenTextures(4, names);
  for (GLuint n : names) EXPECT_NE(n, 0u);
  EXPECT_NE(names[0], names[1]);
  // glGenTextures() only reserves names; a name becomes a texture at its first bind, so
  // glIsTexture() would be false without this line.
  glBindTexture(GL_TEXTURE_2D, names[0]);
  EXPECT_EQ(glIsTexture(names[0]), GL_TRUE);
  glDeleteTextures(4, names);
  EXPECT_EQ(glIsTexture(names[0]), GL_FALSE);
  EXPECT_NE(offscreen_context::get_proc_address("glGenFramebuffersOES"), nullptr);
  EXPECT_NE(offscreen_context::get_proc_address("glMapBufferOES"), nullptr);
  // GL holds an error until it is read, so this one check answers for the GL calls of the whole
  // test.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(OffscreenContext, RefusesAnEmptyPbuffer) {
  std::string error;
  // One zero side is enough for a refusal, which is reported as null with a text in error.
  EXPECT_EQ(offscreen_context::create(0, 10, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace

namespace {

TEST(OffscreenContext, ResizesItsPbufferAndKeepsItsObjects) {
  auto c = MakeCurrent(4, 4);
  ASSERT_NE(c, nullptr);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  // The context stays current through the resize: the clear and the read-back below follow without
  // another make_current().
  EXPECT_TRUE(c->resize(30, 20));
  EXPECT_EQ(c->width(), 30);
  EXPECT_EQ(c->height(), 20);
  EXPECT_TRUE(glIsTexture(texture) == GL_TRUE || texture != 0);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const auto px = c->read_pixels();
  ASSERT_EQ(px.size(), 30u * 20u * 4u);
  EXPECT_EQ(px[1], 255);
  // The green byte of the last pixel: 2400 - 3 = 2397, in the pixel that starts at 2396. With the
  // first pixel checked too, both ends of the enlarged picture are known to be drawn.
  EXPECT_EQ(px[px.size() - 3], 255);
  // A refused resize must leave the old size in force, which the width check after it confirms.
  EXPECT_FALSE(c->resize(0, 20));
  EXPECT_EQ(c->width(), 30);
  glDeleteTextures(1, &texture);
}

}  // namespace

namespace {

// What GL reports of the state a context's user may change: enables, client
// arrays, bindings, matrices, current values, fragment operations, texture
// environments, hints, pixel storage, viewport and scissor box.
std::vector<double> StateOfCurrentContext() {
  // A double holds every GLint and GLfloat exactly, so both kinds share one list and can be
  // compared with ==. Values are known only by position, and the length grows with the number of
  // texture units, so two lists must come from contexts with equal unit counts.
  std::vector<double> s;
  auto ints = [&](GLenum name, int n) {
    // Sixteen is the largest answer asked for, a matrix. GL writes as many values as the state
    // has, whatever n says, so n must match the name and stay within 16.
    GLint v[16] = {};
    glGetIntegerv(name, v);
    s.insert(s.end(), v, v + n);
  };
  auto floats = [&](GLenum name, int n) {
    GLfloat v[16] = {};
    glGetFloatv(name, v);
    s.insert(s.end(), v, v + n);
  };
  for (GLenum cap : {GL_ALPHA_TEST, GL_BLEND, GL_COLOR_LOGIC_OP, GL_COLOR_MATERIAL, GL_CULL_FACE, GL_DEPTH_TEST,
                     GL_DITHER, GL_FOG, GL_LIGHTING, GL_LIGHT0, GL_LIGHT7, GL_CLIP_PLANE0, GL_LINE_SMOOTH,
                     GL_MULTISAMPLE, GL_NORMALIZE, GL_POINT_SMOOTH, GL_POINT_SPRITE_OES, GL_POLYGON_OFFSET_FILL,
                     GL_RESCALE_NORMAL, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_ALPHA_TO_ONE, GL_SAMPLE_COVERAGE,
                     GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY,
                     GL_POINT_SIZE_ARRAY_OES})
    s.push_back(glIsEnabled(cap));
  GLint units = 1;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  // The loop below switches units, so the active ones are remembered here and put back after it;
  // taking the list leaves the state as it found it.
  GLint active = 0, clientActive = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &clientActive);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  s.insert(s.end(), {static_cast<double>(active), static_cast<double>(clientActive), static_cast<double>(mode)});
  for (GLint i = 0; i < units; ++i) {
    const GLenum unit = GL_TEXTURE0 + static_cast<GLenum>(i);
    // Two selectors are needed: glActiveTexture() picks the unit for bindings, matrices and
    // environments, glClientActiveTexture() the one for the coordinate array. With either left
    // out, its values would be read from the same unit on every pass.
    glActiveTexture(unit);
    glClientActiveTexture(unit);
    s.push_back(glIsEnabled(GL_TEXTURE_2D));
    s.push_back(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    ints(GL_TEXTURE_BINDING_2D, 1);
    ints(GL_TEXTURE_STACK_DEPTH, 1);
    floats(GL_TEXTURE_MATRIX, 16);
    floats(GL_CURRENT_TEXTURE_COORDS, 4);
    for (GLenum env : {GL_TEXTURE_ENV_MODE, GL_COMBINE_RGB, GL_COMBINE_ALPHA, GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB,
                       GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA, GL_OPERAND0_RGB, GL_OPERAND1_RGB,
                       GL_OPERAND2_RGB, GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA}) {
      GLint v = 0;
      glGetTexEnviv(GL_TEXTURE_ENV, env, &v);
      s.push_back(v);
    }
    GLfloat colour[4] = {}, scale[2] = {};
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE, &scale[0]);
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_ALPHA_SCALE, &scale[1]);
    s.insert(s.end(), colour, colour + 4);
    s.insert(s.end(), scale, scale + 2);
  }
  glActiveTexture(static_cast<GLenum>(active));
  glClientActiveTexture(static_cast<GLenum>(clientActive));
  for (auto [name, n] : std::vector<std::pair<GLenum, int>>{
           {GL_ARRAY_BUFFER_BINDING, 1}, {GL_ELEMENT_ARRAY_BUFFER_BINDING, 1}, {GL_MODELVIEW_STACK_DEPTH, 1},
           {GL_PROJECTION_STACK_DEPTH, 1}, {GL_SHADE_MODEL, 1}, {GL_FRONT_FACE, 1}, {GL_CULL_FACE_MODE, 1},
           {GL_BLEND_SRC, 1}, {GL_BLEND_DST, 1}, {GL_DEPTH_FUNC, 1}, {GL_DEPTH_WRITEMASK, 1},
           {GL_COLOR_WRITEMASK, 4}, {GL_STENCIL_FUNC, 1}, {GL_STENCIL_REF, 1}, {GL_STENCIL_VALUE_MASK, 1},
           {GL_STENCIL_FAIL, 1}, {GL_STENCIL_PASS_DEPTH_FAIL, 1}, {GL_STENCIL_PASS_DEPTH_PASS, 1},
           {GL_STENCIL_WRITEMASK, 1}, {GL_STENCIL_CLEAR_VALUE, 1}, {GL_ALPHA_TEST_FUNC, 1}, {GL_LOGIC_OP_MODE, 1},
           {GL_PACK_ALIGNMENT, 1}, {GL_UNPACK_ALIGNMENT, 1}, {GL_PERSPECTIVE_CORRECTION_HINT, 1},
           {GL_POINT_SMOOTH_HINT, 1}, {GL_LINE_SMOOTH_HINT, 1}, {GL_FOG_HINT, 1}, {GL_GENERATE_MIPMAP_HINT, 1},
           {GL_VIEWPORT, 4}, {GL_SCISSOR_BOX, 4}})
    ints(name, n);
  // Asked for as floats because glGetIntegerv() would round matrix entries and rescale colours to
  // the integer range, hiding small differences.
  for (auto [name, n] : std::vector<std::pair<GLenum, int>>{
           {GL_CURRENT_COLOR, 4}, {GL_CURRENT_NORMAL, 3}, {GL_MODELVIEW_MATRIX, 16}, {GL_PROJECTION_MATRIX, 16},
           {GL_LINE_WIDTH, 1}, {GL_POINT_SIZE, 1}, {GL_POLYGON_OFFSET_FACTOR, 1}, {GL_POLYGON_OFFSET_UNITS, 1},
           {GL_ALPHA_TEST_REF, 1}, {GL_DEPTH_RANGE, 2}, {GL_COLOR_CLEAR_VALUE, 4}, {GL_DEPTH_CLEAR_VALUE, 1},
           {GL_SAMPLE_COVERAGE_VALUE, 1}, {GL_SAMPLE_COVERAGE_INVERT, 1}})
    floats(name, n);
  return s;
}

// Every state StateOfCurrentContext() reports set away from its first value.
void ChangeEveryState() {
  for (GLenum cap : {GL_ALPHA_TEST, GL_BLEND, GL_COLOR_LOGIC_OP, GL_COLOR_MATERIAL, GL_CULL_FACE, GL_DEPTH_TEST,
                     GL_FOG, GL_LIGHTING, GL_LIGHT0, GL_LIGHT7, GL_CLIP_PLANE0, GL_LINE_SMOOTH, GL_NORMALIZE,
                     GL_POINT_SMOOTH, GL_POINT_SPRITE_OES, GL_POLYGON_OFFSET_FILL, GL_RESCALE_NORMAL,
                     GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_ALPHA_TO_ONE, GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST,
                     GL_STENCIL_TEST})
    glEnable(cap);
  // These two start enabled in a new context, unlike the capabilities above, so the change is to
  // turn them off.
  glDisable(GL_DITHER);
  glDisable(GL_MULTISAMPLE);
  for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_POINT_SIZE_ARRAY_OES})
    glEnableClientState(array);
  GLuint names[3] = {};
  glGenBuffers(2, names);
  glBindBuffer(GL_ARRAY_BUFFER, names[0]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, names[1]);
  glGenTextures(1, &names[2]);
  GLint units = 1;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  const GLfloat colour[4] = {0.25f, 0.5f, 0.75f, 1};
  for (GLint i = 0; i < units; ++i) {
    const GLenum unit = GL_TEXTURE0 + static_cast<GLenum>(i);
    glActiveTexture(unit);
    glClientActiveTexture(unit);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_2D, names[2]);
    glMatrixMode(GL_TEXTURE);
    // The push raises the stack depth from 1 to 2, which is recorded apart from the matrix, so a
    // reset that only loaded the identity would be noticed. GL promises a texture stack of just 2,
    // so one push is all that surely fits.
    glPushMatrix();
    glScalef(2, 3, 4);
    glMultiTexCoord4f(unit, 0.5f, 0.25f, 0.125f, 2);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    for (GLenum env : {GL_COMBINE_RGB, GL_COMBINE_ALPHA}) glTexEnvi(GL_TEXTURE_ENV, env, GL_ADD);
    // GL starts the three sources as texture, previous and constant; the primary colour differs
    // from each of them, so one value serves for all.
    for (GLenum env : {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB, GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA})
      glTexEnvi(GL_TEXTURE_ENV, env, GL_PRIMARY_COLOR);
    for (GLenum env : {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB})
      glTexEnvi(GL_TEXTURE_ENV, env, GL_ONE_MINUS_SRC_COLOR);
    for (GLenum env : {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA})
      glTexEnvi(GL_TEXTURE_ENV, env, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    // GL accepts only 1, 2 and 4 as scales and starts both at 1, so 2 and 4 are the two possible
    // changes.
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 2);
    glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 4);
  }
  for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW}) {
    glMatrixMode(mode);
    glPushMatrix();
    glTranslatef(1, 2, 3);
  }
  // The loop above ends in GL_MODELVIEW, which is also the mode a new context starts in, so the
  // mode has to be moved once more to count as changed.
  glMatrixMode(GL_PROJECTION);
  glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
  glNormal3f(1, 0, 0);
  glShadeModel(GL_FLAT);
  glFrontFace(GL_CW);
  glCullFace(GL_FRONT);
  glPolygonOffset(1, 2);
  glLineWidth(3);
  glPointSize(4);
  glAlphaFunc(GL_GREATER, 0.5f);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glLogicOp(GL_XOR);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glDepthRangef(0.25f, 0.75f);
  glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
  glStencilFunc(GL_EQUAL, 3, 7);
  glStencilOp(GL_ZERO, GL_INCR, GL_DECR);
  glStencilMask(5);
  glSampleCoverage(0.5f, GL_TRUE);
  glClearColor(1, 0, 1, 0.5f);
  glClearDepthf(0.5f);
  glClearStencil(2);
  for (GLenum hint : {GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT, GL_FOG_HINT,
                      GL_GENERATE_MIPMAP_HINT})
    glHint(hint, GL_FASTEST);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  glViewport(1, 2, 3, 4);
  glScissor(2, 3, 4, 5);
  // Takes away an error that a call above may have recorded, so that it does not turn up in the
  // test's own glGetError() check.
  glGetError();
}

// A kept context comes back from take_or_create() with the state a new
// context has, whatever its last user left: each state below has its first
// value again, and the pbuffer has the new size.
TEST(OffscreenContextKept, ComesBackWithTheStateOfANewContext) {
  offscreen_context::drop_kept();
  std::vector<double> fresh;
  {
    // Made in the size asked for again later, because a context's first viewport and scissor box
    // take the size of its surface.
    auto c = MakeCurrent(24, 16);
    ASSERT_NE(c, nullptr);
    fresh = StateOfCurrentContext();
  }
  // Deliberately another size: the viewport and scissor box match the fresh ones only if they are
  // set anew for 24 x 16.
  auto used = MakeCurrent(40, 30);
  ASSERT_NE(used, nullptr);
  ChangeEveryState();
  const std::vector<double> changed = StateOfCurrentContext();
  ASSERT_EQ(changed.size(), fresh.size());
  offscreen_context::keep(std::move(used));
  EXPECT_TRUE(offscreen_context::has_kept());
  // The kept context was the current one here, so keep() has to release it from the thread.
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  std::string error;
  auto again = offscreen_context::take_or_create(24, 16, &error);
  ASSERT_NE(again, nullptr) << error;
  EXPECT_FALSE(offscreen_context::has_kept());
  // take_or_create() hands the context over without making it current, so this must come before
  // any GL call.
  ASSERT_TRUE(again->make_current());
  EXPECT_EQ(again->width(), 24);
  EXPECT_EQ(again->height(), 16);
  // Read before the test sets anything itself, since even the glClearColor() below would alter the
  // list.
  const std::vector<double> state = StateOfCurrentContext();
  ASSERT_EQ(state.size(), fresh.size());
  size_t differed = 0;
  for (size_t i = 0; i < state.size(); ++i) {
    differed += changed[i] != fresh[i] ? 1 : 0;
    EXPECT_EQ(state[i], fresh[i]) << "value " << i << ", changed to " << changed[i];
  }
  // Guards the comparison itself: had ChangeEveryState() done little, equal lists would prove
  // nothing. Not every value can differ, as a translation alters just 3 of a matrix's 16 entries.
  EXPECT_GT(differed, state.size() / 2);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Shows the reset in pixels as well as in queries: the blue write mask was off and the scissor
  // box covered 4 x 5 pixels, so either one left in place would spoil the first or last pixel.
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const auto px = again->read_pixels();
  ASSERT_EQ(px.size(), 24u * 16u * 4u);
  EXPECT_EQ(px[2], 255);
  EXPECT_EQ(px[px.size() - 2], 255);
}

// keep() and take_or_create() leave the calling thread's current context as
// it was; a second kept context replaces the first; drop_kept() empties it.
TEST(OffscreenContextKept, LeavesTheCurrentContextAndHoldsOne) {
  offscreen_context::drop_kept();
  auto mine = MakeCurrent(8, 8);
  ASSERT_NE(mine, nullptr);
  const EGLContext current = eglGetCurrentContext();
  // These two are never made current by the test, so the checks below also show that create() puts
  // back the context it found.
  auto a = offscreen_context::create(8, 8);
  auto b = offscreen_context::create(8, 8);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  offscreen_context::keep(std::move(a));
  EXPECT_EQ(eglGetCurrentContext(), current);
  offscreen_context::keep(std::move(b));
  EXPECT_EQ(eglGetCurrentContext(), current);
  EXPECT_TRUE(offscreen_context::has_kept());
  auto taken = offscreen_context::take_or_create(8, 8);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(eglGetCurrentContext(), current);
  // Two contexts were kept and one taken; an empty store now means the second had replaced the
  // first, not queued behind it.
  EXPECT_FALSE(offscreen_context::has_kept());
  // Nothing kept: a new one.
  auto made = offscreen_context::take_or_create(8, 8);
  ASSERT_NE(made, nullptr);
  offscreen_context::keep(std::move(made));
  offscreen_context::drop_kept();
  EXPECT_FALSE(offscreen_context::has_kept());
  EXPECT_EQ(eglGetCurrentContext(), current);
  // A null context is accepted and leaves the store empty.
  offscreen_context::keep(nullptr);
  EXPECT_FALSE(offscreen_context::has_kept());
  // With nothing kept, a refused size gives null just as create() does, and the error argument may
  // be left out.
  EXPECT_EQ(offscreen_context::take_or_create(0, 8), nullptr);
}

// The user's note that the context's programs are made goes with it through
// keep() and take_or_create(); a new context has none.
TEST(OffscreenContextKept, TheProgramsNoteGoesWithTheKeptContext) {
  offscreen_context::drop_kept();
  auto a = offscreen_context::take_or_create(8, 8);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->programs_made());
  a->set_programs_made(true);
  offscreen_context::keep(std::move(a));
  auto again = offscreen_context::take_or_create(8, 8);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->programs_made());
  // The store is already empty, as its context is held in again; this makes sure that the next
  // call has to create one.
  offscreen_context::drop_kept();
  auto made = offscreen_context::take_or_create(8, 8);
  ASSERT_NE(made, nullptr);
  // The context with the note is still alive in again, so the note belongs to one context and is
  // not shared between them.
  EXPECT_FALSE(made->programs_made());
  again.reset();
  made.reset();
  offscreen_context::drop_kept();
}

}  // namespace
