/*
 * Turns two lists of lane codes into a strip of pictures. An update stores both lists, counts the
 * lanes, resizes the view around its centre and asks for a redraw; drawing then picks one picture
 * per counted lane from its pair of codes.
 */
#include "navi/ui/vexa_navi_lane_info_view.hpp"

#include "navi/ui/vexa_navi_ui_support.hpp"

namespace graphics = platform::graphics;

std::shared_ptr<VexaNaviLaneInfoView> VexaNaviLaneInfoView::make() { return std::make_shared<VexaNaviLaneInfoView>(); }

VexaNaviLaneInfoView::VexaNaviLaneInfoView() : view() {
  set_background_color(graphics::color::clear());
  set_user_interaction_enabled(false);
  // Stretchable because the strip's width changes with the number of lanes.
  m_backgroundImage = navi::ui::Stretchable(navi::ui::Picture("laneInfo/default_navi_land_bg_normal"));
}

void VexaNaviLaneInfoView::updateLaneInfoViewWithLaneBackInfo(const std::vector<std::string>& laneBackInfo,
                                                              const std::vector<std::string>& laneSelectInfo) {
  m_count = 0;
  m_laneBackInfo = laneBackInfo;
  m_laneSelectInfo = laneSelectInfo;
  updateViewBounds();
  set_needs_display();
}

void VexaNaviLaneInfoView::updateViewBounds() {
  std::int32_t count = 0;
  // Counting stops at the first "f", at the end of the list or at kMaxLanes, whichever comes
  // first. Codes "1", "2", "f", "3" give 2 lanes and a width of 2 × 23 + 4 = 50.
  while (count < kMaxLanes && static_cast<std::size_t>(count) < m_laneBackInfo.size() &&
         navi::ui::LaneCode(m_laneBackInfo[count]) != "f") {
    ++count;
  }
  m_count = count;
  const float width = static_cast<float>(count) * 23.0f + 4.0f;
  // The centre is read before the resize and put back after it, so the strip grows or shrinks
  // evenly about the place its owner chose.
  const platform::ui::point centre = center();
  set_bounds({0, 0, width, 38});
  set_center(centre);
}

void VexaNaviLaneInfoView::draw_rect(graphics::context& c, const platform::ui::rect& dirty) {
  navi::ui::VexaNaviContextCanvas canvas(c);
  drawLanes(canvas, bounds());
}

void VexaNaviLaneInfoView::drawLanes(navi::ui::VexaNaviCanvas& canvas, const platform::ui::rect& r) {
  canvas.drawPicture(m_backgroundImage, r);
  for (std::int32_t i = 0; i < m_count; ++i) {
    const std::string back = navi::ui::LaneCode(m_laneBackInfo[i]);
    const std::string select =
        static_cast<std::size_t>(i) < m_laneSelectInfo.size() ? navi::ui::LaneCode(m_laneSelectInfo[i]) : "f";
    // The plain picture is named by the lane's code alone, the highlighted one by both codes
    // joined: "1" and "3" end in "13".
    const std::string name = select == "f" ? "laneInfo/default_navi_landback_" + back
                                           : "laneInfo/default_navi_landfront_" + back + select;
    // The 2 points here are the left half of the 4 spare points in the width: lane 1 of two spans
    // 25 to 48 out of 50.
    const double x = static_cast<float>(23 * i + 2);
    canvas.drawPicture(navi::ui::Picture(name), {x, 0, 23, 38});
    // Each separator sits on a lane's left edge, so the first lane has none.
    if (i > 0) canvas.strokeDashedLine({x, 6}, {x, 32}, 1, graphics::color::white(1), 5, 2);
  }
}
