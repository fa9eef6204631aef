/*
 * Measures and draws UTF-8 text with cairo and FreeType, and handles UTF-16 for callers that hold
 * it. Text is decoded to code points, each gets its face, glyph and advance on its own, and
 * lay_out() splits them into lines; measuring stops there, while drawing goes on line by line
 * through draw_layout(). Three process-wide caches, each behind its own mutex, save repeated work:
 * scaled fonts with glyph advances, whole layouts, and painted pictures of lines. Layouts and line
 * pictures are made with their cache unlocked, so two threads may make the same one and the first
 * stored is kept.
 */
#include "platform/graphics/text.hpp"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform::graphics {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes leniently: a bad byte becomes one replacement character and decoding resumes at the very
// next byte, so a broken sequence cannot swallow valid text behind it. E2 82 41 gives two
// replacements and then "A".
std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    // Number of continuation bytes, from the lead byte's top bits: 110 means one, 1110 two, 11110
    // three. Anything else is a stray continuation or an invalid lead. The length test below keeps
    // s[i + k] inside the text.
    const int n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0 || i + std::size_t(n) >= s.size()) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // Keeps the lead byte's payload bits, with a mask of 0x1F, 0x0F or 0x07. E2 82 AC starts as 2,
    // becomes 0x82 and ends as 0x20AC.
    char32_t v = c & (0x3F >> n);
    bool ok = true;
    for (int k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) {
        ok = false;
        break;
      }
      v = (v << 6) | (d & 0x3F);
    }
    // The smallest value each length may carry; a lower one is an overlong form, such as C0 80 for
    // zero.
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (!ok || v < kMin[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    out.push_back(v);
    i += std::size_t(n) + 1;
  }
  return out;
}

