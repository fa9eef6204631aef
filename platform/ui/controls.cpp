/*
 * Turns touches into control state and action calls, and draws the buttons, switches, labels and
 * pictures or lays out the rows of a picker. A touch that gets past hit_test moves the highlight,
 * and its end runs tapped() and then the matching targets. Setters store a value and ask for
 * display; draw_rect works from the stored values when it is called. The picker asks for layout
 * instead, and layout_subviews moves row views between the shown rows and a reuse pool around the
 * selected row.
 */
#include "platform/ui/controls.hpp"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

// One touch inside is enough; an empty set counts as outside. Each location is taken in v's own
// coordinates, as point_inside expects.
bool inside_any(view& v, const touch_set& touches) {
  for (const auto& t : touches)
    if (v.point_inside(t->location_in(&v))) return true;
  return false;
}

}  // namespace

// ---- control ----

void control::set_enabled(bool e) {
  m_enabled = e;
  // Cleared here so that enabling the control again does not bring back an old highlight. The
  // field is written directly, so an override of set_highlighted is not told.
  if (!e) m_highlighted = false;
  set_needs_display();
}
void control::set_highlighted(bool h) {
  // Every move of a touch comes through here; without this check each would ask for a redraw.
  if (m_highlighted == h) return;
  m_highlighted = h;
  set_needs_display();
}
void control::set_selected(bool s) {
  m_selected = s;
  set_needs_display();
}

// The first match wins and states are not combined: a selected control that is pressed answers
// highlighted, and one that is disabled answers disabled whatever else is set.
control_state control::state() const {
  if (!m_enabled) return control_state::disabled;
  if (m_highlighted) return control_state::highlighted;
  if (m_selected) return control_state::selected;
  return control_state::normal;
}

void control::send_actions(int events) {
  auto keep = shared_from_this();  // an action may remove the control
  // A copy, since an action may add or remove targets and so invalidate the iteration. A target
  // added meanwhile waits for the next send; one removed still runs in this one.
  const std::vector<target> targets = m_targets;
  for (const target& t : targets)
    if ((t.events & events) != 0 && t.fn) t.fn(*this);
}

view::ptr control::hit_test(point p) { return m_enabled ? view::hit_test(p) : nullptr; }

void control::touches_began(const touch_set&) {
  set_highlighted(true);
  send_actions(control_events::touch_down);
}
// Sliding off clears the highlight and sliding back sets it again; no action is sent until the
// touch ends.
void control::touches_moved(const touch_set& t) { set_highlighted(inside_any(*this, t)); }
void control::touches_ended(const touch_set& t) {
  // tapped() runs before send_actions takes its own reference, and either may let go of the last
  // one held elsewhere.
  auto keep = shared_from_this();
  set_highlighted(false);
  if (inside_any(*this, t)) {
    // Before the actions, so a switch has its new value, and has sent value_changed, by the time
    // touch_up_inside targets run.
    tapped();
    send_actions(control_events::touch_up_inside);
  } else {
    send_actions(control_events::touch_up_outside);
  }
}
void control::touches_cancelled(const touch_set&) {
  set_highlighted(false);
  send_actions(control_events::touch_cancel);
}

// ---- button ----

template <class T>
T button::pick(const std::map<control_state, T>& m, control_state s) const {
  // The state's own entry, else the normal one, else T{}: an empty title or a null picture.
  auto it = m.find(s);
  if (it != m.end()) return it->second;
  it = m.find(control_state::normal);
  return it != m.end() ? it->second : T{};
}

void button::set_title(std::string t, control_state s) {
  m_titles[s] = std::move(t);
  set_needs_display();
}
void button::set_title_color(color c, control_state s) {
  m_title_colors[s] = c;
  set_needs_display();
}
void button::set_image(graphics::picture::ptr p, control_state s) {
  m_images[s] = std::move(p);
  set_needs_display();
}
void button::set_background_image(graphics::picture::ptr p, control_state s) {
  m_backgrounds[s] = std::move(p);
  set_needs_display();
}
std::string button::title(control_state s) const { return pick(m_titles, s); }
color button::title_color(control_state s) const {
  // White unless a colour is set for the state or for normal.
  if (m_title_colors.count(s) == 0 && m_title_colors.count(control_state::normal) == 0) return color::white(1);
  return pick(m_title_colors, s);
}
graphics::picture::ptr button::image(control_state s) const { return pick(m_images, s); }
graphics::picture::ptr button::background_image(control_state s) const { return pick(m_backgrounds, s); }

