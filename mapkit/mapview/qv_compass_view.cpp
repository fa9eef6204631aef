/*
 * Builds a round compass from nested layers and turns the whole stack with one transform. The
 * constructor makes the rotation layer with the base layer inside it, then hangs disc, ticks,
 * arrow and north mark on the base layer. setDegree touches the rotation layer alone, so whatever
 * it holds turns together. setImage swaps the base layer for a picture layer under that same
 * rotation layer, which is why the current angle survives a swap in either direction.
 */
#include "mapkit/mapview/qv_compass_view.hpp"

#include <algorithm>
#include <cmath>

#include "platform/graphics/font.hpp"
#include "platform/ui/screen.hpp"

namespace {

using platform::graphics::color;
using platform::ui::point;
using platform::ui::rect;

constexpr double kCompassPi = 3.14159265358979323846;

}  // namespace

std::shared_ptr<QVCompassView> QVCompassView::compassViewWithDegree(double degree) {
  auto v = std::make_shared<QVCompassView>(rect(0, 0, kSide, kSide));
  v->setDegree(degree);
  return v;
}

// buildBaseLayer has to run first, because the other build steps add to m_baseLayer. They read the
// colours, spacing, text and font size once, here; a later write to those fields does not reach
// layers already built.
QVCompassView::QVCompassView(const rect& frame)
    : view(frame), discColor(color::rgb(0, 0, 0, 0.8)), tickColor(color::white(1)), arrowColor(color::rgb(1, 0, 0)) {
  buildBaseLayer();
  buildTicks();
  buildArrow();
  buildNorthMark();
  m_tap = platform::ui::tap_gesture_recognizer::make();
  m_tap->add_target([this](platform::ui::gesture_recognizer& r) {
    // The delegate is looked up at the tap, so it may be set, changed or cleared after
    // construction.
    if (r.state() == platform::ui::recognized && m_delegate != nullptr) m_delegate->didCompassViewTapped();
  });
  add_gesture_recognizer(m_tap);
}

void QVCompassView::buildBaseLayer() {
  const rect b = bounds();
  platform::ui::transaction::begin();
  platform::ui::transaction::set_disable_actions(true);
  m_rotationLayer = platform::ui::layer::make();
  m_rotationLayer->set_frame(b);
  m_baseLayer = platform::ui::layer::make();
  m_baseLayer->set_frame(b);
  m_rotationLayer->add_sublayer(m_baseLayer);
  layer()->add_sublayer(m_rotationLayer);
  auto disc = platform::ui::layer::make();
  disc->set_frame({0, 0, b.width(), b.height()});
  // Half the width as corner radius turns a square into a circle: 18 for a side of 36.
  disc->set_corner_radius(std::ceil(b.width() / 2));
  disc->set_background_color(discColor);
  m_baseLayer->add_sublayer(disc);
  platform::ui::transaction::commit();
}

void QVCompassView::buildTicks() {
  const rect b = bounds();
  const double r = b.width() / 2;
  const double scale = platform::ui::screen::main().scale();
  auto ticks = platform::ui::shape_layer::make();
  ticks->set_frame({0, 0, b.width(), b.height()});
  ticks->set_corner_radius(std::ceil(r));
  ticks->set_contents_scale(scale);
  ticks->stroke_color = tickColor;
  ticks->fill_color = color::clear();
  const double cx = b.width() / 2, cy = b.height() / 2;
  platform::ui::path path;
  // The spacing of 22.5 degrees gives 360 / 22.5 = 16 ticks.
  for (int i = 0; i < 360.0 / tickSpacing; ++i) {
    const double t = i * tickSpacing * kCompassPi / 180;
    // Angles run counterclockwise from the top. With r = 18, i = 4 is 90 degrees and draws from x
    // = 5 to x = 1 at mid-height, on the left.
    path.move_to({cx - (r - 5) * std::sin(t), cy - (r - 5) * std::cos(t)});
    path.line_to({cx - (r - 1) * std::sin(t), cy - (r - 1) * std::cos(t)});
  }
  ticks->set_path(path);
  m_baseLayer->add_sublayer(ticks);
}

