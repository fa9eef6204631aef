// The navigation view's structure: its parts, their frames in portrait and
// landscape, the display options and the controls that end in a delegate
// call. Route drawing and guidance are in vexa_navi_view_route.cpp.

#include "navi/ui/vexa_navi_view.hpp"

#include <algorithm>

#include "navi/ui/vexa_navi_ui_support.hpp"

namespace ui = platform::ui;

namespace {

// The map takes this mask too, so it follows each frame that layout gives its content view; the
// layout code sets the content view's frame and not the map's own.
constexpr int kFlexibleSize = ui::autoresizing::flexible_width | ui::autoresizing::flexible_height;  // 18

// The map rect the map shows before the first route or car position.
constexpr QVMapRect kInitialMapRect{{220880104, 101476980}, {272496, 466656}};

}  // namespace

// ---- containers ----

void VexaNaviMapContentView::touches_began(const ui::touch_set& touches) {
  // The delegate is told before the base class handles the touch, so the switch to a free map
  // comes first. Locking the weak pointer keeps the delegate alive for the call and skips one that
  // is gone.
  if (const auto d = m_delegate.lock()) d->VexaNaviMapContentViewTouchBegin();
  ui::view::touches_began(touches);
}

// The container covers the whole view above the map. A hit on the container itself becomes null,
// so the search can go on to the map beneath; a hit on a panel or button is returned as found.
ui::view::ptr VexaNaviUIElementsContnetView::hit_test(ui::point p) {
  ptr found = ui::view::hit_test(p);
  return found.get() == this ? nullptr : found;
}

// ---- construction ----

VexaNaviView::VexaNaviView(const rect& frame) : ui::view(frame) {}

// By now no shared owner is left, so nothing on the release path may call as(), which needs one.
VexaNaviView::~VexaNaviView() {
  if (m_internalMapView) VexaNaviViewReleaseMapView();
}

// Creation has two steps: the constructor only sets the frame, and initNaviView then builds the
// parts. as() needs a shared owner, which does not exist while the constructor runs.
std::shared_ptr<VexaNaviView> VexaNaviView::initWithFrame(const rect& frame) {
  return initWithFrameAs<VexaNaviView>(frame);
}

// The result shares this view's reference count but points at its D base, whose address can differ
// from `this` under multiple inheritance. It works only once a shared_ptr owns the view.
template <class D>
std::shared_ptr<D> VexaNaviView::as() {
  // The panels hold their delegate weakly: hand them this view's own
  // ownership, seen as the delegate interface.
  return std::shared_ptr<D>(shared_from_this(), static_cast<D*>(this));
}

// The bundle is checked first because building the map already reads a picture from it. The
// options come next because the builders read them. Without a map the answer is false even though
// the panels were made, and initWithFrameAs then drops the whole view.
bool VexaNaviView::initNaviView() {
  if (!navi::ui::ResourceReader().checkIsBundleValid()) return false;
  set_background_color(ui::color::rgb(0.667, 0.667, 0.667));  // light grey
  initProperties();
  createNaviView();
  return m_internalMapView != nullptr;
}

// Writes the fields directly instead of calling the setters, because several setters reach panels
// that do not exist yet and some tell the delegate. The values repeat the member initialisers in
// the class.
void VexaNaviView::initProperties() {
  m_viewShowMode = 0;
  m_isLandscape = false;
  m_naviType = 1;
  m_themeColor = 1;
  m_lockCarPosition = true;
  m_showUIElements = true;
  m_showCompass = false;
  m_showCamera = true;
  m_showCrossImage = true;
  m_showStandardNightType = false;
  m_showBrowseRouteButton = true;
  m_showMoreButton = true;
  m_showTrafficBar = true;
  m_showTrafficButton = true;
  m_showTrafficLayer = false;
  m_showTurnArrow = true;
  m_cameraDegree = 30;
  m_mapRotationDegree = 0;
  m_internalShowCamera = true;
  m_internalShowTurnArrow = true;
}

