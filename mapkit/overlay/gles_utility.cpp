/*
 * Draws lines, filled regions and icons through a table of GL calls. Lines and regions take one
 * path: the points are thinned, long lists are clipped to the stored window, and each remaining
 * piece is turned into a mesh and drawn at once. The working lists are members reused from draw to
 * draw, and the line builder, clipper and triangulator are made at first need. The default line
 * textures are loaded on demand too; clear releases them and the helpers, and later draws make
 * them again. Drawing, loading and deleting textures need the GL context to be current.
 */
#include "mapkit/overlay/gles_utility.hpp"

#include <cmath>
#include <cstdio>

#include "mapkit/services/qv_resources.hpp"

namespace {

constexpr std::size_t kVertexStride = sizeof(Vertex);

bool PointUsable(const QVGLPoint& p) {
  const double limit = QVLineBuilder::kMaxCoordinate;
  return std::fabs(p.x) <= limit && std::fabs(p.y) <= limit;  // false for NaN
}

// The kit draws from its own memory: a buffer object the engine left bound
// would make GL read the pointers as offsets into it. The engine binds its
// buffers again wherever it uses them.
void UnbindBuffers(const GLESCalls& gl) {
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

QVPoint3 ToPoint(const QVGLPoint& p) { return {static_cast<float>(p.x), static_cast<float>(p.y), 0}; }

// A width the line builder can take as a float; 0 (nothing drawn) else.
float ToWidth(double w) { return w > 0 && w <= QVLineBuilder::kMaxCoordinate ? static_cast<float>(w) : 0.0f; }

// Colour components go to GL as floats in 0..1 (a value that is not a number
// as 0).
GLfloat Unit(double v) { return v > 0 ? static_cast<GLfloat>(v < 1 ? v : 1) : 0.0f; }

}  // namespace

// Four components are red, green, blue and alpha; two are grey and alpha, so {0.5, 1} gives {0.5,
// 0.5, 0.5, 1}. A null colour or another count gives transparent black.
std::array<double, 4> ColorGetComponents(const QVColor* color) {
  if (color == nullptr) return {0, 0, 0, 0};
  const std::vector<double>& c = color->components;
  if (c.size() == 4) return {c[0], c[1], c[2], c[3]};
  if (c.size() == 2) return {c[0], c[0], c[0], c[1]};
  return {0, 0, 0, 0};
}

GLESUtility::GLESUtility() : m_gl(&realGLESCalls()) {}

GLESUtility::~GLESUtility() { clear(); }

QVLineBuilder& GLESUtility::LineBuilder() {
  if (!m_lineBuilder) m_lineBuilder = std::make_unique<QVLineBuilder>();
  return *m_lineBuilder;
}

QVClipper::QVPolygonClipper& GLESUtility::PolygonClipper() {
  if (!m_polygonClipper) m_polygonClipper = std::make_unique<QVClipper::QVPolygonClipper>();
  return *m_polygonClipper;
}

QVTriangulator::QVPolygonTriangulator& GLESUtility::PolygonTriangulator() {
  if (!m_polygonTriangulator) m_polygonTriangulator = std::make_unique<QVTriangulator::QVPolygonTriangulator>();
  return *m_polygonTriangulator;
}

void GLESUtility::setClipWindow(const QVGLPoint* points, int count) {
  if (count != 4 || points == nullptr) {
    std::printf("Clip window count only 4 temporarily.\n");
    return;
  }
  for (int i = 0; i < 4; ++i) {
    // A window the clippers cannot work with keeps the previous one.
    if (!PointUsable(points[i])) {
      std::printf("Clip window points are not finite.\n");
      return;
    }
  }
  // Stored only after all four points pass, so a bad one cannot leave a mix of old and new
  // corners.
  for (int i = 0; i < 4; ++i) m_clipperWindow[i] = ToPoint(points[i]);
}

// Appends the thinned points to out: the first and last are kept, and one between only if it is
// more than limit away from the last kept point on either axis. With y 0, limit 2 and x 0, 1, 3,
// 4, 6 the result is 0, 3, 6.
bool GLESUtility::filterOriginPoints(const QVGLPoint* points, int count, double limit, QVPointList& out) {
  if (points == nullptr || count < 2) return false;
  const std::size_t first = out.size();
  // One pass: a point that is not usable (tested among the thinned-out ones
  // as well) takes back what was appended.
  auto refuse = [&] {
    out.resize(first);
    std::printf("Reduce points error: points are not finite or out of range!\n");
    return false;
  };
  if (!PointUsable(points[0]) || !PointUsable(points[count - 1])) return refuse();
  if (count <= 99) out.reserve(out.size() + static_cast<std::size_t>(count));
  out.push_back(ToPoint(points[0]));
  QVGLPoint reference = points[0];
  for (int i = 1; i < count - 1; ++i) {
    const QVGLPoint& p = points[i];
    const double dx = std::fabs(p.x - reference.x), dy = std::fabs(p.y - reference.y);
    if (dx > limit || dy > limit) {
      if (!PointUsable(p)) return refuse();
      out.push_back(ToPoint(p));
      reference = p;
    } else if (!(dx <= limit && dy <= limit)) {
      return refuse();  // NaN in the point (or in the limit)
    }
  }
  // When all points between were thinned out, the middle one goes in anyway, so a result has at
  // least three points. For a count of 2 the middle index is 0 and the first point appears twice.
  if (out.size() == first + 1) {
    const QVGLPoint& middle = points[(count - 1) / 2];
    if (!PointUsable(middle)) return refuse();
    out.push_back(ToPoint(middle));
  }
  out.push_back(ToPoint(points[count - 1]));
  return true;
}

// Calls draw for each piece left after thinning and clipping; draw returns false to stop. kind 0
// treats the points as a line, any other value as a polygon that may clip into several rings. The
// pieces live in m_thinned, m_rings or m_clipped, so draw must not start another forEachReduced,
// which would overwrite the list in use.
template <class Fn>
void GLESUtility::forEachReduced(const QVGLPoint* points, int count, int kind, double limit, bool looped, Fn draw) {
  m_thinned.clear();
  if (!filterOriginPoints(points, count, limit, m_thinned)) return;
  // Short lists skip the clipper and are drawn whole, even where they leave the window.
  if (m_thinned.size() <= kClipThreshold) {
    draw(m_thinned);
    return;
  }
  if (kind != 0) {
    // Set before each clip, as setClipWindow only stores the corners and clear may have dropped
    // the clipper that knew them.
    PolygonClipper().set4PointsWindow(m_clipperWindow);
    PolygonClipper().clip(m_thinned, 0, m_rings);
    for (const QVPointList& ring : m_rings)
      if (!draw(ring)) return;
    return;
  }
  if (QVClipper::ClipPolyline(m_thinned, looped, m_clipperWindow, 4, 0, m_clipped, &m_clipScratch)) draw(m_clipped);
}

// The same steps as forEachReduced, but with local lists, so the outcome can be moved to the
// caller and the scratch members stay as they are.
void GLESUtility::reducePoints(const QVGLPoint* points, int count, int kind, double limit, bool looped,
                               QVPointListList& result) {
  QVPointList thinned;
  if (!filterOriginPoints(points, count, limit, thinned)) return;
  if (thinned.size() <= kClipThreshold) {
    result.push_back(std::move(thinned));
    return;
  }
  if (kind != 0) {
    PolygonClipper().set4PointsWindow(m_clipperWindow);
    PolygonClipper().clip(thinned, 0, result);
    return;
  }
  QVPointList clipped;
  if (QVClipper::ClipPolyline(thinned, looped, m_clipperWindow, 4, 0, clipped)) result.push_back(std::move(clipped));
}

// Returns the builder's own mesh, to be drawn before the builder is used again, or null when there
// is nothing to draw. A striped line is built without the colour, join and cap.
const Drawable* GLESUtility::convertPoints(const QVPointList& points, const QVColor* color, double lineWidth,
                                           bool looped, QVLineJoinType join, QVLineCapType cap, double limit,
                                           bool striped) {
  if (points.size() < 2) return nullptr;
  QVLineBuilder& builder = LineBuilder();
  // A list the builder refuses must not draw the previous line's mesh.
  builder.Clear();
  const float width = ToWidth(lineWidth);
  if (width == 0) return nullptr;
  if (striped) {
    builder.InitializeStriped(&points, width, looped);
  } else {
    const std::array<double, 4> c = ColorGetComponents(color);
    m_colors.assign(1, Vector4<float>{Unit(c[0]), Unit(c[1]), Unit(c[2]), Unit(c[3])});
    builder.Initialize(&points, width, looped, join, cap, &m_colors);
    m_colors.clear();
  }
  const Drawable& d = builder.GetTriangleDrawable();
  return d.vertices.empty() ? nullptr : &d;
}

// Returns a reference, not a copy: use it before triangulating another ring or calling clear.
const std::vector<std::uint16_t>& GLESUtility::getTriangleIndicesForPoints(const QVPointList& points) {
  return PolygonTriangulator().computeTriangles(points);
}

bool GLESUtility::getInnerPoints(QVPointList& out, const QVPointList& region, double lineWidth) {
  const int code = LineBuilder().getInnerEdge(region, ToWidth(lineWidth), out);
  if (code == 1) {
    std::printf("DrawRegion: Cannot get inner edge since less than 3 points.\n");
    return false;
  }
  return code == 0 || code == 3;
}

// A caller's texture wins and makes dash irrelevant. The default may still be 0 if its image could
// not be loaded.
GLuint GLESUtility::chooseTexture(GLuint given, bool dash) {
  if (given != 0) return given;
  return dash ? lineDashTexture() : lineTexture();
}

void GLESUtility::drawLinesWithPoints(const QVGLPoint* points, int count, const QVColor* strokeColor,
                                      GLuint textureID, double lineWidth, bool looped, QVLineJoinType join,
                                      QVLineCapType cap, bool lineDash, double limit) {
  if (!(lineWidth > 0)) return;
  forEachReduced(points, count, 0, limit, looped, [&](const QVPointList& list) {
    // A nonzero texture selects the striped mesh, so the stroke colour plays no part; with 0 the
    // colour goes into the mesh and modulates the default texture.
    const Drawable* d = convertPoints(list, strokeColor, lineWidth, looped, join, cap, limit, textureID != 0);
    if (d == nullptr) return false;
    drawLinesWithDrawable(*d, chooseTexture(textureID, lineDash));
    return true;
  });
}

void GLESUtility::drawColoredLinesWithPoints(const QVGLPoint* points, int count, const QVColor* strokeColor,
                                             double lineWidth, bool looped, QVLineJoinType join, QVLineCapType cap,
                                             bool lineDash, double limit) {
  drawLinesWithPoints(points, count, strokeColor, 0, lineWidth, looped, join, cap, lineDash, limit);
}

void GLESUtility::drawTexturedLinesWithPoints(const QVGLPoint* points, int count, GLuint textureID,
                                              double lineWidth, bool looped, double limit) {
  // The null colour works because a nonzero texture builds a striped mesh; with texture 0 the line
  // would come out fully transparent.
  drawLinesWithPoints(points, count, nullptr, textureID, lineWidth, looped, QVLineJoinBevel, QVLineCapButt, false,
                      limit);
}

void GLESUtility::drawRegionUsingTriangleFan(bool fan, const QVGLPoint* points, int count, const QVColor* fillColor,
                                             double strokeLineWidth, const QVColor* strokeColor,
                                             GLuint strokeTexture, bool strokeLineDash,
                                             QVLineJoinType strokeLineJoinType, double limit) {
  if (points == nullptr || count < 3) return;
  const bool outline = strokeLineWidth > 0 && (strokeColor != nullptr || strokeTexture != 0);
  forEachReduced(points, count, 1, limit, false, [&](const QVPointList& ring) {
    // A fan fills correctly only where the first point sees the whole ring, as in a convex one;
    // other shapes need the triangulated path.
    if (fan)
      drawRegionWithPoints(ring, nullptr, fillColor, true);
    else
      drawRegionWithPoints(ring, &getTriangleIndicesForPoints(ring), fillColor, false);
    // The outline comes after the fill so that it lies on top. A ring without an outline mesh is
    // just passed over, and the remaining rings are still drawn.
    if (outline) {
      const Drawable* d = convertPoints(ring, strokeColor, strokeLineWidth, true, strokeLineJoinType, QVLineCapButt,
                                        limit, strokeTexture != 0);
      if (d != nullptr) drawLinesWithDrawable(*d, chooseTexture(strokeTexture, strokeLineDash));
    }
    return true;
  });
}

void GLESUtility::drawRegionWithPoints(const QVPointList& points, const std::vector<std::uint16_t>* indices,
                                       const QVColor* fillColor, bool usingFan) {
  const GLESCalls& gl = *m_gl;
  gl.Enable(GL_BLEND);
  // The fill colour is not premultiplied, hence source alpha here, unlike in
  // drawIconWithTextureID.
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.Disable(GL_TEXTURE_2D);
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.LineWidth(1);
  const std::array<double, 4> c = ColorGetComponents(fillColor);
  gl.Color4f(Unit(c[0]), Unit(c[1]), Unit(c[2]), Unit(c[3]));
  if (!points.empty()) {
    UnbindBuffers(gl);
    // Stride 0 means tightly packed, so QVPoint3 has to be exactly three floats.
    gl.VertexPointer(3, GL_FLOAT, 0, points.data());
    if (indices == nullptr || usingFan || indices->size() <= 2)
      gl.DrawArrays(GL_TRIANGLE_FAN, 0, static_cast<GLsizei>(points.size()));
    else
      gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices->size()), GL_UNSIGNED_SHORT, indices->data());
  }
  gl.DisableClientState(GL_VERTEX_ARRAY);
  gl.Disable(GL_BLEND);
}

