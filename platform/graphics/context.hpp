#pragma once
// A drawing context on a bitmap, drawn with cairo: RGBA8 pictures, or A8
// coverage (one byte a pixel, row bytes = width) for glyph cells.
//
// Coordinates are points with y down; a context made for scale s has its
// transform scaled by s, so a 100 x 50 pt context at scale 2 holds 200 x 100
// pixels. The path, clip, colours, line settings and transform are state
// that save() and restore() keep; a path is used up by fill or stroke.
//
// The current-context stack lets a drawing routine (a view's draw_rect) find
// the context it draws into without passing it along; it is per thread.
//
// Non-finite numbers are ignored (a path element, a transform or a rect with
// one draws nothing), so bad values never reach cairo.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/graphics/color.hpp"
#include "platform/graphics/image.hpp"
#include "platform/graphics/picture.hpp"

typedef struct _cairo cairo_t;

namespace platform::graphics {

enum class pixel_format { rgba8, a8 };
enum class blend_mode { normal, copy, clear, multiply, screen, destination_out };
enum class line_cap { butt, round, square };
enum class line_join { miter, round, bevel };

// A rectangle in points, the graphics side's own (the UI's geometry sits on
// top of this module).
struct box {
  double x = 0, y = 0, w = 0, h = 0;
  bool is_finite() const;
};

class font;

class context {
 public:
  // A cleared (transparent) bitmap of width x height points at `scale`;
  // nothing for a size below one pixel, above kMaxImageSide pixels, or not
  // finite.
  static std::unique_ptr<context> make(double width, double height, double scale = 1,
                                       pixel_format format = pixel_format::rgba8);
  // A context that draws into a cairo context it does not own (a
  // compositor's group, a benchmark's surface).
  static std::unique_ptr<context> wrap(cairo_t* cr, double scale);
  // What `draw` draws into a cleared RGBA bitmap like make()'s, as straight
  // RGBA. The bitmap is the returned image's own buffer, converted where it
  // lies: no second buffer is filled and nothing is copied. An empty image
  // (width 0) for the sizes make() refuses; `draw` is not called then.
  static image draw_image(double width, double height, double scale, const std::function<void(context&)>& draw);
  ~context();
  context(const context&) = delete;
  context& operator=(const context&) = delete;

  int pixel_width() const { return m_width; }
  int pixel_height() const { return m_height; }
  double width() const { return m_width / m_scale; }  // points
  double height() const { return m_height / m_scale; }
  double scale() const { return m_scale; }
  pixel_format format() const { return m_format; }
  cairo_t* cairo() const { return m_cr; }

  // The pixels so far: RGBA with straight alpha at the context's scale
  // (for A8 the coverage in alpha, white colour).
  image make_image() const;
  // The raw bytes of an A8 context (width bytes a row, rows top down);
  // empty for RGBA.
  std::vector<std::uint8_t> coverage() const;

  // ---- the current context ----
  static void push_current(context& c);
  static void pop_current();
  static context* current();

  // ---- state ----
  void save();
  void restore();
  void translate(double x, double y);
  void scale_by(double sx, double sy);
  void rotate(double radians);
  // x' = a x + c y + tx, y' = b x + d y + ty, applied before the current one.
  void concat(double a, double b, double c, double d, double tx, double ty);
  void set_fill_color(color c);
  color fill_color() const;  // as set, before the state's alpha
  void set_stroke_color(color c);
  void set_line_width(double w);
  void set_line_cap(line_cap c);
  void set_line_join(line_join j);
  // Lengths in points, on then off; empty for a solid line.
  void set_dash(const std::vector<double>& lengths, double phase);
  void set_blend_mode(blend_mode m);
  // Multiplies everything drawn from now on.
  void set_alpha(double a);
  double alpha() const;

  // ---- paths ----
  void begin_path();
  void move_to(double x, double y);
  void line_to(double x, double y);
  void curve_to(double x1, double y1, double x2, double y2, double x, double y);
  void close_path();
  void add_rect(const box& r);
  void add_rounded_rect(const box& r, double radius);
  void add_ellipse(const box& r);
  // Angles in radians, y down (positive turns clockwise on screen).
  void add_arc(double cx, double cy, double radius, double start, double end, bool clockwise);

  void fill_path();   // non-zero winding
  void stroke_path();
  void stroke_path_preserve();  // keeps the path, to fill it next
  void clip();        // to the path, which it uses up
  void clip_to_rect(const box& r);

  void fill_rect(const box& r);
  void stroke_rect(const box& r);
  // Makes the rect transparent.
  void clear_rect(const box& r);
  void fill_all(color c);

  // A two-colour linear gradient from (x0, y0) to (x1, y1) over the clip;
  // beyond the ends nothing is drawn unless `extend`.
  void draw_linear_gradient(color c0, color c1, double x0, double y0, double x1, double y1, bool extend = false);

  // The picture stretched into `r`; a resizable one in nine slices (corners
  // at their size, edges and middle stretched).
  void draw_picture(const picture& p, const box& r);
  // The part `src` (points of the picture) of the picture stretched into `r`.
  void draw_picture_part(const picture& p, const box& src, const box& r);

 private:
  context() = default;
  bool ok(double v) const;
  void apply_source(color c);

  cairo_t* m_cr = nullptr;
  bool m_owns = false;
  int m_width = 0;
  int m_height = 0;
  double m_scale = 1;
  pixel_format m_format = pixel_format::rgba8;
  struct paint_state {
    color fill = color::black();
    color stroke = color::black();
    double alpha = 1;
  };
  std::vector<paint_state> m_states{paint_state{}};
};

// Cairo's premultiplied native-endian ARGB pixels (`count` words at `in`) as
// straight R G B A bytes at `out`; `out` may be `in` (converted in place).
void straight_rgba_from_premultiplied(const std::uint8_t* in, std::uint8_t* out, std::size_t count);

}  // namespace platform::graphics