// The order matters. The map's content view is added first so it lies lowest, the map needs that
// view's bounds, the panels need their container, and the junction picture is inserted above the
// top indicator, which must already be there. The lane panel is not made here.
void VexaNaviView::createNaviView() {
  set_clips_to_bounds(true);
  set_autoresizing_mask(kFlexibleSize);
  initInternalMapView();
  VexaNaviViewBuildMapView();
  initUIElementsContentView();
  initTopIndicatorView();
  initOperationView();
  initTrafficStatusView();
  initLandscapeCloseView();
  initLandscapeMoreView();
  initTrafficBarView();
  initSpeedView();
  initCameraView();
  initCrossImageView();
  initBottomBarView();
  keepLabelsClearOfPanels();
}

// Runs after each map build, at the end of construction and when the lane panel is made. The list
// can therefore hold null entries for parts not made yet, and the same panel is handed over more
// than once.
void VexaNaviView::keepLabelsClearOfPanels() {
  if (!m_internalMapView) return;
  // The panels, bars and buttons over the map: no label is placed under
  // them (hidden ones leave their place to the labels).
  const std::shared_ptr<platform::ui::view> over[] = {
      m_topIndicatorView, m_operationView, m_trafficStatusView, m_landscapeCloseView, m_landscapeMoreView,
      m_trafficBarView,   m_speedView,     m_cameraView,        m_crossImageView,     m_bottomBarView,
      m_laneInfoView};
  for (const auto& v : over) m_internalMapView->addLabelFreeView(v);
}

// Leaves the top 100 points to the indicator: a view 667 high gives a map area from y 100, 567
// high. It is added to the view itself, not to the panel container, so hiding the panels leaves
// the map visible.
void VexaNaviView::initInternalMapView() {
  const rect b = bounds();
  m_mapContentView = std::make_shared<VexaNaviMapContentView>(rect(b.x(), b.y() + 100, b.width(), b.height() - 100));
  m_mapContentView->setDelegate(as<VexaNaviMapContentViewDelegate>());
  add_subview(m_mapContentView);
}

// A second call does nothing while a map exists. After a release it builds a new map and applies
// the stored compass, night and traffic options again, so they outlive the old map.
void VexaNaviView::VexaNaviViewBuildMapView() {
  if (m_internalMapView) return;
  m_internalMapView = QVMapView::create(m_mapContentView->bounds());
  if (!m_internalMapView) return;
  m_internalMapView->set_autoresizing_mask(kFlexibleSize);
  // Set before the first visible rect, so the map may call back while the panels are still null;
  // code reached from such calls has to test for them.
  m_internalMapView->setDelegate(as<QVMapViewDelegate>());
  m_internalMapView->setShowsScale(false);
  m_internalMapView->setShowsIndoorMap(false);
  m_internalMapView->setShowsBuildings(false);
  m_internalMapView->removeAnnotations(m_internalMapView->annotations());
  m_internalMapView->removeOverlays(m_internalMapView->overlays());
  m_internalMapView->setCompassImage(navi::ui::Picture("default_navi_map_compass"));
  m_internalMapView->setShowsCompass(m_showCompass);
  m_internalMapView->setMapType(m_showStandardNightType ? 2 : 0);
  m_internalMapView->setShowTraffic(m_showTrafficLayer);
  m_mapContentView->add_subview(m_internalMapView);
  keepLabelsClearOfPanels();
  m_internalMapView->setVisibleMapRect(kInitialMapRect);
  set_needs_layout();
}

// The car belongs to the map and goes with it. m_carPlaced is reset together with the annotation,
// otherwise it would claim a car on a map that is gone. This part runs even when there is no map.
void VexaNaviView::VexaNaviViewReleaseMapView() {
  m_carAnnotation = nullptr;
  m_carPlaced = false;
  m_carAnnotationView = nullptr;
  if (m_operationView) m_operationView->setIsBrowseStatus(false);
  if (!m_internalMapView) return;
  m_internalMapView->remove_from_superview();
  // internalMapView() hands the map out shared, so it may live on elsewhere; clearing its delegate
  // stops it from calling this view.
  m_internalMapView->setDelegate(nullptr);
  m_internalMapView = nullptr;
}

void VexaNaviView::initUIElementsContentView() {
  m_uiElementsContentView = std::make_shared<VexaNaviUIElementsContnetView>(bounds());
  add_subview(m_uiElementsContentView);
}

