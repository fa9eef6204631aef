// QVMapView: the host's annotations (their views made near the visible
// area, recycled far from it, selected and kept in place) and the overlays
// forwarded to the overlay container, with the map view's answers to it.

#include <algorithm>
#include <cmath>
#include <string>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/mapview/qv_user_location_view.hpp"

namespace {

constexpr const char* kPinReuseIdentifier = "TelvoranReuseIdentifier";
constexpr const char* kUserLocationReuseIdentifier = "userLocation";

}  // namespace

// ---- visibility ----

// The visibility test of one camera, its values worked out once for a pass
// over many annotations: in sky mode the map rect the bounds cover, otherwise
// the bounds grown on every side by twice their smaller side, in screen
// points of the engine's camera.
struct QVMapView::VisibilityWindow {
  explicit VisibilityWindow(QVMapView& map) : map(map) {
    const platform::ui::rect b = map.bounds();
    sky = map.m_baseMapView && map.m_baseMapView->isInSkyMode();
    if (sky) skyRect = map.mapRectForRect(b);
    const double grow = 2 * std::min(b.width(), b.height());
    window = b.inset(-grow, -grow);
    QVES1Render* r = map.render();
    GLMapper* engine = r ? r->mapEngine() : nullptr;
    projection = engine ? vx_mapengine_get_mapstate(engine) : nullptr;
  }
  bool visible(const QVAnnotation& a) const {
    const CLLocationCoordinate2D c = a.coordinate();
    if (!CLLocationCoordinate2DIsValid(c)) return false;
    const QVMapPoint mp = QVMapPointForCoordinate(c);
    if (sky) return QVMapRectContainsPoint(skyRect, mp);
    if (&a == map.m_userLocation.get()) return true;
    const platform::ui::point p = map.pointForMapPoint(mp, projection);
    return p.x >= window.min_x() && p.x <= window.max_x() && p.y >= window.min_y() && p.y <= window.max_y();
  }
  QVMapView& map;
  bool sky = false;
  QVMapRect skyRect;
  platform::ui::rect window;
  const vx_projection* projection = nullptr;
};

bool QVMapView::isVisibleForAnnotation(const QVAnnotation& a) { return VisibilityWindow(*this).visible(a); }

QVMapRect QVMapView::annotationValidRect() {
  if (m_baseMapView && m_baseMapView->isInSkyMode()) return visibleMapRect();
  const platform::ui::rect b = bounds();
  const double grow = std::min(b.width(), b.height()) / 2;
  return mapRectForRect(b.inset(-grow, -grow));
}

// ---- views ----

QVAnnotationView::ptr QVMapView::defaultViewForAnnotation(const Annotation& a) {
  if (a.get() == m_userLocation.get()) return QVUserLocationView::initWithAnnotation(a, kUserLocationReuseIdentifier);
  // A recycled default pin first: with thousands of annotations and a host
  // that dequeues nothing, making each anew would fill the pool for ever.
  if (QVAnnotationView::ptr pin = takePooledDefaultPin()) return pin;
  QVAnnotationView::ptr pin = QVPinAnnotationView::initWithAnnotation(a, kPinReuseIdentifier);
  // Views removed with their annotations leave expired entries behind.
  if (m_defaultPins.size() > 2 * (m_annotationFloor ? m_annotationFloor->subviews().size() : 0) + 2 * kMaxPooledViews)
    std::erase_if(m_defaultPins, [](const std::weak_ptr<QVAnnotationView>& w) { return w.expired(); });
  m_defaultPins.insert(pin);
  return pin;
}

QVAnnotationView::ptr QVMapView::takePooledDefaultPin() {
  auto it = m_reusePool.find(kPinReuseIdentifier);
  if (it == m_reusePool.end()) return nullptr;
  const std::vector<PooledView>& views = it->second;
  for (std::size_t i = views.size(); i-- > 0;) {
    if (m_defaultPins.count(views[i].view) == 0) continue;
    QVAnnotationView::ptr v = unpoolView(it, i);
    v->prepareForReuse();
    return v;
  }
  return nullptr;
}

