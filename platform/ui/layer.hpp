#pragma once
// Layers: the tree the compositor draws. Each layer has model values (what
// was set) and presentation values (the model with its running animations
// applied at the clock's time). Setting an animatable value of a layer that
// has been shown once runs its implicit action: action_for_key() answers an
// animation (by default a basic one over the transaction's duration for the
// built-in keys, none for custom keys unless a subclass answers one), which
// starts from the value shown before the change.
//
// Keys are the platform's key paths: "bounds", "position", "anchorPoint",
// "zPosition", "transform", "transform.rotation.z", "transform.scale",
// "opacity", "cornerRadius", "borderWidth", "borderColor",
// "backgroundColor", "shadowOpacity", "shadowOffset", "shadowRadius",
// "shadowColor"; any other key is a custom value kept in the layer (copied to
// its presentation with the rest). needs_display_for_key() makes a running
// animation of a key redraw the layer on every frame.
//
// Main thread only. Non-finite values are refused (the old value stays).
//
// Ownership: sublayers are owned (shared) by their superlayer, the superlayer is a plain pointer; contents shared.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/time_source.hpp"
#include "platform/graphics/context.hpp"
#include "platform/graphics/picture.hpp"
#include "platform/ui/animation.hpp"
#include "platform/ui/geometry.hpp"

