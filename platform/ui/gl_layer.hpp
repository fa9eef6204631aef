#pragma once
// A layer that shows frames drawn with GL. Its drawable is bounds x
// contents_scale pixels, opaque, RGBA8; the owner draws a frame into its own
// GL context (platform/gl) and presents it by handing over a function that
// reads the frame's pixels. The pixels are read only when a snapshot needs
// them, once per presented frame, so frames that nobody saves cost no
// read-back.
//
// In a desktop window (or a host's) the layer can have a target instead: the
// window's drawable, which the owner's context draws into directly and which
// presenting swaps; the drawable's size is then the target's.
//
// Main thread only.
//
// Ownership: a shared layer; it keeps the last frame it read back as a picture of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/graphics/image.hpp"
#include "platform/ui/layer.hpp"

namespace platform::ui {

class gl_layer;

// A window's drawable that a GL layer's owner draws into: an EGL surface of
// the window system's display (platform/gl set_window_system) and its size
// in pixels.
class gl_target {
 public:
  virtual ~gl_target() = default;
  virtual void* egl_surface() const = 0;
  virtual int pixel_width() const = 0;
  virtual int pixel_height() const = 0;
  // The owner drew a frame into the surface (its context still current):
  // the target puts it on the screen, now or at the end of the tick.
  virtual void frame_drawn(gl_layer& l) = 0;
};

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
  // Replaces the frame shown; with a target, the target is told as well.
  void present(read_back frame);
  // The window's drawable drawn into, or null (offscreen).
  const std::shared_ptr<gl_target>& target() const { return m_target; }
  void set_target(std::shared_ptr<gl_target> t) { m_target = std::move(t); }
  // While a desktop window's overlay is composited, a layer with a target
  // leaves its bounds transparent (the window shows its GL frame there).
  static void set_compositing_overlay(bool on);
  // How many frames were read back so far.
  int read_backs() const { return m_read_backs; }
  // The presented frame's pixels (read now if not yet); null without one.
  graphics::picture::ptr frame();

  bool draws_directly() const override { return true; }
  void render_content(graphics::context& c, const layer_values& v) override;
  // With a frame (read now if not yet) and opaque, or cleared for a desktop
  // window's overlay.
  bool content_replaces_bounds() override;
  bool content_inside_bounds() const override { return true; }
  // While a desktop window's overlay is composited, with a target.
  bool content_only_clears() const override;
  // The frame presented (each present a new one), or the clear bounds of
  // an overlay.
  std::optional<std::string> content_key() const override;

 private:
  std::shared_ptr<gl_target> m_target;
  read_back m_reader;
  graphics::picture::ptr m_frame;
  bool m_read = false;
  int m_read_backs = 0;
  std::uint64_t m_presents = 0;
};

}  // namespace platform::ui
