/*
 * Builds the user's position marker and the heading fan out of nested layers. The marker is set up
 * in two steps after construction, attributes and then layers, because the layers take their sizes
 * and colours from the attributes; the pulse is attached to the inner dot alone. The fan is a
 * gradient seen through a triangular mask: setAngle filters the incoming value, and updateAngle
 * rebuilds the triangle and moves the gradient's start to match. An optional picture sits at the
 * fan's centre in its own image view.
 */
#include "mapkit/mapview/qv_user_location_view.hpp"

#include <cmath>
#include <limits>

namespace ui = platform::ui;

platform::graphics::color QVUserLocationBlue(double alpha) {
  return platform::graphics::color::rgb(24 / 255.0, 137 / 255.0, 234 / 255.0, alpha);
}

// ---- the user location view ----

QVUserLocationView::QVUserLocationView(std::shared_ptr<QVAnnotation> a, std::string reuseIdentifier)
    : QVAnnotationView(std::move(a), std::move(reuseIdentifier)) {}

// The constructor alone leaves the layers null and the diameters 0, so a usable view has to be
// made through here.
std::shared_ptr<QVUserLocationView> QVUserLocationView::initWithAnnotation(std::shared_ptr<QVAnnotation> a,
                                                                           std::string reuseIdentifier) {
  auto v = std::make_shared<QVUserLocationView>(std::move(a), std::move(reuseIdentifier));
  // Must come before initLayers, which reads the bounds, diameters, colours and pulse flag set by
  // this call.
  v->initAttributes();
  v->initLayers();
  v->setCalloutOffset({0, -2});
  v->setCanShowCallout(true);
  return v;
}

void QVUserLocationView::initAttributes() {
  m_allowInnerPulse = true;
  m_innerColor = QVUserLocationBlue();
  m_baseColor = platform::graphics::color::white(1);
  m_baseDiameter = 25;
  m_innerDiameter = 12.5;
  set_bounds({0, 0, 25, 25});
}

void QVUserLocationView::initLayers() {
  const ui::rect b = bounds();
  const ui::point c{b.mid_x(), b.mid_y()};
  // The base layer only places the disc; it is not shown itself.
  m_baseLayer = ui::layer::make();
  m_baseLayer->set_bounds({0, 0, m_baseDiameter, m_baseDiameter});
  m_baseLayer->set_position(c);
  m_baseLayer->set_z_position(-100);

  m_innerBaseLayer = ui::layer::make();
  m_innerBaseLayer->set_frame(m_baseLayer->bounds());
  m_innerBaseLayer->set_corner_radius(m_baseDiameter * 0.5);
  m_innerBaseLayer->set_background_color(m_baseColor);
  m_innerBaseLayer->set_shadow_opacity(0.75);
  m_innerBaseLayer->set_shadow_offset({0, 0});

  m_innerCircleLayer = ui::layer::make();
  m_innerCircleLayer->set_bounds({0, 0, m_innerDiameter, m_innerDiameter});
  const ui::rect ib = m_innerBaseLayer->bounds();
  m_innerCircleLayer->set_position({ib.mid_x(), ib.mid_y()});
  m_innerCircleLayer->set_corner_radius(m_innerDiameter * 0.5);
  m_innerCircleLayer->set_background_color(m_innerColor);
  m_innerBaseLayer->add_sublayer(m_innerCircleLayer);

  // Above the base layer, which is not in the tree: on top.
  layer()->insert_sublayer_above(m_innerBaseLayer, m_baseLayer.get());
  if (m_allowInnerPulse) m_innerCircleLayer->add_animation(getInnerAnimationWithDuration(1.5), "innerPulseAnimation");
}

std::shared_ptr<ui::animation_group> QVUserLocationView::getInnerAnimationWithDuration(double duration) {
  auto opacity = ui::basic_animation::make("opacity", 0.85, 1.0, 0);
  auto scale = ui::basic_animation::make("transform", ui::transform3d::identity(),
                                         ui::transform3d::scaling(1.5, 1.5, 1), 0);
  auto group = std::make_shared<ui::animation_group>();
  group->animations = {opacity, scale};
  group->duration = duration;
  group->removed_on_completion = false;
  group->repeat_count = std::numeric_limits<double>::infinity();
  group->timing = ui::timing_function::ease_out();
  // Running back as well as forth makes a full pulse twice the duration, 3 s for 1.5, and avoids a
  // jump from scale 1.5 back to 1.
  group->autoreverses = true;
  return group;
}