void VexaNaviView::initTopIndicatorView() {
  const rect b = bounds();
  m_topIndicatorView = VexaNaviTopIndicatorView::make({b.x(), b.y(), b.width(), 100});
  m_topIndicatorView->setDelegate(as<VexaNaviTopIndicatorViewDelegate>());
  m_uiElementsContentView->add_subview(m_topIndicatorView);
}

void VexaNaviView::initOperationView() {
  const rect b = bounds();
  // The x offset is the width 47 plus a margin of 10, and the y offset is the height 151 plus 20.
  // These are starting values that layout_subviews replaces.
  m_operationView = VexaNaviOperationView::make({b.width() - 57, b.height() - 171, 47, 151});
  m_operationView->setDelegate(as<VexaNaviOperationViewDelegate>());
  m_operationView->setIsBrowseStatus(false);
  m_operationView->set_hidden(true);
  // Hides the button inside the panel, apart from the panel's own hidden state, so showing the
  // panel later does not bring back a button the host switched off.
  if (!m_showBrowseRouteButton) m_operationView->browseButton()->set_hidden(true);
  m_uiElementsContentView->add_subview(m_operationView);
}

void VexaNaviView::initTrafficStatusView() {
  const rect b = bounds();
  m_trafficStatusView = VexaNaviTrafficStatusView::make({b.width() - 57, b.y() + 115, 47, 47});
  m_trafficStatusView->setDelegate(as<VexaNaviTrafficStatusViewDelegate>());
  m_trafficStatusView->set_hidden(true);
  if (!m_showTrafficButton) m_trafficStatusView->statusButton()->set_hidden(true);
  m_trafficStatusView->setShowTrafficStatus(m_showTrafficLayer);
  m_uiElementsContentView->add_subview(m_trafficStatusView);
}

void VexaNaviView::initLandscapeCloseView() {
  const rect b = bounds();
  m_landscapeCloseView = VexaNaviLandscapeCloseView::make({190, b.height() - 62, 47, 47});
  m_landscapeCloseView->setDelegate(as<VexaNaviLandscapeCloseViewDelegate>());
  m_landscapeCloseView->set_hidden(true);
  m_uiElementsContentView->add_subview(m_landscapeCloseView);
}

void VexaNaviView::initLandscapeMoreView() {
  const rect b = bounds();
  m_landscapeMoreView = VexaNaviLandscapeMoreView::make({b.width() - 57, b.height() - 62, 47, 47});
  m_landscapeMoreView->setDelegate(as<VexaNaviLandscapeMoreViewDelegate>());
  m_landscapeMoreView->set_hidden(true);
  m_uiElementsContentView->add_subview(m_landscapeMoreView);
}

// The bar is a child of the view itself, not of the panel container, so setShowUIElements(false)
// does not hide it; the layout without panels still places it.
void VexaNaviView::initTrafficBarView() {
  const rect b = bounds();
  m_trafficBarView = VexaNaviTrafficBarView::make({0, 0, 25, 260});
  const rect own = m_trafficBarView->bounds();
  const double midX = own.x() + own.width() / 2, midY = own.y() + own.height() / 2;
  // Placed by its centre. In a 375 by 667 view midX is 12.5 and midY 130, so the centre is (352.5,
  // 482): the bar ends 10 from the right edge and 10 above the bottom bar.
  m_trafficBarView->set_center({b.width() - midX - 10, b.height() - 45 - midY - 10});
  if (!m_showTrafficBar) m_trafficBarView->set_hidden(true);
  add_subview(m_trafficBarView);
}

void VexaNaviView::initSpeedView() {
  m_speedView = VexaNaviSpeedView::make({10, 150, 50, 50});
  m_speedView->setSpeed(0);
  m_speedView->set_hidden(true);
  m_uiElementsContentView->add_subview(m_speedView);
}

void VexaNaviView::initCameraView() {
  m_cameraView = VexaNaviCameraView::make({10, 210, 50, 50});
  m_cameraView->setCameraType(1);
  m_cameraView->set_hidden(true);
  m_uiElementsContentView->add_subview(m_cameraView);
}

