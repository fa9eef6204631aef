// The navigation screen: the manager shows the host's navigation or head-up
// view controller in a window of its own above the host's, attaches itself
// to the controller's view and brings it up to date at once; the navigation
// view's buttons come back here.

#include <utility>

#include "navi/manager/vexa_navi_manager.hpp"
#include "navi/manager/vexa_navi_manager_current.hpp"
#include "navi/ui/vexa_navi_hud_view_controller.hpp"
#include "navi/ui/vexa_navi_view_controller.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"

namespace ui = platform::ui;

namespace {

constexpr const char* kControllerExistingText = "已有ViewController存在,请先执行dismissNaviViewControllerAnimated:方法取消展示";
// Shown by the head-up view while no route exists and no guidance runs, until a real road name
// arrives.
constexpr const char* kRoadNamePlaceholder = "道路名称";

}  // namespace

// ---- presenting and dismissing ----

void VexaNaviManager::presentNaviViewController(const std::shared_ptr<ui::view_controller>& controller,
                                                bool animated) {
  // A null controller is dropped before the window is built or the delegate is told.
  if (!controller) return;
  // One controller of either kind may be held at a time. The hold ends only in the completion of a
  // dismissal, so a call made while the old screen is still animating away is refused as well,
  // with error -3.
  if (m_naviViewController || m_HUDViewController) {
    performViewControllerExistingDelegate();
    return;
  }
  // The window is built on the first presentation and kept afterwards; a dismissal only hides it.
  // It needs an empty root controller because the host's controller is presented from that root,
  // and its clear background leaves the host's own window visible until the new screen covers it.
  if (!m_naviWindow) {
    m_naviWindow = ui::window::make(ui::screen::main().bounds());
    m_naviWindow->set_background_color(ui::color::clear());
    m_naviWindow->set_root_view_controller(std::make_shared<ui::view_controller>());
    m_naviWindow->set_level(ui::window_level::normal + ui::window_level::above);
  }
  // The setters hold the controller and fill its view with the current state, so this comes before
  // the window appears and the screen does not open on stale content. A controller of neither kind
  // leaves here with nothing held and the window not shown.
  if (auto navi = std::dynamic_pointer_cast<VexaNaviViewController>(controller)) {
    setNaviViewController(navi);
  } else if (auto hud = std::dynamic_pointer_cast<VexaNaviHUDViewController>(controller)) {
    setHUDViewController(hud);
  } else {
    return;
  }
  m_naviWindow->set_hidden(false);
  m_naviWindow->make_key_and_visible();
  // The platform calls back on the main queue once the animation has ended
  // (on its next turn without one), never inside this call.
  m_naviWindow->root_view_controller()->present_view_controller(
      controller, animated, [weak = weak_from_this(), shown = std::weak_ptr<ui::view_controller>(controller)] {
        // Both captures are weak, so a pending animation prolongs neither life. If the manager or
        // the controller has gone by then, the delegate is not called.
        const auto manager = weak.lock();
        const auto controller = shown.lock();
        if (!manager || !controller) return;
        if (const auto delegate = manager->m_delegate.get()) delegate->didPresentNaviViewController(*manager, controller);
      });
}

// Works in two steps. The view is let go at once, so updates stop reaching it during the
// animation, while the controller stays held until the completion runs. With nothing held the call
// does nothing and the delegate hears nothing.
void VexaNaviManager::dismissNaviViewControllerAnimated(bool animated) {
  std::shared_ptr<ui::view_controller> held;
  if (m_naviViewController) {
    detachNaviView();
    held = m_naviViewController;
  } else if (m_HUDViewController) {
    m_HUDView.reset();
    held = m_HUDViewController;
  } else {
    return;
  }
  // The completion owns the controller, so it can still be handed to the delegate after the
  // manager's own pointer is cleared. The manager is captured weakly and may be gone by then.
  auto done = [weak = weak_from_this(), held] {
    const auto manager = weak.lock();
    if (!manager) return;
    // Only the dismissal of what is still held ends the holding.
    if (held == manager->m_naviViewController) manager->setNaviViewController(nullptr);
    if (held == manager->m_HUDViewController) manager->setHUDViewController(nullptr);
    if (manager->m_naviWindow) manager->m_naviWindow->set_hidden(true);
    if (const auto delegate = manager->m_delegate.get()) delegate->didDismissNaviViewController(*manager, held);
  };
  // The completion goes through the main queue instead of being called directly, in line with the
  // callback of a real dismissal. It is moved away here, so the return must keep the code below
  // from using it.
  if (held->presenting_view_controller() == nullptr) {
    // Never shown (its presentation was refused): nothing to animate away.
    m_mainQueue->post(std::move(done));
    return;
  }
  held->dismiss_view_controller(animated, std::move(done));
}