void GLESUtility::drawLinesWithDrawable(const Drawable& drawable, GLuint textureID) {
  const GLESCalls& gl = *m_gl;
  gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_MODULATE));
  // Lines neither test nor write depth, so overlapping ones blend in drawing order. Depth writing
  // is switched back on below; the depth test is not.
  gl.DepthMask(GL_FALSE);
  gl.Disable(GL_DEPTH_TEST);
  gl.Enable(GL_TEXTURE_2D);
  gl.BindTexture(GL_TEXTURE_2D, textureID);
  gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.EnableClientState(GL_COLOR_ARRAY);
  gl.Enable(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  UnbindBuffers(gl);
  // One draw per part: the pointers start at the part's first vertex, so its
  // 16-bit indices address its own vertices.
  for (const Drawable::Part& part : drawable.parts) {
    if (part.indexCount == 0) continue;
    const Vertex* base = drawable.vertices.data() + part.firstVertex;
    gl.VertexPointer(3, GL_FLOAT, kVertexStride, &base->x);
    gl.TexCoordPointer(2, GL_FLOAT, kVertexStride, &base->s);
    gl.ColorPointer(4, GL_FLOAT, kVertexStride, &base->r);
    gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(part.indexCount), GL_UNSIGNED_SHORT,
                    drawable.indices.data() + part.firstIndex);
  }
  gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.Disable(GL_TEXTURE_2D);
  gl.Disable(GL_BLEND);
  gl.DepthMask(GL_TRUE);
  gl.DisableClientState(GL_COLOR_ARRAY);
  gl.DisableClientState(GL_VERTEX_ARRAY);
}

