// The navigation view's map side: the route lines, the markers and the turn
// arrow on its internal map, the views the map asks for, the guidance
// updates that move the car and the map, and the modes of use.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "mapkit/overlay/qv_overlay_view.hpp"
#include "navi/ui/vexa_navi_route_geometry.hpp"
#include "platform/graphics/color.hpp"
#include "platform/graphics/image.hpp"
#include "navi/ui/vexa_navi_ui_support.hpp"
#include "navi/ui/vexa_navi_view.hpp"

namespace ui = platform::ui;
using navi::ui::CutRouteByTrafficStatuses;
using navi::ui::TurnArrowPoints;

namespace {

// Turns guidance data into what stands on the map and in the panels around it. Lines and markers
// are added as plain models, and the map then asks viewForOverlay and viewForAnnotation for their
// looks. Car positions come in through two update methods, and m_naviMode decides which of them
// moves the car through moveCar. m_lockCarPosition says whether the map follows the car: a touch
// on the map clears it and the continue button sets it. regionDidChangeAnimated records the map's
// rotation, which the car's drawn direction is reckoned from, and uses the zoom level to allow or
// withdraw cameras and turn arrow.
constexpr const char* kCameraIdentifier = "VexaNaviCameraAnnotationViewIdentifier";
constexpr const char* kCarIdentifier = "VexaNaviCarAnnotationViewIdentifier";
constexpr const char* kStartIdentifier = "VexaNaviStartPointAnnotationViewIdentifier";
constexpr const char* kWayPointIdentifier = "VexaNaviWayPointAnnotationViewIdentifier";
constexpr const char* kEndIdentifier = "VexaNaviEndPointAnnotationViewIdentifier";

// Converts without checking, so a caller that needs a real position tests it with IsValidNaviPoint
// or ValidNaviPoints first.
CLLocationCoordinate2D CoordinateOf(const VexaNaviPoint& p) {
  return CLLocationCoordinate2DMake(p.latitude(), p.longitude());
}

}  // namespace

// ---- the route polyline ----

std::shared_ptr<VexaNaviRoutePolyline> VexaNaviRoutePolyline::polylineWithCoordinates(
    const CLLocationCoordinate2D* coordinates, std::uint64_t count) {
  auto line = std::make_shared<VexaNaviRoutePolyline>();
  line->initWithCoordinates(coordinates, count);
  return line;
}

// Types 1 to 4 are the traffic grades of a route piece, and a number outside the known ones gets
// the "no" texture rather than failing.
std::string VexaNaviRoutePolyline::textureNameWithPolylineType(std::int64_t type) {
  switch (type) {
    case 1: return "custtexture_green";
    case 2: return "custtexture_slow";
    case 3: return "custtexture_bad";
    case 4: return "custtexture_serious";
    case kWholeRoute:
    case kTurnArrow: return "custtexture";
    default: return "custtexture_no";
  }
}

platform::graphics::picture::ptr VexaNaviRoutePolyline::textureImageWithPolylineType(std::int64_t type) {
  return navi::ui::Picture(textureNameWithPolylineType(type));
}

// ---- route lines ----

void VexaNaviView::addRoutePolyline(const Points& points, std::int64_t type) {
  if (!m_internalMapView) return;
  std::vector<CLLocationCoordinate2D> coordinates;
  coordinates.reserve(points.size());
  for (const VexaNaviPoint& p : points) coordinates.push_back(CoordinateOf(p));
  auto line = VexaNaviRoutePolyline::polylineWithCoordinates(coordinates.data(), coordinates.size());
  // The type has to be set before the line is added, because viewForOverlay reads it to choose the
  // line's look.
  line->setPolylineType(type);
  m_internalMapView->addOverlay(line, 0);
}

void VexaNaviView::VexaNaviViewShowRouteWithCoordianteArray(const std::optional<Points>& points) {
  // A missing list leaves the present route on the map, while a list that is there replaces it.
  if (!points) return;
  VexaNaviViewHideAllRoutePolylines();
  addRoutePolyline(navi::ui::ValidNaviPoints(*points), VexaNaviRoutePolyline::kWholeRoute);
}

void VexaNaviView::VexaNaviViewShowRouteWithCoordianteArray(
    const std::optional<Points>& points, const std::optional<std::vector<VexaNaviTrafficStatus>>& statuses) {
  // An empty status list is a missing one: nothing changes.
  if (!points || points->size() < 2 || !statuses || statuses->empty()) return;
  // The route is cut before the old lines are removed, so points that give no pieces leave the old
  // route standing.
  const auto pieces = CutRouteByTrafficStatuses(*points, *statuses);
  if (pieces.empty()) return;  // fewer than 2 positions among the points
  VexaNaviViewHideAllRoutePolylines();
  for (const auto& piece : pieces) addRoutePolyline(piece.points, piece.polylineType);
}

