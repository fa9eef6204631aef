/*
 * Draws the head-up display in one custom-drawn view, with a bar at the bottom holding a back
 * button and a mirror switch. Update methods store formatted values and request a redraw; the
 * drawing code then reads those values and works through a canvas. Positions are in a design space
 * of 320 by 480, or 480 by 320 in landscape, scaled to the rectangle drawn, and mirroring flips
 * the whole drawing vertically. The mirror switch reports to the display, which changes its own
 * state and passes it back to the bar. A display has to be created through make, which runs the
 * build step after construction.
 */
#include "navi/ui/vexa_navi_hud_view.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "navi/ui/vexa_navi_ui_support.hpp"

namespace graphics = platform::graphics;
using platform::ui::control_events::touch_up_inside;
using platform::ui::control_events::value_changed;
using platform::ui::control_state;
using platform::ui::point;
using platform::ui::rect;

// ---- the bar ----

std::shared_ptr<VexaNaviHUDBottomView> VexaNaviHUDBottomView::make(const rect& frame) {
  return std::make_shared<VexaNaviHUDBottomView>(frame);
}

VexaNaviHUDBottomView::VexaNaviHUDBottomView(const rect& frame) : view(frame) {
  set_clips_to_bounds(true);
  set_background_color(graphics::color::white(1));
  createHUDBottonView();
}

void VexaNaviHUDBottomView::createHUDBottonView() {
  m_backButton = platform::ui::button::make();
  m_backButton->set_image(navi::ui::Picture("default_common_navibar_prev_normal"), control_state::normal);
  m_backButton->set_image(navi::ui::Picture("default_common_navibar_prev_highlighted"), control_state::highlighted);
  m_backButton->add_target(touch_up_inside, [this](platform::ui::control&) {
    // The delegate is a plain pointer, so whoever sets it must clear it before going away; the
    // display does this in its destructor.
    if (m_delegate != nullptr) m_delegate->VexaNaviHUDBottomViewCloseButtonTapped(*this);
  });
  add_subview(m_backButton);

  m_switch = platform::ui::switch_control::make();
  m_switch->set_on(m_isMirror);
  m_switch->add_target(value_changed, [this](platform::ui::control&) {
    // The display decides; its mirror option sets this bar's state back.
    if (m_delegate != nullptr) m_delegate->VexaNaviHUDBottomViewMirrorSwitchValueChanged(*this, m_switch->on());
  });
  add_subview(m_switch);

  m_label = platform::ui::label::make();
  m_label->set_text("镜像:");
  m_label->set_background_color(graphics::color::clear());
  m_label->set_adjusts_font_size_to_fit_width(true);
  add_subview(m_label);
}

void VexaNaviHUDBottomView::setIsMirror(bool mirror) {
  // Returning on an unchanged value also ends the round trip from the switch through the display
  // and back to this bar.
  if (mirror == m_isMirror) return;
  m_isMirror = mirror;
  m_switch->set_on(mirror, false);
}

void VexaNaviHUDBottomView::layout_subviews() {
  const rect b = bounds();
  // The switch keeps the size it already has and just its position is worked out, so both frames
  // follow that size.
  const platform::ui::size s = m_switch->bounds().extent;
  m_backButton->set_frame({0, 0, 40, 40});
  m_switch->set_frame({b.width() - s.width - 10, (b.height() - s.height) / 2, s.width, s.height});
  m_label->set_frame({b.width() - s.width - 60, (b.height() - 30) / 2, 60, 30});
}

// ---- the display ----

std::shared_ptr<VexaNaviHUDView> VexaNaviHUDView::make(const rect& frame) {
  // Gives a null pointer when the resource bundle is not valid, so callers have to check the
  // result.
  if (!navi::ui::ResourceReader().checkIsBundleValid()) return nullptr;
  auto hud = std::make_shared<VexaNaviHUDView>(frame);
  // Cannot move into the constructor: build calls shared_from_this, which needs a shared pointer
  // that already owns the object.
  hud->build();
  return hud;
}

VexaNaviHUDView::VexaNaviHUDView(const rect& frame) : view(frame) {
  set_background_color(graphics::color::black());
  set_clips_to_bounds(true);
}

VexaNaviHUDView::~VexaNaviHUDView() {
  // The bar is held by shared pointer and may outlive the display, so its plain pointer back is
  // cleared here.
  if (m_bottomView) m_bottomView->setDelegate(nullptr);
}

