/*
 * Draws a path, a two-colour gradient or a text straight into a graphics context, and packs the
 * state behind each picture into a byte string. In each class render_content and content_key read
 * the same fields, so a new field that changes the drawing has to go into both. The bounds arrive
 * with layer_values and are not in the keys.
 */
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

// The bytes of plain values, one after the other, as a content key.
template <class... T>
void append_key_bytes(std::string& key, const T&... values) {
  (key.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
}

void append_key_color(std::string& key, const color& c) { append_key_bytes(key, c.r, c.g, c.b, c.a); }

}  // namespace

std::optional<std::string> shape_layer::content_key() const {
  std::string key;
  key.reserve(m_path.elements().size() * 56 + 112);
  // Counts first, so that no two different states give the same bytes.
  append_key_bytes(key, m_path.elements().size(), line_dash.size());
  // All three points go in whatever the kind, so each element takes the same number of bytes.
  // Slots the kind does not use count too, and transformed() changes them as well.
  for (const auto& e : m_path.elements()) {
    append_key_bytes(key, e.kind);
    for (const point& p : e.p) append_key_bytes(key, p.x, p.y);
  }
  append_key_color(key, fill_color);
  append_key_color(key, stroke_color);
  append_key_bytes(key, line_width, line_dash_phase);
  for (const double d : line_dash) append_key_bytes(key, d);
  return key;
}

std::optional<std::string> gradient_layer::content_key() const {
  std::string key;
  append_key_color(key, start_color);
  append_key_color(key, end_color);
  append_key_bytes(key, start_point.x, start_point.y, end_point.x, end_point.y);
  return key;
}

std::optional<std::string> text_layer::content_key() const {
  std::string key;
  append_key_color(key, foreground_color);
  append_key_bytes(key, alignment, wrapped, font.size(), font.bold());
  // The length separates the two texts: without it, family "ab" with string "c" and family "a"
  // with string "bc" would add the same bytes. The string comes last and needs no length.
  const std::uint64_t family = font.family().size();
  append_key_bytes(key, family);
  key += font.family();
  key += string;
  return key;
}

// A refused path leaves the earlier one in place.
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
  // Stroked after the fill, so the line lies over the fill's edge.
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
  // With bounds at (10, 20) of 200 by 100, the default points (0.5, 0) and (0.5, 1) become (110,
  // 20) and (110, 120).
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