// The lines are collected first and removed afterwards, so the map's list is not changed while it
// is walked. The turn arrow is of the same class and leaves the map with the route.
void VexaNaviView::VexaNaviViewHideAllRoutePolylines() {
  if (!m_internalMapView) return;
  std::vector<QVMapView::Overlay> lines;
  for (const auto& o : m_internalMapView->overlays()) {
    if (dynamic_cast<VexaNaviRoutePolyline*>(o.get())) lines.push_back(o);
  }
  if (!lines.empty()) m_internalMapView->removeOverlays(lines);
}

// ---- markers ----

template <class Annotation>
void VexaNaviView::removeAnnotationsOfClass() {
  // Picks markers by their class and leaves the others alone, so clearing the route's points or
  // the cameras does not touch the car.
  if (!m_internalMapView) return;
  std::vector<QVMapView::Annotation> found;
  for (const auto& a : m_internalMapView->annotations()) {
    if (dynamic_cast<Annotation*>(a.get())) found.push_back(a);
  }
  if (!found.empty()) m_internalMapView->removeAnnotations(found);
}

void VexaNaviView::VexaNaviViewShowRouteStartPoint(const std::optional<VexaNaviPoint>& start,
                                                   const std::optional<VexaNaviPoint>& end,
                                                   const std::optional<Points>& wayPoints) {
  // Both ends are needed: without one of them, or without a map, the old markers stay. Way points
  // are optional.
  if (!start || !end || !m_internalMapView) return;
  VexaNaviViewHideAllRoutePointAnnotations();
  m_internalMapView->addAnnotation(VexaNaviStartPointAnnotation::initWithCoordinate(CoordinateOf(*start)));
  m_internalMapView->addAnnotation(VexaNaviEndPointAnnotation::initWithCoordinate(CoordinateOf(*end)));
  if (wayPoints) {
    for (const VexaNaviPoint& w : *wayPoints) {
      m_internalMapView->addAnnotation(VexaNaviWayPointAnnotation::initWithCoordinate(CoordinateOf(w)));
    }
  }
}

void VexaNaviView::VexaNaviViewHideAllRoutePointAnnotations() {
  removeAnnotationsOfClass<VexaNaviStartPointAnnotation>();
  removeAnnotationsOfClass<VexaNaviWayPointAnnotation>();
  removeAnnotationsOfClass<VexaNaviEndPointAnnotation>();
}

void VexaNaviView::VexaNaviViewShowCameraWithCameraArray(
    const std::optional<std::vector<VexaNaviCameraInfo>>& cameras) {
  // Hiding comes before the checks, so a missing list, or cameras not allowed at this zoom, still
  // clears the old markers.
  VexaNaviViewHideCamera();
  if (!cameras || !m_internalShowCamera || !m_internalMapView) return;
  for (const VexaNaviCameraInfo& c : *cameras) {
    // A camera without a position, or with one that is none, is not shown.
    if (!c.coordinate() || !navi::ui::IsValidNaviPoint(*c.coordinate())) continue;
    auto marker = VexaNaviCameraAnnotation::init();
    marker->setCoordinate(CoordinateOf(*c.coordinate()));
    m_internalMapView->addAnnotation(marker);
  }
}

void VexaNaviView::VexaNaviViewHideCamera() { removeAnnotationsOfClass<VexaNaviCameraAnnotation>(); }

// ---- turn arrow ----

void VexaNaviView::VexaNaviViewUpdateTurnArrowPolylineWithCurrentSegCoor(const std::optional<Points>& current,
                                                                         const std::optional<Points>& next) {
  // m_internalShowTurnArrow is the zoom gate kept by regionDidChangeAnimated. When there is
  // nothing to draw here, an arrow already on the map is left alone.
  if (!m_internalShowTurnArrow || !current || !next || current->empty() || next->empty()) return;
  const Points arrow = TurnArrowPoints(*current, *next);
  if (arrow.empty()) return;
  VexaNaviViewShowTurnArrowPolylineWithCoordinateArray(arrow);
}

void VexaNaviView::VexaNaviViewShowTurnArrowPolylineWithCoordinateArray(const std::optional<Points>& points) {
  // Removing the old arrow first keeps at most one on the map, and makes a call without points a
  // way to clear it.
  VexaNaviViewHideTurnArrowPolyline();
  if (!points || !m_internalMapView) return;
  const Points valid = navi::ui::ValidNaviPoints(*points);
  std::vector<CLLocationCoordinate2D> coordinates;
  coordinates.reserve(valid.size());
  for (const VexaNaviPoint& p : valid) coordinates.push_back(CoordinateOf(p));
  // The member keeps the arrow so that VexaNaviViewHideTurnArrowPolyline can take away exactly
  // this line later.
  m_turnArrowPolyline = VexaNaviRoutePolyline::polylineWithCoordinates(coordinates.data(), coordinates.size());
  m_turnArrowPolyline->setPolylineType(VexaNaviRoutePolyline::kTurnArrow);
  m_internalMapView->addOverlay(m_turnArrowPolyline, 0);
}

