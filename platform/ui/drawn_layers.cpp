#include "platform/ui/drawn_layers.hpp"

namespace platform::ui {

namespace {

void trace(graphics::context& c, const ui::path& p) {
  c.begin_path();
  for (const auto& e : p.elements()) {
    switch (e.kind) {
      case ui::path::op::move: c.move_to(e.p[0].x, e.p[0].y); break;
      case ui::path::op::line: c.line_to(e.p[0].x, e.p[0].y); break;
      case ui::path::op::curve: c.curve_to(e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y); break;
      case ui::path::op::close: c.close_path(); break;
    }
  }
}

}  // namespace

void shape_layer::set_path(ui::path p) {
  if (p.is_finite()) m_path = std::move(p);
}

void shape_layer::render_content(graphics::context& c, const layer_values& v) {
  layer::render_content(c, v);
  if (m_path.empty()) return;
  if (fill_color.visible()) {
    trace(c, m_path);
    c.set_fill_color(fill_color);
    c.fill_path();
  }
  if (stroke_color.visible() && line_width > 0) {
    trace(c, m_path);
    c.save();
    c.set_stroke_color(stroke_color);
    c.set_line_width(line_width);
    c.set_dash(line_dash, line_dash_phase);
    c.stroke_path();
    c.restore();
  }
}

void gradient_layer::render_content(graphics::context& c, const layer_values& v) {
  const rect& b = v.bounds;
  if (b.is_empty()) return;
  c.save();
  c.clip_to_rect({b.x(), b.y(), b.width(), b.height()});
  c.draw_linear_gradient(start_color, end_color, b.x() + start_point.x * b.width(),
                         b.y() + start_point.y * b.height(), b.x() + end_point.x * b.width(),
                         b.y() + end_point.y * b.height(), true);
  c.restore();
}

void text_layer::render_content(graphics::context& c, const layer_values& v) {
  layer::render_content(c, v);
  if (string.empty() || v.bounds.is_empty()) return;
  c.save();
  c.set_fill_color(foreground_color);
  graphics::draw_text_in_rect(c, string, font, {v.bounds.x(), v.bounds.y(), v.bounds.width(), v.bounds.height()},
                              alignment, wrapped ? graphics::line_break::word_wrap : graphics::line_break::clip);
  c.restore();
}

}  // namespace platform::ui
