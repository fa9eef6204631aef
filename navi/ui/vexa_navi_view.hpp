#pragma once
// VexaNaviView: the map-based guidance screen. It builds and owns its own map
// view, lays the guidance panels over it in portrait and landscape, keeps the
// display options the host and the navigation view controller set, draws
// the route (plain or cut into traffic-coloured pieces), the turn arrow and
// the start, way-point, end and camera markers on its map, moves and turns
// the car, follows it with a tilted camera or shows the whole route, and
// turns taps on its controls into calls on its two delegates.
//
// The navigation manager drives it (setInternalNaviView) with the update
// methods below and hears the user's actions through
// VexaNaviViewInternalDelegate; the view knows nothing of the manager.
//
// Modes of use: following (the map keeps the car in its centre, the default),
// free (the user has touched the map) and browsing (the whole route is
// shown). Show mode 0 keeps the map north-up and turns the car marker; show
// mode 1 turns the map with the heading and keeps the car pointing up; other
// show modes move neither.
//
// Made with initWithFrame() (or initWithFrameAs<T>() for a subclass), which
// answers null when the navigation resource bundle cannot be read or no map
// view can be made. Main thread only; no threads, timers or locks of its own.
//
// Ownership: owns its map view and panels (handed out shared); each delegate, its own included, is held weakly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mapkit/mapview/qv_map_view.hpp"
#include "navi/api/vexa_navi_info.hpp"
#include "navi/api/vexa_navi_point.hpp"
#include "navi/api/vexa_navi_values.hpp"
#include "navi/ui/vexa_navi_bottom_bar_view.hpp"
#include "navi/ui/vexa_navi_cross_image_view.hpp"
#include "navi/ui/vexa_navi_lane_info_view.hpp"
#include "navi/ui/vexa_navi_map_controls.hpp"
#include "navi/ui/vexa_navi_route_markers.hpp"
#include "navi/ui/vexa_navi_route_polyline.hpp"
#include "navi/ui/vexa_navi_speed_view.hpp"
#include "navi/ui/vexa_navi_top_indicator_view.hpp"
#include "navi/ui/vexa_navi_traffic_bar_view.hpp"
#include "platform/graphics/image.hpp"
#include "platform/graphics/picture.hpp"
#include "platform/ui/view.hpp"

class VexaNaviView;

// 0: the map stays north-up and the car marker turns; 1: the map turns with
// the heading.
using VexaNaviViewShowMode = std::int64_t;

// ---- the two delegates (held weakly; respondsTo says what one implements) ----

enum class VexaNaviViewDelegateMethod {
  closeButtonClicked,
  moreButtonClicked,
  trunIndicatorViewTapped,
  didChangeToFollowing,
  didChangeToNormal,
};

class VexaNaviViewDelegate {
 public:
  virtual ~VexaNaviViewDelegate() = default;
  virtual bool respondsTo(VexaNaviViewDelegateMethod) const { return true; }
  virtual void VexaNaviViewCloseButtonClicked(VexaNaviView&) {}
  virtual void VexaNaviViewMoreButtonClicked(VexaNaviView&) {}
  virtual void VexaNaviViewTrunIndicatorViewTapped(VexaNaviView&) {}
  virtual void naviViewDidChangeToFollowing(VexaNaviView&) {}
  virtual void naviViewDidChangeToNormal(VexaNaviView&) {}
};

enum class VexaNaviViewInternalDelegateMethod {
  didChangedViewShowModeTo,
  browseButtonClickedWithCurrentStatus,
  continueButtonClicked,
  setShowTrafficLayer,
  setShowCamera,
  setShowTurnArrow,
};

// What the view tells the navigation manager.
class VexaNaviViewInternalDelegate {
 public:
  virtual ~VexaNaviViewInternalDelegate() = default;
  virtual bool respondsTo(VexaNaviViewInternalDelegateMethod) const { return true; }
  virtual void VexaNaviViewDidChangedViewShowModeTo(std::int64_t /*mode*/) {}
  // The browse status before the press.
  virtual void VexaNaviViewBrowseButtonClickedWithCurrentStatus(bool /*isBrowseStatus*/) {}
  virtual void VexaNaviViewContinueButtonClicked(VexaNaviView&) {}
  virtual void VexaNaviViewSetShowTrafficLayer(bool) {}
  virtual void VexaNaviViewSetShowCamera(bool) {}
  virtual void VexaNaviViewSetShowTurnArrow(bool) {}
};

// ---- the two containers ----

class VexaNaviMapContentViewDelegate {
 public:
  virtual ~VexaNaviMapContentViewDelegate() = default;
  virtual void VexaNaviMapContentViewTouchBegin() {}
};