void VexaNaviView::VexaNaviViewHideTurnArrowPolyline() {
  if (!m_turnArrowPolyline) return;
  if (m_internalMapView) m_internalMapView->removeOverlay(m_turnArrowPolyline);
  m_turnArrowPolyline = nullptr;
}

// ---- the map's questions ----

bool VexaNaviView::respondsTo(QVMapViewDelegateMethod m) const {
  // Names the three map delegate methods this view handles. A further one that is implemented
  // without being added here would be reported as not handled.
  return m == QVMapViewDelegateMethod::viewForAnnotation || m == QVMapViewDelegateMethod::viewForOverlay ||
         m == QVMapViewDelegateMethod::regionDidChangeAnimated;
}

std::shared_ptr<QVOverlayView> VexaNaviView::viewForOverlay(QVMapView&, const std::shared_ptr<QVOverlay>& overlay) {
  auto line = std::dynamic_pointer_cast<VexaNaviRoutePolyline>(overlay);
  // An overlay that is not one of this view's lines gets no view from here.
  if (!line) return nullptr;
  auto view = QVPolylineView::initWithPolyline(line);
  // The arrow returns early, so it is drawn in its plain colour with an arrow cap and no texture
  // is loaded for it.
  if (line->polylineType() == VexaNaviRoutePolyline::kTurnArrow) {
    view->setStrokeColor(platform::graphics::color::rgb(87 / 255.0, 235 / 255.0, 204 / 255.0, 1));
    view->setLineWidth(14);
    view->setLineCapType(QVLineCapArrow);
    return view;
  }
  // The colour components are given as fractions of 255, so 26 becomes about 0.1. This blue is set
  // before the texture is looked up, so a line without a texture still shows.
  view->setStrokeColor(platform::graphics::color::rgb(26 / 255.0, 166 / 255.0, 239 / 255.0, 1));
  view->setLineWidth(18);
  view->setLineJoinType(QVLineJoinRound);
  // The pixels of the piece's texture; without one the colour serves.
  if (const auto texture = VexaNaviRoutePolyline::textureImageWithPolylineType(line->polylineType())) {
    view->loadStrokeTextureImage(std::make_shared<const platform::graphics::image>(texture->pixels()));
  }
  return view;
}

namespace {

template <class View>
std::shared_ptr<View> Dequeued(QVMapView& map, const std::shared_ptr<QVAnnotation>& a, const char* identifier) {
  // The cast gives null both when no view is waiting for reuse and when the waiting one is of
  // another class; in either case a new view is made below.
  auto v = std::dynamic_pointer_cast<View>(map.dequeueReusableAnnotationViewWithIdentifier(identifier));
  if (v) {
    // A reused view may still belong to the marker it last showed, so it is tied to the new one
    // before it is handed out.
    v->setAnnotation(a);
    return v;
  }
  return View::initWithAnnotation(a, identifier);
}

}  // namespace

// Chooses the view by the marker's class. The route's points and the cameras share reusable views,
// one identifier to a class, and their picture is set again at each request. A marker of no known
// class gets null.
std::shared_ptr<QVAnnotationView> VexaNaviView::viewForAnnotation(QVMapView& map,
                                                                  const std::shared_ptr<QVAnnotation>& annotation) {
  std::shared_ptr<QVAnnotationView> view;
  if (dynamic_cast<VexaNaviCameraAnnotation*>(annotation.get())) {
    auto v = Dequeued<VexaNaviCameraAnnotationView>(map, annotation, kCameraIdentifier);
    v->setImage(m_cameraImage);
    view = v;
  } else if (dynamic_cast<VexaNaviCarAnnotation*>(annotation.get())) {
    // There is one car, so its view is made once and kept in a member instead of being reused by
    // identifier: moveCar and the mode changes reach it there to turn it.
    if (!m_carAnnotationView) {
      m_carAnnotationView = VexaNaviCarAnnotationView::initWithAnnotation(annotation, kCarIdentifier);
      m_carAnnotationView->setMapView(m_internalMapView);
      // Above the camera, way point and end markers, whenever they come.
      m_carAnnotationView->layer()->set_z_position(1);
    }
    view = m_carAnnotationView;
  } else if (dynamic_cast<VexaNaviStartPointAnnotation*>(annotation.get())) {
    auto v = Dequeued<VexaNaviStartPointAnnotationView>(map, annotation, kStartIdentifier);
    v->setImage(m_startPointImage);
    view = v;
  } else if (dynamic_cast<VexaNaviWayPointAnnotation*>(annotation.get())) {
    auto v = Dequeued<VexaNaviWayPointAnnotationView>(map, annotation, kWayPointIdentifier);
    v->setImage(m_wayPointImage);
    view = v;
  } else if (dynamic_cast<VexaNaviEndPointAnnotation*>(annotation.get())) {
    auto v = Dequeued<VexaNaviEndPointAnnotationView>(map, annotation, kEndIdentifier);
    v->setImage(m_endPointImage);
    view = v;
  }
  if (view) {
    // Markers take no touches themselves and open no callout, so selecting the car in selectCar
    // does not bring up a bubble.
    view->set_user_interaction_enabled(false);
    view->setCanShowCallout(false);
    // Street and POI names keep clear of the car and the route's markers.
    // The car draws its picture and its ring in views of their own, about
    // its point, outside its own (empty) bounds.
    map.addLabelFreeMark(view);
    if (view == m_carAnnotationView) {
      if (m_carAnnotationView->carImageView()) map.addLabelFreeMark(m_carAnnotationView->carImageView());
      if (m_carAnnotationView->compassImageView()) map.addLabelFreeMark(m_carAnnotationView->compassImageView());
    }
  }
  return view;
}