// The points must run around the quad, from the corner for texture (0, 1) to the one for (0, 0).
// With row 0 uploaded at t = 0, that is bottom left, bottom right, top right, top left of the
// image.
void GLESUtility::drawIconWithTextureID(GLuint textureID, const QVGLPoint* points, int count,
                                        const QVColor* modulateColor) {
  if (points == nullptr || count != 4) return;
  for (int i = 0; i < 4; ++i)
    if (!PointUsable(points[i])) return;
  const GLESCalls& gl = *m_gl;
  const GLfloat quad[12] = {
      static_cast<GLfloat>(points[0].x), static_cast<GLfloat>(points[0].y), 0,
      static_cast<GLfloat>(points[1].x), static_cast<GLfloat>(points[1].y), 0,
      static_cast<GLfloat>(points[2].x), static_cast<GLfloat>(points[2].y), 0,
      static_cast<GLfloat>(points[3].x), static_cast<GLfloat>(points[3].y), 0,
  };
  static const GLfloat kTexture[8] = {0, 1, 1, 1, 1, 0, 0, 0};
  gl.Enable(GL_TEXTURE_2D);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  if (modulateColor != nullptr) {
    const std::array<double, 4> c = ColorGetComponents(modulateColor);
    const GLfloat a = Unit(c[3]);
    // The colour is multiplied by its alpha to match the premultiplied blend below: {1, 0.5, 0,
    // 0.5} becomes (0.5, 0.25, 0, 0.5).
    gl.Color4f(Unit(c[0]) * a, Unit(c[1]) * a, Unit(c[2]) * a, a);
  } else {
    gl.Color4f(1, 1, 1, 1);
  }
  gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl.Enable(GL_BLEND);
  gl.BindTexture(GL_TEXTURE_2D, textureID);
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
  UnbindBuffers(gl);
  gl.VertexPointer(3, GL_FLOAT, 0, quad);
  gl.TexCoordPointer(2, GL_FLOAT, 0, kTexture);
  gl.DrawArrays(GL_TRIANGLE_FAN, 0, 4);
  // quad is gone after the return, so the arrays are switched off before a later draw could read
  // it.
  gl.DisableClientState(GL_VERTEX_ARRAY);
  gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.Disable(GL_TEXTURE_2D);
  gl.BindTexture(GL_TEXTURE_2D, 0);
}

