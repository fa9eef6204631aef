#include "mapkit/overlay/qv_overlay_container_view.hpp"

#include <algorithm>
#include <cmath>

QVMapRect QVCircle::boundingMapRect() const {
  if (!CLLocationCoordinate2DIsValid(m_coordinate) || !std::isfinite(m_radius) || m_radius < 0) return {};
  const QVMapPoint c = QVMapPointForCoordinate(m_coordinate);
  const double r = m_radius * QVMapPointsPerMeterAtLatitude(m_coordinate.latitude);
  if (!std::isfinite(r)) return {};
  return {{c.x - r, c.y - r}, {2 * r, 2 * r}};
}

bool QVOverlayContainerView::find(const QVOverlay* o, int& level, std::size_t& index) const {
  for (int l = 0; l < 2; ++l)
    for (std::size_t i = 0; i < m_levels[l].size(); ++i)
      if (m_levels[l][i].overlay.get() == o) {
        level = l;
        index = i;
        return true;
      }
  return false;
}

bool QVOverlayContainerView::contains(const QVOverlay* o) const {
  int l = 0;
  std::size_t i = 0;
  return find(o, l, i);
}

std::shared_ptr<QVOverlayView> QVOverlayContainerView::makeView(const Overlay& o, bool& report) {
  report = false;
  if (!m_delegate) return nullptr;
  if (m_delegate->isUserLocationCircle(o.get()) && !m_delegate->customizeUserLocationAccuracyCircleRepresentation()) {
    auto circle = std::dynamic_pointer_cast<QVCircle>(o);
    return circle ? m_delegate->userLocationCircleViewWithCircle(circle) : nullptr;
  }
  std::shared_ptr<QVOverlayView> v = m_delegate->createDrawableForOverlay(o);
  report = v != nullptr;
  return v;
}

std::shared_ptr<QVOverlayView> QVOverlayContainerView::insertEntry(const Overlay& o, std::size_t index, int level) {
  if (!o || !validLevel(level) || contains(o.get())) return nullptr;
  bool report = false;
  std::shared_ptr<QVOverlayView> v = makeView(o, report);
  // The delegate may have added the overlay itself meanwhile.
  if (contains(o.get())) return nullptr;
  std::vector<Entry>& entries = m_levels[level];
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(std::min(index, entries.size())), Entry{o, v});
  return report ? v : nullptr;
}

void QVOverlayContainerView::addOverlay(const Overlay& o, int level) {
  if (!validLevel(level)) return;
  if (std::shared_ptr<QVOverlayView> v = insertEntry(o, m_levels[level].size(), level))
    if (m_delegate) m_delegate->overlayContainerAddedDrawables({v});
}

void QVOverlayContainerView::addOverlays(const std::vector<Overlay>& os, int level) {
  if (!validLevel(level) || os.empty()) return;
  std::vector<std::shared_ptr<QVOverlayView>> made;
  for (const Overlay& o : os)
    if (std::shared_ptr<QVOverlayView> v = insertEntry(o, m_levels[level].size(), level)) made.push_back(v);
  if (!made.empty() && m_delegate) m_delegate->overlayContainerAddedDrawables(made);
}

void QVOverlayContainerView::insertOverlay(const Overlay& o, std::size_t index, int level) {
  if (std::shared_ptr<QVOverlayView> v = insertEntry(o, index, level))
    if (m_delegate) m_delegate->overlayContainerAddedDrawables({v});
}

void QVOverlayContainerView::removeOverlay(const Overlay& o) {
  int l = 0;
  std::size_t i = 0;
  if (o && find(o.get(), l, i)) m_levels[l].erase(m_levels[l].begin() + static_cast<std::ptrdiff_t>(i));
}

void QVOverlayContainerView::removeOverlays(const std::vector<Overlay>& os) {
  for (const Overlay& o : os) removeOverlay(o);
}

void QVOverlayContainerView::exchangeOverlayAtIndex(std::size_t a, std::size_t b) {
  std::vector<Entry>& entries = m_levels[0];
  if (a < entries.size() && b < entries.size()) std::swap(entries[a], entries[b]);
}

void QVOverlayContainerView::exchangeOverlay(const Overlay& a, const Overlay& b) {
  int la = 0, lb = 0;
  std::size_t ia = 0, ib = 0;
  if (!a || !b || !find(a.get(), la, ia) || !find(b.get(), lb, ib) || la != lb) return;
  std::swap(m_levels[la][ia], m_levels[lb][ib]);
}

void QVOverlayContainerView::insertOverlayAbove(const Overlay& o, const Overlay& sibling) {
  int l = 0;
  std::size_t i = 0;
  if (sibling && find(sibling.get(), l, i)) insertOverlay(o, i + 1, l);
}

void QVOverlayContainerView::insertOverlayBelow(const Overlay& o, const Overlay& sibling) {
  int l = 0;
  std::size_t i = 0;
  if (sibling && find(sibling.get(), l, i)) insertOverlay(o, i, l);
}

std::vector<QVOverlayContainerView::Overlay> QVOverlayContainerView::overlaysInLevel(int level) const {
  std::vector<Overlay> out;
  if (!validLevel(level)) return out;
  for (const Entry& e : m_levels[level]) out.push_back(e.overlay);
  return out;
}

std::vector<QVOverlayContainerView::Overlay> QVOverlayContainerView::overlays() const {
  std::vector<Overlay> out = overlaysInLevel(0);
  for (const Entry& e : m_levels[1]) out.push_back(e.overlay);
  return out;
}

std::shared_ptr<QVOverlayView> QVOverlayContainerView::drawableForOverlay(const QVOverlay* o) const {
  int l = 0;
  std::size_t i = 0;
  return o && find(o, l, i) ? m_levels[l][i].view : nullptr;
}

void QVOverlayContainerView::drawOverlaysInLevel(int level) {
  if (!validLevel(level)) return;
  if (m_delegate == nullptr) throw std::logic_error("overlayContainer delegate nil error");
  const QVMapRect visible = m_delegate->visibleMapRect();
  // The rect the overlays are culled against: half its size more each side.
  const QVMapRect grown = QVMapRectInset(visible, -visible.size.width / 2, -visible.size.height / 2);
  ++m_draws[level];
  // A view may change the list while it draws: draw from a copy.
  const std::vector<Entry> entries = m_levels[level];
  for (const Entry& e : entries)
    if (e.view && QVMapRectIntersectsRect(e.overlay->boundingMapRect(), grown)) e.view->glRender();
}

void QVOverlayContainerView::referenceDidChange() {
  ++m_referenceChanges;
  for (const std::vector<Entry>& entries : m_levels)
    for (const Entry& e : entries)
      if (e.view) e.view->referenceDidChange();
}
