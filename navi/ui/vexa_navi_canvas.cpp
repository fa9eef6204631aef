/*
 * Implements the panel drawing operations twice: forwarded to a graphics context, or appended to a
 * log as text. Text measuring and font shrinking are shared by both, so the log shows the font
 * size the context would draw with. Context operations that change alpha, dash or clip wrap
 * themselves in save and restore, while a colour or line width set outside such a pair stays on
 * the context. The log takes coordinates as passed in: translate and scale become lines of their
 * own and are not applied to what follows.
 */
#include "navi/ui/vexa_navi_canvas.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "navi/ui/vexa_navi_ui_support.hpp"

namespace navi::ui {

namespace graphics = platform::graphics;

// The width limit is infinite, so the clip mode has nothing to cut and the result is the text's
// natural width.
graphics::text_size VexaNaviCanvas::measureText(const std::string& text, const font& f) {
  return graphics::measure_text(text, f, std::numeric_limits<double>::infinity(), graphics::line_break::clip);
}

VexaNaviCanvas::font VexaNaviCanvas::shrunkFont(const std::string& text, const font& f, double width,
                                               double minimumSize) {
  // Written as a negated comparison so that a NaN width lands here too. With no room to fit, the
  // smaller of the two sizes is taken, which never enlarges the font.
  if (!(width > 0)) return f.with_size(std::min(f.size(), minimumSize));
  const double full = measureText(text, f).width;
  // The second test keeps a text that measures zero away from the division below.
  if (full <= width || !(full > 0)) return f;
  // Widths grow with the size: one ratio, then half points down for the
  // rounding of advances.
  double size = std::floor(f.size() * width / full * 2) / 2;
  // For example, size 20 with a text 150 wide and a width of 100 gives 13.33, floored to 13. The
  // loop then takes off at most 8 half points, so it ends after 4 points even if the text still
  // measures too wide.
  for (int i = 0; i < 8 && size > minimumSize && measureText(text, f.with_size(size)).width > width; ++i) size -= 0.5;
  // The minimum wins over fitting, so the text may still be wider than `width` in the returned
  // font; callers wrap or cut it.
  return f.with_size(std::max(size, minimumSize));
}

// ---- onto a context ----

void VexaNaviContextCanvas::fillRect(const rect& r, color c, double alpha) {
  // Alpha is part of the context's state; without the save and restore it would fade whatever is
  // drawn next.
  m_c.save();
  m_c.set_alpha(alpha);
  m_c.set_fill_color(c);
  m_c.fill_rect({r.x(), r.y(), r.width(), r.height()});
  m_c.restore();
}

void VexaNaviContextCanvas::clearRect(const rect& r) { m_c.clear_rect({r.x(), r.y(), r.width(), r.height()}); }

void VexaNaviContextCanvas::drawPicture(const graphics::picture::ptr& p, const rect& r) {
  if (p) m_c.draw_picture(*p, {r.x(), r.y(), r.width(), r.height()});
}

void VexaNaviContextCanvas::strokeLines(const std::vector<std::pair<point, point>>& lines, color c, double width) {
  // Starts afresh so that segments left from an earlier path are not stroked again.
  m_c.begin_path();
  for (const auto& [from, to] : lines) {
    m_c.move_to(from.x, from.y);
    m_c.line_to(to.x, to.y);
  }
  m_c.set_stroke_color(c);
  m_c.set_line_width(width);
  m_c.stroke_path();
}

void VexaNaviContextCanvas::strokeDashedLine(point from, point to, double width, color c, double on, double off) {
  m_c.save();
  m_c.set_dash({on, off}, 0);
  m_c.set_stroke_color(c);
  m_c.set_line_width(width);
  m_c.begin_path();
  m_c.move_to(from.x, from.y);
  m_c.line_to(to.x, to.y);
  m_c.stroke_path();
  m_c.restore();
}

void VexaNaviContextCanvas::gradientInQuad(const point (&quad)[4], point from, point to, color c0, color c1) {
  m_c.save();
  m_c.begin_path();
  m_c.move_to(quad[0].x, quad[0].y);
  for (int i = 1; i < 4; ++i) m_c.line_to(quad[i].x, quad[i].y);
  m_c.close_path();
  // Confines the gradient to the quadrilateral. The restore below also lifts this clip, which
  // would otherwise cut off later drawing.
  m_c.clip();
  m_c.draw_linear_gradient(c0, c1, from.x, from.y, to.x, to.y, false);
  m_c.restore();
}

void VexaNaviContextCanvas::drawText(const std::string& text, const font& f, point at, color c) {
  if (text.empty()) return;
  m_c.set_fill_color(c);
  graphics::draw_text(m_c, text, f, at.x, at.y);
}

void VexaNaviContextCanvas::drawTextShrunk(const std::string& text, const font& f, point at, double width,
                                           double minimumSize, color c) {
  if (text.empty() || !(width > 0)) return;
  const font fitted = shrunkFont(text, f, width, minimumSize);
  m_c.set_fill_color(c);
  const double lineHeight = graphics::metrics(fitted).line_height();
  // The box is two lines high to leave room for a second line when the text is too wide even at
  // the minimum size.
  graphics::draw_text_in_rect(m_c, text, fitted, {at.x, at.y, width, lineHeight * 2}, graphics::text_alignment::left,
                              graphics::line_break::char_wrap);
}

// ---- into a log ----

namespace {

// Trailing zeros go first, then a bare point: 4.00 becomes "4" and 0.90 becomes "0.9". The point
// stops the stripping, so 100.00 keeps its zeros as "100". A tiny negative such as -0.001 prints
// as "-0.00", is cut to "-0" and ends as "0".
std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string Col(graphics::color c) {
  char text[64];
  std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", static_cast<int>(std::lround(c.r * 255)),
                static_cast<int>(std::lround(c.g * 255)), static_cast<int>(std::lround(c.b * 255)));
  std::string s = text;
  // Alpha is written just when it differs from 1, so white at alpha 0 reads "rgb(255,255,255)a0".
  if (c.a != 1) s += "a" + Num(c.a);
  return s;
}

std::string Box(const platform::ui::rect& r) {
  return Num(r.x()) + " " + Num(r.y()) + " " + Num(r.width()) + " " + Num(r.height());
}

std::string Pt(platform::ui::point p) { return Num(p.x) + " " + Num(p.y); }

}  // namespace

