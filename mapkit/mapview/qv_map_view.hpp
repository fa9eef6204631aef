#pragma once
// QVMapView: the public map view that a host puts into its window. It owns
// the GL base view (with the renderer host and the engine behind it), the
// overlay container, the annotation floor, a location manager and the map
// controls (logo, compass, scale bar, floor picker).
//
// Life: create() (nothing while the application is in the background or
// when no GL base view can be made) -> the first draw_rect() fills the
// placeholder colour (242, 239, 233; the view's layer background, so no
// bitmap keeps it) and starts the frame loop (projection state 1) -> the first engine camera stage (state 2): camera moves asked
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
// The user's fingers (qv_map_view_gestures.cpp) go through the same camera
// primitives; the delegate (qv_map_view_delegate.hpp) hears every event on
// the main thread; the settings (qv_map_view_settings.cpp) reach the engine
// as parameters, the map type through the renderer host's look.
//
// Bad input: a coordinate, zoom, rotation, tilt, region, map rect or map
// status holding a value that is not a finite number, a negative span or
// size, and screen anchors outside [0, 1] are ignored (the camera stays and
// the delegate hears nothing); latitudes beyond the poles are held at the
// pole, never wrapped; a zoom or tilt out of range is clamped; an animation
// duration that is not a finite positive number runs as none, so every
// will-change has its did-change. Non-finite paddings count as none; a
// view without size (or padding larger than the view) keeps the current
// zoom when fitting.
//
// Above a tilted map's horizon (the sky mode) a view point has no ground:
// mapPointForPoint and convertPoint answer the ground point of the horizon
// row under it (never a place behind the viewer); a tap or long press there
// reports no coordinate, and a gesture starting there grabs no ground.
//
// Main thread only.
//
// Ownership: create() gives a shared view owning its parts (handed out shared); delegate: raw host-cleared or weak.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mapkit/mapview/qv_animation.hpp"
#include "mapkit/mapview/qv_base_map_view.hpp"
#include "mapkit/mapview/qv_compass_view.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/mapview/qv_geometry.hpp"
#include "mapkit/mapview/qv_indoor_view.hpp"
#include "mapkit/mapview/qv_map_layer.hpp"
#include "mapkit/mapview/qv_map_status.hpp"
#include "mapkit/mapview/qv_map_view_delegate.hpp"
#include "mapkit/mapview/qv_scale_view.hpp"
#include "mapkit/mapview/qv_traffic_color_wrapper.hpp"
#include "mapkit/mapview/qv_touch_poi.hpp"
#include "mapkit/overlay/qv_annotation_floor.hpp"
#include "mapkit/overlay/qv_annotation_view.hpp"
#include "mapkit/overlay/qv_overlay_container_view.hpp"
#include "mapkit/overlay/qv_user_location.hpp"
#include "platform/foundation/keyed_archive.hpp"
#include "platform/location/location_manager.hpp"
#include "platform/graphics/image.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/gestures.hpp"
#include "platform/ui/view.hpp"

struct vx_parameter_struct;

namespace platform::location {
class location_manager;
}

class QVMapView;
class QVAngleIndicator;