void QVMapView::poolView(const QVAnnotationView::ptr& v) {
  // Full: the view pooled longest ago goes first, whatever its identifier.
  while (!m_poolOrder.empty() && m_poolOrder.size() >= kMaxPooledViews) {
    auto oldest = m_reusePool.find(m_poolOrder.begin()->second);
    if (oldest == m_reusePool.end() || oldest->second.empty()) {
      m_poolOrder.erase(m_poolOrder.begin());
      continue;
    }
    // A view's identifier keeps its views in the order they were pooled.
    QVAnnotationView::ptr gone = unpoolView(oldest, 0);
    m_defaultPins.erase(gone);
  }
  const std::uint64_t order = m_nextPoolOrder++;
  m_reusePool[v->reuseIdentifier()].push_back({order, v});
  m_poolOrder.emplace(order, v->reuseIdentifier());
}

QVAnnotationView::ptr QVMapView::unpoolView(ReusePool::iterator it, std::size_t index) {
  std::vector<PooledView>& views = it->second;
  QVAnnotationView::ptr v = std::move(views[index].view);
  m_poolOrder.erase(views[index].order);
  views.erase(views.begin() + static_cast<std::ptrdiff_t>(index));
  if (views.empty()) m_reusePool.erase(it);
  return v;
}

QVAnnotationView::ptr QVMapView::doAddAnnotation(const Annotation& a) {
  if (!a || !isVisibleForAnnotation(*a)) return nullptr;
  QVAnnotationView::ptr v;
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::viewForAnnotation)) {
    v = d->viewForAnnotation(*this, a);
    // A view that shows another annotation or sits in another view tree
    // cannot be this annotation's too.
    if (v && v->superview() != nullptr) {
      QVLog("mapView:viewForAnnotation: answered a view that is already in use; the default view is used");
      v = nullptr;
    }
    // A view the host kept and hands again may still lie in the pool: it
    // leaves it, so that no dequeue hands it out while it is shown.
    if (v) {
      auto pooled = m_reusePool.find(v->reuseIdentifier());
      if (pooled != m_reusePool.end()) {
        for (std::size_t i = 0; i < pooled->second.size(); ++i) {
          if (pooled->second[i].view != v) continue;
          unpoolView(pooled, i);
          m_defaultPins.erase(v);
          break;
        }
      }
    }
  }
  // The host may have removed the annotation while it was asked.
  if (!hasAnnotation(a.get())) return nullptr;
  if (a.get() == m_userLocation.get()) m_userLocationViewIsCustomized = v != nullptr;
  if (!v) v = defaultViewForAnnotation(a);
  v->setAnnotation(a);
  // In place before it joins the floor (a pin's drop starts from there);
  // placed again through the floor once it is in.
  const CLLocationCoordinate2D c = a->coordinate();
  if (CLLocationCoordinate2DIsValid(c)) {
    const platform::ui::point p = pointForMapPoint(QVMapPointForCoordinate(c));
    if (std::isfinite(p.x) && std::isfinite(p.y))
      v->set_center({p.x + v->centerOffset().x, p.y + v->centerOffset().y});
  }
  return v;
}

void QVMapView::addAnnotation(const Annotation& a) {
  if (!a || hasAnnotation(a.get())) return;
  m_annotationArray.push_back(a);
  m_annotationSet.insert(a.get());
  QVAnnotationView::ptr v = doAddAnnotation(a);
  if (!v) return;
  m_annotationFloor->add_subview(v);
  v->updateCenter();
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::didAddAnnotationViews))
    d->didAddAnnotationViews(*this, {v});
}

void QVMapView::addAnnotations(const std::vector<Annotation>& as) {
  if (as.empty()) return;
  std::vector<QVAnnotationView::ptr> made;
  for (const Annotation& a : as) {
    if (!a || hasAnnotation(a.get())) continue;
    m_annotationArray.push_back(a);
    m_annotationSet.insert(a.get());
    if (QVAnnotationView::ptr v = doAddAnnotation(a)) {
      m_annotationFloor->add_subview(v);
      v->updateCenter();
      made.push_back(v);
    }
  }
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::didAddAnnotationViews))
    d->didAddAnnotationViews(*this, made);
}

void QVMapView::removeAnnotation(const Annotation& a) {
  if (!a) return;
  deselectAnnotation(a, false);
  // Keep it alive until its view is gone (the host may hold it only here).
  const Annotation keep = a;
  if (!hasAnnotation(a.get())) return;
  m_annotationSet.erase(a.get());
  m_annotationArray.erase(std::find(m_annotationArray.begin(), m_annotationArray.end(), a));
  if (QVAnnotationView::ptr v = viewForAnnotation(a.get())) v->remove_from_superview();
}

