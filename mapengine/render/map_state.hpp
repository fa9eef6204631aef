#pragma once
// The engine's camera: centre, zoom, rotation and tilt, the viewport, the
// view and projection matrices, and what tile selection and drawing read of
// them every frame (the visible ground quadrilateral and its bounding box in
// level-20 pixels, pixel sizes, the reference grid).
//
// Units: level-20 pixels (P20) on the 2^28 x 2^28 plane, y south; GL map
// units, where the reference grid's square is one unit with its north-west
// corner at the origin; window pixels, origin top-left, y down. Angles in
// degrees.
//
// A plain record without pointers: copies are byte copies (CopyToMapState),
// so the host may hold and hand back whole projections. One thread uses a
// given record at a time (the GL thread for the live camera).
//
// The per-frame recalculation draws a tilt above 40 as 40 below zoom 16. From
// zoom 16 on such a tilt turns on the sky mode: the tilt and the field of
// view are set per zoom (steeper views with a wider angle, so the sky shows
// above the horizon), the horizon point is found through a copy of the camera
// at tilt 40 one zoom out, the far plane is put just past it and the
// effective viewport starts at the horizon's window row: everything that lists
// or places things on the ground reads the ground from that row down. The
// field of view is not set back when the camera leaves the sky mode.

#include <cstdint>

#include "mapengine/data/core/tv_vexa_env.hpp"

struct MapStatePointI {
  int32_t x = 0;
  int32_t y = 0;
};

struct MapStatePointF {
  float x = 0;
  float y = 0;
};

struct MapStatePointL {
  int64_t x = 0;
  int64_t y = 0;
};

class MapState {
 public:
  static float MIN_ZOOMLEVEL;
  static float MAX_ZOOMLEVEL;

  MapState();

  void SetViewPort(int32_t x, int32_t y, int32_t w, int32_t h);
  void GetViewPort(tagGRQRECT* rect) const;

  // Centre (P20) and zoom, with the centre kept inside the world by the last
  // calculation's pixel size, the zoom clamped, the reference grid and the GL
  // centre updated.
  void SetCenterWithP20(int32_t x, int32_t y, float zoom);
  void ReCalGLCenter();

  // P20 to GL units; nothing written while the reference grid has no area.
  void P20toGLcoordinate(double x, double y, float* gx, float* gy) const;
  void GLtoP20Pixel(float gx, float gy, int64_t* x, int64_t* y) const;

  void CaluCameraDistance();
  // The camera's zoom law as a magnification: 2^z at every whole level z,
  // and between levels the inverse of the camera distance, which
  // CaluCameraDistance interpolates linearly (not exponentially) from one
  // whole level to the next. ZoomScale(a) / ZoomScale(b) is how much larger
  // the ground shows at zoom a than at zoom b; ZoomForScale inverts it.
  static double ZoomScale(double zoom);
  static double ZoomForScale(double scale);
  void CalculateCameraMatrices(float far);
  // Effective viewport, pixel sizes and ground corners. With a P20 point
  // (the horizon in the sky mode) whose window row lies below the top, the
  // effective viewport starts at that row.
  void CalContextValue(const MapStatePointL* point = nullptr);
  void SetMapPlaneCorners();
  // Distance, matrices and context values for this frame; `mode` is the
  // third map mode value when it is 5 or 6, else 0 (it picks the sky mode's
  // tilts and fields of view at zooms 18 and 19).
  void ReCaculateMapState(int mode);
  // The tilt ReCaculateMapState draws this camera with: at most 40 below
  // zoom 16 (or when the tilt is 40 or less), else the sky mode's tilt of
  // the integer zoom (50, 54, 57, 60 at 16-19; 55 at 18 and 19 in modes 5
  // and 6; the camera's own at 20).
  float DrawnTilt(int mode) const;
  // The derived values (matrices, effective viewport, horizon, ground
  // corners, sky flag) as the next frame draws this camera in the mode it
  // last drew with, while the camera's own values (centre, zoom, rotation,
  // the tilt and field of view asked for) stay as they are.
  void RecalculateAsDrawn();

