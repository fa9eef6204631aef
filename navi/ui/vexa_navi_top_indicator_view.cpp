/*
 * Builds every child of the guidance panel once and then only changes texts, pictures, frames and
 * visibility. A snapshot passes through the text helpers into the labels, or clears them when it
 * is absent or empty. The orientation flag and the status together decide which of the lower
 * landscape children show, and the layout pass applies both again because changing the orientation
 * only stores a flag. Taps go through the two buttons to the weakly held delegate.
 */
#include "navi/ui/vexa_navi_top_indicator_view.hpp"

#include "navi/ui/vexa_navi_ui_support.hpp"

using platform::ui::control_events::touch_up_inside;
using platform::ui::control_state;
using platform::ui::label;
using platform::ui::rect;
namespace graphics = platform::graphics;

namespace {

constexpr graphics::color kGreen = navi::ui::Rgb(3, 227, 103);
constexpr graphics::color kCaption = navi::ui::Rgb(152, 155, 171);

}  // namespace

std::shared_ptr<VexaNaviTopIndicatorView> VexaNaviTopIndicatorView::make(const rect& frame) {
  return std::make_shared<VexaNaviTopIndicatorView>(frame);
}

VexaNaviTopIndicatorView::VexaNaviTopIndicatorView(const rect& frame) : view(frame) {
  set_background_color(navi::ui::Rgb(40, 44, 55));
  set_user_interaction_enabled(true);
  const double w = frame.width();
  const double h = frame.height();

  // The themed background lies below every other child.
  m_backgroundImageView = platform::ui::image_view::make();
  m_backgroundImageView->set_frame({0, 0, w, h});
  add_subview(m_backgroundImageView);

  m_turnIconImageView = platform::ui::image_view::make();
  m_turnIconImageView->set_frame({30, 40, 50, 50});
  add_subview(m_turnIconImageView);

  m_splitView = platform::ui::view::make({110, 6, 2, h - 12});
  m_splitView->set_background_color(navi::ui::Rgb(89, 93, 103));
  add_subview(m_splitView);

  // The frames set here are the portrait ones, matching the first value of m_isLandscape; a layout
  // pass in landscape replaces them.
  m_turnRemainLabel = navi::ui::FittedCentredLabel(kGreen, graphics::font::system(18));
  m_turnRemainLabel->set_frame({0, 0, 110, 40});
  add_subview(m_turnRemainLabel);

  m_fromRoadLable = navi::ui::RoadNameLabel(navi::ui::Rgb(112, 112, 112), graphics::font::bold_system(16));
  m_fromRoadLable->set_frame({110, 15, w - 110, 30});
  add_subview(m_fromRoadLable);

  m_roadNameLabel = navi::ui::RoadNameLabel(graphics::color::white(1), graphics::font::bold_system(24));
  m_roadNameLabel->set_frame({110, 45, w - 110, h - 45});
  add_subview(m_roadNameLabel);

  // The four labels for the rest of the route get no frame here. They are used in landscape only,
  // and the layout pass places them there.
  m_remainTimeLabel = navi::ui::FittedCentredLabel(kGreen, graphics::font::system(20));
  add_subview(m_remainTimeLabel);
  m_remainDisLabel = navi::ui::FittedCentredLabel(kGreen, graphics::font::system(20));
  add_subview(m_remainDisLabel);

  m_remainTimeTipLabel = navi::ui::FittedCentredLabel(kCaption, graphics::font::system(11));
  m_remainTimeTipLabel->set_text("剩余时间");
  add_subview(m_remainTimeTipLabel);
  m_remainDisTipLabel = navi::ui::FittedCentredLabel(kCaption, graphics::font::system(11));
  m_remainDisTipLabel->set_text("剩余距离");
  add_subview(m_remainDisTipLabel);

  // Added after the icon and the distance label, so it lies over both and takes the taps for that
  // whole corner.
  m_turnIconButton = platform::ui::button::make({0, 0, 110, 100});
  // The handler captures a plain this: the view holds the button and the button holds the handler,
  // so an owning pointer here would close a cycle and keep the view alive.
  m_turnIconButton->add_target(touch_up_inside, [this](platform::ui::control&) { turnIconButtonClicked(); });
  add_subview(m_turnIconButton);

  m_continueButton = platform::ui::button::make();
  m_continueButton->set_title("继续导航");
  m_continueButton->set_title_color(kGreen);
  const auto arrow = navi::ui::Picture("default_navi_continue_arrow_normal");
  const auto back = navi::ui::Stretchable(navi::ui::Picture("default_navi_continue_background_normal"));
  for (control_state s : {control_state::normal, control_state::highlighted}) {
    m_continueButton->set_image(arrow, s);
    m_continueButton->set_background_image(back, s);
  }
  m_continueButton->layer()->set_corner_radius(3);
  m_continueButton->set_hidden(true);
  m_continueButton->add_target(touch_up_inside, [this](platform::ui::control&) { continueButtonClicked(); });
  add_subview(m_continueButton);

  // Both calls dereference the labels, and setStatus the continue button too, so they must stay
  // behind the creation of all children.
  setStatus(0);
  showDefaults();
}