// ---- the heading fan ----

QVAngleIndicator::QVAngleIndicator(double radius) : ui::view({0, 0, 2 * radius, 2 * radius}), m_radius(radius) {
  const ui::rect b = bounds();
  const ui::point c{b.mid_x(), b.mid_y()};
  m_gradientLayer = ui::gradient_layer::make();
  m_gradientLayer->set_bounds(b);
  m_gradientLayer->set_position(c);
  // The end stays at the centre, where the apex is; updateAngle sets the other end.
  m_gradientLayer->end_point = {0.5, 0.5};
  m_gradientLayer->start_color = QVUserLocationBlue(0);
  m_gradientLayer->end_color = QVUserLocationBlue(static_cast<double>(0.7f));
  layer()->add_sublayer(m_gradientLayer);

  m_maskLayer = ui::shape_layer::make();
  m_maskLayer->set_bounds(b);
  m_maskLayer->set_position(c);
  m_maskLayer->line_width = 1;
  m_maskLayer->fill_color = platform::graphics::color::white(1);
  m_maskLayer->stroke_color = platform::graphics::color::clear();
  // The mask's opaque fill decides where the gradient shows; its stroke is clear, so the line
  // width adds nothing.
  m_gradientLayer->set_mask(m_maskLayer);

  m_shapeLayer = ui::shape_layer::make();
  m_shapeLayer->set_bounds(b);
  m_shapeLayer->set_position(c);
  m_shapeLayer->line_width = 1;
  m_shapeLayer->fill_color = platform::graphics::color::clear();
  m_shapeLayer->stroke_color = platform::graphics::color::clear();
  layer()->insert_sublayer_above(m_shapeLayer, m_gradientLayer.get());

  m_overlapImageView = ui::image_view::make();
  m_overlapImageView->set_frame({0, 0, 0, 0});
  m_overlapImageView->set_center(c);
  add_subview(m_overlapImageView);
}

void QVAngleIndicator::setAngle(double a) {
  a = std::fabs(a);
  if (!std::isfinite(a)) return;
  // The stored angle starts at 0, so a first call with 0 stops here and no path is built.
  if (!(std::fabs(a - m_angle) > static_cast<double>(1e-5f))) return;
  m_angle = a;
  updateAngle();
}

// The corners lie half the angle to each side of straight up, with y growing downwards. For r =
// 100 and 60 degrees, h is 30 degrees, the corners are (50, 13.4) and (150, 13.4), and the apex is
// (100, 100).
void QVAngleIndicator::updateAngle() {
  const double r = m_radius;
  const double h = m_angle * 0.5 * M_PI / 180;
  const double x0 = r - r * std::sin(h), y0 = r - r * std::cos(h);
  ui::path p;
  p.move_to({x0, y0});
  p.line_to({r, r});
  p.line_to({2 * r - x0, y0});
  m_shapeLayer->set_path(p);
  m_maskLayer->set_path(p);
  // Gradient points are fractions of the layer's size, hence the division by 2r (13.4 / 200 =
  // 0.067); a zero radius would divide by zero.
  if (r > 0) m_gradientLayer->start_point = {0.5, y0 / (2 * r)};
  m_gradientLayer->set_needs_display();
}

platform::graphics::picture::ptr QVAngleIndicator::overlapImage() const { return m_overlapImageView->image(); }

void QVAngleIndicator::setOverlapImage(platform::graphics::picture::ptr image) {
  if (image == m_overlapImageView->image()) return;
  // The centre is read before the picture and size change and put back after, so the view stays in
  // place; a null picture shrinks it to nothing.
  const ui::point c = m_overlapImageView->center();
  m_overlapImageView->set_image(image);
  const ui::size s = image ? m_overlapImageView->size_that_fits({0, 0}) : ui::size{0, 0};
  m_overlapImageView->set_bounds({0, 0, s.width, s.height});
  m_overlapImageView->set_center(c);
}