// ---- guidance ----

void VexaNaviView::initCarAnnotation() {
  // The model starts at the placeholder point, but it goes on the map only
  // with its first real position (placeCar): a car drawn, selected or
  // followed there would pull the map to a place the route has nothing to do
  // with.
  m_carAnnotation = VexaNaviCarAnnotation::initWithCoordinate(
      CLLocationCoordinate2DMake(kPlaceholderLatitude, kPlaceholderLongitude));
  // While this is false, selectCar does nothing, and the fitting of the whole route leaves the
  // car's placeholder position out.
  m_carPlaced = false;
}

void VexaNaviView::placeCar(const std::optional<VexaNaviPoint>& point) {
  // An invalid position leaves m_carPlaced false, so the next update tries again.
  if (!m_carAnnotation || !point || !navi::ui::IsValidNaviPoint(*point)) return;
  m_carAnnotation->setCoordinate(CoordinateOf(*point));
  if (m_carPlaced || !m_internalMapView) return;
  // The flag must be set before selectCar, which returns at once while it is false. It also keeps
  // the car from being added a second time.
  m_carPlaced = true;
  m_internalMapView->addAnnotation(m_carAnnotation);
  selectCar();
}

void VexaNaviView::selectCar() {
  // Only a car the map has a view for: selecting one out of sight would
  // move the map to it, also while the user has taken the map.
  if (!m_carPlaced || !m_internalMapView || !m_internalMapView->viewForAnnotation(m_carAnnotation.get())) return;
  m_internalMapView->selectAnnotation(m_carAnnotation, false);
}

void VexaNaviView::VexaNaviViewUpdateUIWithNaviInfo(const VexaNaviInfo& info) {
  if (!m_carAnnotation) initCarAnnotation();
  // The first valid position puts the car on the map whatever the mode is; m_naviMode matters only
  // for the moves that follow.
  if (!m_carPlaced) placeCar(info.carCoordinate());
  // A junction picture belongs to the manoeuvre at the end of the segment it
  // came in: once the car is on a later segment the junction is behind it,
  // and the picture goes even if no one withdraws it.
  if (!m_crossImageView->hidden() && m_crossSegmentIndex && info.currentSegmentIndex() > *m_crossSegmentIndex) {
    VexaNaviViewHideCrossImageView();
  }
  // Kept for the next junction picture, which is tied to the segment of the latest record. It is
  // updated after the check above, which compares with the picture's own segment.
  m_lastSegmentIndex = info.currentSegmentIndex();
  // A record that tells nothing (before the drive has begun) leaves the
  // panels as they are: empty, or with the route's first manoeuvre.
  if (!navi::ui::IsEmptyNaviInfo(info)) {
    m_topIndicatorView->updateTopIndicatorViewWithNaviInfo(info);
    m_bottomBarView->updateBottomBarViewWithRemainDistance(info.routeRemainDistance(), info.routeRemainTime());
    if (!m_crossImageView->hidden()) m_crossImageView->setCurNaviInfo(info);
  }
  // At most one badge is put up. Type 0 with a limit of 60 shows the speed badge, type 2 shows the
  // camera badge, and type 0 without a limit leaves both as they were. No camera ahead, or another
  // m_naviType, hides both.
  if (info.cameraDistance() > 0 && m_naviType == 1) {
    if (info.cameraType() == 0 && info.cameraLimitSpeed() > 0) {
      m_speedView->setSpeed(info.cameraLimitSpeed());
      m_speedView->set_hidden(false);
      m_cameraView->set_hidden(true);
    } else if (info.cameraType() > 0) {
      m_cameraView->setCameraType(info.cameraType());
      m_speedView->set_hidden(true);
      m_cameraView->set_hidden(false);
    }
  } else {
    m_speedView->set_hidden(true);
    m_cameraView->set_hidden(true);
  }
  // In mode 2 the car moves with the guidance records; in modes 0 and 1 it moves with
  // VexaNaviViewUpdateUIWithCarLocation. Keeping the two apart stops two sources from pulling the
  // car to and fro.
  if (m_naviMode == 2 && info.carCoordinate()) moveCar(*info.carCoordinate(), info.carDirection());
}