void VexaNaviTopIndicatorView::updateTopIndicatorViewWithNaviInfo(const std::optional<VexaNaviInfo>& info) {
  // Kept before the check, so curNaviInfo() returns even an empty snapshot for which the panel
  // shows its defaults.
  m_curNaviInfo = info;
  if (info && !navi::ui::IsEmptyNaviInfo(*info)) {
    showNaviInfo(*info);
  } else {
    showDefaults();
  }
}

void VexaNaviTopIndicatorView::showNaviInfo(const VexaNaviInfo& info) {
  m_turnIconImageView->set_image(navi::ui::TurnIconPicture(info.iconType()));
  // A distance without text (a negative one) leaves the label empty.
  const auto distance = navi::ui::NormalizedRemainDistance(info.segmentRemainDistance());
  // 350 metres read "350米后" and 1250 metres "1.2公里后". The suffix is added only when there is a
  // distance, so it never stands alone.
  m_turnRemainLabel->set_text(distance ? *distance + "后" : std::string());
  m_fromRoadLable->set_text(navi::ui::FromRoadText(info.currentRoadName()));
  m_roadNameLabel->set_text(navi::ui::TextOrEmpty(info.nextRoadName()));
  m_remainTimeLabel->set_text(navi::ui::TextOrEmpty(navi::ui::NormalizedRemainTime(info.routeRemainTime())));
  m_remainDisLabel->set_text(navi::ui::TextOrEmpty(navi::ui::NormalizedRemainDistance(info.routeRemainDistance())));
  // CaptionFor is given the value label itself, so the captions must be set after the two values
  // above.
  m_remainTimeTipLabel->set_text(navi::ui::CaptionFor(*m_remainTimeLabel, "剩余时间"));
  m_remainDisTipLabel->set_text(navi::ui::CaptionFor(*m_remainDisLabel, "剩余距离"));
  // The new texts may be longer or shorter than the last ones, so the common font size of the two
  // values is chosen again.
  navi::ui::AdjustLabelFontSize(*m_remainTimeLabel, *m_remainDisLabel);
}

void VexaNaviTopIndicatorView::showDefaults() {
  // Until there is a manoeuvre to tell of, the panel tells nothing: no
  // "0米后" towards a "道路名称", no "0米" left of a route not begun.
  m_turnIconImageView->set_image(nullptr);
  for (const auto& l : {m_turnRemainLabel, m_fromRoadLable, m_roadNameLabel, m_remainTimeLabel, m_remainDisLabel}) {
    l->set_text(std::string());
  }
  // The same order as in showNaviInfo: values first, then the captions that depend on them, then
  // the common font size.
  m_remainTimeTipLabel->set_text(navi::ui::CaptionFor(*m_remainTimeLabel, "剩余时间"));
  m_remainDisTipLabel->set_text(navi::ui::CaptionFor(*m_remainDisLabel, "剩余距离"));
  navi::ui::AdjustLabelFontSize(*m_remainTimeLabel, *m_remainDisLabel);
}

// Stores the status in either orientation but acts on it in landscape only. A status of 1 set in
// portrait shows nothing at once; the layout pass after a turn to landscape calls this again with
// the stored value, and the continue button appears.
void VexaNaviTopIndicatorView::setStatus(std::int64_t status) {
  m_status = status;
  const platform::ui::view::ptr remaining[] = {m_remainTimeLabel, m_remainDisLabel, m_remainTimeTipLabel,
                                               m_remainDisTipLabel};
  auto show = [&](bool labels, bool button) {
    for (const auto& v : remaining) v->set_hidden(!labels);
    m_continueButton->set_hidden(!button);
  };
  // Portrait has no room for either group, so both are hidden whatever the status.
  if (!m_isLandscape) {
    show(false, false);
  } else if (status == 0) {
    show(true, false);
  } else if (status == 1) {
    show(false, true);
  }
}

