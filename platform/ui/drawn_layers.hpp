#pragma once
// Layers that draw vector content of their own, drawn by the compositor at
// the picture's resolution every time (no backing bitmap): a shape (a path
// filled and stroked), a two-colour linear gradient, and a text.
//
// Ownership: shared layers; paths, colours and texts are copied in.

#include <string>

#include "platform/graphics/font.hpp"
#include "platform/graphics/text.hpp"
#include "platform/ui/layer.hpp"

namespace platform::ui {

class shape_layer : public layer {
 public:
  static std::shared_ptr<shape_layer> make() { return std::make_shared<shape_layer>(); }
  const ui::path& path() const { return m_path; }
  // A path with a non-finite point is refused.
  void set_path(ui::path p);
  color fill_color = color::black();
  color stroke_color;  // clear: no stroke
  double line_width = 1;
  std::vector<double> line_dash;
  double line_dash_phase = 0;

  bool draws_directly() const override { return true; }
  void render_content(graphics::context& c, const layer_values& v) override;
  std::optional<std::string> content_key() const override;

 private:
  ui::path m_path;
};

// From start_point to end_point, in unit coordinates of the bounds ((0, 0)
// top left, (1, 1) bottom right); beyond the ends the end colours continue.
class gradient_layer : public layer {
 public:
  static std::shared_ptr<gradient_layer> make() { return std::make_shared<gradient_layer>(); }
  color start_color = color::black();
  color end_color = color::white(1);
  point start_point{0.5, 0};
  point end_point{0.5, 1};

  bool draws_directly() const override { return true; }
  bool content_inside_bounds() const override { return true; }  // clipped to them
  void render_content(graphics::context& c, const layer_values& v) override;
  std::optional<std::string> content_key() const override;
};

class text_layer : public layer {
 public:
  static std::shared_ptr<text_layer> make() { return std::make_shared<text_layer>(); }
  std::string string;
  graphics::font font = graphics::font::system(36);
  color foreground_color = color::white(1);
  graphics::text_alignment alignment = graphics::text_alignment::left;
  bool wrapped = false;

  bool draws_directly() const override { return true; }
  void render_content(graphics::context& c, const layer_values& v) override;
  std::optional<std::string> content_key() const override;
};

}  // namespace platform::ui
