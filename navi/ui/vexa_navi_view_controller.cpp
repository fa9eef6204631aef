/*
 * Builds a small view tree, root over content view over navigation view, and then relays in both
 * directions between the host and that navigation view. Option setters go down to m_naviView,
 * which holds the values; view callbacks come back up and are passed to m_delegate with this
 * controller as the sender. Creation has a fixed order: the controller must be owned by a
 * shared_ptr before createViewHierarchy runs, because that step calls shared_from_this().
 */
#include "navi/ui/vexa_navi_view_controller.hpp"

#include "navi/ui/vexa_navi_controller_support.hpp"

namespace ui = platform::ui;

std::shared_ptr<VexaNaviViewController> VexaNaviViewController::make(
    const std::shared_ptr<VexaNaviViewControllerDelegate>& delegate) {
  auto controller = std::make_shared<VexaNaviViewController>();
  if (!controller->createViewHierarchy()) return nullptr;
  // Stored only after the hierarchy is built, so a callback the view raises while its first
  // options are being set finds no delegate and is dropped.
  controller->m_delegate = delegate;
  return controller;
}

std::shared_ptr<VexaNaviViewController> VexaNaviViewController::make(
    const std::shared_ptr<QVMapView>&, const std::shared_ptr<VexaNaviViewControllerDelegate>& delegate) {
  return make(delegate);
}

VexaNaviViewController::~VexaNaviViewController() {
  // internalNaviView() hands out shared ownership, so the view can outlive this controller;
  // detaching here ends its link to the object being destroyed.
  if (m_naviView) m_naviView->setDelegate(nullptr);
}

// Both failure returns come before the add_subview calls, so a failed build attaches nothing to
// the root. The null checks keep views that already exist and set the options only on a newly made
// navigation view.
bool VexaNaviViewController::createViewHierarchy() {
  const ui::view::ptr& root = view();
  root->set_clips_to_bounds(true);
  root->set_autoresizing_mask(ui::autoresizing::flexible_width | ui::autoresizing::flexible_height);
  root->set_background_color(ui::color::black());
  if (!m_contentView) {
    m_contentView = ui::view::make(calculateViewRectWithStatusBarFrame());
    if (!m_contentView) return false;
    m_contentView->set_background_color(ui::color::clear());
    m_contentView->set_autoresizing_mask(ui::autoresizing::flexible_width | ui::autoresizing::flexible_height);
  }
  if (!m_naviView) {
    // Uses bounds, not frame: the offset below the status bar is already in the content view's own
    // position and would otherwise be applied twice.
    m_naviView = VexaNaviView::initWithFrame(m_contentView->bounds());
    if (!m_naviView) return false;
    m_naviView->set_autoresizing_mask(ui::autoresizing::flexible_width | ui::autoresizing::flexible_height);
    // The view holds its controller weakly, through the controller's own
    // ownership.
    auto self = std::static_pointer_cast<VexaNaviViewController>(shared_from_this());
    // The aliasing constructor shares self's ownership count but points at the
    // VexaNaviViewDelegate base, so no second owner of the controller is created.
    m_naviView->setDelegate(std::shared_ptr<VexaNaviViewDelegate>(self, static_cast<VexaNaviViewDelegate*>(this)));
    m_naviView->setViewShowMode(0);
    m_naviView->setShowCompass(false);
    m_naviView->setShowCamera(true);
    m_naviView->setShowStandardNightType(false);
    m_naviView->setShowBrowseRouteButton(true);
    m_naviView->setShowMoreButton(true);
    m_naviView->setShowTrafficBar(true);
    m_naviView->setShowTrafficLayer(false);
    if (const auto landscape = navi::ui::LandscapeOfOrientation(interface_orientation())) {
      m_naviView->setIsLandscape(*landscape);
    }
  }
  m_contentView->add_subview(m_naviView);
  root->add_subview(m_contentView);
  return true;
}

// Computed once, at creation: the content view follows the root view by its
// autoresizing mask afterwards.
ui::rect VexaNaviViewController::calculateViewRectWithStatusBarFrame() {
  return navi::ui::ContentFrameBelowStatusBar(view()->bounds(), prefers_status_bar_hidden());
}

void VexaNaviViewController::view_will_layout_subviews() {
  if (!m_naviView) return;
  const auto& app = ui::application::shared();
  // Version 7.1 would read interface_orientation(), 8.0 and later the status bar's orientation.
  // Creation reads interface_orientation() on every version, so a layout pass can change the flag
  // set there.
  const int orientation = app.system_version() >= 8.0 ? app.status_bar_orientation() : interface_orientation();
  // An orientation that yields no value leaves the last landscape flag in place.
  if (const auto landscape = navi::ui::LandscapeOfOrientation(orientation)) m_naviView->setIsLandscape(*landscape);
}