void button::draw_rect(graphics::context& c, const rect&) {
  const rect b = bounds();
  const control_state s = state();
  if (auto bg = background_image(s)) c.draw_picture(*bg, box_of(b));
  const graphics::picture::ptr img = image(s);
  const std::string t = title(s);
  // The picture and the title stand side by side, the picture on the left,
  // centred together; either alone is centred. A title too long for what
  // the picture leaves loses its end.
  const double iw = img ? std::min(img->width(), b.width()) : 0;
  const double tw = t.empty() ? 0 : graphics::measure_text(t, title_font).width;
  // In bounds 100 wide at x 0, a 20 wide picture and a 40 wide title start at 50 - 30 = 20, the
  // title at 40. With a 200 wide title the sum is cut to 100, left is 0 and the title gets 20 to
  // 100.
  const double left = b.mid_x() - std::min(b.width(), iw + tw) / 2;
  if (img) {
    const double h = std::min(img->height(), b.height());
    c.draw_picture(*img, {left, b.mid_y() - h / 2, iw, h});
  }
  if (!t.empty()) {
    const auto m = graphics::metrics(title_font);
    const double from = img ? left + iw : b.x();
    c.set_fill_color(title_color(s));
    graphics::draw_text_in_rect(c, t, title_font,
                                {from, b.mid_y() - m.line_height() / 2, b.max_x() - from, m.line_height()},
                                img ? graphics::text_alignment::left : graphics::text_alignment::center,
                                graphics::line_break::truncate_tail);
  }
}

// ---- switch ----

void switch_control::set_on(bool on, bool animated) {
  if (m_on == on) return;
  m_on = on;
  set_needs_display();
  // m_on has already changed, so on() answers the new value while the dissolve still runs.
  if (animated) view::transition(*this, 0.25, animation_options::transition_cross_dissolve, nullptr);
}

void switch_control::tapped() {
  set_on(!m_on, true);
  // Sent here and not in set_on, so that only taps report a change.
  send_actions(control_events::value_changed);
}

void switch_control::draw_rect(graphics::context& c, const rect&) {
  const rect b = bounds();
  const double r = b.height() / 2;
  c.begin_path();
  c.add_rounded_rect(box_of(b), r);
  c.set_fill_color(m_on ? on_tint : color::white(0.9));
  c.fill_path();
  // The knob keeps 2 points from the edges: at 51 x 31 it is 27 across, at x 2 when off and 51 - 2
  // - 27 = 22 when on.
  const double d = b.height() - 4;
  const double x = m_on ? b.max_x() - 2 - d : b.x() + 2;
  c.begin_path();
  c.add_ellipse({x, b.y() + 2, d, d});
  c.set_fill_color(color::white(1));
  c.fill_path();
}

// ---- label ----

void label::set_text(std::string t) {
  m_text = std::move(t);
  set_needs_display();
}
void label::set_font(graphics::font f) {
  m_font = std::move(f);
  set_needs_display();
}
void label::set_text_color(color c) {
  m_color = c;
  set_needs_display();
}
void label::set_alignment(graphics::text_alignment a) {
  m_alignment = a;
  set_needs_display();
}
void label::set_number_of_lines(int n) {
  // A negative count becomes 0, which means no limit.
  m_lines = std::max(0, n);
  set_needs_display();
}
void label::set_adjusts_font_size_to_fit_width(bool fit) {
  m_fit = fit;
  set_needs_display();
}
void label::set_minimum_scale_factor(double s) {
  if (std::isfinite(s)) m_min_scale = std::clamp(s, 0.0, 1.0);
  set_needs_display();
}

graphics::font label::fitted_font() {
  if (!m_fit || m_lines != 1 || m_text.empty()) return m_font;
  const double width = bounds().width();
  const double full = graphics::measure_text(m_text, m_font).width;
  // The negated test also catches NaN and keeps a zero width out of the division below.
  if (full <= width || !(full > 0)) return m_font;
  // Text width grows with the size, so one ratio gives the size that fits;
  // half-point steps down cover rounding of the glyph advances.
  double size = std::max(m_font.size() * m_min_scale, m_font.size() * width / full);
  // Font 17, text 150 wide in 100: 11.33 becomes 11. The loop then takes off at most eight half
  // points.
  size = std::floor(size * 2) / 2;
  for (int i = 0; i < 8 && size > m_font.size() * m_min_scale &&
                  graphics::measure_text(m_text, m_font.with_size(size)).width > width;
       ++i)
    size -= 0.5;
  // Rounding down can pass the minimum, so it is applied again: 17 at factor 0.7 gives 11.9,
  // floored to 11.5, returned as 11.9. The size never goes below 1.
  return m_font.with_size(std::max(size, std::max(1.0, m_font.size() * m_min_scale)));
}

size label::size_that_fits(size s) {
  const double limit = m_lines == 1 ? std::numeric_limits<double>::infinity() : s.width;
  // A width of zero or less means no limit, not a wrap at nothing.
  const auto t = graphics::measure_text(m_text, m_font, limit > 0 ? limit : std::numeric_limits<double>::infinity());
  return {std::ceil(t.width), std::ceil(t.height)};
}

