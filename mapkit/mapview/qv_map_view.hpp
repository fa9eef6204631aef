#pragma once
// QVMapView: the public map view that a host puts into its window. It owns
// the GL base view (with the renderer host and the engine behind it), the
// overlay container, the annotation floor, a location manager and the map
// controls (logo, compass, scale bar, floor picker).
//
// Life: create() (nothing while the application is in the background or
// when no GL base view can be made) -> the first draw_rect() fills the
// placeholder colour (242, 239, 233) and starts the frame loop (projection
// state 1) -> the first engine camera stage (state 2): camera moves asked
// before it wait, the last one runs then (one that is replaced runs its
// completion at once, so every will-change has its did-change) -> active and
// inactive with the application -> destruction stops the loop.
//
// The camera: every edit goes into the renderer host's working projection
// and reaches the engine at the next frame start; reads see the edit at
// once (except pointForMapPoint, which reads the engine's camera). Every
// camera change the public interface starts is bracketed by the delegate's
// regionWillChange and regionDidChange; the did-call follows the end of the
// animation. Zoom is clamped to 3..19 (maxZoomLevel answers the clamp that
// is reached), rotation to [0, 360), tilt to [0, 65] and then 40 (65 in sky
// mode).
//
// Bad input: non-finite coordinates, zooms, spans and paddings and screen
// anchors outside [0, 1] are normalised or ignored, never drawn; a view
// without size (or padding larger than the view) keeps the current zoom
// when fitting.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mapkit/mapview/qv_animation.hpp"
#include "mapkit/mapview/qv_base_map_view.hpp"
#include "mapkit/mapview/qv_compass_view.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/mapview/qv_geometry.hpp"
#include "mapkit/mapview/qv_indoor_view.hpp"
#include "mapkit/mapview/qv_map_layer.hpp"
#include "mapkit/mapview/qv_map_status.hpp"
#include "mapkit/mapview/qv_scale_view.hpp"
#include "mapkit/mapview/qv_touch_poi.hpp"
#include "mapkit/overlay/qv_annotation_floor.hpp"
#include "mapkit/overlay/qv_overlay_container_view.hpp"
#include "mapkit/overlay/qv_user_location.hpp"
#include "platform/graphics/image.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/gestures.hpp"
#include "platform/ui/view.hpp"

namespace platform::location {
class location_manager;
}

class QVMapView;

enum class QVMapViewDelegateMethod {
  regionWillChangeAnimated,
  regionDidChangeAnimated,
  mapInitComplete,
  didChangeOpenGLESDisabled,
  // POI picking and the offline reload (to be joined with the gestures'
  // delegate calls).
  didTouchPois,
  offlineDataWillReload,
  offlineDataDidReload,
};

// The host's delegate. Minimal module of the camera's and the life cycle's
// calls; every method is optional (respondsTo says which ones it has).
class QVMapViewDelegate {
 public:
  virtual ~QVMapViewDelegate() = default;
  virtual bool respondsTo(QVMapViewDelegateMethod) const { return true; }
  virtual void regionWillChangeAnimated(QVMapView&, bool /*animated*/) {}
  virtual void regionDidChangeAnimated(QVMapView&, bool /*animated*/) {}
  // Once per process: at the end of the third frame any map view finishes.
  virtual void mapInitComplete(QVMapView&) {}
  virtual void didChangeOpenGLESDisabled(QVMapView&, bool /*disabled*/) {}
  // ---- POI picking ----
  // After a single tap beside every annotation view while touching POIs is
  // on: the POIs hit, or null when none was.
  virtual void didTouchPois(QVMapView&, const std::vector<QVTouchPoi::ptr>* /*pois*/) {}
  // ---- offline reload ----
  virtual void offlineDataWillReload(QVMapView&) {}
  virtual void offlineDataDidReload(QVMapView&) {}
};

