/*
 * Builds the bar's subviews once in the constructor and afterwards only changes their texts,
 * pictures, visibility and frames. The remaining values and the continue button share the middle
 * area, and the status decides which of them shows. Button clicks go straight to the delegate,
 * while new distances and times pass through formatting, captions and font fitting in that order.
 * Some setters only store a flag that layout_subviews() turns into frames and visibility, so their
 * effect appears with the next layout pass.
 */
#include "navi/ui/vexa_navi_bottom_bar_view.hpp"

#include <cmath>

#include "navi/ui/vexa_navi_ui_support.hpp"

using platform::ui::control_events::touch_up_inside;
using platform::ui::control_state;
using platform::ui::label;
using platform::ui::rect;
namespace graphics = platform::graphics;

namespace {

std::shared_ptr<label> BarLabel(graphics::color colour, double size, std::string text = {}) {
  auto l = label::make();
  l->set_background_color(graphics::color::clear());
  l->set_text_color(colour);
  l->set_alignment(graphics::text_alignment::center);
  l->set_font(graphics::font::system(size));
  l->set_adjusts_font_size_to_fit_width(true);
  l->set_text(std::move(text));
  return l;
}

std::shared_ptr<platform::ui::button> BarButton(const char* picture) {
  auto b = platform::ui::button::make();
  b->set_background_color(graphics::color::clear());
  b->set_image(navi::ui::Picture(picture));
  return b;
}

}  // namespace

std::shared_ptr<VexaNaviBottomBarView> VexaNaviBottomBarView::make(const rect& frame) {
  return std::make_shared<VexaNaviBottomBarView>(frame);
}

VexaNaviBottomBarView::VexaNaviBottomBarView(const rect& frame) : view(frame) {
  set_clips_to_bounds(true);

  m_bottomBgView = platform::ui::image_view::make();
  m_bottomBgView->set_clips_to_bounds(true);
  m_bottomBgView->set_user_interaction_enabled(true);
  m_bottomBgView->set_background_color(graphics::color::clear());
  // Added first, so that it lies beneath everything else in the bar.
  add_subview(m_bottomBgView);
  m_splitLineLeft = platform::ui::image_view::make();
  add_subview(m_splitLineLeft);
  m_splitLineRight = platform::ui::image_view::make();
  add_subview(m_splitLineRight);

  m_closeButton = BarButton("default_navi_footer_icon_close");
  // The raw this is captured because the bar owns the button; a shared pointer here would form a
  // cycle and keep both alive. The delegate is locked at each click, and a click after it has gone
  // does nothing.
  m_closeButton->add_target(touch_up_inside, [this](platform::ui::control&) {
    if (auto d = m_delegate.lock()) d->VexaNaviCloseButtonClicked();
  });
  add_subview(m_closeButton);
  m_settingButton = BarButton("default_navi_footer_icon_more");
  m_settingButton->add_target(touch_up_inside, [this](platform::ui::control&) {
    if (auto d = m_delegate.lock()) d->VexaNaviMoreButtonClicked();
  });
  add_subview(m_settingButton);

  m_continueNaviButton = BarButton("default_navi_continue_arrow_normal");
  // The same picture serves the highlighted state, so the arrow does not change while pressed.
  m_continueNaviButton->set_image(navi::ui::Picture("default_navi_continue_arrow_normal"), control_state::highlighted);
  m_continueNaviButton->set_title("继续导航");
  m_continueNaviButton->set_title_color(navi::ui::Rgb(3, 227, 103));
  m_continueNaviButton->set_hidden(true);
  m_continueNaviButton->add_target(touch_up_inside, [this](platform::ui::control&) {
    if (auto d = m_delegate.lock()) d->VexaNaviContinueButtonClicked();
  });
  add_subview(m_continueNaviButton);

  // The four labels sit in one container, so setStatus() can hide or show them together and the
  // layout can halve a single width.
  m_bottomInfoView = platform::ui::view::make();
  m_bottomInfoView->set_background_color(graphics::color::clear());
  add_subview(m_bottomInfoView);
  m_remainTimeLabel = BarLabel(navi::ui::Rgb(3, 227, 103), 20);
  m_remainDisLabel = BarLabel(navi::ui::Rgb(3, 227, 103), 20);
  m_remainTimeTipLabel = BarLabel(navi::ui::Rgb(152, 155, 171), 11, "剩余时间");
  m_remainDisTipLabel = BarLabel(navi::ui::Rgb(152, 155, 171), 11, "剩余距离");
  for (const auto& l : {m_remainTimeLabel, m_remainDisLabel, m_remainTimeTipLabel, m_remainDisTipLabel}) {
    m_bottomInfoView->add_subview(l);
  }

  setShowMoreButton(true);
  setStatus(0);
  // Nothing is left of a route not yet known: the values come with the
  // first record.
  m_remainTimeLabel->set_text(std::string());
  m_remainDisLabel->set_text(std::string());
  // Runs after the value texts are set, because each caption is chosen from what its value label
  // holds at that moment.
  updateCaptions();
  navi::ui::AdjustLabelFontSize(*m_remainTimeLabel, *m_remainDisLabel);
}

