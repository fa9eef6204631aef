/*
 * Builds the view tree of the display and links it to the host. make() creates the controller
 * under shared ownership and only then builds the tree, because wiring the display's delegate
 * needs shared_from_this(). After that, layout and rotation push the frame and the landscape flag
 * down into the display, while its close callback travels up to a weakly held delegate.
 */
#include "navi/ui/vexa_navi_hud_view_controller.hpp"

#include "navi/ui/vexa_navi_controller_support.hpp"

namespace ui = platform::ui;

// A controller whose views cannot be built is dropped here, so a caller gets either a complete
// controller or null. The delegate is stored last, once building has succeeded.
std::shared_ptr<VexaNaviHUDViewController> VexaNaviHUDViewController::make(
    const std::shared_ptr<VexaNaviHUDViewControllerDelegate>& delegate) {
  auto controller = std::make_shared<VexaNaviHUDViewController>();
  if (!controller->createViewHierarchy()) return nullptr;
  controller->m_delegate = delegate;
  return controller;
}

// internalHUDView() hands the display out shared, so it can outlive its controller.
VexaNaviHUDViewController::~VexaNaviHUDViewController() {
  if (m_hudView) m_hudView->setDelegate(nullptr);
}

bool VexaNaviHUDViewController::createViewHierarchy() {
  const ui::view::ptr& root = view();
  root->set_clips_to_bounds(true);
  root->set_autoresizing_mask(ui::autoresizing::flexible_width | ui::autoresizing::flexible_height);
  // Each view is created only if it is not there yet, and either failure stops the build before
  // anything is added to the root.
  if (!m_contentView) {
    m_contentView = ui::view::make(root->bounds());
    if (!m_contentView) return false;
    m_contentView->set_background_color(ui::color::black());
    m_contentView->set_autoresizing_mask(ui::autoresizing::flexible_width | ui::autoresizing::flexible_height);
  }
  if (!m_hudView) {
    m_hudView = VexaNaviHUDView::make(m_contentView->bounds());
    if (!m_hudView) return false;
    m_hudView->set_autoresizing_mask(ui::autoresizing::flexible_width | ui::autoresizing::flexible_height);
    // The display holds its controller weakly, through the controller's own
    // ownership.
    auto self = std::static_pointer_cast<VexaNaviHUDViewController>(shared_from_this());
    // This shared_ptr shares the controller's reference count but points at its delegate base. The
    // display keeps only a weak reference to it, so the two do not keep each other alive.
    m_hudView->setDelegate(std::shared_ptr<VexaNaviHUDViewDelegate>(self, static_cast<VexaNaviHUDViewDelegate*>(this)));
    // The display itself starts unmirrored; the controller turns mirroring on.
    m_hudView->setIsMirror(true);
    // An orientation that yields no value leaves the flag as it was, here the display's default of
    // portrait.
    if (const auto landscape = navi::ui::LandscapeOfOrientation(interface_orientation())) {
      m_hudView->setIsLandscape(*landscape);
    }
  }
  m_contentView->add_subview(m_hudView);
  root->add_subview(m_contentView);
  return true;
}

// Without a content view the calculation starts from an empty rectangle.
ui::rect VexaNaviHUDViewController::calculateViewRectWithStatusBarFrame() {
  return navi::ui::ContentFrameBelowStatusBar(m_contentView ? m_contentView->bounds() : ui::rect(),
                                              prefers_status_bar_hidden());
}

void VexaNaviHUDViewController::view_will_layout_subviews() {
  if (!m_hudView) return;
  m_hudView->set_frame(calculateViewRectWithStatusBarFrame());
  const auto& app = ui::application::shared();
  // From system version 8.0 the device orientation decides, before that the interface orientation.
  // If neither landscape nor portrait can be told from it, the last flag stays.
  const int orientation = app.system_version() >= 8.0 ? app.device_orientation() : interface_orientation();
  if (const auto landscape = navi::ui::LandscapeOfOrientation(orientation)) m_hudView->setIsLandscape(*landscape);
}

void VexaNaviHUDViewController::will_rotate_to_interface_orientation(int to, double duration) {
  view_controller::will_rotate_to_interface_orientation(to, duration);
  if (!m_hudView) return;
  // Sets the flag from the target orientation ahead of the turn; each later layout of the root
  // view works it out again.
  if (const auto landscape = navi::ui::LandscapeOfOrientation(to)) m_hudView->setIsLandscape(*landscape);
}

void VexaNaviHUDViewController::setIsMirror(bool on) {
  if (m_hudView) m_hudView->setIsMirror(on);
}

void VexaNaviHUDViewController::setShowRemainDistance(bool on) {
  if (m_hudView) m_hudView->setShowRemainDistance(on);
}

void VexaNaviHUDViewController::setShowRemainTime(bool on) {
  if (m_hudView) m_hudView->setShowRemainTime(on);
}

void VexaNaviHUDViewController::VexaNaviHUDViewCloseButtonClicked() {
  // The locked pointer keeps the delegate alive for the length of the callback.
  if (const auto d = m_delegate.lock()) d->naviHUDViewControllerBackButtonClicked(*this);
}