class QVMapView : public platform::ui::view,
                  public QVES1RenderDelegate,
                  public QVBaseMapViewDelegate,
                  public QVMapLayerDelegate,
                  public platform::ui::gesture_recognizer_delegate,
                  public QVCompassViewDelegate,
                  public QVOverlayContainerViewDelegate,
                  public QVIndoorViewDelegate {
 public:
  using ptr = std::shared_ptr<QVMapView>;
  // Nothing while the application is in the background, or when the GL
  // base view cannot be made (the reason in `error`).
  static ptr create(const platform::ui::rect& frame, std::string* error = nullptr);
  explicit QVMapView(const platform::ui::rect& frame);
  ~QVMapView() override;

  static bool applicationInBackgroundState();
  // A QVMapLayer with this view as its animation delegate.
  platform::ui::layer::ptr make_layer() override;
  // The placeholder colour, then the frame loop starts.
  void draw_rect(platform::graphics::context& c, const platform::ui::rect& dirty) override;

  // ---- parts ----
  QVMapViewDelegate* delegate() const { return m_delegate; }
  void setDelegate(QVMapViewDelegate* d) { m_delegate = d; }  // not owned
  const QVBaseMapView::ptr& baseMapView() const { return m_baseMapView; }
  QVES1Render* render() const { return m_baseMapView ? m_baseMapView->render() : nullptr; }
  const std::shared_ptr<platform::ui::image_view>& logoImageView() const { return m_logoImageView; }
  const std::shared_ptr<QVCompassView>& compassView() const { return m_compassView; }
  const std::shared_ptr<QVScaleView>& scaleView() const { return m_scaleView; }
  const std::shared_ptr<QVIndoorView>& indoorView() const { return m_indoorView; }
  const std::shared_ptr<QVOverlayContainerView>& overlayContainer() const { return m_overlayContainer; }
  const std::shared_ptr<QVAnnotationFloor>& annotationFloor() const { return m_annotationFloor; }
  const QVUserLocation& userLocation() const { return m_userLocation; }
  const QVCircle& userLocationCircle() const { return m_userLocationCircle; }
  platform::location::location_manager* locationManager() const { return m_locationManager.get(); }
  std::int64_t projectionState() const { return m_projectionState; }

  // ---- the eight gesture recognisers (handlers come with the gestures) ----
  std::shared_ptr<platform::ui::tap_gesture_recognizer> zoomInGestureRecognizer, zoomOutGestureRecognizer,
      singleTapGestureRecognizer;
  std::shared_ptr<platform::ui::pinch_gesture_recognizer> zoomPinchGestureRecognizer;
  std::shared_ptr<platform::ui::pan_gesture_recognizer> panGestureRecognizer, pullGestureRecognizer;
  std::shared_ptr<platform::ui::rotation_gesture_recognizer> rotateGestureRecognizer;
  std::shared_ptr<platform::ui::long_press_gesture_recognizer> longPressGestureRecognizer;

  // ---- plain fields (the settings' effects are not built yet) ----
  std::int64_t mapType() const { return m_mapType; }
  bool isShowTraffic() const { return m_showTraffic; }
  bool scrollEnabled() const { return m_scrollEnabled; }
  void setScrollEnabled(bool e) { m_scrollEnabled = e; }
  bool zoomEnabled() const { return m_zoomEnabled; }
  void setZoomEnabled(bool e) { m_zoomEnabled = e; }
  bool rotateEnabled() const { return m_rotateEnabled; }
  void setRotateEnabled(bool e) { m_rotateEnabled = e; }
  bool rotateCameraEnabled() const { return m_rotateCameraEnabled; }
  void setRotateCameraEnabled(bool e) { m_rotateCameraEnabled = e; }
  bool touchPOIEnabled() const { return m_touchPOIEnabled; }
  // Off also clears the engine's highlighted POI.
  void setTouchPOIEnabled(bool enabled);
  bool showsCompass() const { return m_showsCompass; }
  bool showsLabels() const { return m_showsLabels; }
  bool showsUserLocation() const { return m_showsUserLocation; }
  bool isShowsBuildings() const { return m_showsBuildings; }
  bool real3DModelsDisabled() const { return m_real3DModelsDisabled; }
  bool isSkyModelEnabled() const { return m_skyModelEnable; }
  void setSkyModelEnable(bool on);
  std::int64_t userTrackingMode() const { return m_userTrackingMode; }
  double headingOffset() const { return m_headingOffset; }

  // ---- logo ----
  platform::ui::point logoCenter();
  // Ignored unless the logo stays whole inside the bounds.
  void setLogoCenter(platform::ui::point c);
  platform::ui::size logoSize();
  bool logoHidden();
  void setLogoHidden(bool h);

  // ---- GL switch and application state ----
  bool openGLESDisabled() const { return !m_baseMapView || !m_baseMapView->isAnimating(); }
  void setOpenGLESDisabled(bool disabled);
  void setOpenGLESDisabledWithoutNotifyDelegate(bool disabled);

  // ---- point conversions ----
  platform::ui::affine pixelTransform() const;
  platform::ui::affine level20Transform();
  platform::ui::point enginePointForPoint(platform::ui::point p) const;
  platform::ui::point pointForEnginePoint(platform::ui::point p) const;
  platform::ui::point glPointForMapPoint(QVMapPoint p);
  // Through the engine's camera (edits since the last frame start unseen).
  platform::ui::point pointForMapPoint(QVMapPoint p);
  platform::ui::point pointForMapPoint(QVMapPoint p, const vx_projection* projection);
  // Through the working projection (edits seen at once).
  QVMapPoint mapPointForPoint(platform::ui::point p);
  QVMapPoint mapPointForPoint(platform::ui::point p, const vx_projection* projection);
  platform::ui::rect rectForMapRect(const QVMapRect& r);
  QVMapRect mapRectForRect(const platform::ui::rect& r);
  QVMapRect mapRectForRect(const platform::ui::rect& r, const vx_projection* projection);

  // ---- camera internals ----
  QVMapStatus getMapStatus();
  void setMapStatus(const QVMapStatus* status, bool animated);
  void setMapStatus(const QVMapStatus* status, bool animated, double duration);
  using Completion = std::function<void()>;
  void scrollToMapPivot(QVMapPoint pivot, bool animated, double duration, std::int64_t timingType,
                        bool usingMapCenter, Completion completion);
  void scrollToMapPivot(QVMapPoint pivot) { scrollToMapPivot(pivot, false, 0, 0, false, {}); }
  void scrollToCenterPoint(QVMapPoint centre, bool animated, double duration, std::int64_t timingType,
                           bool usingMapCenter, Completion completion);
  void zoomToLevel(double level, bool animated, double duration, Completion completion);
  void zoomToLevel(double level) { zoomToLevel(level, false, 0, {}); }
  void rotateToDegree(double degree, bool animated, double duration, Completion completion);
  void rotateToDegree(double degree) { rotateToDegree(degree, false, 0, {}); }
  void rotateCameraHeaderToDegree(double degree, bool animated, double duration, Completion completion);
  void rotateCameraHeaderToDegree(double degree) { rotateCameraHeaderToDegree(degree, false, 0, {}); }

  QVMapPoint centerPointForKeepingMapPivot(QVMapPoint pivot, platform::ui::point anchor);
  QVMapPoint centerPointForKeepingMapPivotAtZoomLevel(QVMapPoint pivot, platform::ui::point anchor, double zoomLevel);
  QVMapPoint centerPointForKeepingMapPivotInRotation(QVMapPoint pivot, platform::ui::point anchor, double degree);
  QVMapPoint centerPointForMapPivotInCameraHeader(QVMapPoint pivot, platform::ui::point anchor, double degree);

  static double normalizeDegree(double degree);
  static double normalizeCameraDegree(double degree);
  double normalizeZoomLevel(double level);
  QVMapPoint currentCenter();
  double currentRotation();
  double currentCameraHeaderDegree();

  void notifyDelegateRegionWillChangeAnimated(bool animated);
  void notifyDelegateRegionDidChangeAnimated(bool animated);

  QVMapRect mapRectForRect(const platform::ui::rect& r, CLLocationCoordinate2D centre, double zoomLevel);
  static double mapSizePerPixelInZoomScale(double scale);
  double mapSizeOnEdge(platform::ui::point from, platform::ui::point to, double zoomLevel);
  // 2^zoom at which the rect fits inside the padded view; the current zoom
  // scale when the padded view has no positive size.
  double zoomScaleFitMapRect(const QVMapRect& r, platform::ui::edge_insets padding);
  double mapPointsPerScreenPointAtZoomLevel(double zoomLevel);
  double calculateDistanceInMetersForZoomLevel(double zoomLevel);
  double metersPerPointForZoomLevel(double zoomLevel);
  double metersPerPointForCurrentZoomLevel();
  void pushMapStatus();
  void popMapStatus();
  const std::optional<MapStatus>& mapStatusBeforeReload() const { return m_mapStatusBeforeReload; }
  bool needsOperateAfterProjection() const { return m_needsOperateAfterProjection; }
  // Tests: the once-per-process map-ready count and flag start again.
  static void resetMapReadyForTesting();

  // ---- public camera ----
  double rotationDegree() { return currentRotation(); }
  void setRotationDegree(double d) { setRotationDegree(d, false, 0); }
  void setRotationDegree(double degree, bool animated, double duration);
  double cameraDegree() { return currentCameraHeaderDegree(); }
  void setCameraDegree(double d) { setCameraDegree(d, false, 0); }
  void setCameraDegree(double degree, bool animated, double duration);
  CLLocationCoordinate2D centerCoordinate();
  void setCenterCoordinate(CLLocationCoordinate2D c) { setCenterCoordinate(c, false); }
  void setCenterCoordinate(CLLocationCoordinate2D c, bool animated) { setCenterCoordinate(c, animated, false); }
  void setCenterCoordinate(CLLocationCoordinate2D c, bool animated, bool usingMapCenter);
  void internalSetCenterCoordinate(CLLocationCoordinate2D c, bool animated, bool usingMapCenter);
  void internalSetMapPivot(QVMapPoint pivot, bool animated, bool usingMapCenter);
  double zoomLevel();
  double currentZoomLevel() { return zoomLevel(); }
  void setZoomLevel(double z) { setZoomLevel(z, false); }
  void setZoomLevel(double z, bool animated);
  void setZoomLevel(double z, platform::ui::point pivot, bool animated);
  void internalSetZoomLevel(double z, platform::ui::point pivot, bool animated);
  void internalSetZoomLevel(double z, QVMapPoint centre, bool animated, double duration);
  QVMapPoint centerMapPointForPivot(platform::ui::point offset, double zoomLevel);
  double minZoomLevel();
  double maxZoomLevel();
  double nextZoomLevel();
  double priorZoomLevel();
  QVCoordinateRegion region();
  void setRegion(const QVCoordinateRegion& r) { setRegion(r, false); }
  void setRegion(const QVCoordinateRegion& r, bool animated);
  QVCoordinateRegion regionThatFits(const QVCoordinateRegion& r);
  QVMapRect visibleMapRect() override;
  void setVisibleMapRect(const QVMapRect& r) { setVisibleMapRect(r, false); }
  void setVisibleMapRect(const QVMapRect& r, bool animated) { setVisibleMapRect(r, {}, animated); }
  void setVisibleMapRect(const QVMapRect& r, platform::ui::edge_insets padding, bool animated);
  void internalSetVisibleMapRect(const QVMapRect& r, platform::ui::edge_insets padding, bool animated);
  QVMapRect mapRectThatFits(const QVMapRect& r) { return mapRectThatFits(r, {}); }
  QVMapRect mapRectThatFits(const QVMapRect& r, platform::ui::edge_insets padding);
  // Coordinates to show (the annotations' positions until annotations come).
  void showCoordinates(const std::vector<CLLocationCoordinate2D>& coordinates, bool animated);
  void showCoordinates(const std::vector<CLLocationCoordinate2D>& coordinates, platform::ui::edge_insets padding,
                       bool animated);
  platform::ui::point screenAnchor() const { return m_screenAnchor; }
  void setScreenAnchor(platform::ui::point anchor);
  QVMapPoint mapPivot();
  void setMapPivot(QVMapPoint p) { m_mapPivot = p; }
  bool customedPivot() const { return m_customedPivot; }
  void setCustomedPivot(bool c) { m_customedPivot = c; }
  void updateMapPivot();
  platform::ui::point convertCoordinate(CLLocationCoordinate2D c, platform::ui::view* toView);
  CLLocationCoordinate2D convertPoint(platform::ui::point p, platform::ui::view* fromView);
  platform::ui::rect convertRegion(const QVCoordinateRegion& r, platform::ui::view* toView);
  QVCoordinateRegion convertRect(const platform::ui::rect& r, platform::ui::view* fromView);
  static double animationDurationForVelocity(platform::ui::point v);
  static platform::ui::point offsetRangeForVelocity(platform::ui::point v);

  // Animation factories.
  QVBasicAnimation::ptr mapPivotAnimation(double duration, QVMapPoint from, QVMapPoint to, std::int64_t type,
                                          bool usingMapCenter, Completion completion);
  QVBasicAnimation::ptr mapPivotAnimation(double duration, QVMapPoint to, std::int64_t type, bool usingMapCenter,
                                          Completion completion);
  QVBasicAnimation::ptr mapPointAnimation(double duration, QVMapPoint from, QVMapPoint to, std::int64_t type,
                                          bool usingMapCenter, Completion completion);
  QVBasicAnimation::ptr mapPointAnimation(double duration, QVMapPoint to, std::int64_t type, bool usingMapCenter,
                                          Completion completion);
  QVBasicAnimation::ptr zoomAnimation(double duration, double from, double to, Completion completion);
  QVBasicAnimation::ptr zoomAnimation(double duration, double to, Completion completion);
  QVBasicAnimation::ptr rotateAnimation(double duration, double from, double to, Completion completion);
  QVBasicAnimation::ptr rotateAnimation(double duration, double to, Completion completion);
  QVBasicAnimation::ptr rotateCameraAnimation(double duration, double from, double to, Completion completion);
  QVBasicAnimation::ptr rotateCameraAnimation(double duration, double to, Completion completion);

  // ---- scale bar, compass and floor picker ----
  // Showing the bar updates it for the current zoom at once; hidden, zoom
  // changes leave it as it is.
  bool showsScale();
  void setShowsScale(bool shows);
  platform::ui::point scaleOrigin();
  void setScaleOrigin(platform::ui::point origin);
  platform::ui::size scaleSize();
  // YES shows the compass turned to the map's rotation at once.
  void setShowsCompass(bool shows);
  static constexpr double kCompassNorthDuration = 0.25;
  // The compass was tapped: north in 0.25 s, and following with heading
  // steps down to following.
  void didCompassViewTapped() override;
  platform::ui::point compassOrigin();
  void setCompassOrigin(platform::ui::point origin);
  platform::ui::size compassSize();
  void setCompassImage(platform::graphics::picture::ptr image);
  // Fades the compass out while it points north within 9 degrees (unless the
  // map follows the user's heading).
  void hideCompassView();
  platform::ui::size indoorMapControlSize();
  void setIndoorMapControlOrigin(platform::ui::point origin);
  // Removes the indoor data folder (only a real folder inside the data root)
  // while the engine does not read its disk; true when it was removed.
  bool clearIndoorMapCache();

  // ---- extras: snapshots, reload, navigation style, frame cap ----
  // The map in `r` (clamped to the bounds, at least the logo's size plus 10
  // points) with the annotation views and the logo 5 points from the left
  // and bottom edges, at the screen's scale; nothing for a rect outside the
  // view, an empty or non-finite one, or when no frame can be drawn.
  std::optional<platform::graphics::image> takeSnapshotInRect(const platform::ui::rect& r,
                                                              bool includeAnnotation = true);
  // One frame drawn now and read back, cleared outside `clip` (points);
  // nothing while the frame loop is stopped.
  std::optional<platform::graphics::image> takeOpenGLESSnapshotWithPath(
      const std::optional<platform::ui::rect>& clip);
  std::optional<platform::graphics::image> takeSnapshotOnView(platform::ui::view* v, platform::ui::size size,
                                                              const std::optional<platform::ui::rect>& clip);
  static platform::ui::rect unionFrameForSubviews(platform::ui::view* v, platform::ui::view* inView);
  // The pixels of `img` inside `px`, clamped to the image.
  static std::optional<platform::graphics::image> cutImage(const std::optional<platform::graphics::image>& img,
                                                           const platform::ui::rect& px);
  static std::optional<platform::graphics::image> imageByCombiningInConstraintSize(
      platform::ui::size size, const std::optional<platform::graphics::image>& first,
      const std::optional<platform::graphics::image>& second, const std::optional<platform::graphics::image>& logo,
      platform::ui::point logoPosition);
  static platform::ui::rect constraintRect(const platform::ui::rect& theRect, const platform::ui::rect& inRect,
                                           platform::ui::size minimumSize);
  // A new engine after offline data changed, the map status saved before and
  // put back after; false (and nothing done) in the background or with GL
  // drawing off.
  bool reloadMap();
  void setNaviMapType();
  void changeMapFrame(std::int64_t n);
  std::string description();

  // ---- POI picking ----
  static constexpr double kPoiPickRadius = 40;  // engine pixels
  // The POIs under a point of the view (radius 40 engine pixels); nothing
  // when none is hit, without engine, or for a radius below 1.
  std::optional<std::vector<QVTouchPoi::ptr>> takePoisAtPoint(platform::ui::point p);
  std::optional<std::vector<QVTouchPoi::ptr>> selectPoisAtEnginePoint(double x, double y, double radius);
  // The single tap's POI step, called by the tap handler after the tap was
  // recognised (before the did-single-tap call): picks at the tap and
  // reports to the delegate's didTouchPois, unless an annotation view was hit
  // or touching POIs is off.
  void handleSingleTapForPois(platform::ui::point p, bool hitAnnotationView);

  // ---- answers to the parts ----
  void render(QVES1Render* render, int stage) override;
  void referenceDidChange() override;
  void need2StartRender() override;
  bool respondsTo(QVBaseMapViewDelegateMethod) const override { return true; }
  void animationRenderOver() override {}
  void mapDidChanged() override {}
  void mapDidReloaded() override { popMapStatus(); }
  void mapCenterDidMove() override { updateMapPivot(); }
  QVMapPoint centerPointForMapPivotUsingScreenAnchor(QVMapPoint pivot) override;
  QVMapPoint centerPointAtZoomLevelUsingScreenAnchor(double zoom) override;
  QVMapPoint centerPointAtRotationDegreeUsingScreenAnchor(double degree) override;
  QVMapPoint centerPointAtCameraHeaderDegreeUsingScreenAnchor(double degree) override;
  // The layer's animations of the map's key paths become map animations
  // (qv_map_view_animation_bridge.cpp).
  bool mapLayerCanHandleAnimation(QVMapLayer&, const std::shared_ptr<platform::ui::animation>& a,
                                  const std::string& key) override;
  void mapLayerDidAddAnimation(QVMapLayer&, const std::shared_ptr<platform::ui::animation>& a,
                               const std::string& key) override;
  bool mapLayerCanHandleAnimationForKey(QVMapLayer&, const std::string& key) override;
  void mapLayerDidRemoveAnimationForKey(QVMapLayer&, const std::string& key) override;
  // Zoom, centre, camera and rotation (not the pivot).
  static bool isValidForAnimationKey(const std::string& key);
  static bool canReceiveAnimation(const std::shared_ptr<platform::ui::animation>& a, const std::string& key);
  void addAnimation(const std::shared_ptr<platform::ui::animation>& a, const std::string& key);
  void removeAnimationForKeyPath(const std::string& keyPath);
  QVBasicAnimation::ptr internalForBasicAnimation(const platform::ui::basic_animation& a, const std::string& key);
  QVKeyFrameAnimation::ptr internalForKeyframeAnimation(const platform::ui::keyframe_animation& a,
                                                        const std::string& key);
  static QVMediaTimingFunction::ptr internalForMediaTimingFunction(const platform::ui::timing_function* f);

  // Moves the user makes with gestures (the handlers come with them).
  void zoomInGesture(platform::ui::gesture_recognizer&) {}
  void zoomOutGesture(platform::ui::gesture_recognizer&) {}
  void pinchGesture(platform::ui::gesture_recognizer&) {}
  void panGesture(platform::ui::gesture_recognizer&) {}
  void pullGesture(platform::ui::gesture_recognizer&) {}
  void rotateGesture(platform::ui::gesture_recognizer&) {}
  void singleTapGesture(platform::ui::gesture_recognizer&) {}
  void longPressGesture(platform::ui::gesture_recognizer&) {}

 private:
  bool initialize(std::string* error);
  void initBaseMapView(std::string* error);
  void updateScaleViewForZoomLevel(double zoom, bool animated, double duration);
  void updateCompassViewByDegree(double degree, bool animated, double duration);
  // Back to the full frame rate and one frame now (the annotation views'
  // re-placing comes with the annotations).
  void updateAnnotationsPosition();
  void updateReusingPool() {}
  void decreaseUserTrackingMode() { m_userTrackingMode = 0; }
  void decreaseUserTrackingModeWithFlag(bool) {
    if (m_userTrackingMode > 1) m_userTrackingMode = 1;
  }
  std::weak_ptr<QVMapView> weakSelf();
  vx_projection* workingProjection();
  void setGeoCenter(vx_projection* p, QVMapPoint c);
  platform::ui::point anchorPoint();

  QVMapViewDelegate* m_delegate = nullptr;
  QVBaseMapView::ptr m_baseMapView;
  std::shared_ptr<platform::ui::image_view> m_logoImageView;
  std::shared_ptr<QVCompassView> m_compassView;
  std::shared_ptr<QVScaleView> m_scaleView;
  std::shared_ptr<QVIndoorView> m_indoorView;
  std::shared_ptr<QVOverlayContainerView> m_overlayContainer;
  std::shared_ptr<QVAnnotationFloor> m_annotationFloor;
  std::unique_ptr<platform::location::location_manager> m_locationManager;
  QVUserLocation m_userLocation;
  QVCircle m_userLocationCircle;
  std::vector<platform::ui::notification_center::token> m_observers;

  std::int64_t m_mapType = 0;
  bool m_showTraffic = false;
  bool m_customedPivot = false;
  bool m_scrollEnabled = false, m_zoomEnabled = false, m_rotateEnabled = false, m_rotateCameraEnabled = false;
  bool m_touchPOIEnabled = true;
  bool m_showsCompass = false;
  bool m_showsLabels = false;
  bool m_showsUserLocation = false;
  bool m_real3DModelsDisabled = false;
  bool m_showsBuildings = false;
  bool m_skyModelEnable = false;
  std::int64_t m_userTrackingMode = 0;
  double m_headingOffset = 0;
  std::optional<MapStatus> m_mapStatusBeforeReload;
  std::int64_t m_projectionState = 0;
  QVMapPoint m_mapPivot;
  platform::ui::point m_screenAnchor{0.5, 0.5};
  // The camera move asked before the first camera stage.
  bool m_needsOperateAfterProjection = false;
  std::function<void()> m_operation;
  Completion m_operationCompletion;
  QVMapPoint m_mapPivotAfterProjection;
};