void VexaNaviView::VexaNaviViewUpdateTopIndicatorViewWithNaviInfo(const std::optional<VexaNaviInfo>& info) {
  m_topIndicatorView->updateTopIndicatorViewWithNaviInfo(info);
  // The route's first manoeuvre comes with what is left of the route: the
  // bottom bar shows it too rather than nothing until the first record;
  // no record (the route gone) empties it. The camera ahead's badges go
  // with the drive they warned on: a route's first manoeuvre (a new route,
  // a reroute, one planned after a drive was stopped) tells of no camera.
  if (info && !navi::ui::IsEmptyNaviInfo(*info)) {
    m_bottomBarView->updateBottomBarViewWithRemainDistance(info->routeRemainDistance(), info->routeRemainTime());
  } else {
    m_bottomBarView->updateBottomBarViewWithRemainDistance(-1, -1);
  }
  // Badges are only taken down here. Putting one up is left to VexaNaviViewUpdateUIWithNaviInfo.
  if (!info || info->cameraDistance() <= 0) {
    m_speedView->set_hidden(true);
    m_cameraView->set_hidden(true);
  }
}

void VexaNaviView::VexaNaviViewUpdateUIWithCarLocation(const VexaNaviCarLocation& location) {
  if (!m_carAnnotation) initCarAnnotation();
  if (!m_carPlaced) placeCar(location.coordinate());
  // The counterpart of the mode 2 test in VexaNaviViewUpdateUIWithNaviInfo: in other modes a
  // location may place the car for the first time but does not move it.
  if ((m_naviMode == 0 || m_naviMode == 1) && location.coordinate()) {
    moveCar(*location.coordinate(), location.direction());
  }
}

// Moves the car, and the map too while it is locked to the car. Show mode 0 holds the map at
// rotation 0 and turns the car; show mode 1 turns the map to the heading, so that the car points
// up the screen.
void VexaNaviView::moveCar(const VexaNaviPoint& point, std::int64_t heading) {
  // A position that is none moves nothing.
  if (!navi::ui::IsValidNaviPoint(point) || !m_internalMapView) return;
  const CLLocationCoordinate2D c = CoordinateOf(point);
  const double h = double(heading);
  // The rotation last recorded by regionDidChangeAnimated, not the one asked for below, since that
  // turn is animated and has yet to be reported.
  const double r = m_mapRotationDegree;
  if (m_viewShowMode == 0) {
    if (m_carAnnotation) {
      m_carAnnotation->setCoordinate(c);
      m_carAnnotation->setCompassDirection(0);
      // The car is drawn relative to the map as it is turned now. With heading 90 and rotation 30
      // it gets 60; when the map has turned to 0, regionDidChangeAnimated makes it 60 + 30 - 0 =
      // 90.
      m_carAnnotation->setCarDirection(h - r);
      if (m_carAnnotationView) m_carAnnotationView->updateRotateDegreeAnimated(true);
      selectCar();
    }
    // Once the user has taken the map, the car still moves on it but the map stays where it is.
    if (m_lockCarPosition) {
      m_internalMapView->setCenterCoordinate(c, true);
      m_internalMapView->setRotationDegree(0, true, kCameraAnimationDuration);
    }
  } else if (m_viewShowMode == 1) {
    if (m_carAnnotation) {
      m_carAnnotation->setCoordinate(c);
      // The compass ring is turned back by the heading: at heading 90 it gets -90.
      m_carAnnotation->setCompassDirection(-h);
      if (m_carAnnotationView) m_carAnnotationView->updateRotateDegreeAnimated(true);
      selectCar();
      // Set after the view's update above, so a later update has to show it: the one in the
      // unlocked branch below, or the one in regionDidChangeAnimated when the locked map moves.
      // With heading 90 and rotation 30 it is 60, and once the map has turned to 90 it is 60 + 30
      // - 90 = 0.
      m_carAnnotation->setCarDirection(h - r);
    }
    if (m_lockCarPosition) {
      m_internalMapView->setCenterCoordinate(c, true);
      m_internalMapView->setRotationDegree(h, true, kCameraAnimationDuration);
    } else if (m_carAnnotationView) {
      m_carAnnotationView->updateRotateDegreeAnimated(true);
    }
  }
}

