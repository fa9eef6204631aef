/*
 * Builds the junction panel's subviews once, with portrait frames, and then fills them from two
 * inputs: the junction picture and the navigation snapshot. The snapshot drives the header, and a
 * missing one empties the picture view as well. The picture is placed again after a change of
 * image, of the keep-shape option or of layout, since its frame depends on all of these. Changing
 * the orientation flag just stores it, so a layout pass has to follow before the header's frames
 * and the from-road text agree with it.
 */
#include "navi/ui/vexa_navi_cross_image_view.hpp"

#include <algorithm>

#include "navi/ui/vexa_navi_ui_support.hpp"

using platform::ui::control_events::touch_up_inside;
using platform::ui::rect;
namespace graphics = platform::graphics;

std::shared_ptr<VexaNaviCrossImageView> VexaNaviCrossImageView::make(const rect& frame) {
  return std::make_shared<VexaNaviCrossImageView>(frame);
}

VexaNaviCrossImageView::VexaNaviCrossImageView(const rect& frame) : view(frame) {
  set_background_color(navi::ui::Rgb(40, 44, 55));
  set_user_interaction_enabled(true);
  const double w = frame.width();

  m_turnRemainLabel = navi::ui::FittedCentredLabel(navi::ui::Rgb(3, 227, 103), graphics::font::system(18));
  m_turnRemainLabel->set_frame({0, 5, 90, 50});
  add_subview(m_turnRemainLabel);
  m_turnIconImageView = platform::ui::image_view::make();
  m_turnIconImageView->set_frame({95, 10, 40, 40});
  add_subview(m_turnIconImageView);
  m_splitView = platform::ui::view::make({140, 6, 2, 48});
  m_splitView->set_background_color(navi::ui::Rgb(89, 93, 103));
  add_subview(m_splitView);
  m_fromRoadLable = navi::ui::RoadNameLabel(navi::ui::Rgb(112, 112, 112), graphics::font::bold_system(16));
  m_fromRoadLable->set_frame({145, 5, 40, 50});
  add_subview(m_fromRoadLable);
  m_roadNameLabel = navi::ui::RoadNameLabel(graphics::color::white(1), graphics::font::bold_system(24));
  m_roadNameLabel->set_frame({185, 5, w - 185, 50});
  add_subview(m_roadNameLabel);
  // Added after the distance label and the turn icon, so it lies over both and takes the taps for
  // that part of the header.
  m_turnIconButton = platform::ui::button::make({0, 0, 140, 60});
  // The handler keeps a plain `this`, so the button must not fire after the view is gone. The
  // delegate is locked at each tap, and a tap does nothing once it has expired.
  m_turnIconButton->add_target(touch_up_inside, [this](platform::ui::control&) {
    if (auto d = m_delegate.lock()) d->VexaNaviCrossImageViewTurnIconClicked();
  });
  add_subview(m_turnIconButton);
  // Added before the picture view so that it stays behind it.
  m_crossImageGroundView = platform::ui::view::make({0, 60, w, 190});
  m_crossImageGroundView->set_hidden(true);
  m_crossImageGroundView->set_user_interaction_enabled(false);
  add_subview(m_crossImageGroundView);
  m_crossImageView = platform::ui::image_view::make();
  m_crossImageView->set_frame({0, 60, w, 190});
  add_subview(m_crossImageView);

  // Has to come last: it writes to the labels, the icon, the picture view and the ground view,
  // which must exist by then.
  showDefaults();
}

void VexaNaviCrossImageView::updateCrossImageViewWithCrossImage(const graphics::picture::ptr& image,
                                                                const std::optional<VexaNaviInfo>& info) {
  setCrossImage(image);
  setCurNaviInfo(info);
}

void VexaNaviCrossImageView::setCrossImage(const graphics::picture::ptr& image) {
  m_crossImage = image;
  m_crossImageView->set_image(image);
  placeCrossImage();
}

void VexaNaviCrossImageView::setCrossImageKeepsShape(bool keep) {
  m_crossImageKeepsShape = keep;
  placeCrossImage();
}

rect VexaNaviCrossImageView::crossImageArea() {
  const rect b = bounds();
  // The offsets match the header heights set in layout_subviews, 100 points in landscape and 60 in
  // portrait; change them together.
  return m_isLandscape ? rect(0, 100, 280, b.height() - 100) : rect(0, 60, b.width(), 190);
}