// Writes a fresh texture name over *textureID without deleting an old one, so a texture held there
// has to be released first. repeat applies to both axes.
void GLESUtility::uploadRGBA(const std::uint8_t* pixels, int width, int height, GLuint* textureID, bool repeat) {
  const GLESCalls& gl = *m_gl;
  gl.GenTextures(1, textureID);
  gl.BindTexture(GL_TEXTURE_2D, *textureID);
  // No mipmaps are uploaded, and GL's default minifying filter would leave the texture incomplete
  // without them.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  gl.Disable(GL_TEXTURE_2D);
}

void GLESUtility::loadTextureImage(const platform::graphics::image* image, GLuint* textureID, bool textureTRepeat) {
  if (image == nullptr || textureID == nullptr) return;
  const std::size_t w = image->width > 0 ? static_cast<std::size_t>(image->width) : 0;
  const std::size_t h = image->height > 0 ? static_cast<std::size_t>(image->height) : 0;
  if (w == 0 || h == 0 || image->rgba.size() < w * h * 4) {
    std::printf("textureImage is NULL\n");
    return;
  }
  // The bitmap as a bitmap context holds it: 8 bits per component, alpha
  // last and premultiplied.
  std::vector<std::uint8_t> pixels(w * h * 4, 0);
  for (std::size_t i = 0; i < w * h; ++i) {
    const std::uint8_t* s = &image->rgba[i * 4];
    std::uint8_t* d = &pixels[i * 4];
    const unsigned a = s[3];
    // Adding 127 rounds to nearest: 255 at alpha 128 gives 32767 / 255 = 128, and 200 gives 100.
    for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>((s[k] * a + 127) / 255);
    d[3] = static_cast<std::uint8_t>(a);
  }
  uploadRGBA(pixels.data(), image->width, image->height, textureID, textureTRepeat);
}