// As in the setters below, a value set while there is no view is lost, not kept for a view
// supplied later through setInternalNaviView().
void VexaNaviViewController::setViewShowMode(std::int64_t mode) {
  if (m_naviView) m_naviView->setViewShowMode(mode);
}
void VexaNaviViewController::setIsCarLock(bool lock) {
  if (m_naviView) m_naviView->setLockCarPosition(lock);
}
void VexaNaviViewController::setShowUIElements(bool show) {
  if (m_naviView) m_naviView->setShowUIElements(show);
}
void VexaNaviViewController::setShowCompass(bool show) {
  if (m_naviView) m_naviView->setShowCompass(show);
}
void VexaNaviViewController::setShowCamera(bool show) {
  if (m_naviView) m_naviView->setShowCamera(show);
}
void VexaNaviViewController::setShowCrossImage(bool show) {
  if (m_naviView) m_naviView->setShowCrossImage(show);
}
void VexaNaviViewController::setShowStandardNightType(bool night) {
  if (m_naviView) m_naviView->setShowStandardNightType(night);
}
void VexaNaviViewController::setShowBrowseRouteButton(bool show) {
  if (m_naviView) m_naviView->setShowBrowseRouteButton(show);
}
void VexaNaviViewController::setShowMoreButton(bool show) {
  if (m_naviView) m_naviView->setShowMoreButton(show);
}
void VexaNaviViewController::setShowTrafficBar(bool show) {
  if (m_naviView) m_naviView->setShowTrafficBar(show);
}
// createViewHierarchy does not set this option, so the view's own initial value holds until a
// caller changes it.
void VexaNaviViewController::setShowTrafficButton(bool show) {
  if (m_naviView) m_naviView->setShowTrafficButton(show);
}
void VexaNaviViewController::setShowTrafficLayer(bool show) {
  if (m_naviView) m_naviView->setShowTrafficLayer(show);
}
void VexaNaviViewController::setShowTurnArrow(bool show) {
  if (m_naviView) m_naviView->setShowTurnArrow(show);
}
void VexaNaviViewController::setCameraDegree(double degree) {
  if (m_naviView) m_naviView->setCameraDegree(degree);
}
// The picture is taken by value and moved on to the view, which saves a second copy here.
void VexaNaviViewController::setCameraImage(picture p) {
  if (m_naviView) m_naviView->setCameraImage(std::move(p));
}
void VexaNaviViewController::setStartPointImage(picture p) {
  if (m_naviView) m_naviView->setStartPointImage(std::move(p));
}
void VexaNaviViewController::setWayPointImage(picture p) {
  if (m_naviView) m_naviView->setWayPointImage(std::move(p));
}
void VexaNaviViewController::setEndPointImage(picture p) {
  if (m_naviView) m_naviView->setEndPointImage(std::move(p));
}

// lock() keeps the delegate alive for the length of the call; if it is already gone, the event is
// dropped. The other callbacks work the same way.
void VexaNaviViewController::VexaNaviViewCloseButtonClicked(VexaNaviView&) {
  if (const auto d = m_delegate.lock()) d->naviViewControllerCloseButtonClicked(*this);
}
void VexaNaviViewController::VexaNaviViewMoreButtonClicked(VexaNaviView&) {
  if (const auto d = m_delegate.lock()) d->naviViewControllerMoreButtonClicked(*this);
}
// "Trun" has to match the spelling in VexaNaviViewDelegate, or the override no longer compiles;
// the controller's own delegate method is spelled "Turn".
void VexaNaviViewController::VexaNaviViewTrunIndicatorViewTapped(VexaNaviView&) {
  if (const auto d = m_delegate.lock()) d->naviViewControllerTurnIndicatorViewTapped(*this);
}
void VexaNaviViewController::naviViewDidChangeToFollowing(VexaNaviView&) {
  if (const auto d = m_delegate.lock()) d->naviViewControllerDidChangeToFollowing(*this);
}
// No following state is stored here, so a delegate set later is not told about earlier changes.
void VexaNaviViewController::naviViewDidChangeToNormal(VexaNaviView&) {
  if (const auto d = m_delegate.lock()) d->naviViewControllerDidChangeToNormal(*this);
}
