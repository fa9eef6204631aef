#include "mapkit/overlay/qv_annotation_view.hpp"

#include <cmath>

#include "platform/graphics/color.hpp"

QVAnnotationView::QVAnnotationView(std::shared_ptr<QVAnnotation> annotation, std::string reuseIdentifier)
    : m_annotation(std::move(annotation)), m_reuseIdentifier(std::move(reuseIdentifier)) {}

QVAnnotationViewHost* QVAnnotationView::mapView() const {
  platform::ui::view* floor = superview();
  return floor ? dynamic_cast<QVAnnotationViewHost*>(floor->superview()) : nullptr;
}

void QVAnnotationView::setSelected(bool selected, bool) {
  if (selected == m_selected) return;
  m_selected = selected;
  QVAnnotationViewHost* host = mapView();
  if (!host) return;
  // The host may drop this view while it hears of it.
  std::shared_ptr<platform::ui::view> keep = shared_from_this();
  if (selected)
    host->didSelectAnnotationView(*this);
  else
    host->didDeselectAnnotationView(*this);
}

void QVAnnotationView::updateCenter() {
  QVAnnotationViewHost* host = mapView();
  if (!host || !m_annotation) return;
  const CLLocationCoordinate2D c = m_annotation->coordinate();
  if (!CLLocationCoordinate2DIsValid(c)) return;
  const platform::ui::point p = host->pointForMapPoint(QVMapPointForCoordinate(c));
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  set_center({p.x + m_centerOffset.x, p.y + m_centerOffset.y});
}

QVPinAnnotationView::QVPinAnnotationView(std::shared_ptr<QVAnnotation> a, std::string reuseIdentifier)
    : QVAnnotationView(std::move(a), std::move(reuseIdentifier)) {
  set_bounds({0, 0, 18, 30});
  setCenterOffset({0, -15});
  set_background_color(platform::graphics::color::clear());
}

void QVPinAnnotationView::draw_rect(platform::graphics::context& c, const platform::ui::rect&) {
  c.save();
  // The needle from the head down to the tip.
  c.set_stroke_color(platform::graphics::color::rgb(0.35, 0.35, 0.35, 1));
  c.set_line_width(2);
  c.begin_path();
  c.move_to(9, 14);
  c.line_to(9, 30);
  c.stroke_path();
  // The head: a red disc with a dark rim.
  c.set_fill_color(platform::graphics::color::rgb(0.86, 0.12, 0.12, 1));
  c.set_stroke_color(platform::graphics::color::rgb(0.45, 0.05, 0.05, 1));
  c.set_line_width(1);
  c.begin_path();
  c.add_ellipse({1.5, 0.5, 15, 15});
  c.fill_path();
  c.begin_path();
  c.add_ellipse({1.5, 0.5, 15, 15});
  c.stroke_path();
  c.restore();
}