// The bytes go up as they are, without the premultiplying of loadTextureImage, so data meant for
// drawIconWithTextureID has to be premultiplied already.
void GLESUtility::loadTextureBuffer(const std::vector<std::uint8_t>* data, QVSize size, GLuint* textureID,
                                    bool textureTRepeat) {
  if (data == nullptr || textureID == nullptr) return;
  // Sizes beyond what GL takes, and data shorter than the size says, upload
  // nothing rather than let GL read past the bytes.
  if (!(size.width >= 1 && size.height >= 1 && size.width <= 65536 && size.height <= 65536)) return;
  const auto w = static_cast<int>(size.width);
  const auto h = static_cast<int>(size.height);
  // Multiplied as size_t, since 65536 x 65536 x 4 would overflow an int.
  if (data->size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) return;
  uploadRGBA(data->data(), w, h, textureID, textureTRepeat);
}

// The slot caches the texture name; a failed load leaves it 0, so the next call tries again.
GLuint GLESUtility::loadLineTexture(const char* name, bool repeat, GLuint* slot) {
  if (*slot == 0) {
    std::shared_ptr<const platform::graphics::image> image = QVResources::sharedResources().imageNamed(name);
    if (image) loadTextureImage(image.get(), slot, repeat);
  }
  return *slot;
}

GLuint GLESUtility::lineTexture() { return loadLineTexture("lineTexture", false, &m_lineTexture); }

// Wraps at the edges, so the dash pattern can run on along a line; lineTexture clamps instead.
GLuint GLESUtility::lineDashTexture() { return loadLineTexture("lineDashTexture", true, &m_lineDashTexture); }

// Zeroing the slot makes a second call harmless and lets loadLineTexture load the image again.
void GLESUtility::clearTexture(GLuint* textureID) {
  if (textureID == nullptr || *textureID == 0) return;
  m_gl->DeleteTextures(1, textureID);
  *textureID = 0;
}

// The clip window is kept, so drawing can resume without setting it again.
void GLESUtility::clear() {
  clearTexture(&m_lineTexture);
  clearTexture(&m_lineDashTexture);
  m_lineBuilder.reset();
  m_polygonTriangulator.reset();
  m_polygonClipper.reset();
}