void QVMapView::removeAnnotations(const std::vector<Annotation>& as) {
  // The caller may pass annotations() itself: walk a copy.
  const std::vector<Annotation> copy = as;
  for (const Annotation& a : copy) removeAnnotation(a);
}

std::vector<QVMapView::Annotation> QVMapView::annotationsInMapRect(const QVMapRect& r) const {
  std::vector<Annotation> out;
  for (const Annotation& a : m_annotationArray) {
    const CLLocationCoordinate2D c = a->coordinate();
    if (CLLocationCoordinate2DIsValid(c) && QVMapRectContainsPoint(r, QVMapPointForCoordinate(c))) out.push_back(a);
  }
  return out;
}

QVAnnotationView::ptr QVMapView::viewForAnnotation(const QVAnnotation* a) const {
  if (!a || !m_annotationFloor) return nullptr;
  for (const platform::ui::view::ptr& v : m_annotationFloor->subviews()) {
    auto av = std::dynamic_pointer_cast<QVAnnotationView>(v);
    if (av && av->annotation().get() == a) return av;
  }
  return nullptr;
}

QVAnnotationView::ptr QVMapView::dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier) {
  auto it = m_reusePool.find(identifier);
  if (it == m_reusePool.end() || it->second.empty()) return nullptr;
  QVAnnotationView::ptr v = unpoolView(it, it->second.size() - 1);
  // The host's now: it may change it as it likes.
  m_defaultPins.erase(v);
  v->prepareForReuse();
  return v;
}

std::size_t QVMapView::reusePoolSize() const {
  return m_poolOrder.size();
}

// ---- selection ----

void QVMapView::selectAnnotation(const Annotation& a, bool animated) {
  if (!a || !hasAnnotation(a.get()) || a == m_selectedAnnotation) return;
  QVAnnotationView::ptr v = viewForAnnotation(a.get());
  if (!v) {
    // Out of sight: bring it to the centre, which makes its view.
    internalSetCenterCoordinate(a->coordinate(), false, false);
    updateReusingPool();
    v = viewForAnnotation(a.get());
    if (!v) return;
  }
  if (m_selectedAnnotation) deselectAnnotation(m_selectedAnnotation, false);
  if (!hasAnnotation(a.get()) || v->superview() != m_annotationFloor.get()) return;
  m_selectedAnnotation = a;
  m_annotationFloor->setSelectedAnnotationView(v);
  v->setSelected(true, animated);
}

void QVMapView::deselectAnnotation(const Annotation& a, bool animated) {
  if (!a || a != m_selectedAnnotation) return;
  QVAnnotationView::ptr v = viewForAnnotation(a.get());
  if (!v || v != m_annotationFloor->selectedAnnotationView()) return;
  m_selectedAnnotation = nullptr;
  m_annotationFloor->setSelectedAnnotationView(nullptr);
  v->setSelected(false, animated);
  updateReusingPool();
}

std::vector<QVMapView::Annotation> QVMapView::selectedAnnotations() const {
  if (!m_selectedAnnotation) return {};
  return {m_selectedAnnotation};
}

void QVMapView::setSelectedAnnotations(const std::vector<Annotation>& as) {
  if (!as.empty()) selectAnnotation(as.front(), false);
}

void QVMapView::didSelectAnnotationView(QVAnnotationView& v) {
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::didSelectAnnotationView))
    d->didSelectAnnotationView(*this, v);
}

void QVMapView::didDeselectAnnotationView(QVAnnotationView& v) {
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::didDeselectAnnotationView))
    d->didDeselectAnnotationView(*this, v);
}

void QVMapView::annotationViewDidChangeDragState(QVAnnotationView& v, QVAnnotationViewDragState newState,
                                                 QVAnnotationViewDragState oldState) {
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::annotationViewDidChangeDragState))
    d->annotationViewDidChangeDragState(*this, v, newState, oldState);
}

void QVMapView::annotationViewCalloutAccessoryControlTapped(QVAnnotationView& v, platform::ui::control& c) {
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::annotationViewCalloutAccessoryControlTapped))
    d->annotationViewCalloutAccessoryControlTapped(*this, v, c);
}

void QVMapView::annotationViewDidAnnotationViewCalloutTapped(QVAnnotationView& v) {
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::didAnnotationViewCalloutTapped))
    d->didAnnotationViewCalloutTapped(*this, v);
}

