#pragma once
// Layer animations: values that can be animated, timing functions, and the
// basic, keyframe and group animations a layer runs on the clock.
//
// An animation is added to a layer under a key (layer::add_animation copies
// it) and starts then, after its begin_time. Its progress at a moment is the
// time since its start, repeated repeat_count times (infinity: for ever),
// mirrored when it autoreverses, passed through the timing function. While it
// runs, the layer's presentation values show it; the model values stay what
// they were set to.
//
// Bad values: an animation whose values are not finite or not of the key's
// kind changes nothing; a keyframe animation uses n = min(values, key times)
// frames, and a segment of zero width gives its end value.
//
// Ownership: animations are shared values; a layer runs a copy; the delegate is held weakly.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/graphics/color.hpp"
#include "platform/ui/geometry.hpp"

namespace platform::ui {

using color = graphics::color;
using value = std::variant<double, point, size, rect, color, transform3d>;

bool is_finite(const value& v);
// a + (b - a) t for two values of one kind; nothing for different kinds.
std::optional<value> interpolate(const value& a, const value& b, double t);
// a + b (a transform: a, then b); nothing for different kinds.
std::optional<value> add_values(const value& a, const value& b);

// A cubic Bezier from (0, 0) to (1, 1) through two control points.
class timing_function {
 public:
  static timing_function linear() { return {0, 0, 1, 1}; }
  static timing_function ease_in() { return {0.42, 0, 1, 1}; }
  static timing_function ease_out() { return {0, 0, 0.58, 1}; }
  static timing_function ease_in_ease_out() { return {0.42, 0, 0.58, 1}; }
  // The layer default: a slight ease-in, a longer ease-out.
  static timing_function default_timing() { return {0.25, 0.1, 0.25, 1}; }

  timing_function() : timing_function(linear()) {}
  timing_function(double c1x, double c1y, double c2x, double c2y);
  // The eased value at x in [0, 1] (x outside is clamped; NaN gives 0).
  double operator()(double x) const;
  friend bool operator==(const timing_function&, const timing_function&) = default;

 private:
  double m_c1x, m_c1y, m_c2x, m_c2y;
};

class animation;

class animation_delegate {
 public:
  virtual ~animation_delegate() = default;
  virtual void animation_did_start(animation&) {}
  virtual void animation_did_stop(animation&, bool /*finished*/) {}
};

struct layer_values;

namespace detail {
// Counts the animations of one view animation block or transaction; runs its
// completion when the last one stops.
struct completion_group {
  int pending = 0;
  bool sealed = false;  // the block has ended: no more animations join
  bool finished = true;
  std::function<void(bool)> done;
  void join() { ++pending; }
  void leave(bool was_finished);
  void seal();
};
}  // namespace detail

class animation {
 public:
  virtual ~animation() = default;
  virtual std::shared_ptr<animation> copy() const = 0;

  // Seconds of one pass; 0 takes the transaction's duration when added.
  double duration = 0;
  // Seconds after being added (in a group: after the group's start).
  double begin_time = 0;
  // Passes; 0 means 1; infinity repeats for ever.
  double repeat_count = 0;
  bool autoreverses = false;
  timing_function timing = timing_function::linear();
  // Removed when it ends; otherwise it keeps showing its end value.
  bool removed_on_completion = true;
  std::weak_ptr<animation_delegate> delegate;
  // Runs once when it stops: finished is false when removed or replaced
  // before its end.
  std::function<void(bool finished)> completion;

  // The total time it runs (infinity for ever).
  double active_duration() const;
  // The eased progress at `elapsed` seconds since its start, or nothing
  // before it starts (and after it ends unless it stays).
  std::optional<double> progress_at(double elapsed) const;
  // Applies the animation at `elapsed` seconds since its start.
  virtual void apply(layer_values& v, double elapsed) const = 0;
  // Whether it changes `key`.
  virtual bool animates(const std::string& key) const = 0;
  virtual bool is_finite() const;

  std::vector<std::shared_ptr<detail::completion_group>> groups;  // set by views and transactions
};

// An animation of one key path of the layer ("position", "opacity",
// "transform.rotation.z", or a custom key).
class property_animation : public animation {
 public:
  std::string key_path;
  bool animates(const std::string& key) const override { return key == key_path; }

 protected:
  explicit property_animation(std::string key) : key_path(std::move(key)) {}
};

// From, to and by: with from and to it runs from one to the other; a missing
// one is taken from the value it starts over (what the layer shows without
// it), to from + by, or from the start value to the start value + by.
class basic_animation : public property_animation {
 public:
  explicit basic_animation(std::string key) : property_animation(std::move(key)) {}
  static std::shared_ptr<basic_animation> make(std::string key, std::optional<value> from, std::optional<value> to,
                                               double duration);
  std::shared_ptr<animation> copy() const override { return std::make_shared<basic_animation>(*this); }
  void apply(layer_values& v, double elapsed) const override;
  bool is_finite() const override;

  std::optional<value> from;
  std::optional<value> to;
  std::optional<value> by;
};

class keyframe_animation : public property_animation {
 public:
  explicit keyframe_animation(std::string key) : property_animation(std::move(key)) {}
  std::shared_ptr<animation> copy() const override { return std::make_shared<keyframe_animation>(*this); }
  void apply(layer_values& v, double elapsed) const override;
  bool is_finite() const override;
  // The value at eased progress p (nothing without values).
  std::optional<value> value_at(double p) const;

  std::vector<value> values;
  // Progress of each value from 0 to 1, rising; empty: evenly spaced.
  std::vector<double> key_times;
  // One per segment (missing ones are linear).
  std::vector<timing_function> timing_functions;
  bool discrete = false;
};

// Child animations on one time line: each child's begin_time counts from the
// group's start and it shows only within the group's duration.
class animation_group : public animation {
 public:
  std::shared_ptr<animation> copy() const override;
  void apply(layer_values& v, double elapsed) const override;
  bool animates(const std::string& key) const override;
  bool is_finite() const override;

  std::vector<std::shared_ptr<animation>> animations;
};

}  // namespace platform::ui
