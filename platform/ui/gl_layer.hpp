#pragma once
// A layer that shows frames drawn with GL. Its drawable is bounds x
// contents_scale pixels, opaque, RGBA8; the owner draws a frame into its own
// GL context (platform/gl) and presents it by handing over a function that
// reads the frame's pixels. The pixels are read only when a snapshot needs
// them, once per presented frame, so frames that nobody saves cost no
// read-back.
//
// Main thread only.
//
// Ownership: a shared layer; it keeps the last frame it read back as a picture of its own.

#include <functional>
#include <optional>

#include "platform/graphics/image.hpp"
#include "platform/ui/layer.hpp"

namespace platform::ui {

class gl_layer : public layer {
 public:
  // Answers the frame's pixels (width x height RGBA, top row first), or
  // nothing when it cannot.
  using read_back = std::function<std::optional<graphics::image>()>;
  static std::shared_ptr<gl_layer> make() { return std::make_shared<gl_layer>(); }

  bool opaque = true;
  // The drawable's size in pixels (0 for empty bounds).
  int drawable_width() const;
  int drawable_height() const;
  // Replaces the frame shown.
  void present(read_back frame);
  // How many frames were read back so far.
  int read_backs() const { return m_read_backs; }
  // The presented frame's pixels (read now if not yet); null without one.
  graphics::picture::ptr frame();

  bool draws_directly() const override { return true; }
  void render_content(graphics::context& c, const layer_values& v) override;

 private:
  read_back m_reader;
  graphics::picture::ptr m_frame;
  bool m_read = false;
  int m_read_backs = 0;
};

}  // namespace platform::ui