void VexaNaviCrossImageView::placeCrossImage() {
  const rect area = crossImageArea();
  // Reads the picture view and not m_crossImage, because showDefaults empties the view while
  // m_crossImage stays set.
  const graphics::picture::ptr& shown = m_crossImageView->image();
  if (!m_crossImageKeepsShape || !shown || !(shown->width() > 0) || !(shown->height() > 0)) {
    m_crossImageGroundView->set_hidden(true);
    m_crossImageView->set_frame(area);
    return;
  }
  // The whole picture at its own aspect, centred; its ground fills the rest.
  const double k = std::min(area.width() / shown->width(), area.height() / shown->height());
  // In portrait at width 320 the area is 320 by 190. A 400 by 400 picture gets the ratio min(0.8,
  // 0.475), so it is shown 190 by 190 at x 65, y 60.
  const double w = shown->width() * k, h = shown->height() * k;
  m_crossImageView->set_frame({area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h});
  const graphics::image& pixels = shown->pixels();
  // Needs one whole RGBA pixel. Without it the ground keeps the colour it had before.
  if (pixels.rgba.size() >= 4) {
    m_crossImageGroundView->set_background_color(
        navi::ui::Rgb(pixels.rgba[0], pixels.rgba[1], pixels.rgba[2]));
  }
  m_crossImageGroundView->set_frame(area);
  m_crossImageGroundView->set_hidden(false);
}

void VexaNaviCrossImageView::setCurNaviInfo(const std::optional<VexaNaviInfo>& info) {
  // Stored before anything else, since updateTurnRemainLabelText reads the member and not the
  // argument.
  m_curNaviInfo = info;
  if (!info) {
    showDefaults();
    return;
  }
  if (navi::ui::IsEmptyNaviInfo(*info)) {
    // A record that tells nothing leaves the header empty, the picture up.
    showEmptyHeader();
    return;
  }
  m_turnIconImageView->set_image(navi::ui::TurnIconPicture(info->iconType()));
  const auto distance = navi::ui::NormalizedRemainDistance(info->segmentRemainDistance());
  // The suffix is added just when there is a distance, so it never stands alone.
  m_turnRemainLabel->set_text(distance ? *distance + "后" : std::string());
  m_roadNameLabel->set_text(navi::ui::TextOrEmpty(info->nextRoadName()));
  updateTurnRemainLabelText();
}

void VexaNaviCrossImageView::showDefaults() {
  showEmptyHeader();
  m_crossImageView->set_image(nullptr);
  // With the picture gone this hides the ground view, which would otherwise keep the last
  // picture's colour on show.
  placeCrossImage();
}

void VexaNaviCrossImageView::showEmptyHeader() {
  // No "0米后" towards a "道路名称": without a manoeuvre the header is empty.
  m_turnIconImageView->set_image(nullptr);
  m_turnRemainLabel->set_text(std::string());
  m_roadNameLabel->set_text(std::string());
  m_fromRoadLable->set_text(std::string());
}

// Despite its name this writes m_fromRoadLable and leaves the distance label alone.
void VexaNaviCrossImageView::updateTurnRemainLabelText() {
  if (!m_curNaviInfo || navi::ui::IsEmptyNaviInfo(*m_curNaviInfo)) {
    m_fromRoadLable->set_text(std::string());
    return;
  }
  if (!m_isLandscape) {
    m_fromRoadLable->set_text("进入");
    return;
  }
  m_fromRoadLable->set_text(navi::ui::FromRoadText(m_curNaviInfo->currentRoadName()));
}

void VexaNaviCrossImageView::layout_subviews() {
  const rect b = bounds();
  const double w = b.width();
  if (!m_isLandscape) {
    m_turnRemainLabel->set_frame({0, 5, 90, 50});
    m_turnIconImageView->set_frame({95, 10, 40, 40});
    m_splitView->set_frame({140, 6, 2, 48});
    m_fromRoadLable->set_frame({145, 5, 40, 50});
    // The road name takes what is left of the width: 135 points in a view 320 wide.
    m_roadNameLabel->set_frame({185, 5, w - 185, 50});
    m_turnIconButton->set_frame({0, 0, 140, 60});
  } else {
    m_turnRemainLabel->set_frame({0, 0, 100, 40});
    m_turnIconImageView->set_frame({25, 40, 50, 50});
    m_splitView->set_frame({100, 6, 2, 88});
    m_fromRoadLable->set_frame({100, 15, 180, 30});
    m_roadNameLabel->set_frame({100, 45, 180, 55});
    m_turnIconButton->set_frame({0, 0, 100, 100});
  }
  placeCrossImage();
  // The wording differs by orientation, so it is refreshed along with the frames.
  updateTurnRemainLabelText();
}