void VexaNaviView::initCrossImageView() {
  const rect b = bounds();
  m_crossImageView = VexaNaviCrossImageView::make({b.x(), b.y(), b.width(), 250});
  m_crossImageView->setDelegate(as<VexaNaviCrossImageViewDelegate>());
  m_crossImageView->set_hidden(true);
  // Right above the top indicator it covers: under the buttons and badges
  // that lie over it in either orientation, so they stay visible and take
  // their taps.
  m_uiElementsContentView->insert_subview_above(m_crossImageView, m_topIndicatorView.get());
}

void VexaNaviView::initBottomBarView() {
  const rect b = bounds();
  m_bottomBarView = VexaNaviBottomBarView::make({b.x(), b.height() - 45, b.width(), 45});
  m_bottomBarView->setDelegate(as<VexaNaviBottomBarViewDelegate>());
  m_bottomBarView->setStatus(0);
  m_bottomBarView->setShowMoreButton(m_showMoreButton);
  m_bottomBarView->setThemeColor(m_themeColor);
  m_uiElementsContentView->add_subview(m_bottomBarView);
}

// Not part of construction, so m_laneInfoView stays null until this runs, and layout_subviews
// tests for it.
void VexaNaviView::initLaneInfoView() {
  m_laneInfoView = VexaNaviLaneInfoView::make();
  m_laneInfoView->set_center({bounds().width() / 2, 129});
  m_uiElementsContentView->add_subview(m_laneInfoView);
  // Made after the other panels were handed to the map: names keep out of
  // it from the moment it shows.
  keepLabelsClearOfPanels();
}

// ---- layout ----

std::int64_t VexaNaviView::panelStatus() {
  // Gives 1 only when the map is free and not browsing. Following gives 0, and so does browsing
  // with the car unlocked.
  return m_lockCarPosition || m_operationView->isBrowseStatus() ? 0 : 1;
}

// The height is set before the centre, which is worked out from the new bounds. Portrait with H
// 667: centre y is 667 - 45 - 130 - 50 = 442, so the bar ends at 572, 50 above the bottom bar.
// Landscape with H 375: height 210, centre y 190, spanning 85 to 295.
void VexaNaviView::layoutTrafficBar() {
  const rect b = bounds();
  const rect f = m_trafficBarView->frame();
  m_trafficBarView->set_frame({f.origin, {f.width(), m_isLandscape ? 210.0 : 260.0}});
  const rect own = m_trafficBarView->bounds();
  const double midX = own.x() + own.width() / 2, midY = own.y() + own.height() / 2;
  if (m_isLandscape) {
    m_trafficBarView->set_center({b.width() - midX - 10, b.height() - midY - 80});
  } else {
    m_trafficBarView->set_center({b.width() - midX - 10, b.height() - 45 - midY - 50});
  }
}