// Holds the internal map; a touch that begins on the map tells its delegate,
// then goes on as usual.
class VexaNaviMapContentView : public platform::ui::view {
 public:
  using platform::ui::view::view;
  void setDelegate(const std::shared_ptr<VexaNaviMapContentViewDelegate>& d) { m_delegate = d; }
  void touches_began(const platform::ui::touch_set& touches) override;

 private:
  std::weak_ptr<VexaNaviMapContentViewDelegate> m_delegate;
};

// Holds the panels; its empty parts let touches through to the map.
class VexaNaviUIElementsContnetView : public platform::ui::view {
 public:
  using platform::ui::view::view;
  ptr hit_test(platform::ui::point p) override;
};

// ---- the view ----

class VexaNaviView : public platform::ui::view,
                     public QVMapViewDelegate,
                     public VexaNaviBottomBarViewDelegate,
                     public VexaNaviMapContentViewDelegate,
                     public VexaNaviOperationViewDelegate,
                     public VexaNaviTrafficStatusViewDelegate,
                     public VexaNaviTopIndicatorViewDelegate,
                     public VexaNaviLandscapeCloseViewDelegate,
                     public VexaNaviLandscapeMoreViewDelegate,
                     public VexaNaviCrossImageViewDelegate {
 public:
  using rect = platform::ui::rect;
  using Points = std::vector<VexaNaviPoint>;
  using picture = platform::graphics::picture::ptr;

  // Where the map and the car stand before anything is known.
  static constexpr double kPlaceholderLatitude = 39.906477;
  static constexpr double kPlaceholderLongitude = 116.397614;
  static constexpr double kFollowZoomLevel = 18;
  static constexpr double kCameraAnimationDuration = 0.2;

  static std::shared_ptr<VexaNaviView> initWithFrame(const rect& frame);
  template <class T>
  static std::shared_ptr<T> initWithFrameAs(const rect& frame) {
    auto v = std::make_shared<T>(frame);
    if (!v->initNaviView()) return nullptr;
    return v;
  }
  explicit VexaNaviView(const rect& frame);
  ~VexaNaviView() override;

  // ---- display options ----
  VexaNaviViewShowMode viewShowMode() const { return m_viewShowMode; }
  void setViewShowMode(VexaNaviViewShowMode mode);
  bool isLandscape() const { return m_isLandscape; }
  void setIsLandscape(bool landscape) { m_isLandscape = landscape; }
  std::int64_t naviMode() const { return m_naviMode; }
  virtual void setNaviMode(std::int64_t mode) { m_naviMode = mode; }
  std::int64_t naviType() const { return m_naviType; }
  virtual void setNaviType(std::int64_t type);
  std::int64_t themeColor() const { return m_themeColor; }
  void setThemeColor(std::int64_t theme);
  bool lockCarPosition() const { return m_lockCarPosition; }
  void setLockCarPosition(bool lock);
  bool showUIElements() const { return m_showUIElements; }
  void setShowUIElements(bool show);
  bool showCompass() const { return m_showCompass; }
  void setShowCompass(bool show);
  virtual bool showCamera() const { return m_showCamera; }
  void setShowCamera(bool show);
  bool showCrossImage() const { return m_showCrossImage; }
  void setShowCrossImage(bool show);
  bool showStandardNightType() const { return m_showStandardNightType; }
  void setShowStandardNightType(bool night);
  bool showBrowseRouteButton() const { return m_showBrowseRouteButton; }
  void setShowBrowseRouteButton(bool show);
  bool showMoreButton() const { return m_showMoreButton; }
  void setShowMoreButton(bool show);
  bool showTrafficBar() const { return m_showTrafficBar; }
  void setShowTrafficBar(bool show);
  bool showTrafficButton() const { return m_showTrafficButton; }
  void setShowTrafficButton(bool show);
  virtual bool showTrafficLayer() const { return m_showTrafficLayer; }
  void setShowTrafficLayer(bool show);
  virtual bool showTurnArrow() const { return m_showTurnArrow; }
  void setShowTurnArrow(bool show);
  double cameraDegree() const { return m_cameraDegree; }
  // Clamped to 0 ... 60; while following the map tilts to it in 0.2 s.
  void setCameraDegree(double degree);
  const picture& cameraImage() const { return m_cameraImage; }
  void setCameraImage(picture p);
  const picture& startPointImage() const { return m_startPointImage; }
  void setStartPointImage(picture p);
  const picture& wayPointImage() const { return m_wayPointImage; }
  void setWayPointImage(picture p);
  const picture& endPointImage() const { return m_endPointImage; }
  void setEndPointImage(picture p);
  const QVMapView::ptr& internalMapView() const { return m_internalMapView; }
  std::shared_ptr<VexaNaviViewDelegate> delegate() const { return m_delegate.lock(); }
  void setDelegate(const std::shared_ptr<VexaNaviViewDelegate>& d) { m_delegate = d; }
  std::shared_ptr<VexaNaviViewInternalDelegate> internalDelegate() const { return m_internalDelegate.lock(); }
  virtual void setInternalDelegate(const std::shared_ptr<VexaNaviViewInternalDelegate>& d) { m_internalDelegate = d; }

  // ---- route, markers and turn arrow (none does nothing) ----
  // The whole route as one plain line (type 100).
  virtual void VexaNaviViewShowRouteWithCoordianteArray(const std::optional<Points>& points);
  // The route cut into pieces coloured by the statuses (nothing for fewer
  // than 2 points or no status).
  virtual void VexaNaviViewShowRouteWithCoordianteArray(
      const std::optional<Points>& points, const std::optional<std::vector<VexaNaviTrafficStatus>>& statuses);
  virtual void VexaNaviViewHideAllRoutePolylines();
  // Start, end and one marker per way point; nothing unless both ends are
  // given.
  virtual void VexaNaviViewShowRouteStartPoint(const std::optional<VexaNaviPoint>& start,
                                               const std::optional<VexaNaviPoint>& end,
                                               const std::optional<Points>& wayPoints);
  virtual void VexaNaviViewHideAllRoutePointAnnotations();
  // Removes the camera markers, then adds one per camera while the zoom
  // allows cameras.
  virtual void VexaNaviViewShowCameraWithCameraArray(const std::optional<std::vector<VexaNaviCameraInfo>>& cameras);
  virtual void VexaNaviViewHideCamera();
  // The turn arrow from the last 50 m of the current segment into the first
  // 50 m of the next, while the zoom allows it.
  virtual void VexaNaviViewUpdateTurnArrowPolylineWithCurrentSegCoor(const std::optional<Points>& current,
                                                                     const std::optional<Points>& next);
  virtual void VexaNaviViewShowTurnArrowPolylineWithCoordinateArray(const std::optional<Points>& points);
  virtual void VexaNaviViewHideTurnArrowPolyline();

  // ---- guidance ----
  virtual void VexaNaviViewUpdateUIWithNaviInfo(const VexaNaviInfo& info);
  virtual void VexaNaviViewUpdateTopIndicatorViewWithNaviInfo(const std::optional<VexaNaviInfo>& info);
  virtual void VexaNaviViewUpdateUIWithCarLocation(const VexaNaviCarLocation& location);
  // Follow camera: tilt to cameraDegree in 0.2 s, centre on the point and
  // zoom to 18, animated; nothing for no point.
  virtual void VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(const std::optional<VexaNaviPoint>& point);
  // Browse camera: north-up and flat in 0.2 s, the bounds' region around the
  // centre fitted with the orientation's padding.
  virtual void VexaNaviViewSetMapViewRegionWithBounds(const VexaNaviPointBounds& bounds,
                                                      const VexaNaviPoint& centerCoordinate);
  virtual void VexaNaviViewChangedToBrowseStatus(bool browse);
  virtual void VexaNaviViewShowLaneInfoViewWithBackInfo(const std::vector<std::string>& backInfo,
                                                        const std::vector<std::string>& seleceInfo);
  virtual void VexaNaviViewHideLaneInfoView();
  // A raster junction picture (the car engine's type 1), filling the panel.
  virtual void VexaNaviViewShowCrossImageViewWithCrossImage(const platform::graphics::image& crossImage);
  // A junction picture of the car engine's type: 2 a vector junction, drawn
  // square, shown whole at its own aspect on its ground so a junction keeps
  // its shape; any other type fills the panel.
  virtual void VexaNaviViewShowCrossImageViewWithCrossImageOfType(const platform::graphics::image& crossImage,
                                                                  std::int64_t imageType);
  virtual void VexaNaviViewHideCrossImageView();
  virtual void VexaNaviViewUpdateTrafficBarViewWithTrafficStatuses(
      const std::optional<std::vector<VexaNaviTrafficStatus>>& statuses);
  virtual void VexaNaviViewUpdateTrafficBarViewWithPositionPercent(double percent);

  // ---- the map's questions (QVMapViewDelegate) ----
  std::shared_ptr<QVAnnotationView> viewForAnnotation(QVMapView& map,
                                                      const std::shared_ptr<QVAnnotation>& annotation) override;
  std::shared_ptr<QVOverlayView> viewForOverlay(QVMapView& map, const std::shared_ptr<QVOverlay>& overlay) override;
  void regionDidChangeAnimated(QVMapView& map, bool animated) override;
  bool respondsTo(QVMapViewDelegateMethod m) const override;

  // ---- the panels' calls ----
  void VexaNaviOperationViewZoomInButtonClicked() override;
  void VexaNaviOperationViewZoomOutButtonClicked() override;
  void VexaNaviOperationViewBrowseButtonClickedWithCurrentStatus(bool isBrowseStatus) override;
  void VexaNaviTrafficStatusViewStatusButtonClicked() override;
  void VexaNaviLandscapeCloseViewClicked() override { VexaNaviCloseButtonClicked(); }
  void VexaNaviLandscapeMoreViewClicked() override { VexaNaviMoreButtonClicked(); }
  void VexaNaviCloseButtonClicked() override;
  void VexaNaviMoreButtonClicked() override;
  void VexaNaviTopIndicatorViewTurnIconClicked() override;
  void VexaNaviCrossImageViewTurnIconClicked() override { VexaNaviTopIndicatorViewTurnIconClicked(); }
  void VexaNaviTopIndicatorViewContinueButtonClicked() override { VexaNaviContinueButtonClicked(); }
  // The continue action: back to following the car.
  void VexaNaviContinueButtonClicked() override;
  // The map-touch action: the user takes the map.
  void VexaNaviMapContentViewTouchBegin() override;
  void updateZoomButtonState();

  // ---- layout ----
  void layout_subviews() override;
  void layoutSubviewsWithoutUIElements();

  // ---- parts, for the controller, tests and examples ----
  const std::shared_ptr<VexaNaviMapContentView>& mapContentView() const { return m_mapContentView; }
  const std::shared_ptr<VexaNaviUIElementsContnetView>& uiElementsContentView() const {
    return m_uiElementsContentView;
  }
  const std::shared_ptr<VexaNaviTopIndicatorView>& topIndicatorView() const { return m_topIndicatorView; }
  const std::shared_ptr<VexaNaviOperationView>& operationView() const { return m_operationView; }
  const std::shared_ptr<VexaNaviTrafficStatusView>& trafficStatusView() const { return m_trafficStatusView; }
  const std::shared_ptr<VexaNaviLandscapeCloseView>& landscapeCloseView() const { return m_landscapeCloseView; }
  const std::shared_ptr<VexaNaviLandscapeMoreView>& landscapeMoreView() const { return m_landscapeMoreView; }
  const std::shared_ptr<VexaNaviTrafficBarView>& trafficBarView() const { return m_trafficBarView; }
  const std::shared_ptr<VexaNaviSpeedView>& speedView() const { return m_speedView; }
  const std::shared_ptr<VexaNaviCameraView>& cameraView() const { return m_cameraView; }
  const std::shared_ptr<VexaNaviCrossImageView>& crossImageView() const { return m_crossImageView; }
  const std::shared_ptr<VexaNaviBottomBarView>& bottomBarView() const { return m_bottomBarView; }
  const std::shared_ptr<VexaNaviLaneInfoView>& laneInfoView() const { return m_laneInfoView; }
  const std::shared_ptr<VexaNaviCarAnnotation>& carAnnotation() const { return m_carAnnotation; }
  const std::shared_ptr<VexaNaviCarAnnotationView>& carAnnotationView() const { return m_carAnnotationView; }
  const std::shared_ptr<VexaNaviRoutePolyline>& turnArrowPolyline() const { return m_turnArrowPolyline; }
  double mapRotationDegree() const { return m_mapRotationDegree; }
  bool internalShowCamera() const { return m_internalShowCamera; }
  bool internalShowTurnArrow() const { return m_internalShowTurnArrow; }

  // Builds the map (once) and drops it with the car.
  void VexaNaviViewBuildMapView();
  void VexaNaviViewReleaseMapView();

 protected:
  // The second half of construction (the panels need the view's own
  // shared pointer as their delegate); false when the bundle is missing.
  bool initNaviView();

 private:
  // Each stores and tells the manager (no comparison); the public setters
  // and the route drawing call them.
  void internalSetShowCamera(bool show);
  void internalSetShowTrafficBar(bool show);
  void internalSetShowTrafficLayer(bool show);
  void internalSetShowTurnArrow(bool show);
  template <class D>
  std::shared_ptr<D> as();
  void initProperties();
  void createNaviView();
  void initInternalMapView();
  void initUIElementsContentView();
  void initTopIndicatorView();
  void initOperationView();
  void initTrafficStatusView();
  void initLandscapeCloseView();
  void initLandscapeMoreView();
  void initTrafficBarView();
  void keepLabelsClearOfPanels();
  void initSpeedView();
  void initCameraView();
  void initCrossImageView();
  void initBottomBarView();
  void initLaneInfoView();
  void initCarAnnotation();
  // Puts the car model on the map at its first real position (nothing for
  // none or an invalid one); later positions move it through moveCar.
  void placeCar(const std::optional<VexaNaviPoint>& point);
  // Selects the car on the map when it is placed and in sight.
  void selectCar();
  std::int64_t panelStatus();
  void layoutTrafficBar();
  void placeLaneInfoView();
  // The map's edge padding for browsing: what the panels and map buttons
  // cover of the map, plus room for the car marker.
  platform::ui::edge_insets browsePadding();
  // The map's logo where no panel covers it.
  void placeMapLogo();
  void moveCar(const VexaNaviPoint& c, std::int64_t heading);
  void followCamera(CLLocationCoordinate2D c);
  void setPanelsStatus(std::int64_t status);
  template <class Annotation>
  void removeAnnotationsOfClass();
  template <class Annotation, class View>
  void setImageOfMarkers(const picture& p);
  void addRoutePolyline(const Points& points, std::int64_t type);
  bool tellsInternal(VexaNaviViewInternalDelegateMethod m, std::shared_ptr<VexaNaviViewInternalDelegate>& out);
  bool tells(VexaNaviViewDelegateMethod m, std::shared_ptr<VexaNaviViewDelegate>& out);

  // Owned parts.
  std::shared_ptr<VexaNaviMapContentView> m_mapContentView;
  QVMapView::ptr m_internalMapView;
  std::shared_ptr<VexaNaviUIElementsContnetView> m_uiElementsContentView;
  std::shared_ptr<VexaNaviTopIndicatorView> m_topIndicatorView;
  std::shared_ptr<VexaNaviOperationView> m_operationView;
  std::shared_ptr<VexaNaviTrafficStatusView> m_trafficStatusView;
  std::shared_ptr<VexaNaviLandscapeCloseView> m_landscapeCloseView;
  std::shared_ptr<VexaNaviLandscapeMoreView> m_landscapeMoreView;
  std::shared_ptr<VexaNaviTrafficBarView> m_trafficBarView;
  std::shared_ptr<VexaNaviSpeedView> m_speedView;
  std::shared_ptr<VexaNaviCameraView> m_cameraView;
  std::shared_ptr<VexaNaviCrossImageView> m_crossImageView;
  std::shared_ptr<VexaNaviBottomBarView> m_bottomBarView;
  std::shared_ptr<VexaNaviLaneInfoView> m_laneInfoView;
  std::shared_ptr<VexaNaviCarAnnotation> m_carAnnotation;
  std::shared_ptr<VexaNaviCarAnnotationView> m_carAnnotationView;
  std::shared_ptr<VexaNaviRoutePolyline> m_turnArrowPolyline;

  // State.
  bool m_carPlaced = false;  // the car model is on the map at a real position
  // The segment of the last guidance record (none before the first), and
  // the one the junction picture on screen came in.
  std::optional<std::int64_t> m_lastSegmentIndex;
  std::optional<std::int64_t> m_crossSegmentIndex;
  double m_mapRotationDegree = 0;
  bool m_internalShowCamera = true;
  bool m_internalShowTurnArrow = true;

  // Options.
  VexaNaviViewShowMode m_viewShowMode = 0;
  bool m_isLandscape = false;
  std::int64_t m_naviMode = 0;
  std::int64_t m_naviType = 1;
  std::int64_t m_themeColor = 1;
  bool m_lockCarPosition = true;
  bool m_showUIElements = true;
  bool m_showCompass = false;
  bool m_showCamera = true;
  bool m_showCrossImage = true;
  bool m_showStandardNightType = false;
  bool m_showBrowseRouteButton = true;
  bool m_showMoreButton = true;
  bool m_showTrafficBar = true;
  bool m_showTrafficButton = true;
  bool m_showTrafficLayer = false;
  bool m_showTurnArrow = true;
  double m_cameraDegree = 30;
  picture m_cameraImage, m_startPointImage, m_wayPointImage, m_endPointImage;
  std::weak_ptr<VexaNaviViewDelegate> m_delegate;
  std::weak_ptr<VexaNaviViewInternalDelegate> m_internalDelegate;
};