  // Window point to the ground plane (z = 0), GL units; false when the ray
  // through it misses the ground in front of the eye (above the horizon).
  bool GetMapPlaneWithWin(float wx, float wy, float* gx, float* gy) const;
  // The same in double precision; in the sky mode a point above the horizon
  // row is taken on the horizon row.
  bool GetMapPlaneWithWinDouble(double wx, double wy, double* gx, double* gy) const;
  // Ground point (GL units) to window coordinates; false behind the eye.
  bool GetWinWithGL(float gx, float gy, float* wx, float* wy) const;
  // The same in double precision, with the window depth (0 near, 1 far).
  bool GetWinWithGLDouble(double gx, double gy, double* wx, double* wy, double* depth = nullptr) const;

  // len times the GL length of one window pixel along window row wy.
  float GetGlUnitWithWinByY(float len, float wy) const;
  // n times the GL units per pixel at the integer zoom.
  float GetGlUnitWithPixelOnStyleLevel(float n) const { return n * glUnitsPerPixelAtZoom; }

  bool IsInScreen(float wx, float wy) const;
  bool IsInViewPortWithP20(int64_t x, int64_t y) const;
  bool IsInLabelsBoundWithP20(int64_t x, int64_t y) const;
  bool IsInLabelsBoundWithP20Rect(const tagGRQRECT& rect) const;

  void CopyToMapState(MapState* other) const;

  // Fields in declaration order.
  float fov = 70.0f;
  float aspect = 1.0f;
  float distanceScale = 0.65f;
  float glCenterX = 0, glCenterY = 0;
  int32_t centerX = 0, centerY = 0;
  float zoom = 16.0f;
  float viewMatrix[16] = {};
  float projectionMatrix[16] = {};
  int32_t viewportX = 0, viewportY = 0, viewportW = 0, viewportH = 0;
  int32_t effViewportX = 0, effViewportY = 0, effViewportW = 0, effViewportH = 0;
  int32_t labelMargin = 0;
  char referenceName[kGridNameField] = {};
  tagGRQRECT referenceRect;
  int32_t referenceLevel = 0;
  float glUnitsPerPixelAtZoom = 0;
  float glUnitsPerWindowPixel = 0;
  float eye[3] = {}, target[3] = {}, up[3] = {}, back[3] = {}, side[3] = {};
  float frustum[8][3] = {};
  float cameraDistance = 0;
  float tilt = 0;
  float rotation = 0;
  float nearPlane = 0, farPlane = 0;
  // Bottom-left, bottom-right, top-right, top-left of the effective viewport.
  MapStatePointI groundP20[4];
  // Bottom-left, bottom-right, top-left, top-right.
  MapStatePointF groundGL[4];
  // Bounding box of groundP20.
  tagGRQRECT visibleRect;
  tagGRQRECT labelBounds;
  double labelBoundsGLX = 0, labelBoundsGLY = 0;
  float labelBoundsGLW = 0, labelBoundsGLH = 0;
  // Sky mode: the horizon point (P20) and its window position (y down).
  int64_t horizonX = 0, horizonY = 0;
  float horizonWinX = 0, horizonWinY = 0, horizonWinDepth = 0;
  uint8_t sky = 0;
  // The map mode ReCaculateMapState last drew with (0, 5 or 6), so that a
  // copy of the camera can be worked out as the next frame will draw it.
  int32_t drawMode = 0;
  // Projection times view matrix in double precision and its inverse (valid
  // when winInverseOk is 1), kept by CalculateCameraMatrices from the two
  // float matrices above, so that projecting a point (labels project
  // thousands per layout) does not combine the matrices again.
  uint8_t winInverseOk = 0;
  double winMatrix[16] = {};
  double winInverse[16] = {};

 private:
  bool GroundP20(double wx, double wy, int64_t* x, int64_t* y) const;
  bool Unproject(double wx, double wy, double* gx, double* gy) const;
};
