/*
 * Turns a number of screen points per metre into a segmented scale bar with a numbered legend.
 * Each new scale runs a fixed chain: choose a segment length, count how many fit, frame the
 * outline and segments, then hand the unit, base value, count and length to the legend view. Each
 * step reads members that the one before it has set, so the order matters. The legend view builds
 * its label strings at once and paints them on its next draw. A style change only recolours and
 * leaves the layout alone.
 */
#include "mapkit/mapview/qv_scale_view.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/graphics/font.hpp"
#include "platform/graphics/text.hpp"

namespace {

using platform::graphics::color;

// The shortest segment and the room for all of them, in points.
constexpr double kMinSegment = 40, kMaxBar = 150;
// The search moves up one candidate a step; this many steps cover every
// finite scale a double can hold.
constexpr int kMaxCandidates = 3 * 700;

// The largest double prints 309 digits before the point, so with sign and six decimals it still
// fits the buffer.
std::string PrintF(double v) {
  char text[400];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

}  // namespace

QVScaleUnitsView::QVScaleUnitsView(const platform::ui::rect& frame)
    : view(frame), lightColor(color::white(1)), normalColor(color::white(1.0 / 3)), strokeColor(color::black()) {
  set_background_color(color::clear());
}

void QVScaleUnitsView::setUseLightText(bool light) {
  if (light == m_useLightText) return;
  m_useLightText = light;
  set_needs_display();
}

// Has no equality test, unlike setSegmentNumber: setBaseLegendString only stores its text, and
// this call is what surely brings it into the labels.
void QVScaleUnitsView::setSegmentLengthInPixels(double length) {
  m_segmentLengthInPixels = length;
  calculateLegend();
  set_needs_display();
}

void QVScaleUnitsView::setSegmentNumber(std::int64_t n) {
  if (n == m_segmentNumber) return;
  m_segmentNumber = n;
  calculateLegend();
  set_needs_display();
}

std::string QVScaleUnitsView::getFormattedString(double value) {
  const std::string s = PrintF(value);
  // ^\d+ then, when it follows, \.0*[1-9]+ (the longer alternative wins).
  size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == 0) return s;  // no leading digits (a negative value): left as printed
  size_t j = i;
  if (j < s.size() && s[j] == '.') {
    ++j;
    while (j < s.size() && s[j] == '0') ++j;
    size_t k = j;
    while (k < s.size() && s[k] >= '1' && s[k] <= '9') ++k;
    // For "10.000000" the zeros run to the end, no digit from 1 to 9 follows, and the result falls
    // back to "10".
    if (k > j) return s.substr(0, k);
  }
  return s.substr(0, i);
}

// With base "250.000000" and two segments the labels are "0", "250" and "500". At most three ends
// are labelled, whatever the count.
void QVScaleUnitsView::calculateLegend() {
  m_strings.clear();
  m_strings.push_back("0");
  const double base = std::strtod(m_baseLegendString.c_str(), nullptr);
  for (std::int64_t i = 1; i <= m_segmentNumber && i <= 3; ++i) m_strings.push_back(getFormattedString(i * base));
}

void QVScaleUnitsView::draw_rect(platform::graphics::context& c, const platform::ui::rect&) {
  const platform::graphics::font f = platform::graphics::font::bold_system(fontSize);
  const color fill = m_useLightText ? lightColor : normalColor;
  // Light text is outlined in the stroke colour; regular dark text stands
  // on a white halo, so that it reads over roads and names under the bar.
  const color halo = m_useLightText ? strokeColor : color::white(1);
  const double haloWidth = fontSize * (m_useLightText ? 0.2 : 0.35);
  auto draw = [&](const std::string& s, double x) {
    platform::graphics::draw_text_outlined(c, s, f, x, 0, fill, halo, haloWidth);
  };
  double lastX = 0, lastWidth = 0;
  for (size_t i = 0; i < m_strings.size(); ++i) {
    const double w = platform::graphics::measure_text(m_strings[i], f).width;
    // Centres each number on its segment boundary. The 4 cancels the -4 origin this view gets in
    // QVScaleView: a label 20 wide at boundary 50 starts at 44 here, which is 40 in the bar, and
    // so spans 40 to 60.
    const double x = -w / 2 + static_cast<double>(i) * m_segmentLengthInPixels + 4;
    draw(m_strings[i], x);
    lastX = x;
    lastWidth = w;
  }
  // The unit follows the last number with a gap of 4, or starts at 0 when there are no labels.
  if (withUnits) draw(m_unitsString, m_strings.empty() ? 0 : lastX + lastWidth + 4);
}

std::shared_ptr<QVScaleView> QVScaleView::make() {
  return std::make_shared<QVScaleView>(platform::ui::rect(0, 0, kWidth, kHeight));
}

QVScaleView::QVScaleView(const platform::ui::rect& frame)
    : view(frame),
      lightSegmentColorRegular(color::white(1)),
      darkSegmentColorRegular(color::black()),
      borderColorRegular(color::white(2.0 / 3)),
      lightSegmentColorSatellite(color::white(1)),
      darkSegmentColorSatellite(color::white(2.0 / 3)),
      borderColorSatellite(color::black()) {
  const double w = frame.width(), h = frame.height();
  m_unitsView = std::make_shared<QVScaleUnitsView>(platform::ui::rect(-4, 0, kWidth, h - kBarHeight));
  add_subview(m_unitsView);
  m_outlineView = std::make_shared<platform::ui::view>(platform::ui::rect(0, h - kBarHeight, w, kBarHeight));
  m_outlineView->set_alpha(0.8);
  m_outlineView->set_clips_to_bounds(true);
  m_outlineView->layer()->set_border_width(1);
  m_outlineView->layer()->set_border_color(borderColorRegular);
  add_subview(m_outlineView);
  // All three segments are created once; later layouts resize and hide them, never add or remove
  // any.
  for (int i = 0; i < 3; ++i) {
    auto segment = std::make_shared<platform::ui::view>(platform::ui::rect(0, 0, 0, kBarHeight));
    segment->set_background_color(i % 2 == 0 ? darkSegmentColorRegular : lightSegmentColorRegular);
    m_outlineView->add_subview(segment);
    m_segments.push_back(segment);
  }
  setUseRegularStyle(true);  // already the style: nothing to recolour
}

