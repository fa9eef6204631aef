/*
 * Builds two camera badges on one base that lays the same picture under whatever a subclass adds.
 * The base constructor runs first and puts that picture at index 0, so the number or the camera
 * picture added afterwards lies above it. Frames are computed once from the bounds at
 * construction; the setters keep the raw value and pass it straight to their subview without a
 * layout pass.
 */
#include "navi/ui/vexa_navi_speed_view.hpp"

#include <string>

#include "navi/ui/vexa_navi_ui_support.hpp"

namespace graphics = platform::graphics;
using platform::ui::rect;

VexaNaviSpeedBaseView::VexaNaviSpeedBaseView(const rect& frame) : view(frame) {
  set_background_color(graphics::color::clear());
  set_user_interaction_enabled(false);
  set_clips_to_bounds(true);
  m_backgroundImageView = platform::ui::image_view::make(navi::ui::HudPicture("default_navi_hud_speed"));
  m_backgroundImageView->set_frame(bounds());
  insert_subview(m_backgroundImageView, 0);
}

std::shared_ptr<VexaNaviSpeedView> VexaNaviSpeedView::make(const rect& frame) {
  return std::make_shared<VexaNaviSpeedView>(frame);
}

VexaNaviSpeedView::VexaNaviSpeedView(const rect& frame) : VexaNaviSpeedBaseView(frame) {
  // The number keeps inside the red ring of the base picture (its inner
  // edge is 35 % of the badge from the middle): 56 % of the badge across,
  // so that three digits shrink rather than run into the ring, as on the
  // head-up display.
  const rect b = bounds();
  // The inset is taken from each side: a badge 50 points wide loses 11 points left and right and
  // leaves 28 for the digits.
  m_speedLaebl = platform::ui::label::make(b.inset(b.width() * 0.22, 6));
  m_speedLaebl->set_background_color(graphics::color::clear());
  m_speedLaebl->set_text_color(graphics::color::black());
  m_speedLaebl->set_alignment(graphics::text_alignment::center);
  m_speedLaebl->set_font(graphics::font::bold_system(18));
  m_speedLaebl->set_adjusts_font_size_to_fit_width(true);
  add_subview(m_speedLaebl);
}

void VexaNaviSpeedView::setSpeed(std::int64_t speed) {
  m_speed = speed;
  m_speedLaebl->set_text(std::to_string(speed));
}

std::shared_ptr<VexaNaviCameraView> VexaNaviCameraView::make(const rect& frame) {
  return std::make_shared<VexaNaviCameraView>(frame);
}

VexaNaviCameraView::VexaNaviCameraView(const rect& frame) : VexaNaviSpeedBaseView(frame) {
  // Kind 1 is also the initial m_cameraType, so field and picture agree before the first
  // setCameraType.
  m_cameraImageView = platform::ui::image_view::make(getCameraImageWithCameraType(1));
  m_cameraImageView->set_frame(bounds().inset(13, 13));
  add_subview(m_cameraImageView);
}

void VexaNaviCameraView::setCameraType(std::int64_t type) {
  m_cameraType = type;
  // A type of 0 or less hands over a null picture; the base picture below stays as it is.
  m_cameraImageView->set_image(getCameraImageWithCameraType(type));
}

graphics::picture::ptr VexaNaviCameraView::getCameraImageWithCameraType(std::int64_t type) {
  if (type <= 0) return nullptr;
  return navi::ui::Picture(type == 1 ? "default_navi_camera" : "default_navi_camera_content_normal");
}