void QVCompassView::buildArrow() {
  const rect b = bounds();
  // A narrow arrowhead, notched at its base, from the centre towards north:
  // much longer than wide, so at any turn it points one way only (a
  // triangle about as wide as long looks the same turned by a third).
  constexpr double kWidth = 8, kLength = 13, kNotch = 3;
  auto arrow = platform::ui::shape_layer::make();
  arrow->set_bounds({0, 0, kWidth, kLength});
  // Half the length above the middle puts the arrow's base on the centre: in a 36-point disc it
  // spans y = 5 to 18.
  arrow->set_position({b.width() / 2, b.height() / 2 - kLength / 2});
  arrow->set_contents_scale(platform::ui::screen::main().scale());
  arrow->fill_color = arrowColor;
  platform::ui::path path;
  path.move_to({kWidth / 2, 0});
  path.line_to({kWidth, kLength});
  path.line_to({kWidth / 2, kLength - kNotch});
  path.line_to({0, kLength});
  path.close();
  arrow->set_path(path);
  m_baseLayer->add_sublayer(arrow);
}

void QVCompassView::buildNorthMark() {
  const rect b = bounds();
  auto mark = platform::ui::text_layer::make();
  mark->set_bounds({0, 0, 11, 12});
  mark->set_position({b.width() / 2, b.height() / 2 + 5});
  mark->set_contents_scale(platform::ui::screen::main().scale());
  mark->alignment = platform::graphics::text_alignment::center;
  mark->string = northMark;
  mark->font = platform::graphics::font::bold_system(fontSize);
  mark->foreground_color = tickColor;
  m_baseLayer->add_sublayer(mark);
}

void QVCompassView::setDegree(double degree, bool animated, double duration) {
  // NaN would pass the distance test below, since comparisons with it are false, and end up in the
  // transform.
  if (!std::isfinite(degree)) return;
  // The angle is not wrapped, so 360 after 0 counts as a change; a first call with 0 does nothing.
  if (std::fabs(degree - m_degree) < 1e-6) return;
  m_degree = static_cast<float>(degree);
  ++m_rotations;
  platform::ui::transaction::begin();
  platform::ui::transaction::set_disable_actions(!animated);
  platform::ui::transaction::set_animation_duration(duration);
  m_rotationLayer->set_transform(platform::ui::transform3d::rotation(-m_degree * kCompassPi / 180, 0, 0, 1));
  platform::ui::transaction::commit();
}

void QVCompassView::updateOrigin(point origin) {
  const rect b = bounds();
  // For a 36-point side, origin (10, 20) gives centre (28, 38). The sum uses the current bounds,
  // so a size change in setImage, which keeps the centre, moves the corner.
  set_center({origin.x + b.width() / 2, origin.y + b.height() / 2});
}

void QVCompassView::setImage(platform::graphics::picture::ptr image) {
  if (image && !(image->width() > 0 && image->height() > 0)) image = nullptr;
  if (image == m_image) return;
  m_image = image;
  platform::ui::transaction::begin();
  platform::ui::transaction::set_disable_actions(true);
  if (m_image) {
    m_baseLayer->remove_from_superlayer();
    if (!m_imageLayer) {
      m_imageLayer = platform::ui::layer::make();
      m_rotationLayer->add_sublayer(m_imageLayer);
    }
    m_imageLayer->set_contents(m_image);
    // Only shrinks, keeping proportions: 256 x 64 gives 0.5 and so 128 x 32, while 40 x 40 stays
    // as it is.
    const double fit = std::min(1.0, kMaxImageSide / std::max(m_image->width(), m_image->height()));
    m_imageLayer->set_bounds({0, 0, m_image->width() * fit, m_image->height() * fit});
    const platform::ui::point c = center();
    set_bounds(m_imageLayer->bounds());
    set_center(c);
  } else {
    if (m_imageLayer) m_imageLayer->remove_from_superlayer();
    m_imageLayer.reset();
    const platform::ui::point c = center();
    // The base layer keeps its built size while detached, so it restores the drawn compass's
    // bounds.
    set_bounds(m_baseLayer->bounds());
    set_center(c);
    m_rotationLayer->add_sublayer(m_baseLayer);
  }
  const rect b = bounds();
  // The rotation layer's frame under a turn is not its bounds: set both
  // through bounds and position.
  m_rotationLayer->set_bounds({0, 0, b.width(), b.height()});
  m_rotationLayer->set_position({b.width() / 2, b.height() / 2});
  if (m_imageLayer) m_imageLayer->set_position({b.width() / 2, b.height() / 2});
  platform::ui::transaction::commit();
}