// The map view answers its parts (renderer host, base view, layer,
// recognisers, controls, overlay container, annotation views, location
// manager) through privately inherited interfaces: a host reaches none of
// those callbacks, only the map view's own members below.
class QVMapView : public platform::ui::view,
                  private QVES1RenderDelegate,
                  private QVBaseMapViewDelegate,
                  private QVMapLayerDelegate,
                  private platform::ui::gesture_recognizer_delegate,
                  private QVCompassViewDelegate,
                  private QVOverlayContainerViewDelegate,
                  private QVIndoorViewDelegate,
                  private QVAnnotationViewHost,
                  private platform::location::location_manager_delegate {
  // Tests, benchmarks and the map kit's own parts reach the internal members
  // through it (mapkit/mapview/internal/qv_map_view_access.hpp, not
  // installed).
  friend struct QVMapViewAccess;

 public:
  using ptr = std::shared_ptr<QVMapView>;
  // Nothing while the application is in the background, or when the GL
  // base view cannot be made (the reason in `error`).
  static ptr create(const platform::ui::rect& frame, std::string* error = nullptr);
  // A map view from a coder: the keyed archive of a view as an interface
  // file keeps it, whose object "frame" holds the numbers "x", "y", "width"
  // and "height" (points). The same background check and construction as
  // create(); nothing, with the reason logged and in `error`, when a key is
  // missing, holds another type or no frame (not finite, a negative size).
  static ptr initWithCoder(const platform::foundation::keyed_unarchiver& coder, std::string* error = nullptr);
  // The frame a coder holds; nothing, with the reason in `why`, as above.
  static std::optional<platform::ui::rect> frameWithCoder(const platform::foundation::keyed_unarchiver& coder,
                                                          std::string* why = nullptr);

 private:
  // Only create() can name it: a view made without its construction never
  // draws and would report nothing.
  struct ConstructionKey {
    explicit ConstructionKey() = default;
  };

 public:
  QVMapView(ConstructionKey, const platform::ui::rect& frame);
  ~QVMapView() override;

  static bool applicationInBackgroundState();
  // A QVMapLayer with this view as its animation delegate.
  platform::ui::layer::ptr make_layer() override;
  // The placeholder colour, then the frame loop starts.
  void draw_rect(platform::graphics::context& c, const platform::ui::rect& dirty) override;

  // ---- parts ----
  // Not owned: a plain pointer stays valid until the host clears it
  // (setDelegate(nullptr)), a shared delegate is held weakly, so the host
  // keeps it alive. The same rule as VexaNaviManager::setDelegate.
  QVMapViewDelegate* delegate() const { return m_delegate.get(); }
  void setDelegate(QVMapViewDelegate* d) { m_delegate = d; }
  void setDelegate(const std::shared_ptr<QVMapViewDelegate>& d) { m_delegate = d; }
  void setDelegate(std::nullptr_t) { m_delegate = static_cast<QVMapViewDelegate*>(nullptr); }
  const QVBaseMapView::ptr& baseMapView() const { return m_baseMapView; }
  QVES1Render* render() const { return m_baseMapView ? m_baseMapView->render() : nullptr; }
  const std::shared_ptr<platform::ui::image_view>& logoImageView() const { return m_logoImageView; }
  const std::shared_ptr<QVCompassView>& compassView() const { return m_compassView; }
  const std::shared_ptr<QVScaleView>& scaleView() const { return m_scaleView; }
  const std::shared_ptr<QVIndoorView>& indoorView() const { return m_indoorView; }
  // Labels keep out of the map view's own controls (the compass, the scale
  // bar, the logo and the floor picker, while shown) and out of the views
  // added here: a host's buttons and bars over the map (held weakly).
  void addLabelFreeView(const std::shared_ptr<platform::ui::view>& v);
  void removeLabelFreeView(const platform::ui::view* v);
  // The boxes the labels keep out of now: x, y, width, height in pixels of
  // the map's frame, four floats each (the shown controls inside the view).
  std::vector<float> labelFreeRects();
  // Labels also keep out of markers added here that move with the map (a
  // car, a pin: annotation views, held weakly) while they are shown; as
  // they move on every frame, a move of theirs lays no labels out again,
  // names they come over are left undrawn.
  void addLabelFreeMark(const std::shared_ptr<platform::ui::view>& v);
  // Their boxes now, as labelFreeRects gives its boxes.
  std::vector<float> labelFreeMarks();
  const std::shared_ptr<QVOverlayContainerView>& overlayContainer() const { return m_overlayContainer; }
  const std::shared_ptr<QVAnnotationFloor>& annotationFloor() const { return m_annotationFloor; }
  const QVUserLocation& userLocation() const { return *m_userLocation; }
  const QVCircle& userLocationCircle() const { return *m_userLocationCircle; }
  platform::location::location_manager* locationManager() const { return m_locationManager.get(); }
  std::int64_t projectionState() const { return m_projectionState; }

  // Drawing of the host's own over the map: called at every render stage of
  // every frame after the map view's own drawing of that stage (stage 5 is
  // above everything), on the thread that draws. Held until replaced; an
  // empty one removes it.
  using RenderStageHook = std::function<void(QVES1Render& render, int stage)>;
  void setRenderStageHook(RenderStageHook hook) { m_renderStageHook = std::move(hook); }

  // ---- the eight gesture recognisers ----
  // Owned by the map view (and attached to it); a host may tune them (for
  // example make one require another to fail) but not replace them.
  const std::shared_ptr<platform::ui::tap_gesture_recognizer>& zoomInGestureRecognizer() const { return m_zoomIn; }
  const std::shared_ptr<platform::ui::tap_gesture_recognizer>& zoomOutGestureRecognizer() const { return m_zoomOut; }
  const std::shared_ptr<platform::ui::tap_gesture_recognizer>& singleTapGestureRecognizer() const {
    return m_singleTap;
  }
  const std::shared_ptr<platform::ui::pinch_gesture_recognizer>& zoomPinchGestureRecognizer() const {
    return m_zoomPinch;
  }
  const std::shared_ptr<platform::ui::pan_gesture_recognizer>& panGestureRecognizer() const { return m_pan; }
  const std::shared_ptr<platform::ui::pan_gesture_recognizer>& pullGestureRecognizer() const { return m_pull; }
  const std::shared_ptr<platform::ui::rotation_gesture_recognizer>& rotateGestureRecognizer() const {
    return m_rotate;
  }
  const std::shared_ptr<platform::ui::long_press_gesture_recognizer>& longPressGestureRecognizer() const {
    return m_longPress;
  }

  // ---- plain fields ----
  bool scrollEnabled() const { return m_scrollEnabled; }
  void setScrollEnabled(bool e) { m_scrollEnabled = e; }
  bool zoomEnabled() const { return m_zoomEnabled; }
  void setZoomEnabled(bool e) { m_zoomEnabled = e; }
  bool rotateEnabled() const { return m_rotateEnabled; }
  void setRotateEnabled(bool e) { m_rotateEnabled = e; }
  bool rotateCameraEnabled() const { return m_rotateCameraEnabled; }
  void setRotateCameraEnabled(bool e) { m_rotateCameraEnabled = e; }
  bool touchPOIEnabled() const { return m_touchPOIEnabled; }
  bool showsCompass() const { return m_showsCompass; }
  bool isSkyModelEnabled() const { return m_skyModelEnable; }
  void setSkyModelEnable(bool on);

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
  platform::ui::point pointForMapPoint(QVMapPoint p) override;
  platform::ui::point pointForMapPoint(QVMapPoint p, const vx_projection* projection);
  // Through the working projection (edits seen at once), as the next frame
  // draws it; a point above the horizon row answers the horizon's ground.
  QVMapPoint mapPointForPoint(platform::ui::point p);
  QVMapPoint mapPointForPoint(platform::ui::point p, const vx_projection* projection);
  platform::ui::rect rectForMapRect(const QVMapRect& r);
  QVMapRect mapRectForRect(const platform::ui::rect& r);
  QVMapRect mapRectForRect(const platform::ui::rect& r, const vx_projection* projection);

  // ---- map status and figures ----
  // A copy of the camera (centre, zoom, rotation, tilt, screen anchor), and
  // the camera moved to one (nothing for no status; 0.35 s when animated).
  QVMapStatus getMapStatus();
  void setMapStatus(const QVMapStatus* status, bool animated);
  void setMapStatus(const QVMapStatus* status, bool animated, double duration);
  using Completion = std::function<void()>;
  double mapPointsPerScreenPointAtZoomLevel(double zoomLevel);
  double calculateDistanceInMetersForZoomLevel(double zoomLevel);
  double metersPerPointForZoomLevel(double zoomLevel);
  double metersPerPointForCurrentZoomLevel();

  // ---- public camera ----
  double rotationDegree() { return currentRotation(); }
  void setRotationDegree(double d) { setRotationDegree(d, false, 0); }
  void setRotationDegree(double degree, bool animated, double duration);
  // The tilt the engine draws, which its camera rule decides over the one
  // asked for: below zoom 16 at most 40 degrees, from zoom 16 with the sky
  // model a tilt above 40 is the sky tilt of the integer zoom (50, 54, 57,
  // 60 at 16-19). The camera keeps the tilt it drew, not the one asked for:
  // a tilt of 60 asked at zoom 12 is 40 from then on, also after zooming to
  // 18 (ask again there for 57).
  double cameraDegree();
  void setCameraDegree(double d) { setCameraDegree(d, false, 0); }
  void setCameraDegree(double degree, bool animated, double duration);
  CLLocationCoordinate2D centerCoordinate();
  void setCenterCoordinate(CLLocationCoordinate2D c) { setCenterCoordinate(c, false); }
  void setCenterCoordinate(CLLocationCoordinate2D c, bool animated) { setCenterCoordinate(c, animated, false); }
  void setCenterCoordinate(CLLocationCoordinate2D c, bool animated, bool usingMapCenter);
  double zoomLevel();
  double currentZoomLevel() { return zoomLevel(); }
  void setZoomLevel(double z) { setZoomLevel(z, false); }
  void setZoomLevel(double z, bool animated);
  void setZoomLevel(double z, platform::ui::point pivot, bool animated);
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
  platform::ui::point compassOrigin();
  void setCompassOrigin(platform::ui::point origin);
  platform::ui::size compassSize();
  void setCompassImage(platform::graphics::picture::ptr image);
  // Fades the compass out while it points north within 9 degrees (unless the
  // map follows the user's heading).
  void hideCompassView();
  platform::ui::size indoorMapControlSize();
  void setIndoorMapControlOrigin(platform::ui::point origin);
  // Empties the indoor data folder (only a real folder inside the data root):
  // everything in it goes and the indoor cache starts empty, kept open and
  // locked by the engine throughout, so no other engine takes the folder
  // meanwhile; true when done. Only the map view whose engine owns the
  // indoor cache clears it: on any other (a second map view, or another
  // program, on the same data root) nothing is removed and `error`, when
  // given, gets kQVMapKitErrorCacheNotOwned, its text telling whether
  // another engine owns the cache or its files cannot be used.
  bool clearIndoorMapCache(mapkit::Error* error = nullptr);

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


  // ---- annotations and overlays (qv_map_view_annotations.cpp) ----
  using Annotation = std::shared_ptr<QVAnnotation>;
  using Overlay = std::shared_ptr<QVOverlay>;
  void addAnnotation(const Annotation& a);
  void addAnnotations(const std::vector<Annotation>& as);
  void removeAnnotation(const Annotation& a);
  void removeAnnotations(const std::vector<Annotation>& as);
  std::vector<Annotation> annotations() const { return m_annotationArray; }
  std::vector<Annotation> annotationsInMapRect(const QVMapRect& r) const;
  QVAnnotationView::ptr viewForAnnotation(const QVAnnotation* a) const;
  QVAnnotationView::ptr dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier);
  void selectAnnotation(const Annotation& a, bool animated);
  void deselectAnnotation(const Annotation& a, bool animated);
  std::vector<Annotation> selectedAnnotations() const;
  void setSelectedAnnotations(const std::vector<Annotation>& as);
  platform::ui::rect annotationVisibleRect() override { return bounds(); }
  bool isVisibleForAnnotation(const QVAnnotation& a);
  void showAnnotations(const std::vector<Annotation>& as, bool animated);
  void showAnnotations(const std::vector<Annotation>& as, platform::ui::edge_insets padding, bool animated);
  std::size_t reusePoolSize() const;
  // Recycled views kept in all, whatever their reuse identifiers: pooling
  // one more lets the oldest go. The default pins come from the pool too.
  static constexpr std::size_t kMaxPooledViews = 512;

  void addOverlay(const Overlay& o) { m_overlayContainer->addOverlay(o); }
  void addOverlays(const std::vector<Overlay>& os) { m_overlayContainer->addOverlays(os); }
  void addOverlay(const Overlay& o, int level) { m_overlayContainer->addOverlay(o, level); }
  void addOverlays(const std::vector<Overlay>& os, int level) { m_overlayContainer->addOverlays(os, level); }
  void removeOverlay(const Overlay& o) { m_overlayContainer->removeOverlay(o); }
  void removeOverlays(const std::vector<Overlay>& os) { m_overlayContainer->removeOverlays(os); }
  void insertOverlay(const Overlay& o, std::size_t i, int level) { m_overlayContainer->insertOverlay(o, i, level); }
  void insertOverlay(const Overlay& o, std::size_t i) { m_overlayContainer->insertOverlay(o, i); }
  void exchangeOverlayAtIndex(std::size_t a, std::size_t b) { m_overlayContainer->exchangeOverlayAtIndex(a, b); }
  void exchangeOverlay(const Overlay& a, const Overlay& b) { m_overlayContainer->exchangeOverlay(a, b); }
  void insertOverlayAbove(const Overlay& o, const Overlay& s) { m_overlayContainer->insertOverlayAbove(o, s); }
  void insertOverlayBelow(const Overlay& o, const Overlay& s) { m_overlayContainer->insertOverlayBelow(o, s); }
  std::vector<Overlay> overlays() const { return m_overlayContainer->overlays(); }
  std::vector<Overlay> overlaysInLevel(int level) const { return m_overlayContainer->overlaysInLevel(level); }
  std::shared_ptr<QVOverlayView> viewForOverlay(const QVOverlay* o) const;
  bool customizeUserLocationAccuracyCircleRepresentation() override { return m_customizeAccuracyCircle; }
  void setCustomizeUserLocationAccuracyCircleRepresentation(bool c) { m_customizeAccuracyCircle = c; }

  // ---- user location and tracking (qv_map_view_location.cpp) ----
  const std::shared_ptr<QVUserLocation>& userLocationAnnotation() const { return m_userLocation; }
  const std::shared_ptr<QVCircle>& userLocationAccuracyCircle() const { return m_userLocationCircle; }
  bool showsUserLocation() const { return m_showsUserLocation; }
  void setShowsUserLocation(bool shows);
  bool isUserLocationVisible();
  QVUserTrackingMode userTrackingMode() const { return m_userTrackingMode; }
  void setUserTrackingMode(QVUserTrackingMode mode) { setUserTrackingMode(mode, false); }
  void setUserTrackingMode(QVUserTrackingMode mode, bool animated);
  double headingOffset() const { return m_headingOffset; }
  void setHeadingOffset(double d) { m_headingOffset = d; }
  double desiredAccuracy() const;
  void setDesiredAccuracy(double metres);
  double distanceFilter() const;
  void setDistanceFilter(double metres);
  double headingFilter() const;
  void setHeadingFilter(double degrees);
  bool pausesLocationUpdatesAutomatically() const;
  void setPausesLocationUpdatesAutomatically(bool p);
  bool allowsBackgroundLocationUpdates() const;
  void setAllowsBackgroundLocationUpdates(bool a);
  void decreaseUserTrackingMode() { decreaseUserTrackingModeWithFlag(false); }
  const std::shared_ptr<QVAngleIndicator>& angleIndicator() const { return m_angleIndicator; }
  bool userLocationViewIsCustomized() const { return m_userLocationViewIsCustomized; }

  // ---- settings (qv_map_view_settings.cpp) ----
  // 0 standard, 1 satellite, 2 night; other values are ignored.
  std::int64_t mapType() const { return m_mapType; }
  void setMapType(std::int64_t type) { setMapType(type, false); }
  void setMapType(std::int64_t type, bool forced);
  bool isShowTraffic() const { return m_showTraffic; }
  void setShowTraffic(bool on);
  // Dropped while there is no engine.
  bool showsLabels() const { return m_showsLabels; }
  void setShowsLabels(bool on);
  // Off also hides the floor picker and switches indoor maps off.
  bool isShowsBuildings() const { return m_showsBuildings; }
  void setShowsBuildings(bool on);
  bool real3DModelsDisabled() const { return m_real3DModelsDisabled; }
  void setReal3DModelsDisabled(bool disabled);
  // Off first clears the engine's POI selection.
  void setTouchPOIEnabled(bool on);
  bool showsIndoorMap() const;
  void setShowsIndoorMap(bool on);
  const QVTrafficColorWrapper& trafficColorWrapper() const { return m_trafficColorWrapper; }
  const platform::graphics::color& unimpededColor() const { return m_trafficColorWrapper.unimpededColor(); }
  const platform::graphics::color& ambleColor() const { return m_trafficColorWrapper.ambleColor(); }
  const platform::graphics::color& jamColor() const { return m_trafficColorWrapper.jamColor(); }
  const platform::graphics::color& gridlockedColor() const { return m_trafficColorWrapper.gridlockedColor(); }
  void setUnimpededColor(const platform::graphics::color& unimpeded, const platform::graphics::color& amble,
                         const platform::graphics::color& jam, const platform::graphics::color& gridlocked);
  // Custom colours on (2201), then the four ARGB values (2202).
  void applyTrafficColor(const QVTrafficColorWrapper& wrapper);

  // The selected annotation; null when none is.
  const std::shared_ptr<QVAnnotation>& selectedAnnotation() const { return m_selectedAnnotation; }

 private:
  // ---- internals (tests reach them through QVMapViewAccess) ----
  // The camera primitives the public camera, the gestures and the parts'
  // callbacks move the map with.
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
  void pushMapStatus();
  void popMapStatus();
  const std::optional<MapStatus>& mapStatusBeforeReload() const { return m_mapStatusBeforeReload; }
  bool needsOperateAfterProjection() const { return m_needsOperateAfterProjection; }
  void internalSetCenterCoordinate(CLLocationCoordinate2D c, bool animated, bool usingMapCenter);
  void internalSetMapPivot(QVMapPoint pivot, bool animated, bool usingMapCenter);
  void internalSetZoomLevel(double z, platform::ui::point pivot, bool animated);
  void internalSetZoomLevel(double z, QVMapPoint centre, bool animated, double duration);
  // A zoom animation about a point of the view (a double tap, a zoom at a
  // pivot): the ground point grabbed there and the point as fractions of
  // the bounds; each frame's zoom keeps the one under the other. Cleared
  // when that animation ends or is replaced.
  struct ZoomFocus {
    std::uint64_t id = 0;
    QVMapPoint ground;
    platform::ui::point screen;
  };
  std::optional<ZoomFocus> m_zoomFocus;
  std::uint64_t m_zoomFocusCount = 0;
  // The map point on the ground under a view point; none where its ray
  // misses the ground (above the horizon of a tilted map).
  std::optional<QVMapPoint> groundPointForPoint(platform::ui::point q, const vx_projection* projection);
  // The same unrounded, on the working projection as it is now.
  std::optional<QVMapPoint> exactGroundPointForPoint(platform::ui::point q);
  // The view point of a ground point, unrounded, on the working projection
  // as its matrices are now (none behind the eye).
  std::optional<platform::ui::point> exactPointForGroundPoint(QVMapPoint m);
  void internalSetVisibleMapRect(const QVMapRect& r, platform::ui::edge_insets padding, bool animated);
  void updateMapPivot();
  // The compass was tapped: north in 0.25 s, and following with heading
  // steps down to following.
  void didCompassViewTapped() override;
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
  std::optional<std::vector<QVTouchPoi::ptr>> selectPoisAtEnginePoint(double x, double y, double radius);
  // The single tap's POI step, called by the tap handler after the tap was
  // recognised (before the did-single-tap call): picks at the tap and
  // reports to the delegate's didTouchPois, unless an annotation view was hit
  // or touching POIs is off.
  void handleSingleTapForPois(platform::ui::point p, bool hitAnnotationView);
  // ---- answers to the parts ----
  // The map's own drawing of a stage, then the host's hook.
  void render(QVES1Render* render, int stage) override;
  void renderOwnStage(int stage);
  void referenceDidChange() override;
  void need2StartRender() override;
  bool respondsTo(QVBaseMapViewDelegateMethod) const override { return true; }
  void animationRenderOver() override;
  // After a frame that followed a change of the view's size: the heading
  // offset for the device's orientation, then the annotation views.
  void mapDidChanged() override;
  void mapDidReloaded() override;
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
  QVMapRect annotationValidRect();
  void updateReusingPool();
  void didSelectAnnotationView(QVAnnotationView& v) override;
  void didDeselectAnnotationView(QVAnnotationView& v) override;
  // The annotation views' drag states and callout taps, relayed to the
  // delegate; a callout that must move to fit re-centres the map.
  void annotationViewDidChangeDragState(QVAnnotationView& v, QVAnnotationViewDragState newState,
                                        QVAnnotationViewDragState oldState) override;
  void annotationViewCalloutAccessoryControlTapped(QVAnnotationView& v, platform::ui::control& c) override;
  void annotationViewDidAnnotationViewCalloutTapped(QVAnnotationView& v) override;
  bool annotationViewShouldAnnotationViewCalloutHighlight(QVAnnotationView&) override {
    return shouldAnnotationViewCalloutHighlight();
  }
  CLLocationCoordinate2D annotationViewCoordinateForPoint(platform::ui::point p, platform::ui::view* from) override {
    return convertPoint(p, from);
  }
  void annotationViewCalloutNeedsOffset(double dx, double dy) override;
  // The container's questions.
  std::shared_ptr<QVOverlayView> createDrawableForOverlay(const Overlay& o) override;
  void overlayContainerAddedDrawables(const std::vector<std::shared_ptr<QVOverlayView>>& views) override;
  bool isUserLocationCircle(const QVOverlay* o) override { return o && o == m_userLocationCircle.get(); }
  std::shared_ptr<QVOverlayView> userLocationCircleViewWithCircle(const std::shared_ptr<QVCircle>& c) override;
  void decreaseUserTrackingModeWithFlag(bool keepFollowing);
  void updateHeadingForDeviceOrientation();
  void refreshHeadingOffsetWithOrientation(int orientation);
  void updateUserLocationAngle();
  void did_update_to_location(platform::location::location_manager&, const platform::location::fix& location,
                              const platform::location::fix* previous) override;
  void did_update_heading(platform::location::location_manager&, const platform::location::heading& h) override;
  void did_fail(platform::location::location_manager&, int code) override;
  // ---- gestures (qv_map_view_gestures.cpp) ----
  // The action methods of the eight recognisers.
  void zoomInGesture(platform::ui::gesture_recognizer&);
  void zoomOutGesture(platform::ui::gesture_recognizer&);
  void pinchGesture(platform::ui::gesture_recognizer&);
  void panGesture(platform::ui::gesture_recognizer&);
  void pullGesture(platform::ui::gesture_recognizer&);
  void rotateGesture(platform::ui::gesture_recognizer&);
  void singleTapGesture(platform::ui::gesture_recognizer&);
  void longPressGesture(platform::ui::gesture_recognizer&);
  // The recognisers' delegate: the enable switches; no single tap on a
  // control; pinch with rotation and rotation with double tap together.
  bool should_begin(platform::ui::gesture_recognizer&) override;
  bool should_receive_touch(platform::ui::gesture_recognizer&, const platform::ui::touch&) override;
  bool should_recognize_simultaneously(platform::ui::gesture_recognizer&, platform::ui::gesture_recognizer&) override;
  // A fling released at `velocity` (points per second): the camera centre
  // it glides to and for how long; nothing below the inertia threshold. The
  // glide is bounded to 3 screens, a non-finite velocity gives none.
  struct Inertia {
    QVMapPoint target;
    double duration = 0;
  };
  std::optional<Inertia> inertiaForVelocity(platform::ui::point velocity);
  static constexpr double kInertiaThreshold = 240;
  // The pan under way: where its finger went down and the ground point it
  // grabbed there (for a finger put down on the sky, the screen anchor and
  // the ground under it, which then follows the finger's travel).
  platform::ui::point m_panStart;
  std::optional<QVMapPoint> m_panGrab;
  // A pinch or turn under way: the recogniser whose two touches are
  // followed and the ground points under its two touches when they came
  // down. Each step solves for the camera that puts them back under the two
  // fingers.
  struct FingerPair {
    const platform::ui::gesture_recognizer* by = nullptr;
    QVMapPoint first, second;
  };
  std::optional<FingerPair> m_fingerPair;
  // A step of the pinch or turn `r` through the finger pair (grabbed when
  // `r` begins first); false when there is none (a finger above the
  // horizon, or scrolling switched off), and the step is the recogniser's
  // own zoom or turn about the map pivot.
  bool followFingerPair(platform::ui::gesture_recognizer& r);
  // The camera (zoom, rotation, centre) that puts the finger pair's ground
  // points under `first` and `second`, written to the working projection.
  void solveFingerPair(platform::ui::point first, platform::ui::point second);
  // A pan's glide runs (until its completion).
  bool m_gliding = false;
  // A finger put down on a gliding map stops the glide there; that touch
  // is no tap.
  void touches_began(const platform::ui::touch_set& touches) override;
  // ---- events (qv_map_view_events.cpp) ----
  // Loading events from the download workers, to the delegate on the main
  // queue.
  void willStartLoading() override;
  void didFinishLoadingWithDataSize(long size) override;
  void didFailLoadingWithError(const mapkit::Error& error) override;
  void setIndoorViewIsHidden(bool hidden) override;
  void didFinishLoadingIndoorWithIndoorInfo(const std::shared_ptr<QVIndoorInfo>& info) override;
  // The floor picker's choice: the renderer host makes that floor active.
  void didQVIndoorValueChangedWithIndoorInfo(const std::shared_ptr<QVIndoorInfo>& info) override;
  // Whether a callout highlights when touched: its tap is listened to.
  bool shouldAnnotationViewCalloutHighlight() const;
  // Where the settings' engine parameters go: the engine by default (tests
  // record them on their way).
  using EngineParameterSink = std::function<void(GLMapper*, int id, const vx_parameter_struct&)>;
  RenderStageHook m_renderStageHook;
  std::shared_ptr<platform::ui::tap_gesture_recognizer> m_zoomIn, m_zoomOut, m_singleTap;
  std::shared_ptr<platform::ui::pinch_gesture_recognizer> m_zoomPinch;
  std::shared_ptr<platform::ui::pan_gesture_recognizer> m_pan, m_pull;
  std::shared_ptr<platform::ui::rotation_gesture_recognizer> m_rotate;
  std::shared_ptr<platform::ui::long_press_gesture_recognizer> m_longPress;

  bool initialize(std::string* error);
  void initBaseMapView(std::string* error);
  void updateScaleViewForZoomLevel(double zoom, bool animated, double duration);
  void updateCompassViewByDegree(double degree, bool animated, double duration);
  // Back to the full frame rate, one frame now and every annotation view
  // re-placed (only while the application is active).
  void updateAnnotationsPosition();
  std::weak_ptr<QVMapView> weakSelf();
  vx_projection* workingProjection();
  void setGeoCenter(vx_projection* p, QVMapPoint c);
  platform::ui::point anchorPoint();

  QVMapViewDelegateHolder m_delegate;
  QVBaseMapView::ptr m_baseMapView;
  std::shared_ptr<platform::ui::image_view> m_logoImageView;
  std::shared_ptr<QVCompassView> m_compassView;
  std::shared_ptr<QVScaleView> m_scaleView;
  std::shared_ptr<QVIndoorView> m_indoorView;
  std::vector<std::weak_ptr<platform::ui::view>> m_labelFreeViews;
  std::vector<std::weak_ptr<platform::ui::view>> m_labelFreeMarks;
  // The boxes of the shown views of `views` in this view's frame.
  std::vector<float> shownBoxes(const std::vector<std::shared_ptr<platform::ui::view>>& views);
  std::shared_ptr<QVOverlayContainerView> m_overlayContainer;
  std::shared_ptr<QVAnnotationFloor> m_annotationFloor;
  std::unique_ptr<platform::location::location_manager> m_locationManager;
  std::shared_ptr<QVUserLocation> m_userLocation = std::make_shared<QVUserLocation>();
  std::shared_ptr<QVCircle> m_userLocationCircle = std::make_shared<QVCircle>();
  std::vector<platform::ui::notification_center::token> m_observers;

  std::int64_t m_mapType = 0;
  bool m_showTraffic = false;
  bool m_customedPivot = false;
  bool m_scrollEnabled = false, m_zoomEnabled = false, m_rotateEnabled = false, m_rotateCameraEnabled = false;
  bool m_touchPOIEnabled = true;
  bool m_showsCompass = false;
  bool m_showsLabels = false;
  bool m_real3DModelsDisabled = false;
  bool m_showsBuildings = false;
  bool m_skyModelEnable = false;
  std::optional<MapStatus> m_mapStatusBeforeReload;
  std::int64_t m_projectionState = 0;
  QVMapPoint m_mapPivot;
  platform::ui::point m_screenAnchor{0.5, 0.5};
  // The camera move asked before the first camera stage.
  bool m_needsOperateAfterProjection = false;
  std::function<void()> m_operation;
  Completion m_operationCompletion;
  QVMapPoint m_mapPivotAfterProjection;

  // ---- gestures, events and settings ----
  // This view, for blocks that run after it may be gone (set at creation).
  std::weak_ptr<QVMapView> m_weakSelf;
  void sendEngineParameter(int id, const vx_parameter_struct& values);
  EngineParameterSink m_parameterSink;
  QVTrafficColorWrapper m_trafficColorWrapper;
  // ---- annotations, overlays, user location ----
  struct VisibilityWindow;
  // Every annotation view to its annotation's screen point, inside the
  // caller's transaction.
  void placeAnnotationViews();
  QVAnnotationView::ptr doAddAnnotation(const Annotation& a);
  QVAnnotationView::ptr defaultViewForAnnotation(const Annotation& a);
  void setupLocationManager();
  void removeAngleIndicator();
  bool hasAnnotation(const QVAnnotation* a) const { return m_annotationSet.count(a) != 0; }
  std::vector<Annotation> m_annotationArray;
  std::unordered_set<const QVAnnotation*> m_annotationSet;
  Annotation m_selectedAnnotation;
  // Recycled views by reuse identifier, each with its place in the order of
  // pooling (oldest first); at most kMaxPooledViews in all, so a host that
  // names every view by its own identifier and dequeues none still keeps
  // the pool bounded. An identifier without views leaves the map.
  struct PooledView {
    std::uint64_t order = 0;
    QVAnnotationView::ptr view;
  };
  using ReusePool = std::unordered_map<std::string, std::vector<PooledView>>;
  ReusePool m_reusePool;
  // Every pooled view's order, to its identifier: the oldest is first.
  std::map<std::uint64_t, std::string> m_poolOrder;
  std::uint64_t m_nextPoolOrder = 0;
  void poolView(const QVAnnotationView::ptr& v);
  QVAnnotationView::ptr unpoolView(ReusePool::iterator it, std::size_t index);
  // The default pins this view made and no host was handed (by identity, so
  // a view that is gone is never mistaken for a new one at its address):
  // only these are taken from the pool as default pins again, never a host's
  // view under the same identifier.
  std::set<std::weak_ptr<QVAnnotationView>, std::owner_less<>> m_defaultPins;
  QVAnnotationView::ptr takePooledDefaultPin();
  bool m_customizeAccuracyCircle = false;
  bool m_userLocationViewIsCustomized = false;
  bool m_showsUserLocation = false;
  QVUserTrackingMode m_userTrackingMode = 0;
  double m_headingOffset = 0;
  std::shared_ptr<QVAngleIndicator> m_angleIndicator;
};
