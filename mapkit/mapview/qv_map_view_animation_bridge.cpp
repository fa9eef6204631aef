// The bridge from the UI platform's animations on the map view's layer to
// map animations: a basic or keyframe animation of the zoom, the centre map
// point, the camera tilt or the rotation runs on the GL base view's frame
// loop (with the delegate's will and did, the scale bar and compass
// following); other animations stay with the layer.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_map_view.hpp"

namespace {

using platform::ui::value;

// A layer value as a map animation value: numbers for zoom, rotation and
// tilt, points for the centre; anything else (or a number that is not
// finite) as nothing.
QVAnimationValue ToMapValue(const value& v, const std::string& key) {
  // The key path decides which type is accepted: a number given for the centre, or a point given
  // for the zoom, comes back empty just as a NaN does.
  if (key == kQVAnimationKeyPathCenterMapPoint) {
    if (const auto* p = std::get_if<platform::ui::point>(&v)) {
      if (std::isfinite(p->x) && std::isfinite(p->y)) return QVMapPoint{p->x, p->y};
    }
    return {};
  }
  if (const auto* d = std::get_if<double>(&v)) {
    if (std::isfinite(*d)) return *d;
  }
  return {};
}

bool HasValue(const QVAnimationValue& v) { return !std::holds_alternative<std::monostate>(v); }

// An empty value or a point reads as 0, so a caller for whom 0 is a real zoom or angle has to ask
// HasValue first.
double Number(const QVAnimationValue& v) {
  const auto* d = std::get_if<double>(&v);
  return d != nullptr ? *d : 0;
}

// The completion both conversions share: the region changed, and the
// animation's own delegate hears that it stopped.
std::function<void()> BridgeCompletion(std::weak_ptr<QVMapView> self, std::shared_ptr<platform::ui::animation> a) {
  // The map is held weakly, so a pending completion doesn't keep it alive; the animation is held
  // strongly, so its delegate can still be told of the stop after the map is gone.
  return [self, a] {
    if (auto v = self.lock()) QVMapViewAccess::notifyDelegateRegionDidChangeAnimated(*v, true);
    if (auto d = a->delegate.lock()) d->animation_did_stop(*a, true);
  };
}

}  // namespace

// The one list of key paths the map takes over from the layer. A path added here also needs its
// own start value in internalForBasicAnimation and, if a control follows it, a branch in
// addAnimation.
bool QVMapView::isValidForAnimationKey(const std::string& key) {
  return key == kQVAnimationKeyPathZoomer || key == kQVAnimationKeyPathCenterMapPoint ||
         key == kQVAnimationKeyPathCamera || key == kQVAnimationKeyPathRotation;
}

// Goes by the animation's own key_path and ignores the key it was added under. A null animation,
// or one that isn't a property animation, fails the cast and gives false.
bool QVMapView::canReceiveAnimation(const std::shared_ptr<platform::ui::animation>& a, const std::string&) {
  const auto* p = dynamic_cast<const platform::ui::property_animation*>(a.get());
  return p != nullptr && isValidForAnimationKey(p->key_path);
}

bool QVMapView::mapLayerCanHandleAnimation(QVMapLayer&, const std::shared_ptr<platform::ui::animation>& a,
                                           const std::string& key) {
  // The answer is inverted: true leaves the animation with the layer, false claims it for the map.
  return !canReceiveAnimation(a, key);
}

void QVMapView::mapLayerDidAddAnimation(QVMapLayer&, const std::shared_ptr<platform::ui::animation>& a,
                                        const std::string& key) {
  addAnimation(a, key);
}

// No animation is at hand here, so the key itself is tested as a key path.
bool QVMapView::mapLayerCanHandleAnimationForKey(QVMapLayer&, const std::string& key) {
  return !isValidForAnimationKey(key);
}

void QVMapView::mapLayerDidRemoveAnimationForKey(QVMapLayer&, const std::string& key) {
  removeAnimationForKeyPath(key);
}

void QVMapView::removeAnimationForKeyPath(const std::string& keyPath) {
  if (m_baseMapView) m_baseMapView->removeAnimationKeyPath(keyPath);
}

// Matches by equality with the three named curves; null and every other curve, custom ones
// included, get type 0.
QVMediaTimingFunction::ptr QVMapView::internalForMediaTimingFunction(const platform::ui::timing_function* f) {
  std::int64_t type = 0;
  if (f != nullptr) {
    if (*f == platform::ui::timing_function::ease_in()) type = 7;
    else if (*f == platform::ui::timing_function::ease_out()) type = 8;
    else if (*f == platform::ui::timing_function::ease_in_ease_out()) type = 9;
  }
  return QVMediaTimingFunction::functionWithType(type);
}