// With the panels hidden only the map, container, logo, compass and traffic bar are placed; the
// other panels keep their old frames until they are shown again. Otherwise everything follows
// m_isLandscape, whose setter does not ask for a layout itself.
void VexaNaviView::layout_subviews() {
  if (!m_showUIElements) {
    layoutSubviewsWithoutUIElements();
    return;
  }
  const rect b = bounds();
  const double W = b.width(), H = b.height(), x0 = b.x(), y0 = b.y();
  const std::int64_t status = panelStatus();
  if (m_isLandscape) {
    m_mapContentView->set_frame({x0 + 180, y0, W - 180, H});
  } else {
    m_mapContentView->set_frame({x0, y0 + 100, W, H - 100});
  }
  // Centres the compass on x 35 of the map, whatever its picture's width: a compass 40 wide starts
  // at 15.
  if (m_internalMapView) m_internalMapView->setCompassOrigin({35 - m_internalMapView->compassSize().width / 2, 10});
  m_uiElementsContentView->set_frame(b);

  m_topIndicatorView->setIsLandscape(m_isLandscape);
  m_topIndicatorView->setStatus(status);
  m_topIndicatorView->set_frame(m_isLandscape ? rect(x0, y0, 180, H) : rect(x0, y0, W, 100));

  // Portrait with H 667 puts it at 451 to 602, 20 above the bottom bar, which starts at 622. In
  // landscape it ends at H - 67, 5 above the more button at H - 62.
  m_operationView->set_frame({W - 57, H - (m_isLandscape ? 218 : 216), 47, 151});
  m_trafficStatusView->set_frame({W - 57, y0 + (m_isLandscape ? 10 : 115), 47, 47});
  if (m_isLandscape) {
    m_landscapeCloseView->set_hidden(false);
    m_landscapeCloseView->set_frame({190, H - 62, 47, 47});
    m_landscapeMoreView->set_hidden(false);
    m_landscapeMoreView->set_frame({W - 57, H - 62, 47, 47});
  } else {
    m_landscapeCloseView->set_hidden(true);
    m_landscapeMoreView->set_hidden(true);
  }
  layoutTrafficBar();

  m_bottomBarView->setIsLandscape(m_isLandscape);
  m_bottomBarView->setStatus(status);
  // In landscape the separate close and more buttons lead to the same actions, so the bar is
  // hidden. It still gets a frame.
  if (m_isLandscape) {
    m_bottomBarView->set_hidden(true);
    m_bottomBarView->set_frame({W * 0.25, H - 67.5, W * 0.5, 45});
  } else {
    m_bottomBarView->set_hidden(false);
    m_bottomBarView->set_frame({x0, H - 45, W, 45});
  }

  // In landscape the badges stand right of the column, and right of the
  // junction picture while it is up, clear of its header.
  const double badgeX = m_isLandscape ? (m_crossImageView->hidden() ? 190 : 290) : 10;
  // 190 is the 180-wide column plus 10, and 290 the 280-wide junction picture plus 10. The choice
  // is made from the picture's hidden state at this moment, so showing or hiding it needs a new
  // layout before the badges move.
  m_speedView->set_frame(m_isLandscape ? rect(badgeX, 50, 50, 50) : rect(badgeX, 150, 50, 50));
  m_cameraView->set_frame(m_isLandscape ? rect(badgeX, 110, 50, 50) : rect(badgeX, 210, 50, 50));
  // The landscape centre is the middle of the area right of the column: with W 667, (667 + 180) /
  // 2 = 423.5.
  if (m_laneInfoView) m_laneInfoView->set_center(m_isLandscape ? ui::point{(W + 180) / 2, 29} : ui::point{W / 2, 129});

  // In portrait the junction picture gets its frame even while hidden; in landscape only while it
  // is up. placeLaneInfoView comes after the plain centring above, so it has the last word on the
  // lane panel.
  if (!m_isLandscape) {
    m_crossImageView->setIsLandscape(false);
    m_crossImageView->set_frame({x0, y0, W, 250});
    if (!m_crossImageView->hidden()) placeLaneInfoView();
  } else if (!m_crossImageView->hidden()) {
    m_crossImageView->setIsLandscape(true);
    // Down to the column's bottom row only: the remaining values and the
    // continue button there stay in sight and take their taps.
    m_crossImageView->set_frame({x0, y0, 280, VexaNaviTopIndicatorView::landscapeBottomRowTop(H) - 5});
  }
  // Has to come last, because it reads the frames just given to the map, the bottom bar, the close
  // button and the junction picture.
  placeMapLogo();
}

// Works in the map's own coordinates, since the panels lie in another parent and the map does not
// start at the view's origin.
void VexaNaviView::placeMapLogo() {
  if (!m_internalMapView) return;
  const rect map = m_internalMapView->bounds();
  const ui::size logo = m_internalMapView->logoSize();
  // 5 points in from the map's bottom left corner, as the map puts it, but
  // clear of the panels: above the bottom bar in portrait, right of the
  // close button (and of the junction picture) in landscape.
  ui::point at{5 + logo.width / 2, map.height() - 5 - logo.height / 2};
  if (m_showUIElements) {
    ui::view* over = m_isLandscape ? static_cast<ui::view*>(m_landscapeCloseView.get()) : m_bottomBarView.get();
    const rect covered = m_internalMapView->convert_rect_from(over->bounds(), over);
    if (m_isLandscape) {
      // With the map starting at x 180, the close button's right edge at 237 is 57 on the map. A
      // logo 60 wide then gets centre max(35, 57 + 10 + 30) = 97. A junction picture up to 280
      // reaches 100 on the map and moves the centre to 140.
      at.x = std::max(at.x, covered.max_x() + 10 + logo.width / 2);
      // The junction picture, while it is up, reaches further in.
      if (!m_crossImageView->hidden()) {
        const rect junction = m_internalMapView->convert_rect_from(m_crossImageView->bounds(), m_crossImageView.get());
        at.x = std::max(at.x, junction.max_x() + 10 + logo.width / 2);
      }
    } else {
      // With H 667 the map is 567 high and the bar's top is at 522 on it. A logo 20 high gets
      // centre min(552, 522 - 5 - 10) = 507.
      at.y = std::min(at.y, covered.min_y() - 5 - logo.height / 2);
    }
  }
  m_internalMapView->setLogoCenter(at);
}