void VexaNaviTopIndicatorView::setThemeColor(std::int64_t theme) {
  // A repeated theme neither looks up the background again nor counts as a change.
  // updateUIWithThemeColor called directly applies a theme without this check and leaves
  // m_themeColor alone.
  if (theme == m_themeColor) return;
  m_themeColor = theme;
  updateUIWithThemeColor(theme);
}

void VexaNaviTopIndicatorView::updateUIWithThemeColor(std::int64_t theme) {
  ++m_themeChanges;
  m_backgroundImageView->set_image(
      navi::ui::Stretchable(navi::ui::Picture(navi::ui::ImageNameWithThemeColor(theme, "navi_top_bg"))));
}

void VexaNaviTopIndicatorView::layout_subviews() {
  const rect b = bounds();
  const double w = b.width();
  const double h = b.height();
  m_backgroundImageView->set_frame(b);
  // Brings visibility into line with an orientation that setIsLandscape may have changed since the
  // last pass.
  setStatus(m_status);
  if (!m_isLandscape) {
    // Each child shown in portrait gets its full frame, and the distance its font, again, since
    // the landscape branch changes them. The remaining values and the continue button keep their
    // old frames, being hidden.
    m_splitView->set_hidden(false);
    m_turnRemainLabel->set_frame({0, 0, 110, 40});
    m_turnRemainLabel->set_font(graphics::font::system(18));
    m_turnIconImageView->set_frame({30, 40, 50, 50});
    m_splitView->set_frame({110, 6, 2, h - 12});
    m_fromRoadLable->set_frame({110, 15, w - 110, 30});
    m_roadNameLabel->set_frame({110, 45, w - 110, h - 45});
    m_turnIconButton->set_frame({0, 0, 110, 100});
  } else {
    // The column is designed 300 points high; only heights scale.
    const double k = h / 300;
    // The vertical line parts icon and road names side by side; in the column they stand one above
    // the other. With a height of 360, k is 1.2: the distance starts at 24, the icon at 84, the
    // road names at 192 and 228, the captions at 324.
    m_splitView->set_hidden(true);
    m_turnRemainLabel->set_frame({0, 20 * k, w, 40});
    m_turnRemainLabel->set_font(graphics::font::system(22));
    m_turnIconImageView->set_frame({(w - 75) / 2, 70 * k, 75, 75});
    m_fromRoadLable->set_frame({0, 160 * k, w, 30});
    m_roadNameLabel->set_frame({0, 190 * k, w, 50});
    // The values and the continue button share this row, as setStatus shows one group or the
    // other. In a column 180 points wide the values span 5 to 85 and 95 to 175, the button 25 to
    // 155.
    const double bottomRow = landscapeBottomRowTop(h);
    m_remainTimeLabel->set_frame({5, bottomRow, w / 2 - 10, 40});
    m_remainDisLabel->set_frame({w / 2 + 5, bottomRow, w / 2 - 10, 40});
    m_remainTimeTipLabel->set_frame({0, 270 * k, w / 2, 20});
    m_remainDisTipLabel->set_frame({w / 2, 270 * k, w / 2, 20});
    // The height ends at the icon's lower edge: the icon starts at 70 * k and is 75 points high.
    m_turnIconButton->set_frame({0, 0, 180, 70 * k + 75});
    m_continueButton->set_frame({(w - 130) / 2, bottomRow, 130, 40});
  }
  // Must follow the frames, because the fit is measured against the labels' bounds.
  navi::ui::AdjustLabelFontSize(*m_remainTimeLabel, *m_remainDisLabel);
}

void VexaNaviTopIndicatorView::turnIconButtonClicked() {
  // The delegate may be gone by the time of the tap; the lock then fails and the tap does nothing.
  if (auto d = m_delegate.lock()) d->VexaNaviTopIndicatorViewTurnIconClicked();
}

void VexaNaviTopIndicatorView::continueButtonClicked() {
  if (auto d = m_delegate.lock()) d->VexaNaviTopIndicatorViewContinueButtonClicked();
}
