#pragma once
// The GL drawing kit through which every overlay view draws with OpenGL ES
// 1.1 inside the map engine's frame. It takes lists of GL points (x, y
// doubles in the engine's GL coordinates, widths as GL lengths), thins them,
// clips long ones against its four-point clip window, turns lines into
// triangles with the line builder, fills regions by a triangle fan or by the
// triangulator and issues the GL calls; it also uploads textures and draws
// textured quads.
//
// Point lists whose coordinates are not finite or lie beyond the line
// builder's range are refused at thinning with a printed message and draw
// nothing.
//
// Threads: the map view's GL thread only, with its context current. The kit
// is shared by all overlay views of one map view; the results it hands out
// (the drawable, the triangle indices) belong to its working objects and are
// overwritten by the next call of the same kind.
//
// Ownership: owned by the renderer host; the GL call table and point lists it is handed are not kept past the call.

#include <GLES/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "mapkit/overlay/gles_calls.hpp"
#include "mapkit/overlay/qv_clipper.hpp"
#include "mapkit/overlay/qv_geometry_types.hpp"
#include "mapkit/overlay/qv_line_builder.hpp"
#include "mapkit/overlay/qv_polygon_triangulator.hpp"
#include "platform/graphics/image.hpp"

// A colour as the platform gives it: its components in its colour space's
// order, with alpha last (grey and alpha, or red, green, blue and alpha).
struct QVColor {
  std::vector<double> components;
  static QVColor rgba(double r, double g, double b, double a) { return QVColor{{r, g, b, a}}; }
};

// The four components (red, green, blue, alpha) of a colour: 4 components as
// they are, 2 (grey, alpha) as grey, grey, grey, alpha, any other colour as
// 0, 0, 0, 0.
std::array<double, 4> ColorGetComponents(const QVColor* color);

struct QVSize {
  double width = 0;
  double height = 0;
};

class GLESUtility {
 public:
  // Point lists up to this length are drawn without clipping.
  static constexpr std::size_t kClipThreshold = 100;

  GLESUtility();
  ~GLESUtility();  // calls clear(): GL objects go in the context current then
  GLESUtility(const GLESUtility&) = delete;
  GLESUtility& operator=(const GLESUtility&) = delete;

  // Tests: the GL entry points to call (the real ones by default).
  void setGLCalls(const GLESCalls* calls) { m_gl = calls ? calls : &realGLESCalls(); }

  // Drawing.
  void setClipWindow(const QVGLPoint* points, int count);
  const QVPoint3* clipWindow() const { return m_clipperWindow; }
  void drawLinesWithPoints(const QVGLPoint* points, int count, const QVColor* strokeColor, GLuint textureID,
                           double lineWidth, bool looped, QVLineJoinType join, QVLineCapType cap, bool lineDash,
                           double limit);
  void drawColoredLinesWithPoints(const QVGLPoint* points, int count, const QVColor* strokeColor, double lineWidth,
                                  bool looped, QVLineJoinType join, QVLineCapType cap, bool lineDash, double limit);
  void drawTexturedLinesWithPoints(const QVGLPoint* points, int count, GLuint textureID, double lineWidth,
                                   bool looped, double limit);
  void drawRegionUsingTriangleFan(bool fan, const QVGLPoint* points, int count, const QVColor* fillColor,
                                  double strokeLineWidth, const QVColor* strokeColor, GLuint strokeTexture,
                                  bool strokeLineDash, QVLineJoinType strokeLineJoinType, double limit);
  void drawRegionWithPoints(const QVPointList& points, const std::vector<std::uint16_t>* indices,
                            const QVColor* fillColor, bool usingFan);
  void drawLinesWithDrawable(const Drawable& drawable, GLuint textureID);
  void drawIconWithTextureID(GLuint textureID, const QVGLPoint* points, int count, const QVColor* modulateColor);

  // Geometry services.
  // kind 0: polyline; any other value: polygon.
  void reducePoints(const QVGLPoint* points, int count, int kind, double limit, bool looped,
                    QVPointListList& result);
  bool filterOriginPoints(const QVGLPoint* points, int count, double limit, QVPointList& out);
  // The line builder's mesh for the list, or null for fewer than 2 points
  // (or a list the builder refuses). `limit` is not used.
  const Drawable* convertPoints(const QVPointList& points, const QVColor* color, double lineWidth, bool looped,
                                QVLineJoinType join, QVLineCapType cap, double limit, bool striped);
  const std::vector<std::uint16_t>& getTriangleIndicesForPoints(const QVPointList& points);
  bool getInnerPoints(QVPointList& out, const QVPointList& region, double lineWidth);
  QVLineBuilder& LineBuilder();
  QVClipper::QVPolygonClipper& PolygonClipper();
  QVTriangulator::QVPolygonTriangulator& PolygonTriangulator();
  bool hasWorkingObjects() const { return m_lineBuilder || m_polygonClipper || m_polygonTriangulator; }

  // Textures.
  void loadTextureImage(const platform::graphics::image* image, GLuint* textureID, bool textureTRepeat);
  // `data` holds size.width x size.height RGBA pixels (the size truncated to
  // integers); shorter data, or a size that is not positive, uploads nothing.
  void loadTextureBuffer(const std::vector<std::uint8_t>* data, QVSize size, GLuint* textureID, bool textureTRepeat);
  GLuint lineTexture();
  GLuint lineDashTexture();
  void clearTexture(GLuint* textureID);
  void clear();

 private:
  // Thins and clips into the kit's own lists; calls `draw` for every list
  // that results.
  template <class Fn>
  void forEachReduced(const QVGLPoint* points, int count, int kind, double limit, bool looped, Fn draw);
  void uploadRGBA(const std::uint8_t* pixels, int width, int height, GLuint* textureID, bool repeat);
  GLuint loadLineTexture(const char* name, bool repeat, GLuint* slot);
  GLuint chooseTexture(GLuint given, bool dash);

  const GLESCalls* m_gl;
  QVPoint3 m_clipperWindow[4]{};
  GLuint m_lineTexture = 0;
  GLuint m_lineDashTexture = 0;
  std::unique_ptr<QVLineBuilder> m_lineBuilder;
  std::unique_ptr<QVClipper::QVPolygonClipper> m_polygonClipper;
  std::unique_ptr<QVTriangulator::QVPolygonTriangulator> m_polygonTriangulator;
  // Working lists, kept with their capacity between calls.
  QVPointList m_thinned;
  QVPointList m_clipped;
  QVPointList m_clipScratch;
  QVPointListList m_rings;
  std::vector<Vector4<float>> m_colors;
};