void label::draw_rect(graphics::context& c, const rect&) {
  if (m_text.empty()) return;
  const rect b = bounds();
  const graphics::font f = fitted_font();
  const auto m = graphics::metrics(f);
  // Adding 0.5 rounds to the nearest line, so a quotient of 1.9999 still counts as 2.
  const int lines = m_lines == 1 ? 1 : int(graphics::measure_text(m_text, f, b.width()).height / m.line_height() + 0.5);
  const int shown = m_lines == 0 ? lines : std::min(lines, m_lines);
  const double h = std::min(b.height(), shown * m.line_height());
  c.set_fill_color(m_color);
  // Vertically centred, as labels are.
  graphics::draw_text_in_rect(c, m_text, f, {b.x(), b.mid_y() - h / 2, b.width(), h}, m_alignment,
                              m_lines == 1 ? line_break_mode : graphics::line_break::word_wrap);
}

// ---- image view ----

std::shared_ptr<image_view> image_view::make(graphics::picture::ptr p) {
  rect f;
  if (p) f = rect(0, 0, p->width(), p->height());
  auto v = std::make_shared<image_view>(f);
  v->set_image(std::move(p));
  // Only views made here refuse touches; the constructor leaves the base setting.
  v->set_user_interaction_enabled(false);
  return v;
}

void image_view::set_image(graphics::picture::ptr p) {
  m_image = std::move(p);
  set_needs_display();
}

size image_view::size_that_fits(size) { return m_image ? size{m_image->width(), m_image->height()} : size{}; }

void image_view::draw_rect(graphics::context& c, const rect&) {
  if (m_image) c.draw_picture(*m_image, box_of(bounds()));
}

// ---- picker ----

int picker_view::rows() const { return number_of_rows ? std::max(0, number_of_rows()) : 0; }

double picker_view::height_of_row() const {
  const double h = row_height ? row_height() : 44;
  // Callers divide by this height, so zero, negative and non-finite answers fall back to 44.
  return std::isfinite(h) && h > 0 ? h : 44;
}

void picker_view::select_row(int row, bool) {
  const int n = rows();
  const int r = n == 0 ? -1 : std::clamp(row, 0, n - 1);
  // did_select_row is not called from here; only a touch reports a selection.
  if (r == m_selected) return;
  m_selected = r;
  set_needs_layout();
}

void picker_view::reload_all_components() {
  const int n = rows();
  // With 5 rows left, a selection of 7 becomes 4; with none it becomes -1.
  if (m_selected >= n) m_selected = n - 1;
  if (m_selected < 0 && n > 0) m_selected = 0;
  // Every shown view goes to the pool, so the next layout asks view_for_row for each row afresh.
  for (auto& [row, v] : m_shown) {
    v->remove_from_superview();
    m_reuse.push_back(v);
  }
  m_shown.clear();
  set_needs_layout();
}

view::ptr picker_view::view_for_shown_row(int row) const {
  auto it = m_shown.find(row);
  return it == m_shown.end() ? nullptr : it->second;
}

void picker_view::layout_subviews() {
  const int n = rows();
  if (m_selected < 0 && n > 0) m_selected = 0;
  const double h = height_of_row();
  // The count below rounds up so partly visible rows are included: 200 high with rows of 44 gives
  // 78 / 44, so 2 on each side.
  const rect b = bounds();
  // The rows that fit above and below the selected one in the middle.
  const int around = int(std::ceil((b.height() / 2 - h / 2) / h));
  // Rows that scrolled out go to the reuse pool first, so the rows coming in
  // can take them.
  for (auto it = m_shown.begin(); it != m_shown.end();) {
    if (it->first >= m_selected - around && it->first <= m_selected + around && it->first < n) {
      ++it;
      continue;
    }
    it->second->remove_from_superview();
    m_reuse.push_back(it->second);
    it = m_shown.erase(it);
  }
  std::map<int, view::ptr> shown;
  for (int row = m_selected - around; row <= m_selected + around; ++row) {
    if (row < 0 || row >= n) continue;
    view::ptr v;
    if (auto it = m_shown.find(row); it != m_shown.end()) {
      v = it->second;
      m_shown.erase(it);
    } else if (view_for_row) {
      view::ptr reuse;
      if (!m_reuse.empty()) {
        reuse = m_reuse.back();
        m_reuse.pop_back();
      }
      // The pooled view is only an offer: if view_for_row returns another, the picker no longer
      // holds the one it offered.
      v = view_for_row(row, reuse);
    }
    // A null view leaves its row's place empty.
    if (!v) continue;
    v->set_frame(rect(b.x(), b.mid_y() - h / 2 + (row - m_selected) * h, b.width(), h));
    if (v->superview() != this) add_subview(v);
    shown[row] = v;
  }
  m_shown = std::move(shown);
}

void picker_view::touches_ended(const touch_set& t) {
  if (t.empty()) return;
  const point p = t.front()->location_in(this);
  const double h = height_of_row();
  // floor, not truncation, so touches above the middle row count upwards: with that row at 78 and
  // 44 high, y 70 gives -1 and y 130 gives 1.
  const int offset = int(std::floor((p.y - (bounds().mid_y() - h / 2)) / h));
  const int before = m_selected;
  select_row(m_selected + offset, true);
  // Compared after clamping, so a tap on the selected row, or past the end when the last row is
  // selected, reports nothing.
  if (m_selected != before && did_select_row) did_select_row(m_selected);
}

}  // namespace platform::ui
