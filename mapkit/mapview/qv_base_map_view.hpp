#pragma once
// The GL base view: the view whose layer shows the map's GL frames. It owns
// the renderer host (which owns the engine), runs the frame loop on the main
// run loop with a display link, lowers the frame rate to every 30th refresh
// when nothing has animated for five seconds, steps the running map
// animations once a frame by writing their values into the renderer host's
// working projection (clamped: zoom 3..19, tilt 0..40, or 0..65 in sky
// mode), and reports frame events to its delegate, the map view.
//
// Frame (drawView): every running animation's value is applied (taken
// before its elapse grows by one frame time), the renderer host draws, the
// delegate hears animationRenderOver while animations run, the expired ones
// leave (their completions run), then mapCenterDidMove, mapDidChanged and
// mapDidReloaded, each once for what happened since the last frame.
//
// Throttle: startAnimation starts a repeating 5-second timer; a tick lowers
// the interval to 30 when no animation is registered and the last
// resumeFrequency lies 5 s back. resumeFrequency (an added animation, a
// camera move, a resize, the foreground) sets it to 1 again. The display
// link's interval never drops below maxFrame; the engine hears parameter
// 2301 = 60 / the effective interval whenever the interval changes.
//
// Keyframe animations use n = min(values, key times) frames; a segment of
// zero width gives its end value.
//
// Main thread only.
//
// Ownership: owned by the map view; owns its renderer host (a plain pointer out); its delegate is not owned.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mapkit/mapview/qv_animation.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/ui/view.hpp"

namespace platform::dispatch {
class timer;
}
namespace platform::ui {
class display_link;
class gl_layer;
}  // namespace platform::ui

enum class QVBaseMapViewDelegateMethod {
  animationRenderOver,
  mapDidChanged,
  mapDidReloaded,
  mapCenterDidMove,
  centerPointForMapPivotUsingScreenAnchor,
  centerPointAtZoomLevelUsingScreenAnchor,
  centerPointAtRotationDegreeUsingScreenAnchor,
  centerPointAtCameraHeaderDegreeUsingScreenAnchor,
};

// Every method is optional: respondsTo() says which ones the delegate has.
class QVBaseMapViewDelegate {
 public:
  virtual ~QVBaseMapViewDelegate() = default;
  virtual bool respondsTo(QVBaseMapViewDelegateMethod) const { return true; }
  virtual void animationRenderOver() {}
  virtual void mapDidChanged() {}
  virtual void mapDidReloaded() {}
  virtual void mapCenterDidMove() {}
  // The centre that puts the map pivot (the argument for the first) under
  // the screen anchor after the change.
  virtual QVMapPoint centerPointForMapPivotUsingScreenAnchor(QVMapPoint pivot) { return pivot; }
  virtual QVMapPoint centerPointAtZoomLevelUsingScreenAnchor(double) { return {}; }
  virtual QVMapPoint centerPointAtRotationDegreeUsingScreenAnchor(double) { return {}; }
  virtual QVMapPoint centerPointAtCameraHeaderDegreeUsingScreenAnchor(double) { return {}; }
};

class QVBaseMapView : public platform::ui::view {
 public:
  using ptr = std::shared_ptr<QVBaseMapView>;
  // Nothing (and the reason in `error`) when the renderer host cannot be
  // made.
  static ptr create(const platform::ui::rect& frame, std::string* error = nullptr);
  explicit QVBaseMapView(const platform::ui::rect& frame);
  ~QVBaseMapView() override;

  // A GL layer.
  platform::ui::layer::ptr make_layer() override;
  std::shared_ptr<platform::ui::gl_layer> glLayer();
  // The renderer host drops its framebuffer (the next frame makes it at the
  // new size); mapDidChanged is reported at the end of the next frame.
  void layout_subviews() override;

  QVES1Render* render() const { return m_render.get(); }
  QVBaseMapViewDelegate* delegate() const { return m_delegate; }
  void setDelegate(QVBaseMapViewDelegate* d) { m_delegate = d; }  // not owned

  bool isAnimating() const { return m_animating; }
  void startAnimation();
  void stopAnimation();
  // One frame; nothing unless the loop runs.
  void drawView();
  // The display link's frame: skipped when drawView ran since the last one,
  // in this tick or the one before, and no animation is running.
  void drawLinkFrame();

  // ---- frame rate ----
  std::int64_t animationFrameInternal() const { return m_frameInterval; }
  void setAnimationFrameInternal(std::int64_t v);
  std::int64_t maxFrame() const { return m_maxFrame; }
  void setMaxFrame(std::int64_t v);
  void resumeFrequency();
  void decreaseFrequency();
  void fireListenFrequencyTimer();
  // The display link's interval (0 while the loop is stopped).
  int displayLinkFrameInterval() const;

  // ---- animations ----
  void addAnimation(const QVPropertyAnimation::ptr& a);
  void removeAnimationKeyPath(const std::string& keyPath);
  void removeAnimationKeyPaths(const std::vector<std::string>& keyPaths);
  bool hasAnimation(const std::string& keyPath) const { return m_animations.count(keyPath) != 0; }
  std::size_t animationCount() const { return m_animations.size(); }
  std::optional<QVAnimationValue> interpolationForAnimation(const QVPropertyAnimation* a);
  void executeInterpolation(const QVAnimationValue& value, const QVPropertyAnimation* a);

  // ---- clamped camera setters ----
  void setZoomLevelWithProjection(vx_projection* p, float zoom);
  void setHeaderAngleWithProjection(vx_projection* p, float angle);
  float getHeaderAngleWithProjection(const vx_projection* p) const;
  bool isSkyeModelEnabled() const { return m_skyModelEnabled; }
  void setSkyModelEnabled(bool on);
  bool isInSkyMode();

  // The renderer host rebuilds the engine at the next frame, which reports
  // mapDidReloaded.
  void reload();
  // GL map coordinates of a map point through the working projection ((0, 0)
  // for NaN or without an engine).
  platform::ui::point glPointForMapPoint(QVMapPoint p);

  bool mapCenterMoved() const { return m_mapCenterMoved; }

 private:
  friend struct QVBaseMapViewAccess;
  void applyInterval();

  std::unique_ptr<QVES1Render> m_render;
  QVBaseMapViewDelegate* m_delegate = nullptr;
  bool m_animating = false;
  std::int64_t m_frameInterval = 1;
  std::int64_t m_maxFrame = 1;
  std::shared_ptr<platform::ui::display_link> m_displayLink;
  std::unique_ptr<platform::dispatch::timer> m_listenFrequencyTimer;
  std::optional<platform::dispatch::clock::time_point> m_decreaseFrequencyMinDate;
  // Running animations by key path, in the order they were added.
  std::vector<std::string> m_order;
  std::map<std::string, QVPropertyAnimation::ptr> m_animations;
  std::vector<std::string> m_expirationKeys;
  bool m_mapResizing = false;
  // The run loop's tick of a drawView since the display link's last frame.
  std::optional<std::uint64_t> m_drawnOutsideLink;
  bool m_mapEngineReloading = false;
  bool m_mapCenterMoved = false;
  bool m_skyModelEnabled = false;
  std::vector<int> m_sentRates;
};
