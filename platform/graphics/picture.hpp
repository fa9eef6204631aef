#pragma once
// Pictures as the UI draws them: an RGBA image with its screen scale (its
// size in points is pixels / scale), optional cap insets that make it
// resizable (the corners keep their size, the edges and the middle stretch),
// and the drawing surface made from it once, on first use.
//
// A picture is immutable once made and shared by pointer; with_cap_insets()
// gives a second picture over the same pixels.
//
// Files: named() looks for "NAME@2x.png" before "NAME.png" when the screen
// scale is 2 or more (and "NAME@3x.png" first at 3), and takes the scale from
// the name it found. Bad files (not PNG, truncated, larger than
// kMaxImageSide, any depth or palette libpng refuses) give nothing.
//
// Threads: a picture may be made on any thread; drawing it (which makes its
// surface) happens on one thread at a time.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/image.hpp"

typedef struct _cairo_surface cairo_surface_t;

namespace platform::graphics {

// Insets in points from the picture's edges.
struct cap_insets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool any() const { return top > 0 || left > 0 || bottom > 0 || right > 0; }
  friend bool operator==(const cap_insets&, const cap_insets&) = default;
};

class picture {
 public:
  using ptr = std::shared_ptr<const picture>;

  // Nothing for an image without pixels or whose buffer does not match its
  // size, or a scale that is not a positive finite number.
  static ptr make(image pixels);
  // A picture kept only as its premultiplied surface, made now in the
  // pixels' own buffer: one copy of a large picture that is drawn, not read
  // (a GL frame). pixels() gives them back on first call, straight again
  // (colours of pixels that are not opaque as premultiplication rounded
  // them). Nothing in the cases make() refuses.
  static ptr make_drawn(image pixels);
  static ptr decode(std::string_view png_bytes, double scale = 1);
  static ptr load(const std::filesystem::path& file, double scale = 1);
  // The picture NAME in `folder` for a screen of `screen_scale`; a name
  // with a folder part ("hud/back") is looked up below `folder`; names that
  // climb out of it ("..", absolute) give nothing.
  static ptr named(const std::filesystem::path& folder, std::string_view name, double screen_scale);

  ~picture();
  picture(const picture&) = delete;
  picture& operator=(const picture&) = delete;

  const image& pixels() const;
  double scale() const { return m_scale; }
  int pixel_width() const { return m_width; }
  int pixel_height() const { return m_height; }
  double width() const { return m_width / m_scale; }  // points
  double height() const { return m_height / m_scale; }
  const cap_insets& insets() const { return m_insets; }
  bool resizable() const { return m_insets.any(); }
  // The same pixels with cap insets (clamped to the picture's size).
  ptr with_cap_insets(cap_insets insets) const;

  // The premultiplied cairo surface of the pixels, made on first call.
  cairo_surface_t* surface() const;

 private:
  picture() = default;
  struct surface_cell;
  // The straight pixels; for a picture made by make_drawn() they are made
  // from the surface on first use and kept in the cell.
  std::shared_ptr<const image> m_pixels;
  std::shared_ptr<surface_cell> m_cell;  // shared with the copies with insets
  int m_width = 0, m_height = 0;
  double m_scale = 1;
  cap_insets m_insets;
};

}  // namespace platform::graphics