// Sets tilt, centre and zoom but not rotation, which depends on the show mode and is left to the
// caller.
void VexaNaviView::followCamera(CLLocationCoordinate2D c) {
  if (!m_internalMapView) return;
  m_internalMapView->setCameraDegree(m_cameraDegree, true, kCameraAnimationDuration);
  m_internalMapView->setCenterCoordinate(c, true);
  m_internalMapView->setZoomLevel(kFollowZoomLevel, true);
}

void VexaNaviView::VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(const std::optional<VexaNaviPoint>& point) {
  // An invalid point leaves the map where it is. A valid one moves the camera only and does not
  // change m_lockCarPosition.
  if (!point || !navi::ui::IsValidNaviPoint(*point)) return;
  followCamera(CoordinateOf(*point));
}

void VexaNaviView::VexaNaviViewSetMapViewRegionWithBounds(const VexaNaviPointBounds& bounds,
                                                          const VexaNaviPoint& centerCoordinate) {
  // Without a map or either corner nothing moves; a region cannot be built from one corner.
  if (!m_internalMapView || !bounds.northEast() || !bounds.southWest()) return;
  const VexaNaviPoint& ne = *bounds.northEast();
  const VexaNaviPoint& sw = *bounds.southWest();
  // The span is the corners' difference, laid around the given centre: latitudes 40.2 and 39.9
  // give 0.3 degrees. The bounds are covered evenly only if the centre is their middle.
  const QVCoordinateRegion region = QVCoordinateRegionMake(
      CoordinateOf(centerCoordinate),
      QVCoordinateSpanMake(ne.latitude() - sw.latitude(), ne.longitude() - sw.longitude()));
  QVMapRect r = QVMapRectForCoordinateRegion(region);
  // The car too, should it be off the route.
  if (m_carPlaced && CLLocationCoordinate2DIsValid(m_carAnnotation->coordinate())) {
    const QVMapPoint car = QVMapPointForCoordinate(m_carAnnotation->coordinate());
    // Stretches the rectangle just enough to take in the car. With x from 100 to 150 and the car
    // at 170, x stays 100 and the width becomes 70; with the car at 80, x becomes 80 and the width
    // is 70 again.
    const double x = std::min(r.origin.x, car.x), y = std::min(r.origin.y, car.y);
    r = {{x, y},
         {std::max(r.origin.x + r.size.width, car.x) - x, std::max(r.origin.y + r.size.height, car.y) - y}};
  }
  // Rotation and tilt go back to 0 so that the rectangle is shown north up and from straight
  // above.
  m_internalMapView->setRotationDegree(0, true, kCameraAnimationDuration);
  m_internalMapView->setCameraDegree(0, true, kCameraAnimationDuration);
  m_internalMapView->setVisibleMapRect(r, browsePadding(), true);
}

ui::edge_insets VexaNaviView::browsePadding() {
  // At least the margins the route has always had.
  ui::edge_insets e = m_isLandscape ? ui::edge_insets{65, 20, 20, 20} : ui::edge_insets{70, 25, 50, 25};
  if (!m_internalMapView) return e;
  // The margins are read from the frames of other views, so a pending layout, such as after a turn
  // of the screen, has to be done first.
  layout_if_needed();
  // Half the car marker, so that the car is whole inside the free part.
  const double car = 30;
  // The map's bounds are brought into this view's coordinates to be compared with the frames. With
  // the map's right edge at 400 and the button column starting at 350, the right margin is 400 -
  // 350 + 30 = 80, which wins over the fixed one.
  const rect map = m_internalMapView->convert_rect_to(m_internalMapView->bounds(), this);
  // The map buttons' column on the right (the traffic button is in it too).
  e.right = std::max(e.right, map.max_x() - m_operationView->frame().min_x() + car);
  // The bottom bar, or in landscape the close and more buttons.
  const double bottom = m_isLandscape ? m_landscapeCloseView->frame().min_y() : m_bottomBarView->frame().min_y();
  e.bottom = std::max(e.bottom, map.max_y() - bottom + car);
  e.left = std::max(e.left, car);
  return e;
}

// Both panels change together: 0 while the map follows the car or shows the whole route, 1 after
// the user has touched the map.
void VexaNaviView::setPanelsStatus(std::int64_t status) {
  m_topIndicatorView->setStatus(status);
  m_bottomBarView->setStatus(status);
}

void VexaNaviView::VexaNaviViewChangedToBrowseStatus(bool browse) {
  m_operationView->setIsBrowseStatus(browse);
  if (browse) {
    setPanelsStatus(0);
  } else {
    // Leaving browse is the same as pressing continue: the map is locked to the car again and the
    // delegate is told.
    VexaNaviContinueButtonClicked();
  }
}