void VexaNaviHUDView::build() {
  // The bar does not exist yet, so the mirror setter skips it; the state is handed to the bar once
  // it has been made below.
  setIsLandscape(false);
  setIsMirror(true);
  m_logo = navi::ui::HudLogoPicture();
  m_remainDistanceIcon = navi::ui::HudPicture("default_navi_hud_remain_dis");
  m_remainTimeIcon = navi::ui::HudPicture("default_navi_hud_remain_time");
  m_speedIcon = navi::ui::HudPicture("default_navi_hud_speed");

  const rect b = bounds();
  m_bottomView = VexaNaviHUDBottomView::make({0, b.height() - 40, b.width(), 40});
  m_bottomView->setIsMirror(m_isMirror);
  m_bottomView->setDelegate(this);
  m_bottomView->set_hidden(!m_isShowBottomView);
  add_subview(m_bottomView);

  m_tap = platform::ui::tap_gesture_recognizer::make();
  m_tap->add_target([this](platform::ui::gesture_recognizer& r) {
    if (r.state() == platform::ui::recognizer_state::ended) handleSingleTapGes();
  });
  // Makes this view answer should_receive_touch for the recognizer, which keeps taps on the bar's
  // controls from toggling the bar.
  m_tap->set_delegate(std::static_pointer_cast<VexaNaviHUDView>(shared_from_this()));
  add_gesture_recognizer(m_tap);
}

void VexaNaviHUDView::updateHUDViewWithNaviInfo(const VexaNaviInfo& info) {
  // A record that tells nothing (a drive not yet begun) changes nothing:
  // no "0米" to a turn and "0米" left of a route not known.
  if (navi::ui::IsEmptyNaviInfo(info)) return;
  m_roadName = info.nextRoadName();
  m_turnIcon = navi::ui::HudTurnIconPicture(info.iconType());
  m_turnDistance = navi::ui::NormalizedRemainDistance(info.segmentRemainDistance());
  m_remainDistance = navi::ui::NormalizedRemainDistance(info.routeRemainDistance());
  m_remainTime = navi::ui::NormalizedRemainTime(info.routeRemainTime());
  // A camera distance of zero or less hides the speed badge, and so does type 1. Type 0 with a
  // positive limit shows it. Other cases, such as type 0 without a limit, leave the badge as it
  // was.
  if (info.cameraDistance() <= 0) {
    m_showSpeed = false;
  } else if (info.cameraType() == 0 && info.cameraLimitSpeed() > 0) {
    m_speed = std::to_string(info.cameraLimitSpeed());
    m_showSpeed = true;
  } else if (info.cameraType() == 1) {
    m_showSpeed = false;
  }
  set_needs_display();
}

// Clears the values but not the options: mirroring, the bar and the choice of remaining values
// stay as set.
void VexaNaviHUDView::resetHUDView() {
  m_roadName.reset();
  m_turnIcon = nullptr;
  m_turnDistance.reset();
  m_remainDistance.reset();
  m_remainTime.reset();
  m_speed.clear();
  m_showSpeed = false;
  set_needs_display();
}

void VexaNaviHUDView::updateHUDWithRoadName(const std::string& name) {
  // Replaces just the name; the other values stay. An empty name is stored as given and drawTexts
  // skips it.
  m_roadName = name;
  set_needs_display();
}

void VexaNaviHUDView::updateHUDViewWithIconType(std::int32_t iconType, std::int32_t remainDistance) {
  // The 32-bit forms widen their arguments and share the 64-bit code, so both format alike.
  updateHUDViewWithIconType64(iconType, remainDistance);
}

void VexaNaviHUDView::updateHUDViewWithRemainDistance(std::int32_t metres, std::int32_t seconds) {
  updateHUDViewWithRemainDistance64(metres, seconds);
}

void VexaNaviHUDView::updateHUDViewWithIconType64(std::int64_t iconType, std::int64_t remainDistance) {
  m_turnIcon = navi::ui::HudTurnIconPicture(iconType);
  m_turnDistance = navi::ui::NormalizedRemainDistance(remainDistance);
  set_needs_display();
}

void VexaNaviHUDView::updateHUDViewWithRemainDistance64(std::int64_t metres, std::int64_t seconds) {
  m_remainDistance = navi::ui::NormalizedRemainDistance(metres);
  m_remainTime = navi::ui::NormalizedRemainTime(seconds);
  set_needs_display();
}

void VexaNaviHUDView::HUDViewShowSpeedViewWithSpeed(std::int64_t speed) {
  m_speed = std::to_string(speed);
  // The value is not checked here, so 0 would be shown as "0". The badge still appears just while
  // the remaining distance or time option is on, as drawGraphics requires.
  m_showSpeed = true;
  set_needs_display();
}