// Tears everything down at once, without animation, completion or delegate call. It takes no
// shared or weak pointer to the manager, so it does not depend on the manager still being shared.
// The local copy keeps the controller alive past the resets, so that it can still be dismissed.
void VexaNaviManager::dismissOnRelease() {
  std::shared_ptr<ui::view_controller> held = m_naviViewController;
  if (!held) held = m_HUDViewController;
  detachNaviView();
  m_naviViewController.reset();
  m_HUDView.reset();
  m_HUDViewController.reset();
  if (held && held->presenting_view_controller() != nullptr) held->dismiss_view_controller(false);
  if (m_naviWindow) m_naviWindow->set_hidden(true);
}

void VexaNaviManager::performViewControllerExistingDelegate() {
  performErrorDelegateWithError({navi::kVexaNaviErrorDomain, -3, kControllerExistingText});
}

// ---- attaching ----

void VexaNaviManager::setNaviViewController(const std::shared_ptr<VexaNaviViewController>& controller) {
  // Setting the same pointer again does nothing, so the updates are not replayed. Null detaches
  // the view before the controller is released, since the view must lose its link back to the
  // manager first.
  if (controller == m_naviViewController) return;
  if (!controller) {
    detachNaviView();
    m_naviViewController.reset();
    return;
  }
  m_naviViewController = controller;
  attachNaviView(controller->internalNaviView());
}

// Brings a new head-up view up to date according to the mode. While guiding, it gets the route, if
// there is one, and then the last guidance record. When idle, it gets the route alone or, without
// one, a placeholder name, icon 1 and zero distances. In other modes it is only held.
void VexaNaviManager::setHUDViewController(const std::shared_ptr<VexaNaviHUDViewController>& controller) {
  if (controller == m_HUDViewController) return;
  if (!controller) {
    m_HUDView.reset();
    m_HUDViewController.reset();
    return;
  }
  m_HUDViewController = controller;
  m_HUDView = controller->internalHUDView();
  if (m_naviMode == VexaNaviModeGPS || m_naviMode == VexaNaviModeEmulator) {
    if (naviRoute()) updateVexaHUDViewControllerForFirstTime();
    replayInternalNaviInfo();
    return;
  }
  if (m_naviMode != VexaNaviModeNone) return;
  if (naviRoute()) {
    updateVexaHUDViewControllerForFirstTime();
  } else if (const auto hud = m_HUDView.lock()) {
    hud->updateHUDWithRoadName(kRoadNamePlaceholder);
    hud->updateHUDViewWithIconType(1, 0);
    hud->updateHUDViewWithRemainDistance(0, 0);
  }
  if (const auto view = m_naviView.lock()) {
    view->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(internalCarCoordinate());
  }
}

void VexaNaviManager::attachNaviView(const std::shared_ptr<VexaNaviView>& view) {
  m_naviView = view;
  // A null view leaves m_naviView empty, and later updates find nothing to lock.
  if (!view) return;
  // This pointer shares ownership with the manager but points at its delegate base.
  // shared_from_this() needs a manager that is already owned by a shared_ptr and throws otherwise.
  view->setInternalDelegate(std::shared_ptr<VexaNaviViewInternalDelegate>(
      shared_from_this(), static_cast<VexaNaviViewInternalDelegate*>(this)));
  view->setNaviMode(m_naviMode);
  view->setNaviType(m_naviType);
  switch (m_naviMode) {
    case VexaNaviModeNone:
      if (naviRoute()) {
        updateVexaNaviViewControllerForFirstTime();
      } else {
        // An empty record clears the top indicator when there is no route to describe.
        view->VexaNaviViewUpdateTopIndicatorViewWithNaviInfo(std::nullopt);
      }
      view->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(internalCarCoordinate());
      break;
    case VexaNaviModeEmulator:
    case VexaNaviModeGPS: {
      updateRoutePolylineAndRouteAnnotatons();
      // Lane and junction pictures belong to a passing moment, so they start hidden and wait for
      // the next update.
      view->VexaNaviViewHideLaneInfoView();
      view->VexaNaviViewHideCrossImageView();
      // The car's position comes from the last guidance record in the emulator and from the last
      // location under GPS. Either may be missing, and the map then gets an empty point.
      if (m_naviMode == VexaNaviModeEmulator) {
        replayInternalNaviInfo();
        const auto car = m_internalNaviInfo ? m_internalNaviInfo->carCoordinate() : std::nullopt;
        // Locked again because the replay runs the manager's ordinary update code, after which the
        // attached view may be another one or none.
        if (const auto v = m_naviView.lock()) v->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(car);
      } else {
        replayInternalCarLocation();
        if (const auto v = m_naviView.lock()) {
          v->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(internalCarCoordinate());
        }
      }
      break;
    }
    default:
      break;
  }
}