QVBasicAnimation::ptr QVMapView::internalForBasicAnimation(const platform::ui::basic_animation& a,
                                                           const std::string& key) {
  // Without a target there is nothing to convert, and the null result makes addAnimation drop the
  // animation.
  if (!a.to) return nullptr;
  const std::string& path = a.key_path;
  QVBasicAnimation::ptr m = QVBasicAnimation::animationWithKeyPath(path);
  // A negative, infinite or NaN duration becomes 0, which also makes addAnimation move the scale
  // bar and compass without animation.
  m->setDuration(std::isfinite(a.duration) ? std::max(0.0, a.duration) : 0.0);
  m->setTimingFunction(internalForMediaTimingFunction(&a.timing));
  m->toValue = ToMapValue(*a.to, path);
  if (!HasValue(m->toValue)) return nullptr;
  // With no start value given, the animation starts from what the map shows at the moment of
  // conversion.
  if (a.from) {
    m->fromValue = ToMapValue(*a.from, path);
  } else if (path == kQVAnimationKeyPathZoomer) {
    m->fromValue = zoomLevel();
  } else if (path == kQVAnimationKeyPathCenterMapPoint) {
    m->fromValue = QVMapPointForCoordinate(centerCoordinate());
  } else if (path == kQVAnimationKeyPathRotation) {
    m->fromValue = rotationDegree();
  } else if (path == kQVAnimationKeyPathCamera) {
    m->fromValue = cameraDegree();
  } else {
    std::fprintf(stderr, "keyPath = %s is Not valid\n", path.c_str());
  }
  (void)key;
  return m;
}

QVKeyFrameAnimation::ptr QVMapView::internalForKeyframeAnimation(const platform::ui::keyframe_animation& a,
                                                                 const std::string&) {
  // At least two values are needed: the even spacing below divides by n - 1, and addAnimation
  // reads the first and last value.
  if (a.values.size() < 2) return nullptr;
  const std::string& path = a.key_path;
  QVKeyFrameAnimation::ptr m = QVKeyFrameAnimation::animationWithKeyPath(path);
  m->setDuration(std::isfinite(a.duration) ? std::max(0.0, a.duration) : 0.0);
  m->setTimingFunction(internalForMediaTimingFunction(&a.timing));
  std::vector<QVAnimationValue> values;
  for (const value& v : a.values) {
    values.push_back(ToMapValue(v, path));
    // One unusable value refuses the whole animation; leaving it out would shift the later values
    // against their key times.
    if (!HasValue(values.back())) return nullptr;
  }
  // Counted before the move, after which the vector's size can't be relied on.
  const size_t n = values.size();
  m->setValues(std::move(values));
  std::vector<double> times;
  // The given key times are used only when there is exactly one per value; otherwise the values
  // are spread evenly. Five values give a step of 0.25 and the times 0, 0.25, 0.5, 0.75 and 1.
  if (a.key_times.size() == n) {
    times = a.key_times;
  } else {
    const float step = 1.0f / static_cast<float>(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) times.push_back(static_cast<double>(static_cast<float>(i) * step));
    // The last time is set outright, because a rounded float step multiplied up might not land
    // exactly on 1.
    times.push_back(1.0);
  }
  m->setKeyTimes(std::move(times));
  if (!a.timing_functions.empty()) {
    std::vector<QVMediaTimingFunction::ptr> fs;
    for (const platform::ui::timing_function& f : a.timing_functions) fs.push_back(internalForMediaTimingFunction(&f));
    m->setTimingFunctions(std::move(fs));
  }
  return m;
}

// Converts first and announces afterwards, so an animation that can't be converted returns early
// and its delegate hears neither a start nor a stop.
void QVMapView::addAnimation(const std::shared_ptr<platform::ui::animation>& a, const std::string& key) {
  if (!a || !m_baseMapView) return;
  QVPropertyAnimation::ptr m;
  QVAnimationValue start, end;
  if (const auto* b = dynamic_cast<const platform::ui::basic_animation*>(a.get())) {
    QVBasicAnimation::ptr basic = internalForBasicAnimation(*b, key);
    if (basic) {
      start = basic->fromValue;
      end = basic->toValue;
    }
    m = basic;
  } else if (const auto* k = dynamic_cast<const platform::ui::keyframe_animation*>(a.get())) {
    QVKeyFrameAnimation::ptr frames = internalForKeyframeAnimation(*k, key);
    if (frames) {
      const std::vector<QVAnimationValue> v = frames->values();
      start = v.front();
      end = v.back();
    }
    m = frames;
  }
  if (!m) return;
  // This completion holds the other half of the two notices below: the did-change to their
  // will-change, and the stop to their start.
  m->setCompletion(BridgeCompletion(weakSelf(), a));
  // The animation starts: its delegate hears it; the map tells of the
  // change and lets its controls follow.
  if (auto d = a->delegate.lock()) d->animation_did_start(*a);
  notifyDelegateRegionWillChangeAnimated(true);
  const std::string& path = m->keyPath();
  const double duration = m->duration();
  if (HasValue(end)) {
    if (path == kQVAnimationKeyPathZoomer) {
      // The scale bar heads straight for the final zoom: keyframes of 10, 15 and 12 send it to 12,
      // without passing through 15.
      updateScaleViewForZoomLevel(Number(end), duration > 0, duration);
    } else if (path == kQVAnimationKeyPathCenterMapPoint) {
      decreaseUserTrackingMode();
    } else if (path == kQVAnimationKeyPathRotation) {
      // The compass is first put at the start angle without animation, so that the turn begins
      // there and not at the angle it last showed. From 0 to 90 over 2 seconds, it jumps to 0 and
      // then turns to 90 in those 2 seconds.
      updateCompassViewByDegree(Number(start), false, 0);
      updateCompassViewByDegree(Number(end), duration > 0, duration);
      decreaseUserTrackingModeWithFlag(true);
    }
  }
  updateMapPivot();  // the steps keep the point under the screen anchor
  m_baseMapView->addAnimation(m);
}