void QVMapView::annotationViewCalloutNeedsOffset(double dx, double dy) {
  // Before the camera is the engine's, screen points convert through the
  // engine's default camera, and a shift from there would replace the
  // host's pending centre: the bubble keeps its place.
  if (m_projectionState != 2) return;
  // The map centre's screen point moved against the offset the bubble needs.
  const QVMapStatus status = getMapStatus();
  const platform::ui::rect b = bounds();
  const platform::ui::point p{status.screenAnchor.x * b.width() - dx, status.screenAnchor.y * b.height() - dy};
  const CLLocationCoordinate2D c = convertPoint(p, this);
  if (CLLocationCoordinate2DIsValid(c)) setCenterCoordinate(c, true, true);
}

// ---- the reuse pool and placement ----

void QVMapView::updateReusingPool() {
  if (m_annotationArray.empty() || !m_annotationFloor) return;
  const VisibilityWindow visibility(*this);
  std::unordered_set<const QVAnnotation*> withView;
  withView.reserve(m_annotationFloor->subviews().size());
  std::vector<QVAnnotationView::ptr> recycled;
  for (const platform::ui::view::ptr& sub : m_annotationFloor->subviews()) {
    auto* v = dynamic_cast<QVAnnotationView*>(sub.get());
    if (!v || !v->annotation()) continue;
    withView.insert(v->annotation().get());
    if (v->annotation() != m_selectedAnnotation && !visibility.visible(*v->annotation())) {
      v->setAnnotation(nullptr);
      recycled.push_back(std::static_pointer_cast<QVAnnotationView>(sub));
    }
  }
  for (const QVAnnotationView::ptr& v : recycled) {
    v->remove_from_superview();
    poolView(v);
  }
  if (withView.size() == m_annotationArray.size()) return;
  // The ones that are near and have no view; the host may add or remove
  // annotations while it is asked for their views.
  std::vector<Annotation> near;
  for (const Annotation& a : m_annotationArray)
    if (!withView.count(a.get()) && visibility.visible(*a)) near.push_back(a);
  for (const Annotation& a : near) {
    if (!hasAnnotation(a.get()) || viewForAnnotation(a.get())) continue;
    if (QVAnnotationView::ptr v = doAddAnnotation(a)) {
      m_annotationFloor->add_subview(v);
      v->updateCenter();
    }
  }
}

void QVMapView::animationRenderOver() {
  platform::ui::transaction::begin();
  placeAnnotationViews();
  platform::ui::transaction::commit();
}

void QVMapView::placeAnnotationViews() {
  if (!m_annotationFloor) return;
  // Moved, not animated; placing a view calls nothing outside, so the tree
  // stays as it is during the walk.
  platform::ui::transaction::set_disable_actions(true);
  for (const platform::ui::view::ptr& v : m_annotationFloor->subviews())
    if (auto* a = dynamic_cast<QVAnnotationView*>(v.get())) a->updateCenter();
}

void QVMapView::showAnnotations(const std::vector<Annotation>& as, bool animated) {
  showAnnotations(as, {40, 40, 40, 40}, animated);
}

void QVMapView::showAnnotations(const std::vector<Annotation>& as, platform::ui::edge_insets padding, bool animated) {
  std::vector<CLLocationCoordinate2D> coordinates;
  for (const Annotation& a : as)
    if (a) coordinates.push_back(a->coordinate());
  showCoordinates(coordinates, padding, animated);
}

// ---- overlays ----

std::shared_ptr<QVOverlayView> QVMapView::viewForOverlay(const QVOverlay* o) const {
  return m_overlayContainer ? m_overlayContainer->drawableForOverlay(o) : nullptr;
}

std::shared_ptr<QVOverlayView> QVMapView::createDrawableForOverlay(const Overlay& o) {
  auto d = m_delegate.implementing(QVMapViewDelegateMethod::viewForOverlay);
  if (!d) return nullptr;
  std::shared_ptr<QVOverlayView> v = d->viewForOverlay(*this, o);
  if (v) v->setMapView(this);
  return v;
}

void QVMapView::overlayContainerAddedDrawables(const std::vector<std::shared_ptr<QVOverlayView>>& views) {
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::didAddOverlayViews))
    d->didAddOverlayViews(*this, views);
}

std::shared_ptr<QVOverlayView> QVMapView::userLocationCircleViewWithCircle(const std::shared_ptr<QVCircle>& c) {
  auto v = QVCircleView::initWithCircle(c);
  v->setLineWidth(0);
  v->setFillColor(platform::graphics::color::rgb(136 / 255.0, 166 / 255.0, 227 / 255.0, 0.3));
  v->setMapView(this);
  return v;
}