void VexaNaviManager::detachNaviView() {
  // The delegate is cleared while the view can still be reached. Calling this on a detached
  // manager does nothing.
  if (const auto view = m_naviView.lock()) view->setInternalDelegate(nullptr);
  m_naviView.reset();
}

// ---- replays ----

void VexaNaviManager::replayInternalNaviInfo() {
  if (m_internalNaviInfo) onUpdateNaviInfo(*m_internalNaviInfo);
}

void VexaNaviManager::replayInternalCarLocation() {
  if (!m_internalCarLocation) return;
  // The handler gets a copy, so its argument stays the same even if it replaces the stored
  // location.
  const VexaNaviCarLocation location = *m_internalCarLocation;
  onCarLocationChangeToLocation(location);
}

std::optional<VexaNaviPoint> VexaNaviManager::internalCarCoordinate() const {
  if (!m_internalCarLocation) return std::nullopt;
  return m_internalCarLocation->coordinate();
}

// ---- the navigation view's actions ----

void VexaNaviManager::VexaNaviViewDidChangedViewShowModeTo(std::int64_t) {
  // The new show mode itself is not used. The last known data is sent through the normal update
  // path again, from the source that drives the current mode.
  if (m_naviMode == VexaNaviModeEmulator) {
    replayInternalNaviInfo();
  } else if (m_naviMode == VexaNaviModeNone || m_naviMode == VexaNaviModeGPS) {
    replayInternalCarLocation();
  }
}

void VexaNaviManager::VexaNaviViewBrowseButtonClickedWithCurrentStatus(bool isBrowsing) {
  const auto route = naviRoute();
  const auto view = m_naviView.lock();
  if (!route || !view) return;
  // The flag is the state before the click, so its opposite is the new one. Entering browsing also
  // fits the map to the whole route when its bounds and centre are known; leaving it changes the
  // status only.
  view->VexaNaviViewChangedToBrowseStatus(!isBrowsing);
  if (!isBrowsing && route->routeBounds() && route->routeCenterPoint()) {
    view->VexaNaviViewSetMapViewRegionWithBounds(*route->routeBounds(), *route->routeCenterPoint());
  }
}

void VexaNaviManager::VexaNaviViewContinueButtonClicked(VexaNaviView&) {
  // Without a stored location there is no point to return to, and the click is ignored.
  if (!m_naviView.lock() || !m_internalCarLocation) return;
  replayInternalCarLocation();
  if (const auto view = m_naviView.lock()) {
    view->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(internalCarCoordinate());
  }
}

void VexaNaviManager::VexaNaviViewSetShowTrafficLayer(bool on) {
  if (on) {
    updateRainbowPolylineRoute();
  } else if (const auto view = m_naviView.lock()) {
    if (const auto route = naviRoute()) view->VexaNaviViewShowRouteWithCoordianteArray(route->routeCoordinates());
  }
  // Drawing the route again took the arrow away.
  updateTurnArrowCoordinatesWithCurrentSegmentIndex(m_currentSegmentNumber);
}

void VexaNaviManager::VexaNaviViewSetShowCamera(bool on) {
  // Switching off only hides the camera. The index is kept, so switching on again can restore it
  // without waiting for new data.
  if (on) {
    updateCameraAnnotationsWithCurrentCameraIndex(m_currentCameraIndex);
  } else if (const auto view = m_naviView.lock()) {
    view->VexaNaviViewHideCamera();
  }
}

void VexaNaviManager::VexaNaviViewSetShowTurnArrow(bool on) {
  if (on) {
    updateTurnArrowCoordinatesWithCurrentSegmentIndex(m_currentSegmentNumber);
  } else if (const auto view = m_naviView.lock()) {
    view->VexaNaviViewHideTurnArrowPolyline();
  }
}
