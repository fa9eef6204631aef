/*
 * Draws the route's traffic from the bottom up and moves a cursor image along it. New statuses or
 * a new car position are stored and request a redraw, which reaches drawBar through a canvas
 * wrapped around the graphics context. Drawing and cursor placement both take the position from
 * drawnPercent, so the grey boundary and the cursor follow the same clamped value.
 */
#include "navi/ui/vexa_navi_traffic_bar_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "navi/ui/vexa_navi_ui_support.hpp"

namespace graphics = platform::graphics;
using platform::ui::rect;

std::shared_ptr<VexaNaviTrafficBarView> VexaNaviTrafficBarView::make(const rect& frame) {
  auto bar = std::make_shared<VexaNaviTrafficBarView>(frame);
  // The second step can fail, which a constructor could not report by its result. It also creates
  // m_carView, which the position, visibility and layout methods dereference, so it must succeed
  // before the view is used.
  if (!bar->createTrafficBarView()) return nullptr;
  return bar;
}

VexaNaviTrafficBarView::VexaNaviTrafficBarView(const rect& frame) : view(frame) {}

bool VexaNaviTrafficBarView::createTrafficBarView() {
  const graphics::picture::ptr frame = navi::ui::Picture("default_navi_trafficbar_bg");
  if (!frame) return false;
  // The caps keep the frame's ends and sides at their size while the middle stretches to the bar's
  // height.
  m_backgroundImage = frame->with_cap_insets({8, 6, 8, 6});
  set_background_color(graphics::color::clear());
  set_user_interaction_enabled(false);
  m_carView = platform::ui::image_view::make(navi::ui::Picture("default_navi_trafficbar_cursor"));
  m_carView->set_frame({0, 0, 25, 25});
  const rect b = bounds();
  m_carView->set_center({b.mid_x(), b.max_y()});
  m_carView->set_hidden(!m_showCar);
  add_subview(m_carView);
  return true;
}

graphics::color VexaNaviTrafficBarView::getColorWithStatus(std::int64_t status) {
  switch (status) {
    case 1: return navi::ui::Rgb(65, 223, 16);
    case 2: return navi::ui::Rgb(255, 255, 0);
    case 3: return navi::ui::Rgb(255, 0, 0);
    case 4: return navi::ui::Rgb(160, 8, 8);
    // Status 0 and every value outside 1 to 4 share this colour; drawBar asks for it with 0 when
    // the route has no length.
    default: return navi::ui::Rgb(26, 166, 239);
  }
}

void VexaNaviTrafficBarView::updateTrafficBarWithTrafficStatuses(
    const std::optional<std::vector<VexaNaviTrafficStatus>>& statuses) {
  m_trafficStatuses = statuses.value_or(std::vector<VexaNaviTrafficStatus>());
  set_needs_display();
}

double VexaNaviTrafficBarView::drawnPercent() const {
  if (!(m_posPercent > 0)) return 0;  // NaN too
  return std::min(m_posPercent, 1.0);
}

void VexaNaviTrafficBarView::updateTrafficBarWithCarPositionPercent(double percent) {
  m_posPercent = percent;
  const rect b = bounds();
  // 10 points below the boundary line, but the whole cursor inside the bar
  // (at the start of a route it would hang below the bar's bottom).
  const double half = m_carView->bounds().height() / 2;
  // In a bar 208 points high at 0.25, the boundary is at 200 * 0.75 + 4 = 154 and the cursor's
  // centre at 164. At 0 the sum is 214, which the next line limits to 195.5 for a cursor 25 points
  // high.
  const double y = (b.height() - 8) * (1 - drawnPercent()) + 4 + 10;
  m_carView->set_center({b.mid_x(), std::max(b.min_y() + half, std::min(y, b.max_y() - half))});
  set_needs_display();
}

void VexaNaviTrafficBarView::setShowCar(bool show) {
  m_showCar = show;
  m_carView->set_hidden(!show);
}

// While m_hiddenForcible is set, a request to show the bar still hides it.
void VexaNaviTrafficBarView::set_hidden(bool hidden) { view::set_hidden(m_hiddenForcible || hidden); }

// The cursor's place depends on the bounds, so a new size needs it computed again from the stored
// position.
void VexaNaviTrafficBarView::layout_subviews() { updateTrafficBarWithCarPositionPercent(m_posPercent); }

void VexaNaviTrafficBarView::draw_rect(graphics::context& c, const rect&) {
  navi::ui::VexaNaviContextCanvas canvas(c);
  drawBar(canvas, bounds());
}

void VexaNaviTrafficBarView::drawBar(navi::ui::VexaNaviCanvas& canvas, const rect& r) {
  const double w = r.width() - 8;
  const double h = r.height() - 8;
  // Summed as doubles: lengths near the 64-bit limit neither wrap nor
  // saturate, so every stretch keeps its share.
  double total = 0;
  for (const VexaNaviTrafficStatus& s : m_trafficStatuses) total += static_cast<double>(std::max<std::int64_t>(0, s.length()));
  if (!(total > 0)) {
    canvas.fillRect({4, 4, w, h}, getColorWithStatus(0), 0.9);
  } else {
    const double yCar = (1 - drawnPercent()) * h + 4;
    // With 200 points to fill and lengths 100 and 300, a unit is 0.5: the first stretch covers 154
    // to 204, the second 4 to 154. At half way yCar is 104, so the first is skipped and the second
    // is drawn whole, its lower part to be covered in grey below.
    const double unit = h / total;
    double y = r.height() - 4;
    for (const VexaNaviTrafficStatus& s : m_trafficStatuses) {
      const std::int64_t length = std::max<std::int64_t>(0, s.length());
      if (length == 0) continue;
      const double height = static_cast<double>(length) * unit;
      y -= height;
      if (y > yCar) continue;  // already driven
      // At least one point high, so that a very short stretch still shows on a long route.
      canvas.fillRect({4, y, w, std::max(1.0, height)}, getColorWithStatus(s.status()), 0.9);
    }
    const rect driven{4, yCar, w, r.height() - 4 - yCar};
    if (driven.height() > 0) {
      // The grey is not opaque: without clearing first, the colour of the stretch the car is in
      // would show through it.
      canvas.clearRect(driven);
      canvas.fillRect(driven, navi::ui::Rgb(154, 154, 154), 0.9);
    }
  }
  // Drawn last, so the frame lies over the edges of the colours.
  canvas.drawPicture(m_backgroundImage, r);
}