// Depends on the width, the orientation and whether the junction picture is hidden, so it has to
// be called again when one of these changes.
void VexaNaviView::placeLaneInfoView() {
  if (!m_laneInfoView) return;
  const double w = bounds().width();
  if (m_isLandscape) {
    // Centres the lanes in the width right of the first 180 points: a width of 800 gives 490.
    m_laneInfoView->set_center({(w + 180) / 2, 29});
  } else if (m_crossImageView->hidden()) {
    m_laneInfoView->set_center({w / 2, 129});
  } else {
    // Just under the junction picture, whose bottom it would cover.
    const rect pf = m_crossImageView->frame(), pb = m_crossImageView->bounds();
    // Half the lanes' own height is added because the centre is being set. A picture at y 100 with
    // height 200 and lanes 40 high give 320, so the lanes begin at 300, where the picture ends.
    m_laneInfoView->set_center({pf.x() + pb.width() / 2, pf.y() + pb.height() + m_laneInfoView->bounds().height() / 2});
  }
}

void VexaNaviView::VexaNaviViewShowLaneInfoViewWithBackInfo(const std::vector<std::string>& backInfo,
                                                            const std::vector<std::string>& seleceInfo) {
  // The lane view is made on first use, which is why the other methods test it for null.
  if (!m_laneInfoView) initLaneInfoView();
  // The lanes are filled in before they are placed, because placing them under the picture uses
  // their height.
  m_laneInfoView->updateLaneInfoViewWithLaneBackInfo(backInfo, seleceInfo);
  placeLaneInfoView();
  m_laneInfoView->set_hidden(false);
}

void VexaNaviView::VexaNaviViewHideLaneInfoView() {
  if (m_laneInfoView) m_laneInfoView->set_hidden(true);
}

void VexaNaviView::VexaNaviViewShowCrossImageViewWithCrossImage(const platform::graphics::image& crossImage) {
  // Type 1 lets the picture be fitted without keeping its shape; only type 2 asks for that.
  VexaNaviViewShowCrossImageViewWithCrossImageOfType(crossImage, 1);
}

void VexaNaviView::VexaNaviViewShowCrossImageViewWithCrossImageOfType(const platform::graphics::image& crossImage,
                                                                      std::int64_t imageType) {
  if (!m_crossImageView || !m_showCrossImage) return;
  m_crossImageView->setCrossImageKeepsShape(imageType == 2);
  if (m_showUIElements) {
    // The bar is hidden first and the forced hiding put on after; VexaNaviViewHideCrossImageView
    // undoes the two in the opposite order.
    m_trafficBarView->set_hidden(true);
    m_trafficBarView->setHiddenForcible(true);
  }
  m_crossImageView->updateCrossImageViewWithCrossImage(platform::graphics::picture::make(crossImage),
                                                       m_topIndicatorView->curNaviInfo());
  m_crossImageView->set_hidden(false);
  // Ties the picture to the segment of the latest record, so that VexaNaviViewUpdateUIWithNaviInfo
  // can remove it once the car is past.
  m_crossSegmentIndex = m_lastSegmentIndex;
  // Has to follow the unhiding above, since placeLaneInfoView asks whether the picture is hidden.
  // In landscape the lanes' place does not depend on the picture.
  if (!m_isLandscape && m_laneInfoView && !m_laneInfoView->hidden()) placeLaneInfoView();
  set_needs_layout();
}

void VexaNaviView::VexaNaviViewHideCrossImageView() {
  // With m_naviType 2 the picture is left as it is, also when the car has reached a later segment.
  if (m_naviType == 2 || !m_showCrossImage) return;
  if (m_showUIElements) {
    m_trafficBarView->setHiddenForcible(false);
    // The bar comes back only while the map follows the car and the bar is switched on; otherwise
    // the touch that freed the map has already put it away.
    m_trafficBarView->set_hidden(!(m_lockCarPosition && m_showTrafficBar));
  }
  m_crossImageView->set_hidden(true);
  // With no segment remembered, the automatic removal has nothing to compare until another picture
  // comes.
  m_crossSegmentIndex.reset();
  if (!m_isLandscape && m_laneInfoView && !m_laneInfoView->hidden()) placeLaneInfoView();
  set_needs_layout();
}

void VexaNaviView::VexaNaviViewUpdateTrafficBarViewWithTrafficStatuses(
    const std::optional<std::vector<VexaNaviTrafficStatus>>& statuses) {
  m_trafficBarView->updateTrafficBarWithTrafficStatuses(statuses);
}

void VexaNaviView::VexaNaviViewUpdateTrafficBarViewWithPositionPercent(double percent) {
  m_trafficBarView->updateTrafficBarWithCarPositionPercent(percent);
}

// ---- modes of use ----