void VexaNaviBottomBarView::updateCaptions() {
  m_remainTimeTipLabel->set_text(navi::ui::CaptionFor(*m_remainTimeLabel, "剩余时间"));
  m_remainDisTipLabel->set_text(navi::ui::CaptionFor(*m_remainDisLabel, "剩余距离"));
}

// Distance comes first in the arguments although time stands on the left of the bar. The captions
// and the font fitting read the labels, so both must follow the new texts.
void VexaNaviBottomBarView::updateBottomBarViewWithRemainDistance(std::int64_t metres, std::int64_t seconds) {
  m_remainDistance = metres;
  m_remainTime = seconds;
  m_remainTimeLabel->set_text(navi::ui::TextOrEmpty(navi::ui::NormalizedRemainTime(seconds)));
  m_remainDisLabel->set_text(navi::ui::TextOrEmpty(navi::ui::NormalizedRemainDistance(metres)));
  updateCaptions();
  navi::ui::AdjustLabelFontSize(*m_remainTimeLabel, *m_remainDisLabel);
}

void VexaNaviBottomBarView::setStatus(std::int64_t status) {
  m_status = status;
  m_bottomBgView->set_hidden(false);
  if (status == 1) {
    m_bottomInfoView->set_hidden(true);
    m_continueNaviButton->set_hidden(false);
  } else if (status == 0) {
    m_bottomInfoView->set_hidden(false);
    m_continueNaviButton->set_hidden(true);
  }
}

// Only asks for a layout; the button and its split line are hidden or shown there, and the middle
// area is resized with them.
void VexaNaviBottomBarView::setShowMoreButton(bool show) {
  m_showMoreButton = show;
  set_needs_layout();
}

void VexaNaviBottomBarView::setThemeColor(std::int64_t theme) {
  // The theme starts at 0, so setting 0 on a new bar loads no pictures. Calling
  // updateUIWithThemeColor() directly skips this test but does not store the theme.
  if (theme == m_themeColor) return;
  m_themeColor = theme;
  updateUIWithThemeColor(theme);
}

void VexaNaviBottomBarView::updateUIWithThemeColor(std::int64_t theme) {
  ++m_themeChanges;
  m_bottomBgView->set_image(
      navi::ui::Stretchable(navi::ui::Picture(navi::ui::ImageNameWithThemeColor(theme, "navi_bottom_bg"))));
  const auto split = navi::ui::Picture(navi::ui::ImageNameWithThemeColor(theme, "navi_bottom_split"));
  m_splitLineLeft->set_image(split);
  m_splitLineRight->set_image(split);
}

void VexaNaviBottomBarView::layout_subviews() {
  const rect b = bounds();
  // Whole points: fractions of the bounds are dropped first.
  const double wi = std::trunc(b.width());
  const double hi = std::trunc(b.height());
  m_bottomBgView->set_frame(b);
  // The image view clips to its bounds, which lets the radius cut the picture. Changing the
  // orientation flag asks for no layout, so the corners follow at the next one.
  m_bottomBgView->layer()->set_corner_radius(m_isLandscape ? 3 : 0);
  m_splitLineLeft->set_frame({45, 0, 1, hi});
  m_splitLineRight->set_frame({wi - 47, 0, 1, hi});
  m_splitLineRight->set_hidden(!m_showMoreButton);
  m_closeButton->set_frame({0, 0, 45, hi});
  m_settingButton->set_frame({wi - 45, 0, 45, hi});
  m_settingButton->set_hidden(!m_showMoreButton);
  // With the more button, a width of 375.5 becomes 375: the right split line stands at 328, the
  // button at 330, and the middle runs from 45 to 330, 285 wide. Without it the middle is 330 wide
  // and reaches the right edge.
  const rect middle{45, 0, m_showMoreButton ? wi - 90 : wi - 45, hi};
  m_continueNaviButton->set_frame(middle);
  m_bottomInfoView->set_frame(middle);
  // Read after the frame is set, or the halves would be cut from the previous width. For 285 the
  // value labels are 132.5 wide and start at 5 and 147.5.
  const double w = m_bottomInfoView->bounds().width();
  const double y0 = m_isLandscape ? 2 : 3;
  m_remainTimeLabel->set_frame({5, y0, w / 2 - 10, 28});
  m_remainDisLabel->set_frame({w / 2 + 5, y0, w / 2 - 10, 28});
  // Captions start at the value label's height, 28, not at its lower edge, so the frames overlap
  // by 3 points in portrait and 2 in landscape. They end at 43.
  m_remainTimeTipLabel->set_frame({0, m_remainTimeLabel->frame().height(), w / 2, 15});
  m_remainDisTipLabel->set_frame({w / 2, m_remainDisLabel->frame().height(), w / 2, 15});
  // The label widths have just changed, so the font sizes are fitted again even though the texts
  // are the same.
  navi::ui::AdjustLabelFontSize(*m_remainTimeLabel, *m_remainDisLabel);
}