// The map takes the whole view, including the space of the column or top indicator. The map area
// is sized first because the logo is placed from the map's bounds, and with the panels off the
// logo avoids none of them.
void VexaNaviView::layoutSubviewsWithoutUIElements() {
  m_mapContentView->set_frame(bounds());
  m_uiElementsContentView->set_frame(bounds());
  placeMapLogo();
  if (m_internalMapView) m_internalMapView->setCompassOrigin({35 - m_internalMapView->compassSize().width / 2, 10});
  layoutTrafficBar();
}

// ---- options ----

void VexaNaviView::setViewShowMode(VexaNaviViewShowMode mode) {
  if (mode == m_viewShowMode) return;
  m_viewShowMode = mode;
  std::shared_ptr<VexaNaviViewInternalDelegate> d;
  if (tellsInternal(VexaNaviViewInternalDelegateMethod::didChangedViewShowModeTo, d)) {
    d->VexaNaviViewDidChangedViewShowModeTo(mode);
  }
}

// Type 2 hides the traffic bar and forces it to stay hidden, but leaves the m_showTrafficBar
// option alone. Type 1 lifts the force first and then applies that option again. Both hide the
// lane panel; other types are only stored.
void VexaNaviView::setNaviType(std::int64_t type) {
  if (type == m_naviType) return;
  m_naviType = type;
  if (type == 2) {
    m_trafficBarView->set_hidden(true);
    m_trafficBarView->setHiddenForcible(true);
    VexaNaviViewHideLaneInfoView();
  } else if (type == 1) {
    m_trafficBarView->setHiddenForcible(false);
    internalSetShowTrafficBar(m_showTrafficBar);
    VexaNaviViewHideLaneInfoView();
  }
}

void VexaNaviView::setThemeColor(std::int64_t theme) {
  if (theme == m_themeColor) return;
  m_themeColor = theme;
  m_topIndicatorView->setThemeColor(theme);
  m_bottomBarView->setThemeColor(theme);
}

// Asks for a layout on every call, because layout_subviews takes a different path for each value
// and the map's area changes with it.
void VexaNaviView::setShowUIElements(bool show) {
  m_showUIElements = show;
  m_uiElementsContentView->set_hidden(!show);
  set_needs_layout();
}

// Does not write the flag here: it runs the same action as the continue button or a touch on the
// map, so a lock set by the host and one made by the user take one path.
void VexaNaviView::setLockCarPosition(bool lock) {
  if (lock) {
    VexaNaviContinueButtonClicked();
  } else {
    VexaNaviMapContentViewTouchBegin();
  }
}

void VexaNaviView::setShowCompass(bool show) {
  if (show == m_showCompass) return;
  m_showCompass = show;
  if (m_internalMapView) m_internalMapView->setShowsCompass(show);
}

void VexaNaviView::setShowCamera(bool show) {
  if (show == m_showCamera) return;
  internalSetShowCamera(show);
}

// Keeps the option and passes it to the internal delegate; no camera marker is added or removed
// here.
void VexaNaviView::internalSetShowCamera(bool show) {
  m_showCamera = show;
  std::shared_ptr<VexaNaviViewInternalDelegate> d;
  if (tellsInternal(VexaNaviViewInternalDelegateMethod::setShowCamera, d)) d->VexaNaviViewSetShowCamera(show);
}

// Switching off hides a picture that is up at once. Switching on only stores the option and brings
// no picture back.
void VexaNaviView::setShowCrossImage(bool show) {
  if (!show) VexaNaviViewHideCrossImageView();
  m_showCrossImage = show;
}