void VexaNaviView::VexaNaviMapContentViewTouchBegin() {
  // The first touch while following frees the map: the controls come up, and the traffic bar and
  // the car's compass go. The delegate is told last, when the view's state is already complete.
  if (m_lockCarPosition) {
    m_lockCarPosition = false;
    setPanelsStatus(1);
    m_trafficBarView->set_hidden(true);
    m_operationView->set_hidden(false);
    m_trafficStatusView->set_hidden(false);
    if (m_carAnnotation) m_carAnnotation->setShowCompass(false);
    if (m_carAnnotationView) m_carAnnotationView->updateRotateDegreeAnimated(false);
    std::shared_ptr<VexaNaviViewDelegate> d;
    if (tells(VexaNaviViewDelegateMethod::didChangeToNormal, d)) d->naviViewDidChangeToNormal(*this);
    return;
  }
  // The map was free already, so a further touch only brings the panels back and ends the browse
  // status, without telling the delegate again.
  setPanelsStatus(1);
  m_operationView->setIsBrowseStatus(false);
}

void VexaNaviView::VexaNaviContinueButtonClicked() {
  // Locked first, so a position that arrives from here on moves the map with the car again.
  m_lockCarPosition = true;
  std::shared_ptr<VexaNaviViewInternalDelegate> internal;
  // A placed car is the best target. Without one the internal delegate is told of the press
  // instead, and only if it does not take the call does the map go to the placeholder point.
  if (m_carPlaced) {
    followCamera(m_carAnnotation->coordinate());
  } else if (tellsInternal(VexaNaviViewInternalDelegateMethod::continueButtonClicked, internal)) {
    internal->VexaNaviViewContinueButtonClicked(*this);
  } else {
    followCamera(CLLocationCoordinate2DMake(kPlaceholderLatitude, kPlaceholderLongitude));
  }
  m_trafficBarView->set_hidden(!m_showTrafficBar);
  m_operationView->set_hidden(true);
  m_trafficStatusView->set_hidden(true);
  setPanelsStatus(0);
  if (m_internalMapView) {
    if (m_viewShowMode == 0) {
      m_internalMapView->setRotationDegree(0, true, kCameraAnimationDuration);
    } else if (m_viewShowMode == 1 && m_carAnnotation) {
      // Adding the map's rotation to the car's drawn direction gives back the heading: 60 + 30 =
      // 90, the value moveCar would turn the map to.
      m_internalMapView->setRotationDegree(m_carAnnotation->carDirection() + m_mapRotationDegree, true,
                                           kCameraAnimationDuration);
    }
  }
  if (m_carAnnotation) m_carAnnotation->setShowCompass(true);
  if (m_carAnnotationView) m_carAnnotationView->updateRotateDegreeAnimated(true);
  std::shared_ptr<VexaNaviViewDelegate> d;
  // Told last, after the lock, the panels and the compass are all back in the following state.
  if (tells(VexaNaviViewDelegateMethod::didChangeToFollowing, d)) d->naviViewDidChangeToFollowing(*this);
}

void VexaNaviView::regionDidChangeAnimated(QVMapView& map, bool) {
  const double oldRotation = m_mapRotationDegree;
  m_mapRotationDegree = map.rotationDegree();
  if ((m_viewShowMode == 0 || m_viewShowMode == 1) && m_carAnnotation) {
    // Keeps the sum of the car's direction and the map's rotation equal to the heading while the
    // map turns. A direction of 60 at rotation 30 becomes 45 when the map reaches 45, and the sum
    // stays 90.
    m_carAnnotation->setCarDirection(m_carAnnotation->carDirection() + oldRotation - m_mapRotationDegree);
    if (m_carAnnotationView) m_carAnnotationView->updateRotateDegreeAnimated(true);
  }
  if (m_carAnnotationView) {
    // Leans the car's view back by the camera's tilt, converted to radians, so that it lies flat
    // on the tilted map.
    m_carAnnotationView->layer()->set_transform(
        ui::transform3d::rotation(map.cameraDegree() * std::numbers::pi / 180.0, 1, 0, 0));
  }
  const double z = map.zoomLevel();
  const bool arrowAllowed = z >= 16 && z <= 19;
  // Acts only when the zoom crosses a limit, not at each move of the map. Coming back into range
  // applies the user's own switch, m_showTurnArrow, which going out of range leaves unchanged.
  if (arrowAllowed && !m_internalShowTurnArrow) {
    m_internalShowTurnArrow = true;
    internalSetShowTurnArrow(m_showTurnArrow);
  } else if (!arrowAllowed && m_internalShowTurnArrow) {
    m_internalShowTurnArrow = false;
    VexaNaviViewHideTurnArrowPolyline();
  }
  // Cameras have the wider range: at zoom 15 they are allowed while the turn arrow is not.
  const bool camerasAllowed = z >= 14 && z <= 19;
  if (camerasAllowed && !m_internalShowCamera) {
    m_internalShowCamera = true;
    internalSetShowCamera(m_showCamera);
  } else if (!camerasAllowed && m_internalShowCamera) {
    m_internalShowCamera = false;
    VexaNaviViewHideCamera();
  }
  updateZoomButtonState();
}