namespace platform::ui {

// A rectangle as the drawing context's box.
inline graphics::box box_of(const rect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

class view;
class layer;

// Every value a layer shows.
struct layer_values {
  rect bounds;
  point position;
  point anchor_point{0.5, 0.5};
  double z_position = 0;
  transform3d transform;
  double opacity = 1;
  bool hidden = false;
  double corner_radius = 0;
  double border_width = 0;
  color border_color = color::black();
  color background_color;
  double shadow_opacity = 0;
  size shadow_offset{0, -3};
  double shadow_radius = 3;
  color shadow_color = color::black();
  bool masks_to_bounds = false;
  std::map<std::string, value, std::less<>> custom;

  std::optional<value> get(std::string_view key) const;
  // False (and nothing changes) for a non-finite value or one of the wrong
  // kind for a built-in key.
  bool set(std::string_view key, const value& v);
  // The frame in the superlayer's space (the box of the transformed bounds).
  rect frame() const;
  friend bool operator==(const layer_values&, const layer_values&) = default;
};

bool is_builtin_key(std::string_view key);

// Groups changes: while a transaction is open, its duration, timing and
// disable_actions apply to the implicit actions of the changes made, and its
// completion runs once every animation begun inside it has stopped (at once,
// on the next turn of the main queue, when there was none). Outside any
// transaction the defaults hold (0.25 s, actions on).
class transaction {
 public:
  static void begin();
  static void commit();
  // Nothing to flush: the layer tree is always current; kept for callers that
  // flush before reading presentation values.
  static void flush() {}
  static double animation_duration();
  static void set_animation_duration(double seconds);
  static bool disable_actions();
  static void set_disable_actions(bool disabled);
  static timing_function animation_timing_function();
  static void set_animation_timing_function(timing_function f);
  static void set_completion(std::function<void()> done);
  // The completion group of the innermost open transaction (null outside).
  static std::shared_ptr<detail::completion_group> current_group();
};

class layer : public std::enable_shared_from_this<layer> {
 public:
  using ptr = std::shared_ptr<layer>;
  static ptr make() { return std::make_shared<layer>(); }
  layer();
  virtual ~layer();
  layer(const layer&) = delete;
  layer& operator=(const layer&) = delete;

  // ---- model values ----
  const layer_values& model() const { return m_model; }
  rect bounds() const { return m_model.bounds; }
  point position() const { return m_model.position; }
  point anchor_point() const { return m_model.anchor_point; }
  double z_position() const { return m_model.z_position; }
  const transform3d& transform() const { return m_model.transform; }
  double opacity() const { return m_model.opacity; }
  bool hidden() const { return m_model.hidden; }
  double corner_radius() const { return m_model.corner_radius; }
  double border_width() const { return m_model.border_width; }
  color border_color() const { return m_model.border_color; }
  color background_color() const { return m_model.background_color; }
  double shadow_opacity() const { return m_model.shadow_opacity; }
  size shadow_offset() const { return m_model.shadow_offset; }
  double shadow_radius() const { return m_model.shadow_radius; }
  bool masks_to_bounds() const { return m_model.masks_to_bounds; }
  rect frame() const { return m_model.frame(); }

  void set_bounds(const rect& r) { set_value("bounds", r); }
  void set_position(point p) { set_value("position", p); }
  void set_anchor_point(point p) { set_value("anchorPoint", p); }
  void set_z_position(double z) { set_value("zPosition", z); }
  void set_transform(const transform3d& t) { set_value("transform", t); }
  void set_opacity(double a) { set_value("opacity", a); }
  void set_hidden(bool h);
  void set_corner_radius(double r) { set_value("cornerRadius", r); }
  void set_border_width(double w) { set_value("borderWidth", w); }
  void set_border_color(color c) { set_value("borderColor", c); }
  void set_background_color(color c) { set_value("backgroundColor", c); }
  void set_shadow_opacity(double a) { set_value("shadowOpacity", a); }
  void set_shadow_offset(size s) { set_value("shadowOffset", s); }
  void set_shadow_radius(double r) { set_value("shadowRadius", r); }
  void set_shadow_color(color c) { set_value("shadowColor", c); }
  void set_masks_to_bounds(bool m) { m_model.masks_to_bounds = m; }
  // Sets bounds size and position so the layer covers `r` in its
  // superlayer (with its current transform).
  void set_frame(const rect& r);

  // Any key; runs the implicit action. False for a refused value.
  bool set_value(std::string_view key, const value& v);
  std::optional<value> value_for_key(std::string_view key) const { return m_model.get(key); }

  // ---- presentation ----
  // The model with every running animation applied now.
  layer_values presentation() const;
  std::optional<value> presentation_value(std::string_view key) const { return presentation().get(key); }

  // ---- contents ----
  const graphics::picture::ptr& contents() const { return m_contents; }
  void set_contents(graphics::picture::ptr p);
  double contents_scale() const { return m_contents_scale; }
  void set_contents_scale(double s);
  // Marks the layer to be drawn again (draw_in_context into its backing
  // bitmap) before it is composited next.
  void set_needs_display();
  bool needs_display() const { return m_needs_display; }
  // Redraws the backing bitmap now when the layer draws content of its own.
  virtual void display();
  // Draws the layer's own content in its bounds' coordinates (the
  // compositor calls it with presentation values current). Layers that draw
  // answer true from draws_content().
  virtual void draw_in_context(graphics::context& c);
  virtual bool draws_content() const;
  // The backing bitmap drawn by display() (null when the layer draws none).
  const graphics::picture::ptr& backing() const { return m_backing; }
  // Whether the compositor draws this layer's content directly each time
  // (cheap vector content) instead of through a backing bitmap.
  virtual bool draws_directly() const { return false; }
  // Draws the layer's own content for the compositor with the presentation
  // values `v`; the default draws the backing bitmap or the contents.
  virtual void render_content(graphics::context& c, const layer_values& v);
  // Whether render_content() replaces every pixel of the bounds, whatever
  // lay below (an opaque GL frame drawn as a copy), so that the compositor
  // may leave out what it would paint there beforehand.
  virtual bool content_replaces_bounds() { return false; }
  // Whether render_content() draws nothing outside the bounds, so that the
  // compositor may leave it out where later layers replace the bounds'
  // pixels. The default picture (backing or contents) is drawn into the
  // bounds; layers drawing directly answer for themselves.
  virtual bool content_inside_bounds() const { return !draws_directly(); }
  // Whether render_content() now only clears its bounds to transparent, so
  // that the compositor may leave it out over a picture still clear.
  virtual bool content_only_clears() const { return false; }
  // What render_content() draws from besides the layer's values, contents
  // and backing bitmap, as bytes that differ whenever its drawing would (a
  // shape's path and colours, a text's string and font): a picture kept
  // from one composite to the next keeps the layer's pixels while the key
  // stays. Nothing when the layer cannot tell (one drawing directly that
  // does not answer): it is drawn again every time.
  virtual std::optional<std::string> content_key() const {
    if (draws_directly()) return std::nullopt;
    return std::string();
  }

  // ---- tree ----
  layer* superlayer() const { return m_superlayer; }
  const std::vector<ptr>& sublayers() const { return m_sublayers; }
  // Moves `l` here (from wherever it was) at the end, or at `index`.
  // A layer never becomes its own ancestor: such a call does nothing.
  void add_sublayer(const ptr& l);
  void insert_sublayer(const ptr& l, std::size_t index);
  void insert_sublayer_above(const ptr& l, const layer* sibling);
  void insert_sublayer_below(const ptr& l, const layer* sibling);
  void remove_from_superlayer();
  bool is_descendant_of(const layer* other) const;
  const ptr& mask() const { return m_mask; }
  void set_mask(ptr m);

  // The view this layer backs (null for plain layers).
  view* owner_view() const { return m_view; }

  // ---- animations ----
  // Adds a copy of `a` under `key` (an empty key gets a unique one); one
  // under the same key stops unfinished first. Non-finite animations are
  // refused.
  virtual void add_animation(const std::shared_ptr<animation>& a, const std::string& key);
  virtual void remove_animation(const std::string& key);
  void remove_all_animations();
  std::shared_ptr<animation> animation_for_key(const std::string& key) const;
  std::vector<std::string> animation_keys() const;
  bool has_animations() const { return !m_animations.empty(); }

  // ---- implicit actions ----
  // The action for a change of `key`; nullptr for none.
  virtual std::shared_ptr<animation> action_for_key(const std::string& key);
  // Whether a running animation of `key` redraws the layer every frame.
  virtual bool needs_display_for_key(const std::string& key) const;
  // Explicit actions by key (a null entry means none, over the default).
  std::map<std::string, std::shared_ptr<animation>>& actions() { return m_actions; }
  // Whether the layer has been shown (composited or ticked in a window); only
  // then do changes run implicit actions.
  bool committed() const { return m_committed; }
  void mark_committed();

  // ---- conversion ----
  // A point in this layer's bounds space to its superlayer's, and back.
  point to_superlayer(point p) const;
  point from_superlayer(point p) const;

  // ---- the clock ----
  // Steps every running animation of every layer to now: animations that
  // started report it, ones that ended are removed and report it (after every
  // layer is stepped), layers with needs-display animations redraw. The run
  // loop calls it once a tick. Answers the layers still animating.
  static std::size_t step_animations();
  static std::size_t animating_layers();

 private:
  friend class view;
  struct running {
    std::string key;
    std::shared_ptr<animation> anim;
    dispatch::clock::time_point start;
    bool started = false;
    bool done = false;
  };
  static double elapsed(const running& r, dispatch::clock::time_point now);
  void detach_child(layer* l);
  void stop(running& r, bool finished);

  layer_values m_model;
  layer* m_superlayer = nullptr;
  std::vector<ptr> m_sublayers;
  ptr m_mask;
  view* m_view = nullptr;
  graphics::picture::ptr m_contents;
  graphics::picture::ptr m_backing;
  double m_contents_scale = 1;
  bool m_needs_display = true;
  bool m_committed = false;
  bool m_listed = false;  // in the list of animated layers
  std::vector<running> m_animations;
  std::map<std::string, std::shared_ptr<animation>> m_actions;
  std::uint64_t m_next_key = 0;
};

}  // namespace platform::ui