void VexaNaviView::setShowStandardNightType(bool night) {
  if (night == m_showStandardNightType) return;
  m_showStandardNightType = night;
  if (m_internalMapView) m_internalMapView->setMapType(night ? 2 : 0);
}

void VexaNaviView::setShowBrowseRouteButton(bool show) {
  if (show == m_showBrowseRouteButton) return;
  m_showBrowseRouteButton = show;
  m_operationView->browseButton()->set_hidden(!show);
}

void VexaNaviView::setShowMoreButton(bool show) {
  if (show == m_showMoreButton) return;
  m_showMoreButton = show;
  m_bottomBarView->setShowMoreButton(show);
}

void VexaNaviView::setShowTrafficBar(bool show) {
  if (show == m_showTrafficBar) return;
  internalSetShowTrafficBar(show);
}

// While the map is free only the option changes; the bar itself is shown or hidden just while the
// car is followed.
void VexaNaviView::internalSetShowTrafficBar(bool show) {
  m_showTrafficBar = show;
  if (m_lockCarPosition) m_trafficBarView->set_hidden(!show);
}

void VexaNaviView::setShowTrafficButton(bool show) {
  if (show == m_showTrafficButton) return;
  m_showTrafficButton = show;
  m_trafficStatusView->statusButton()->set_hidden(!show);
}

void VexaNaviView::setShowTrafficLayer(bool show) {
  if (show == m_showTrafficLayer) return;
  internalSetShowTrafficLayer(show);
}

// The map and the button's state change for every type, so the two agree, but the internal
// delegate is told only for type 1.
void VexaNaviView::internalSetShowTrafficLayer(bool show) {
  m_showTrafficLayer = show;
  if (m_internalMapView) m_internalMapView->setShowTraffic(show);
  m_trafficStatusView->setShowTrafficStatus(show);
  std::shared_ptr<VexaNaviViewInternalDelegate> d;
  if (m_naviType == 1 && tellsInternal(VexaNaviViewInternalDelegateMethod::setShowTrafficLayer, d)) {
    d->VexaNaviViewSetShowTrafficLayer(show);
  }
}

void VexaNaviView::setShowTurnArrow(bool show) {
  if (show == m_showTurnArrow) return;
  internalSetShowTurnArrow(show);
}

void VexaNaviView::internalSetShowTurnArrow(bool show) {
  m_showTurnArrow = show;
  std::shared_ptr<VexaNaviViewInternalDelegate> d;
  if (tellsInternal(VexaNaviViewInternalDelegateMethod::setShowTurnArrow, d)) d->VexaNaviViewSetShowTurnArrow(show);
}

void VexaNaviView::setCameraDegree(double degree) {
  // std::clamp would let NaN through, so it is refused first. Infinite values are ignored too, not
  // clamped; a finite 75 becomes 60 and -5 becomes 0.
  if (!std::isfinite(degree)) return;
  m_cameraDegree = std::clamp(degree, 0.0, 60.0);
  // While the map is free or browsing the new tilt is only stored, so the user's camera is not
  // disturbed.
  if (m_lockCarPosition && m_internalMapView) {
    m_internalMapView->setCameraDegree(m_cameraDegree, true, kCameraAnimationDuration);
  }
}

void VexaNaviView::setCameraImage(picture p) {
  m_cameraImage = std::move(p);
  // Passes the field, because `p` has been moved from. This changes markers already on the map.
  setImageOfMarkers<VexaNaviCameraAnnotation, VexaNaviCameraAnnotationView>(m_cameraImage);
}

void VexaNaviView::setStartPointImage(picture p) {
  m_startPointImage = std::move(p);
  setImageOfMarkers<VexaNaviStartPointAnnotation, VexaNaviStartPointAnnotationView>(m_startPointImage);
}

void VexaNaviView::setWayPointImage(picture p) {
  m_wayPointImage = std::move(p);
  setImageOfMarkers<VexaNaviWayPointAnnotation, VexaNaviWayPointAnnotationView>(m_wayPointImage);
}

void VexaNaviView::setEndPointImage(picture p) {
  m_endPointImage = std::move(p);
  setImageOfMarkers<VexaNaviEndPointAnnotation, VexaNaviEndPointAnnotationView>(m_endPointImage);
}