// Expects a code point up to 0x10FFFF that is not a surrogate; utf16_to_utf8() replaces unpaired
// halves before it calls. 0xE9 becomes C3 A9.
void append_utf8(std::string& out, char32_t v) {
  if (v < 0x80) {
    out.push_back(char(v));
  } else if (v < 0x800) {
    out.push_back(char(0xC0 | (v >> 6)));
    out.push_back(char(0x80 | (v & 0x3F)));
  } else if (v < 0x10000) {
    out.push_back(char(0xE0 | (v >> 12)));
    out.push_back(char(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(char(0x80 | (v & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (v >> 18)));
    out.push_back(char(0x80 | ((v >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(char(0x80 | (v & 0x3F)));
  }
}

// Scaled fonts by face and size, and each glyph's advance; shared and locked.
struct scaled_cache {
  // The methods do not lock: a caller holds this across the call and the use of its result.
  std::mutex mutex;
  // Keyed by the face's address, so a face must stay where it is for as long as the process draws
  // text. Nothing is removed from either map.
  std::map<std::pair<const font_face*, double>, cairo_scaled_font_t*> fonts;
  std::map<std::tuple<const font_face*, double, unsigned long>, double> advances;

  cairo_scaled_font_t* get(const font_face* face, double size) {
    auto key = std::make_pair(face, size);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second;
    cairo_matrix_t m, ctm;
    // The size goes into the font matrix and the device matrix stays identity, so advances come
    // out in user units whatever the target's scale. With metric hinting off they are not rounded
    // to whole pixels, which keeps measured and drawn widths the same.
    cairo_matrix_init_scale(&m, size, size);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_scaled_font_t* f = cairo_scaled_font_create(face->cairo, &m, &ctm, o);
    cairo_font_options_destroy(o);
    fonts[key] = f;
    return f;
  }

  double advance(const font_face* face, double size, unsigned long glyph) {
    auto key = std::make_tuple(face, size, glyph);
    auto it = advances.find(key);
    if (it != advances.end()) return it->second;
    cairo_glyph_t g{glyph, 0, 0};
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(get(face, size), &g, 1, &e);
    advances[key] = e.x_advance;
    return e.x_advance;
  }
};

// Allocated once and not destroyed, so it is still usable while static objects are torn down at
// exit; layouts() and lines() work the same way.
scaled_cache& scaled() {
  static scaled_cache* c = new scaled_cache;
  return *c;
}

struct glyph_run_item {
  const font_face* face;  // null: nothing drawn
  unsigned long glyph;
  double advance;
  // Kept after shaping because line breaking looks for spaces and newlines, and drawing leaves
  // spaces out.
  char32_t code;
};

struct line {
  // Half open. A newline lies between two lines and belongs to neither.
  std::size_t begin, end;  // items
  double width;
};

struct layout {
  std::vector<glyph_run_item> items;
  std::vector<line> lines;
  font_metrics m;
  double width = 0;
};

// Mostly CJK, Hangul and full-width ranges, whose text has no spaces to break at.
bool breaks_anywhere(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x3000 && c <= 0x303F) || c >= 0x20000;
}

// Maps one character to one glyph, without kerning or ligatures, so widths are plain sums of
// advances. Without a face the item takes no width. The lock covers the FreeType lookup as well as
// the advance cache.
glyph_run_item shape_one(const font& f, char32_t code) {
  const font_face* face = face_for(f.family(), f.bold(), code);
  if (face == nullptr) return {nullptr, 0, 0, code};
  scaled_cache& s = scaled();
  std::lock_guard<std::mutex> lock(s.mutex);
  const unsigned long g = FT_Get_Char_Index(face->ft, code);
  return {face, g, s.advance(face, f.size(), g), code};
}

// Breaks greedily: advances add up until the next item would pass max_width, then the line ends at
// its last word break or, without one, just before that item. With a limit of 10 and items 3 wide,
// "ab cd" overflows at "c" (9 + 3), so the first line is "ab " with width 6 and the second "cd"
// with width 6.
layout lay_out(std::string_view utf8, const font& f, double max_width, line_break mode) {
  layout out;
  out.m = metrics(f);
  const std::u32string codes = decode_utf8(utf8);
  out.items.reserve(codes.size());
  for (char32_t c : codes) {
    if (c == '\n' || c == '\t') {
      // A tab moves on by one font size and a newline by nothing; without a face neither is drawn.
      out.items.push_back({nullptr, 0, c == '\t' ? f.size() : 0, c});
    } else {
      out.items.push_back(shape_one(f, c));
    }
  }
  const bool wrap = (mode == line_break::word_wrap || mode == line_break::char_wrap) && std::isfinite(max_width) &&
                    max_width > 0;
  std::size_t start = 0;
  double width = 0;
  std::size_t last_break = std::string::npos;  // item after which a word break may go
  double width_at_break = 0;
  for (std::size_t i = 0; i < out.items.size(); ++i) {
    const glyph_run_item& it = out.items[i];
    if (it.code == '\n') {
      out.lines.push_back({start, i, width});
      start = i + 1;
      width = 0;
      last_break = std::string::npos;
      continue;
    }
    // A space never starts a new line: it hangs at the end of the one it ends.
    if (wrap && it.code != ' ' && width + it.advance > max_width + 1e-9 && i > start) {
      // Reached only when the line already holds an item, so one wider than the limit still gets a
      // line of its own and the loop moves on.
      if (mode == line_break::word_wrap && last_break != std::string::npos && last_break >= start) {
        out.lines.push_back({start, last_break + 1, width_at_break});
        start = last_break + 1;
        double w = 0;
        // The items after the break have moved to the new line, so their advances are added up
        // again.
        for (std::size_t k = start; k < i; ++k) w += out.items[k].advance;
        width = w;
      } else {
        out.lines.push_back({start, i, width});
        start = i;
        width = 0;
      }
      last_break = std::string::npos;
    }
    width += it.advance;
    if (it.code == ' ' || breaks_anywhere(it.code)) {
      last_break = i;
      // Trailing spaces do not count towards a broken line's width.
      width_at_break = it.code == ' ' ? width - it.advance : width;
    }
    // A line may also end before such a character, even when a letter without a break of its own
    // precedes it.
    if (i + 1 < out.items.size() && breaks_anywhere(out.items[i + 1].code)) {
      last_break = i;
      width_at_break = width;
    }
  }
  // The last line is added even when empty: "a\n" gives two lines and empty text one.
  out.lines.push_back({start, out.items.size(), width});
  for (const line& l : out.lines) out.width = std::max(out.width, l.width);
  return out;
}

// Layouts by text, font, width and mode, made once: a control redraws the
// same few texts (a scale legend, a callout's title), and shaping them again
// costs more than painting their line pictures. The faces a character is
// drawn with are the process's for good, so a layout stays right. Shared and
// locked; emptied when full; long texts are laid out each time.
struct layout_cache {
  static constexpr std::size_t kEntries = 512;
  static constexpr std::size_t kLongest = 256;  // bytes of text
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const layout>> entries;
};

layout_cache& layouts() {
  static layout_cache* c = new layout_cache;
  return *c;
}

std::shared_ptr<const layout> lay_out_shared(std::string_view utf8, const font& f, double max_width, line_break mode) {
  if (utf8.size() > layout_cache::kLongest)
    return std::make_shared<const layout>(lay_out(utf8, f, max_width, mode));
  // The text goes last and needs no length, since the family ends with a zero byte and the fields
  // between have a fixed size. Sizes and widths are compared by their exact bytes.
  std::string key;
  key.reserve(f.family().size() + utf8.size() + 24);
  key.append(f.family());
  key.push_back('\0');
  key.push_back(f.bold() ? 1 : 0);
  key.push_back(char(mode));
  const double size = f.size();
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(reinterpret_cast<const char*>(&max_width), sizeof max_width);
  key.append(utf8);
  layout_cache& cache = layouts();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto found = cache.entries.find(key);
    if (found != cache.entries.end()) return found->second;
  }
  auto made = std::make_shared<const layout>(lay_out(utf8, f, max_width, mode));
  std::lock_guard<std::mutex> lock(cache.mutex);
  // Callers hold their layouts by shared pointer, so emptying the cache does not pull one away
  // from a thread that is drawing it.
  if (cache.entries.size() >= layout_cache::kEntries) cache.entries.clear();
  cache.entries.emplace(std::move(key), made);
  return made;
}

// Gathers neighbouring glyphs of one face into a single cairo call, since the face is state of the
// context. `show` paints them at once; otherwise their outlines are added to the current path. The
// face and size stay set on the context afterwards.
void glyph_path(context& c, const layout& lay, const line& l, double x, double baseline, bool show, double size) {
  cairo_t* cr = c.cairo();
  std::vector<cairo_glyph_t> run;
  const font_face* face = nullptr;
  auto flush = [&] {
    if (run.empty() || face == nullptr) {
      run.clear();
      return;
    }
    cairo_set_font_face(cr, face->cairo);
    cairo_set_font_size(cr, size);
    if (show)
      cairo_show_glyphs(cr, run.data(), int(run.size()));
    else
      cairo_glyph_path(cr, run.data(), int(run.size()));
    run.clear();
  };
  for (std::size_t i = l.begin; i < l.end; ++i) {
    const glyph_run_item& it = lay.items[i];
    if (it.face != face) {
      flush();
      face = it.face;
    }
    // Spaces and items without a face add no glyph but still move x, which keeps the rest in
    // place.
    if (it.face != nullptr && it.code != ' ') run.push_back({it.glyph, x, baseline});
    x += it.advance;
  }
  flush();
}

// Outlines as designed: neither hinted shapes nor hinted metrics.
void set_plain_font_options(cairo_t* cr) {
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
}

// One line drawn afresh: its glyph outlines filled, or for outlined text
// stroked (round joins) and then filled.
void draw_line(context& c, const layout& lay, const line& l, double x, double baseline, double size, bool outlined,
               color fill, color outline, double stroke_width) {
  cairo_t* cr = c.cairo();
  cairo_new_path(cr);
  glyph_path(c, lay, l, x, baseline, false, size);
  if (outlined) {
    c.set_stroke_color(outline);
    c.set_line_width(stroke_width);
    c.set_line_join(line_join::round);
    // The path is kept for the fill. Filling second covers the inner half of the stroke, so about
    // half of stroke_width shows around the glyphs.
    c.stroke_path_preserve();
    c.set_fill_color(fill);
  }
  c.fill_path();
}

// Drawing a line of text fills (and strokes) every glyph outline; a redraw
// of the same glyphs at the same size, colours and scale paints instead the
// picture made the first time. The picture holds the line at the same
// fraction of a device pixel (to 1/64) and is composited OVER, which gives
// what filling (or stroking and then filling) the outlines in place gives,
// so what is drawn does not change. Only under a transformation without
// rotation or shear and the OVER operator; otherwise drawn afresh.
struct line_picture {
  cairo_surface_t* surface = nullptr;  // null: nothing to paint
  int dx = 0, dy = 0;                  // its corner from the origin's device pixel
  std::size_t bytes = 0;
  // The cache's clock at the last use; the lowest value is evicted first.
  std::uint64_t used = 0;
};

struct line_cache {
  static constexpr std::size_t kBytes = 4 << 20;  // the pictures' pixels
  static constexpr std::size_t kEntries = 512;
  std::mutex mutex;
  std::map<std::string, line_picture> entries;
  std::size_t bytes = 0;
  std::uint64_t clock = 0;

  // Drops the least recently used pictures until both the count and the bytes leave room. The
  // caller holds the mutex and has found the key missing, because assigning over an entry would
  // lose its surface and leave its bytes counted.
  void put(const std::string& key, line_picture p) {
    while (!entries.empty() && (entries.size() >= kEntries || bytes + p.bytes > kBytes)) {
      auto oldest = entries.begin();
      for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->second.used < oldest->second.used) oldest = it;
      if (oldest->second.surface != nullptr) cairo_surface_destroy(oldest->second.surface);
      bytes -= oldest->second.bytes;
      entries.erase(oldest);
    }
    p.used = ++clock;
    bytes += p.bytes;
    entries[key] = p;
  }
};

line_cache& lines() {
  static line_cache* c = new line_cache;
  return *c;
}

template <typename T>
void append_bytes(std::string& key, const T& v) {
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Draws the line from its picture (made when missing); false when it must be
// drawn afresh.
bool draw_line_cached(context& c, const layout& lay, const line& l, double x, double baseline, double size,
                      bool outlined, color fill, color outline, double stroke_width) {
  cairo_t* cr = c.cairo();
  // The picture is painted by a fresh cairo context with its default antialiasing and tolerance,
  // so it can only stand in for drawing under the same settings.
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || cairo_get_antialias(cr) != CAIRO_ANTIALIAS_DEFAULT ||
      cairo_get_tolerance(cr) != 0.1)
    return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0 || m.xx == 0 || m.yy == 0 || !std::isfinite(m.xx) || !std::isfinite(m.yy)) return false;
  double ox = x, oy = baseline;
  cairo_user_to_device(cr, &ox, &oy);
  // Written as negated comparisons so that NaN is turned away too; the limit keeps the conversions
  // to int below in range.
  if (!(std::fabs(ox) < 1e6) || !(std::fabs(oy) < 1e6)) return false;
  const double ix = std::floor(ox), iy = std::floor(oy);
  // Splits the origin into a whole pixel and 64ths: 10.3 gives pixel 10 and 19. A fraction of
  // 0.995 rounds up to 64, a full pixel, which the picture's transformation carries like any other
  // value.
  const int fx = int(std::lround((ox - ix) * 64)), fy = int(std::lround((oy - iy) * 64));
  const double alpha = c.alpha();
  // Holds whatever changes the painted pixels. The position enters only as its fraction, so a line
  // moved by whole pixels finds the same picture. A new influence on drawing must be added here,
  // or an outdated picture is painted.
  std::string key;
  key.reserve(96 + (l.end - l.begin) * 24);
  append_bytes(key, size);
  append_bytes(key, m.xx);
  append_bytes(key, m.yy);
  append_bytes(key, fx);
  append_bytes(key, fy);
  append_bytes(key, alpha);
  append_bytes(key, fill);
  append_bytes(key, outlined);
  if (outlined) {
    append_bytes(key, outline);
    append_bytes(key, stroke_width);
  }
  for (std::size_t i = l.begin; i < l.end; ++i) {
    const glyph_run_item& it = lay.items[i];
    append_bytes(key, it.face);
    append_bytes(key, it.glyph);
    append_bytes(key, it.advance);
    append_bytes(key, it.code == ' ');
  }
  line_cache& cache = lines();
  std::unique_lock<std::mutex> lock(cache.mutex);
  auto found = cache.entries.find(key);
  if (found == cache.entries.end()) {
    // Measuring and painting run unlocked so that other threads are not held up; the key is looked
    // up again afterwards.
    lock.unlock();
    // The ink where it is drawn now, in device pixels from the origin's
    // pixel, and a pixel around it (the picture's origin is less than 1/64
    // of a pixel away).
    cairo_save(cr);
    cairo_new_path(cr);
    glyph_path(c, lay, l, x, baseline, false, size);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (outlined) {
      cairo_set_line_width(cr, stroke_width);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
    } else {
      cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
    }
    // cairo_restore() does not bring back the path, so it is cleared here by hand.
    cairo_new_path(cr);
    cairo_restore(cr);
    // The extents are in user space. A negative scale swaps the corners, hence the min and max
    // below.
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    line_picture p;
    const double left = std::floor(std::min(x0, x1) - ix) - 1, top = std::floor(std::min(y0, y1) - iy) - 1;
    const double right = std::ceil(std::max(x0, x1) - ix) + 1, bottom = std::ceil(std::max(y0, y1) - iy) + 1;
    const double w = right - left, h = bottom - top;
    // Two pixels are the margin alone. The entry is still stored, without a surface, so an inkless
    // line is not measured again.
    if (!(w > 2 && h > 2)) {
      // No ink: nothing to paint.
    } else if (w > 2048 || h > 512) {
      return false;  // too large to keep
    } else {
      p.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
      p.bytes = std::size_t(w) * std::size_t(h) * 4;
      cairo_t* pc = cairo_create(p.surface);
      // Its user space: the origin at the same fraction of a pixel, moved by
      // the picture's corner.
      cairo_matrix_t pm = m;
      // Chosen so that (x, baseline) lands on the kept fraction, moved by the picture's corner.
      // With m.xx 2, x 5, fx 32 and left -3 this is 0.5 - 10 + 3 = -6.5, and x maps to 10 - 6.5 =
      // 3.5: three pixels for the corner and the half.
      pm.x0 = fx / 64.0 - m.xx * x - left;
      pm.y0 = fy / 64.0 - m.yy * baseline - top;
      cairo_set_matrix(pc, &pm);
      set_plain_font_options(pc);
      {
        // Scoped so that the wrapper is gone before the cairo context under it is destroyed.
        auto pic = context::wrap(pc, 1);
        pic->set_alpha(alpha);
        pic->set_fill_color(fill);
        draw_line(*pic, lay, l, x, baseline, size, outlined, fill, outline, stroke_width);
      }
      cairo_destroy(pc);
      cairo_surface_flush(p.surface);
      p.dx = int(left);
      p.dy = int(top);
    }
    lock.lock();
    found = cache.entries.find(key);
    // Another thread may have stored the same line meanwhile; its picture is kept and this one is
    // dropped.
    if (found == cache.entries.end()) {
      cache.put(key, p);
      found = cache.entries.find(key);
    } else if (p.surface != nullptr) {
      cairo_surface_destroy(p.surface);
    }
  }
  // The lock is held until the return, so no other thread can evict the surface while it is being
  // painted.
  found->second.used = ++cache.clock;
  if (found->second.surface != nullptr) {
    cairo_save(cr);
    // The picture is already in device pixels; under the context's own matrix it would be scaled a
    // second time.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, found->second.surface, ix + found->second.dx, iy + found->second.dy);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  return true;
}

text_size draw_layout(context& c, const layout& lay, const font& f, const box& r, text_alignment align,
                      bool outlined, color fill, color outline, double stroke_width, bool limit_height) {
  cairo_t* cr = c.cairo();
  const double lh = lay.m.line_height();
  std::size_t count = lay.lines.size();
  // Counts the whole lines that fit, but at least one. The small addend keeps an exact fit from
  // losing a line to rounding.
  if (limit_height && lh > 0) count = std::min(count, std::max<std::size_t>(1, std::size_t(r.h / lh + 1e-9)));
  set_plain_font_options(cr);
  // Plain text takes the context's colour, read here so that it becomes part of the picture's key.
  if (!outlined) fill = c.fill_color();
  for (std::size_t n = 0; n < count; ++n) {
    const line& l = lay.lines[n];
    double x = r.x;
    // Text drawn at a point has an infinite width, which offers no centre or right edge to align
    // to.
    if (std::isfinite(r.w)) {
      if (align == text_alignment::center) x += (r.w - l.width) / 2;
      if (align == text_alignment::right) x += r.w - l.width;
    }
    const double baseline = r.y + double(n) * lh + lay.m.ascent;
    if (!draw_line_cached(c, lay, l, x, baseline, f.size(), outlined, fill, outline, stroke_width))
      draw_line(c, lay, l, x, baseline, f.size(), outlined, fill, outline, stroke_width);
  }
  // A line painted from its picture leaves these settings alone while draw_line() changes them;
  // setting them here makes the context end up the same either way.
  if (outlined) {
    c.set_stroke_color(outline);
    c.set_line_width(stroke_width);
    c.set_line_join(line_join::round);
    c.set_fill_color(fill);
  }
  return {lay.width, double(count) * lh};
}

}  // namespace

font_metrics metrics(const font& f) {
  const font_face* face = primary_face(f.family(), f.bold());
  // Without a face the text still gets a height: size 10 gives ascent 8 and descent 2.
  if (face == nullptr) return {f.size() * 0.8, f.size() * 0.2};
  scaled_cache& s = scaled();
  std::lock_guard<std::mutex> lock(s.mutex);
  cairo_font_extents_t e;
  cairo_scaled_font_extents(s.get(face, f.size()), &e);
  return {e.ascent, e.descent};
}

text_size measure_text(std::string_view utf8, const font& f, double max_width, line_break mode) {
  if (utf8.empty()) return {0, 0};
  const std::shared_ptr<const layout> shared = lay_out_shared(utf8, f, max_width, mode);
  const layout& lay = *shared;
  double w = lay.width;
  // These modes do not wrap, so a line may be wider than the limit; the width reported is what
  // remains visible.
  if ((mode == line_break::clip || mode == line_break::truncate_tail) && std::isfinite(max_width))
    w = std::min(w, std::max(0.0, max_width));
  return {w, double(lay.lines.size()) * lay.m.line_height()};
}

// Gives one entry for each UTF-16 unit, so indices match the text: a pair has its advance at the
// first half and 0 at the second, and an unpaired half has 0.
std::vector<double> advances_utf16(const std::u16string_view& text, const font& f) {
  std::vector<double> out(text.size(), 0.0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      out[i] = shape_one(f, c).advance;
      ++i;
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    out[i] = shape_one(f, c).advance;
  }
  return out;
}

// y is the top of the first line, not its baseline. The infinite width turns off wrapping, so only
// newlines start a line.
text_size draw_text(context& c, std::string_view utf8, const font& f, double x, double y) {
  if (utf8.empty() || !std::isfinite(x) || !std::isfinite(y)) return {};
  const std::shared_ptr<const layout> shared =
      lay_out_shared(utf8, f, std::numeric_limits<double>::infinity(), line_break::clip);
  const layout& lay = *shared;
  return draw_layout(c, lay, f, {x, y, std::numeric_limits<double>::infinity(), 0}, text_alignment::left, false, {},
                     {}, 0, false);
}

text_size draw_text_in_rect(context& c, std::string_view utf8, const font& f, const box& r, text_alignment align,
                            line_break mode) {
  if (utf8.empty() || !r.is_finite()) return {};
  // Copied because the truncation below edits lines and items, and the cached layout is shared
  // with other callers.
  layout lay = *lay_out_shared(utf8, f, r.w, mode);
  if (mode == line_break::truncate_tail && !lay.lines.empty()) {
    // One line, cut so that it and the ellipsis fit.
    lay.lines.erase(lay.lines.begin() + 1, lay.lines.end());
    line& l = lay.lines.front();
    if (l.width > r.w) {
      const glyph_run_item dots = shape_one(f, U'\u2026');
      double w = 0;
      // Takes items while they and the ellipsis fit. With a width of 10, items of 3 and an
      // ellipsis of 2, two items are kept (8) and a third would reach 11. When none fits, the
      // ellipsis stands alone and the clip cuts it.
      std::size_t e = l.begin;
      while (e < l.end && w + lay.items[e].advance + dots.advance <= r.w) w += lay.items[e++].advance;
      lay.items.insert(lay.items.begin() + std::ptrdiff_t(e), dots);
      // The line ends right after the ellipsis; the items behind it stay in the list but are not
      // drawn.
      l.end = e + 1;
      l.width = w + dots.advance;
    }
    lay.width = l.width;
  }
  c.save();
  c.clip_to_rect(r);
  const text_size s = draw_layout(c, lay, f, r, align, false, {}, {}, 0, true);
  c.restore();
  return s;
}

text_size draw_text_outlined(context& c, std::string_view utf8, const font& f, double x, double y, color fill,
                             color outline, double stroke_width) {
  if (utf8.empty() || !std::isfinite(x) || !std::isfinite(y)) return {};
  const std::shared_ptr<const layout> shared =
      lay_out_shared(utf8, f, std::numeric_limits<double>::infinity(), line_break::clip);
  const layout& lay = *shared;
  // Drawing changes the colours, line width and join; saving here hides that from the caller.
  c.save();
  const text_size s = draw_layout(c, lay, f, {x, y, std::numeric_limits<double>::infinity(), 0},
                                  text_alignment::left, true, fill, outline, stroke_width, false);
  c.restore();
  return s;
}

// Joins surrogate pairs and turns an unpaired half into the replacement character, because UTF-8
// has no valid form for surrogates.
std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace platform::graphics