void VexaNaviHUDView::HUDViewHideSpeedView() {
  m_showSpeed = false;
  set_needs_display();
}

void VexaNaviHUDView::setIsMirror(bool mirror) {
  if (mirror == m_isMirror) return;
  m_isMirror = mirror;
  // Keeps the switch in step when the change comes from code and not from the switch itself.
  if (m_bottomView) m_bottomView->setIsMirror(mirror);
  set_needs_display();
}

void VexaNaviHUDView::setShowRemainDistance(bool show) {
  if (show == m_showRemainDistance) return;
  m_showRemainDistance = show;
  set_needs_display();
}

void VexaNaviHUDView::setShowRemainTime(bool show) {
  if (show == m_showRemainTime) return;
  m_showRemainTime = show;
  set_needs_display();
}

void VexaNaviHUDView::setIsShowBottomView(bool show) {
  if (show == m_isShowBottomView) return;
  m_isShowBottomView = show;
  if (m_bottomView) m_bottomView->set_hidden(!show);
  set_needs_display();  // the logo keeps clear of the bar
}

void VexaNaviHUDView::VexaNaviHUDBottomViewCloseButtonTapped(VexaNaviHUDBottomView&) {
  if (auto d = m_delegate.lock()) d->VexaNaviHUDViewCloseButtonClicked();
}

void VexaNaviHUDView::VexaNaviHUDBottomViewMirrorSwitchValueChanged(VexaNaviHUDBottomView&, bool on) {
  if (on != m_isMirror) setIsMirror(on);
}

bool VexaNaviHUDView::should_receive_touch(platform::ui::gesture_recognizer& r, const platform::ui::touch& t) {
  if (&r != m_tap.get()) return true;
  const auto touched = t.view.lock();
  // A touch on a control is refused, so pressing the back button or the switch does not also show
  // or hide the bar.
  return !platform::ui::is_control(touched.get());
}

void VexaNaviHUDView::handleSingleTapGes() { setIsShowBottomView(!m_isShowBottomView); }

void VexaNaviHUDView::layout_subviews() {
  const rect b = bounds();
  if (m_bottomView) m_bottomView->set_frame({0, b.height() - 40, b.width(), 40});
  // The drawing is scaled to the bounds, so a new size needs a new drawing.
  set_needs_display();
}

void VexaNaviHUDView::draw_rect(graphics::context& c, const rect&) {
  navi::ui::VexaNaviContextCanvas canvas(c);
  // Passes the full bounds and ignores the dirty rectangle, because positions are scaled to the
  // rectangle given.
  drawHUD(canvas, bounds());
}

namespace {

// The widest a speed limit is drawn inside the ring of its 100-point badge.
constexpr double kSpeedTextWidth = 60;
// How far the centred texts keep from their column's edges, and the smallest
// size they shrink to.
constexpr double kMargin = 8;
constexpr double kSmallest = 12;

// `text` as it fits in `width` in `f`: whole, or cut at a character and
// ended with an ellipsis.
std::string FitWithEllipsis(navi::ui::VexaNaviCanvas& canvas, const std::string& text, const graphics::font& f,
                            double width) {
  if (canvas.measureText(text, f).width <= width) return text;
  // Each round drops one character before trying the ellipsis. Bytes of the form 10xxxxxx continue
  // a UTF-8 character, so the cut moves back over them: "ab路" loses three bytes and becomes "ab…".
  // The last try is the ellipsis alone, and if that is too wide the result is empty.
  std::string head = text;
  while (!head.empty()) {
    // Drop the last UTF-8 character.
    std::size_t cut = head.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(head[cut]) & 0xC0) == 0x80) --cut;
    head.resize(cut);
    const std::string shown = head + "\u2026";
    if (canvas.measureText(shown, f).width <= width) return shown;
  }
  return std::string();
}

// Design coordinates to the rectangle being drawn.
struct DesignSpace {
  // `w0` and `h0` are the design size, `ex` and `ey` a shift in design units added before scaling.
  // `box` scales the position but not the size, so icons keep their size in points on a larger
  // display.
  double w0, h0, ex, ey, width, height;
  point map(double x, double y) const { return {(x + ex) / w0 * width, (y + ey) / h0 * height}; }
  point mapUnshifted(double x, double y) const { return {x / w0 * width, y / h0 * height}; }
  rect box(double x, double y, double w, double h) const { return {map(x, y), {w, h}}; }
};