// The annotation's class picks the kind of marker. An annotation for which the map gives no view,
// or a view of another class, is skipped by the second cast. A null picture is passed on as it is.
template <class Annotation, class View>
void VexaNaviView::setImageOfMarkers(const picture& p) {
  if (!m_internalMapView) return;
  for (const auto& a : m_internalMapView->annotations()) {
    if (!dynamic_cast<Annotation*>(a.get())) continue;
    if (auto v = std::dynamic_pointer_cast<View>(m_internalMapView->viewForAnnotation(a.get()))) v->setImage(p);
  }
}

// ---- delegates ----

bool VexaNaviView::tellsInternal(VexaNaviViewInternalDelegateMethod m,
                                 std::shared_ptr<VexaNaviViewInternalDelegate>& out) {
  // The strong pointer goes back to the caller through `out`, so the delegate stays alive during
  // the call that follows. `out` may be set even when the answer is false, so callers go by the
  // result.
  out = m_internalDelegate.lock();
  return out && out->respondsTo(m);
}

bool VexaNaviView::tells(VexaNaviViewDelegateMethod m, std::shared_ptr<VexaNaviViewDelegate>& out) {
  out = m_delegate.lock();
  return out && out->respondsTo(m);
}

// ---- controls ----

void VexaNaviView::VexaNaviOperationViewZoomInButtonClicked() {
  // The zoom limits are not tested here; updateZoomButtonState disables a button once its end of
  // the range is reached.
  if (m_internalMapView) m_internalMapView->setZoomLevel(m_internalMapView->zoomLevel() + 1, true);
  updateZoomButtonState();
}

void VexaNaviView::VexaNaviOperationViewZoomOutButtonClicked() {
  if (m_internalMapView) m_internalMapView->setZoomLevel(m_internalMapView->zoomLevel() - 1, true);
  updateZoomButtonState();
}

// Only passes the press on; the browse status does not change here, so that is left to whoever
// answers the call.
void VexaNaviView::VexaNaviOperationViewBrowseButtonClickedWithCurrentStatus(bool isBrowseStatus) {
  std::shared_ptr<VexaNaviViewInternalDelegate> d;
  if (tellsInternal(VexaNaviViewInternalDelegateMethod::browseButtonClickedWithCurrentStatus, d)) {
    d->VexaNaviViewBrowseButtonClickedWithCurrentStatus(isBrowseStatus);
  }
}

// Goes through the public setter, so the map, the button and the internal delegate learn of the
// change together.
void VexaNaviView::VexaNaviTrafficStatusViewStatusButtonClicked() { setShowTrafficLayer(!m_showTrafficLayer); }

// The landscape close button ends here as well, so the host gets one call whichever control was
// used. It goes to the host's delegate, not the internal one.
void VexaNaviView::VexaNaviCloseButtonClicked() {
  std::shared_ptr<VexaNaviViewDelegate> d;
  if (tells(VexaNaviViewDelegateMethod::closeButtonClicked, d)) d->VexaNaviViewCloseButtonClicked(*this);
}

void VexaNaviView::VexaNaviMoreButtonClicked() {
  std::shared_ptr<VexaNaviViewDelegate> d;
  if (tells(VexaNaviViewDelegateMethod::moreButtonClicked, d)) d->VexaNaviViewMoreButtonClicked(*this);
}

void VexaNaviView::VexaNaviTopIndicatorViewTurnIconClicked() {
  std::shared_ptr<VexaNaviViewDelegate> d;
  if (tells(VexaNaviViewDelegateMethod::trunIndicatorViewTapped, d)) d->VexaNaviViewTrunIndicatorViewTapped(*this);
}

void VexaNaviView::updateZoomButtonState() {
  // The map reports its first region while the panels are still being made.
  if (!m_internalMapView || !m_operationView) return;
  const double z = m_internalMapView->zoomLevel();
  // Strict comparisons switch a button off exactly at its limit: in a range of 3 to 20, level 20
  // disables zooming in and leaves zooming out enabled.
  m_operationView->zoomInButton()->set_enabled(z < m_internalMapView->maxZoomLevel());
  m_operationView->zoomOutButton()->set_enabled(z > m_internalMapView->minZoomLevel());
}