void VexaNaviRecordingCanvas::translate(double x, double y) { m_log.push_back("translate " + Num(x) + " " + Num(y)); }
void VexaNaviRecordingCanvas::scale(double sx, double sy) { m_log.push_back("scale " + Num(sx) + " " + Num(sy)); }

void VexaNaviRecordingCanvas::fillRect(const rect& r, color c, double alpha) {
  m_log.push_back("fill " + Box(r) + " " + Col(c) + " a" + Num(alpha));
}

void VexaNaviRecordingCanvas::clearRect(const rect& r) { m_log.push_back("clear " + Box(r)); }

void VexaNaviRecordingCanvas::drawPicture(const graphics::picture::ptr& p, const rect& r) {
  // Logs nothing for a missing picture, as the context canvas draws nothing for one.
  if (!p) return;
  const std::string name = PictureName(p);
  m_log.push_back("picture " + (name.empty() ? std::string("?") : name) + " " + Box(r));
}

void VexaNaviRecordingCanvas::strokeLines(const std::vector<std::pair<point, point>>& lines, color c, double width) {
  std::string line = "stroke";
  // An empty list still produces a line, holding just the colour and the width.
  for (const auto& [from, to] : lines) line += " " + Pt(from) + "-" + Pt(to);
  m_log.push_back(line + " " + Col(c) + " w" + Num(width));
}

void VexaNaviRecordingCanvas::strokeDashedLine(point from, point to, double width, color c, double on, double off) {
  m_log.push_back("dash " + Pt(from) + "-" + Pt(to) + " " + Col(c) + " w" + Num(width) + " " + Num(on) + "/" +
                  Num(off));
}

void VexaNaviRecordingCanvas::gradientInQuad(const point (&quad)[4], point from, point to, color c0, color c1) {
  m_log.push_back("gradient " + Pt(from) + "-" + Pt(to) + " " + Col(c0) + "-" + Col(c1) + " quad " + Pt(quad[0]) +
                  " " + Pt(quad[1]) + " " + Pt(quad[2]) + " " + Pt(quad[3]));
}

void VexaNaviRecordingCanvas::drawText(const std::string& text, const font& f, point at, color c) {
  if (text.empty()) return;
  m_log.push_back("text \"" + text + "\" " + Num(f.size()) + (f.bold() ? "b" : "") + " at " + Pt(at) + " " + Col(c));
}

void VexaNaviRecordingCanvas::drawTextShrunk(const std::string& text, const font& f, point at, double width,
                                             double minimumSize, color c) {
  if (text.empty() || !(width > 0)) return;
  const font fitted = shrunkFont(text, f, width, minimumSize);
  // Logs the size after shrinking and the width allowed; whether the text would wrap is not
  // recorded.
  m_log.push_back("text \"" + text + "\" " + Num(fitted.size()) + (fitted.bold() ? "b" : "") + " at " + Pt(at) +
                  " within " + Num(width) + " " + Col(c));
}

std::vector<std::string> VexaNaviRecordingCanvas::lines(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& line : m_log) {
    // Searching backwards from position 0 can match just at the start of the line. An empty prefix
    // matches every line.
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

}  // namespace navi::ui