void QVScaleView::updateOrigin(platform::ui::point origin) {
  const platform::ui::rect b = bounds();
  set_center({origin.x + b.width() / 2, origin.y + b.height() / 2});
}

void QVScaleView::setDistanceInMeters(double pointsPerMeter) {
  // Refusing zero here also protects the later division by this value.
  if (!std::isfinite(pointsPerMeter) || pointsPerMeter <= 0) return;
  m_distanceInMeters = pointsPerMeter;
  calculateSegmentLength();
  calculateSegmentsCount();
  updateOutlineView();
  updateUnitsView();
  m_oldNumberOfSegments = m_segmentNumber;
  ++m_updates;
}

void QVScaleView::setUseRegularStyle(bool regular) {
  if (regular == m_useRegularStyle) return;
  m_useRegularStyle = regular;
  updateDisplayStyle();
}

// Example at 0.2 points per metre: 5 m is 1 point, too short. log10(40) truncates to 1, so c
// starts at 3 and tries 50 m (10 points), 100 m (20), then 250 m (50), which is taken.
void QVScaleView::calculateSegmentLength() {
  const double p = m_distanceInMeters;
  double length = m_magicNumbers[0] * p;
  if (length < kMinSegment) {
    const double decades = std::log10(kMinSegment / length);
    // Truncating starts the search at or below the needed decade, so no shorter fitting length is
    // skipped. The cap of 400 keeps the conversion to int defined when the quotient overflows.
    int c = 3 * static_cast<int>(std::isfinite(decades) && decades < 400 ? decades : 400);
    for (int step = 0; step < kMaxCandidates; ++step) {
      // c / 3 is the power of ten and c % 3 picks 5, 10 or 25, so the candidates rise steadily.
      length = std::pow(10.0, c / 3) * p * m_magicNumbers[static_cast<size_t>(c % 3)];
      ++c;
      if (length >= kMinSegment) break;
    }
  }
  m_resultSegmentLength = length;
  m_resultSegmentLengthInMeters = length / p;
}

void QVScaleView::calculateSegmentsCount() {
  // Segments of 50 points give 3, 60 give 2 and 80 give 1. At 40 points per metre even 5 m takes
  // 200 points, so the count is 0 and the outline has no width.
  const double n = std::trunc(kMaxBar / m_resultSegmentLength);
  m_segmentNumber = n >= 3 ? 3 : n <= 0 || !std::isfinite(n) ? 0 : static_cast<int>(n);
}

void QVScaleView::updateOutlineView() {
  const double l = m_resultSegmentLength;
  platform::ui::rect f = m_outlineView->frame();
  m_outlineView->set_frame({f.origin.x, f.origin.y, m_segmentNumber * l, kBarHeight});
  for (int i = 0; i < 3; ++i) {
    m_segments[static_cast<size_t>(i)]->set_frame({i * l, 0, l, kBarHeight});
    // All three are framed, but those beyond the count are hidden.
    m_segments[static_cast<size_t>(i)]->set_hidden(i >= m_segmentNumber);
  }
}

void QVScaleView::updateUnitsView() {
  platform::ui::rect f = m_unitsView->frame();
  // The extra 40 points leave room for the end of the last number and the unit.
  m_unitsView->set_frame({f.origin.x, f.origin.y, m_segmentNumber * m_resultSegmentLength + 40, f.height()});
  double base = m_resultSegmentLengthInMeters;
  // Exactly 1000 m stays in metres, and the bound leaves slack for rounding in the division that
  // produced it. The next length, 2500 m, becomes 2.5 in kilometres.
  if (base > 1001) {
    m_unitsView->setUnitsString(kilometersAbbreviation);
    base /= 1000;
  } else {
    m_unitsView->setUnitsString(metersAbbreviation);
  }
  m_unitsView->setBaseLegendString(PrintF(base));
  m_unitsView->setSegmentNumber(m_segmentNumber);
  // Kept last because it always rebuilds the labels: with an unchanged count, setSegmentNumber
  // returns early and would leave the old base value showing.
  m_unitsView->setSegmentLengthInPixels(m_resultSegmentLength);
}

void QVScaleView::updateDisplayStyle() {
  const color light = m_useRegularStyle ? lightSegmentColorRegular : lightSegmentColorSatellite;
  const color dark = m_useRegularStyle ? darkSegmentColorRegular : darkSegmentColorSatellite;
  // Odd indexes are light, giving dark, light, dark as in the constructor.
  for (size_t i = 0; i < m_segments.size(); ++i) m_segments[i]->set_background_color(i % 2 == 1 ? light : dark);
  m_outlineView->layer()->set_border_color(m_useRegularStyle ? borderColorRegular : borderColorSatellite);
  m_unitsView->setUseLightText(!m_useRegularStyle);
}

// Before the first layout there are no numbers, so the result is a space and the unit.
std::string QVScaleView::legendText() const {
  std::string s;
  for (const std::string& part : m_unitsView->strings()) {
    if (!s.empty()) s += " | ";
    s += part;
  }
  return s + " " + m_unitsView->unitsString();
}
