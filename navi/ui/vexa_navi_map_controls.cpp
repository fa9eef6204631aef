/*
 * Four small overlay views built on one pattern: the constructor creates picture buttons and
 * connects their taps, and layout gives each button a fixed 47-point square. A tap only reports to
 * the weakly held delegate and changes nothing in the view itself. The browse and traffic pictures
 * change through their setters, which the owner calls when the state really changes.
 */
#include "navi/ui/vexa_navi_map_controls.hpp"

#include "navi/ui/vexa_navi_ui_support.hpp"

namespace graphics = platform::graphics;
using platform::ui::control_events::touch_up_inside;
using platform::ui::rect;

namespace {

// Gives the button its picture only; the caller adds it to a view and connects the tap, and
// layout_subviews sets its frame.
std::shared_ptr<platform::ui::button> MapButton(const char* picture) {
  auto b = platform::ui::button::make();
  b->set_image(navi::ui::Picture(picture));
  return b;
}

}  // namespace

// ---- operation view ----

std::shared_ptr<VexaNaviOperationView> VexaNaviOperationView::make(const rect& frame) {
  return std::make_shared<VexaNaviOperationView>(frame);
}

VexaNaviOperationView::VexaNaviOperationView(const rect& frame) : view(frame) {
  set_background_color(graphics::color::clear());
  m_zoomInButton = MapButton("default_navi_zoomin_normal");
  add_subview(m_zoomInButton);
  m_zoomOutButton = MapButton("default_navi_zoomout_normal");
  add_subview(m_zoomOutButton);
  m_browseButton = MapButton("default_navi_browse_normal");
  add_subview(m_browseButton);
  // The handlers capture a plain this, since a shared pointer would form a cycle from view to
  // button to handler and back. They must therefore not fire once the view is gone. With no
  // delegate left, a tap does nothing.
  m_zoomInButton->add_target(touch_up_inside, [this](platform::ui::control&) {
    if (auto d = m_delegate.lock()) d->VexaNaviOperationViewZoomInButtonClicked();
  });
  m_zoomOutButton->add_target(touch_up_inside, [this](platform::ui::control&) {
    if (auto d = m_delegate.lock()) d->VexaNaviOperationViewZoomOutButtonClicked();
  });
  m_browseButton->add_target(touch_up_inside, [this](platform::ui::control&) {
    // Passes the status as it stands at the moment of the tap, before any change the delegate
    // makes in response.
    if (auto d = m_delegate.lock()) d->VexaNaviOperationViewBrowseButtonClickedWithCurrentStatus(m_isBrowseStatus);
  });
}

void VexaNaviOperationView::setIsBrowseStatus(bool browse) {
  // Setting the same value again neither reloads the picture nor raises the counter, so the
  // counter tells how many times the status really switched.
  if (browse == m_isBrowseStatus) return;
  m_isBrowseStatus = browse;
  ++m_browsePictureChanges;
  m_browseButton->set_image(
      navi::ui::Picture(browse ? "default_navi_browse_ver_highlighted" : "default_navi_browse_normal"));
}

void VexaNaviOperationView::layout_subviews() {
  const rect b = bounds();
  m_zoomInButton->set_frame({b.x(), b.y(), 47, 47});
  // 52 is the 47-point button above plus a gap of 5.
  m_zoomOutButton->set_frame({b.x(), b.y() + 52, 47, 47});
  // Browse hangs from the bottom edge while the zoom buttons hang from the top. With bounds
  // starting at zero, zoom-out ends at 99, so the view needs a height of at least 146 to keep them
  // apart; at 160, browse starts at 113.
  m_browseButton->set_frame({b.x(), b.height() - 47, 47, 47});
}

// ---- traffic status view ----

std::shared_ptr<VexaNaviTrafficStatusView> VexaNaviTrafficStatusView::make(const rect& frame) {
  return std::make_shared<VexaNaviTrafficStatusView>(frame);
}

VexaNaviTrafficStatusView::VexaNaviTrafficStatusView(const rect& frame) : view(frame) {
  set_background_color(graphics::color::clear());
  // The closed picture stands for traffic being off, and stays until setShowTrafficStatus sees a
  // different value.
  m_statusButton = MapButton("default_navi_traffic_close_normal");
  add_subview(m_statusButton);
  m_statusButton->add_target(touch_up_inside, [this](platform::ui::control&) {
    if (auto d = m_delegate.lock()) d->VexaNaviTrafficStatusViewStatusButtonClicked();
  });
}

void VexaNaviTrafficStatusView::setShowTrafficStatus(bool show) {
  // Only a real change loads a new picture, so the owner can repeat the current state at no cost.
  if (show == m_showTrafficStatus) return;
  m_showTrafficStatus = show;
  m_statusButton->set_image(
      navi::ui::Picture(show ? "default_navi_traffic_open_normal" : "default_navi_traffic_close_normal"));
}

void VexaNaviTrafficStatusView::layout_subviews() {
  const rect b = bounds();
  // The button keeps its size whatever the view's frame, anchored at the top left corner of the
  // bounds.
  m_statusButton->set_frame({b.x(), b.y(), 47, 47});
}

// ---- landscape more and close ----

std::shared_ptr<VexaNaviLandscapeMoreView> VexaNaviLandscapeMoreView::make(const rect& frame) {
  return std::make_shared<VexaNaviLandscapeMoreView>(frame);
}

VexaNaviLandscapeMoreView::VexaNaviLandscapeMoreView(const rect& frame) : view(frame) {
  set_background_color(graphics::color::clear());
  m_button = MapButton("default_navi_lan_more_normal");
  add_subview(m_button);
  // The view keeps no open or closed state; what a tap leads to is up to the delegate.
  m_button->add_target(touch_up_inside, [this](platform::ui::control&) {
    if (auto d = m_delegate.lock()) d->VexaNaviLandscapeMoreViewClicked();
  });
}

void VexaNaviLandscapeMoreView::layout_subviews() {
  const rect b = bounds();
  m_button->set_frame({b.x(), b.y(), 47, 47});
}

std::shared_ptr<VexaNaviLandscapeCloseView> VexaNaviLandscapeCloseView::make(const rect& frame) {
  return std::make_shared<VexaNaviLandscapeCloseView>(frame);
}

// The counterpart of the landscape more view, with its own picture and its own delegate callback,
// so an owner can tell the two taps apart.
VexaNaviLandscapeCloseView::VexaNaviLandscapeCloseView(const rect& frame) : view(frame) {
  set_background_color(graphics::color::clear());
  m_button = MapButton("default_navi_lan_close_normal");
  add_subview(m_button);
  m_button->add_target(touch_up_inside, [this](platform::ui::control&) {
    if (auto d = m_delegate.lock()) d->VexaNaviLandscapeCloseViewClicked();
  });
}

void VexaNaviLandscapeCloseView::layout_subviews() {
  const rect b = bounds();
  m_button->set_frame({b.x(), b.y(), 47, 47});
}