DesignSpace SpaceFor(bool landscape, bool showDistance, bool showTime, const rect& d) {
  DesignSpace s{landscape ? 480.0 : 320.0, landscape ? 320.0 : 480.0, 0, 0, d.width(), d.height()};
  // With no remaining values to show, the rest moves into the free space. In landscape the turn
  // icon's centre goes from 140 to 240, the middle of 480; in portrait everything mapped with the
  // shift moves 60 units down.
  if (!showDistance && !showTime) {
    if (landscape) {
      s.ex = 100;
    } else {
      s.ey = 60;
    }
  }
  return s;
}

// A line from s to e as a gradient, w to each side of it.
void GradientLine(navi::ui::VexaNaviCanvas& canvas, point s, point e, graphics::color c0, graphics::color c1,
                  double w) {
  canvas.saveState();
  // The angle of the line gives an offset at right angles to it. For a line from (0,10) to (0,0)
  // with `w` 1 the angle is 90 degrees, dx is 1 and dy 0, so the corners lie at x -1 and 1 and the
  // band is 2 points wide.
  const double a = std::atan2(s.y - e.y, s.x - e.x);
  const double dx = std::sin(a) * w;
  const double dy = std::cos(a) * w;
  const point quad[4] = {{s.x - dx, s.y + dy}, {e.x - dx, e.y + dy}, {e.x + dx, e.y - dy}, {s.x + dx, s.y - dy}};
  canvas.gradientInQuad(quad, s, e, c0, c1);
  canvas.restoreState();
}

}  // namespace

void VexaNaviHUDView::drawHUD(navi::ui::VexaNaviCanvas& canvas, const rect& d) {
  canvas.saveState();
  if (m_isMirror) {
    // Together these send y to height minus y: at height 480 a point at 30 lands at 450. The
    // translation has to come first, or the flipped drawing would fall outside the rectangle.
    canvas.translate(0, d.height());
    canvas.scale(1, -1);
  }
  drawGraphics(canvas, d);
  // Drawn after the graphics because the speed digits lie on top of the badge.
  drawTexts(canvas, d);
  const DesignSpace s = SpaceFor(m_isLandscape, m_showRemainDistance, m_showRemainTime, d);
  // Mapped without the shift, so the logo keeps its corner whether or not remaining values are
  // shown.
  point logo = m_isLandscape ? s.mapUnshifted(400, 290) : s.mapUnshifted(240, 450);
  // Kept clear of the bar while it is shown: lifted on the screen (down in
  // the flipped drawing when mirrored) to 5 points above it.
  if (m_bottomView && !m_bottomView->hidden()) {
    const double top = m_bottomView->frame().min_y() - 5;
    // When mirrored, the logo's lower edge on the screen is the edge at `logo.y` in the drawing.
    // Unmirrored at 320 by 480, the logo ends at 470 and the bar starts at 440, so the limit is
    // 435 and the logo moves up 35 to y 415. Mirrored, it ends at 30 and stays where it is.
    const double screenBottom = m_isMirror ? d.height() - logo.y : logo.y + 20;
    if (screenBottom > top) logo.y += m_isMirror ? screenBottom - top : top - screenBottom;
  }
  canvas.drawPicture(m_logo, {logo, {70, 20}});
  canvas.restoreState();
}

void VexaNaviHUDView::drawGraphics(navi::ui::VexaNaviCanvas& canvas, const rect& d) {
  const DesignSpace s = SpaceFor(m_isLandscape, m_showRemainDistance, m_showRemainTime, d);
  const bool remaining = m_showRemainDistance || m_showRemainTime;
  const graphics::color white = graphics::color::white(1);
  // White at zero alpha, and not a transparent black, so that the lines fade out without darkening
  // on the way.
  const graphics::color clear = graphics::color::white(1, 0);
  canvas.saveState();
  std::vector<std::pair<point, point>> path;
  if (m_isLandscape) {
    GradientLine(canvas, s.map(5, 300), s.map(60, 150), white, clear, 1);
    GradientLine(canvas, s.map(270, 300), s.map(225, 150), white, clear, 1);
    // The divider is drawn just when there is a column of remaining values to separate.
    if (remaining) path.push_back({s.map(280, 10), s.map(280, 310)});
  } else {
    GradientLine(canvas, s.map(10, 290), s.map(80, 140), white, clear, 1);
    GradientLine(canvas, s.map(310, 290), s.map(240, 140), white, clear, 1);
    if (remaining) path.push_back({s.map(10, 320), s.map(310, 320)});
  }
  canvas.strokeLines(path, white, 1);
  const point icon = m_isLandscape ? s.map(140, 80) : s.map(160, 80);
  // The mapped point is the middle of the icon's top edge, hence the 60 taken off half of its
  // fixed width of 120.
  canvas.drawPicture(m_turnIcon, {icon.x - 60, icon.y, 120, 120});
  // Each icon only beside its value: before the first record, and after
  // the drive, a ruler or a clock with nothing to tell is left out.
  if (m_showRemainDistance && m_remainDistance) {
    canvas.drawPicture(m_remainDistanceIcon, m_isLandscape ? s.box(290, 190, 30, 30) : s.box(10, 350, 30, 30));
  }
  if (m_showRemainTime && m_remainTime) {
    canvas.drawPicture(m_remainTimeIcon, m_isLandscape ? s.box(290, 250, 30, 30) : s.box(10, 400, 30, 30));
  }
  // The badge sits in the area of the remaining values, so it goes when both of them are switched
  // off, even if a limit is set.
  if (m_showSpeed && remaining) {
    canvas.drawPicture(m_speedIcon, m_isLandscape ? s.box(330, 50, 100, 100) : s.box(210, 340, 100, 100));
  }
  canvas.restoreState();
}

void VexaNaviHUDView::drawTexts(navi::ui::VexaNaviCanvas& canvas, const rect& d) {
  const DesignSpace s = SpaceFor(m_isLandscape, m_showRemainDistance, m_showRemainTime, d);
  const bool remaining = m_showRemainDistance || m_showRemainTime;
  const graphics::color white = graphics::color::white(1);
  // The remaining texts keep to their column, shrinking down to 12 points.
  const double column = m_isLandscape ? d.width() * 140 / 480 : d.width() * 150 / 320;
  // In landscape the column runs from 330 to 470 of 480. In portrait it runs from 50 to 200, which
  // ends before the speed badge at 210.
  if (m_showRemainDistance && m_remainDistance) {
    canvas.drawTextShrunk(*m_remainDistance, m_remainFont, m_isLandscape ? s.map(330, 190) : s.map(50, 350), column,
                          12, white);
  }
  if (m_showRemainTime && m_remainTime) {
    canvas.drawTextShrunk(*m_remainTime, m_remainFont, m_isLandscape ? s.map(330, 250) : s.map(50, 400), column, 12,
                          white);
  }
  // The turn's distance and the road name are centred in their column: the
  // left part up to the divider in landscape, the whole width in portrait
  // (or wherever no divider is drawn), kept kMargin in from its edges. A
  // text too wide shrinks, down to kSmallest points, and past that loses
  // its end to an ellipsis.
  const double columnLeft = 0;
  // Ends at the same x as the divider in drawGraphics; the two must move together.
  const double columnRight = m_isLandscape && remaining ? s.map(280, 0).x : d.width();
  auto centred = [&](const std::optional<std::string>& text, const graphics::font& f, point at) {
    if (!text || text->empty()) return;
    // Half the usable width, measured to the nearer edge so that the text stays centred on `at`.
    // In landscape at width 480 with the divider, the smaller side is 140, less 8 gives 132, and
    // the text may be 264 wide.
    const double room = std::min(at.x - columnLeft, columnRight - at.x) - kMargin;
    if (!(room > 0)) return;
    const graphics::font fitted = canvas.shrunkFont(*text, f, 2 * room, kSmallest);
    const std::string shown = FitWithEllipsis(canvas, *text, fitted, 2 * room);
    // Measures the text as finally shown, after shrinking and cutting, so that a shortened name is
    // centred too.
    const double w = canvas.measureText(shown, fitted).width;
    canvas.drawText(shown, fitted, {at.x - w / 2, at.y}, white);
  };
  centred(m_turnDistance, m_turnFont, m_isLandscape ? s.map(140, 250) : s.map(160, 240));
  centred(m_roadName, m_roadNameFont, m_isLandscape ? s.map(140, 30) : s.map(160, 30));
  if (m_showSpeed && remaining && !m_speed.empty()) {
    // The same corner that drawGraphics gives the badge. The badge is a fixed 100 points square,
    // so its centre is 50 further on, unscaled.
    const point at = m_isLandscape ? s.map(330, 50) : s.map(210, 340);
    // Inside the ring (three quarters of the badge across): a limit of
    // three digits is drawn smaller to keep within 60 points.
    const graphics::font f = canvas.shrunkFont(m_speed, m_speedFont, kSpeedTextWidth, 12);
    // Measured in the shrunk font, since both the width and the height are needed to centre the
    // digits.
    const graphics::text_size size = canvas.measureText(m_speed, f);
    canvas.drawText(m_speed, f, {at.x + 50 - size.width / 2, at.y + 50 - size.height / 2}, graphics::color::black());
  }
}
