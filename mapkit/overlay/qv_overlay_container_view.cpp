/*
 * Keeps overlays in two ordered levels, each entry pairing an overlay with the view that draws it,
 * and draws the entries near the visible map area. Additions pass through the delegate, which
 * supplies the view; the pair is then stored and the view told to refresh its reference data. An
 * overlay is held at most once across both levels, compared by pointer. Delegate and view calls
 * may change the container while it works, so lookups are repeated after a view is obtained and
 * drawing walks copies of the entries.
 */
#include "mapkit/overlay/qv_overlay_container_view.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Ground overlays go to level 0 and everything else to level 1.
int QVOverlayContainerView::defaultLevel(const Overlay& o) {
  return dynamic_cast<const QVGroundOverlay*>(o.get()) != nullptr ? 0 : 1;
}

// Searches both levels by pointer identity. On a miss or a null pointer, level is 0 and index is
// kNotFound, so the index may be used only when the result is true.
bool QVOverlayContainerView::checkLevel(int& level, std::size_t& index, const QVOverlay* o) const {
  level = 0;
  index = kNotFound;
  if (o == nullptr) return false;
  for (int l = 0; l < 2; ++l)
    for (std::size_t i = 0; i < m_levels[l].size(); ++i)
      if (m_levels[l][i].overlay.get() == o) {
        level = l;
        index = i;
        return true;
      }
  return false;
}

bool QVOverlayContainerView::existsOverlay(const QVOverlay* o) const {
  int l = 0;
  std::size_t i = 0;
  return checkLevel(l, i, o);
}

bool QVOverlayContainerView::viewInUse(const QVOverlayView* v) const {
  for (const std::vector<Entry>& entries : m_levels)
    for (const Entry& e : entries)
      if (e.view.get() == v) return true;
  return false;
}

// Callers must pass a valid level and a non-null view. A refusal leaves the level unchanged.
bool QVOverlayContainerView::insertOverlayWithDrawable(const Overlay& o, const Drawable& v, std::size_t index,
                                                       int level) {
  // One view object cannot draw two overlays: the second is refused rather
  // than left to corrupt the level.
  if (viewInUse(v.get())) {
    QVLog("QVOverlayContainerView: the view given for an overlay already draws another one; the overlay is not added");
    return false;
  }
  std::vector<Entry>& entries = m_levels[level];
  // The index is clamped here because the level may have shrunk since the caller chose it: index 5
  // in a level of 2 entries appends at 2.
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(std::min(index, entries.size())), Entry{o, v});
  // Its GL points exist before its first frame.
  v->referenceDidChange();
  return true;
}

void QVOverlayContainerView::removeOverlayWithDrawable(int level, std::size_t index) {
  std::vector<Entry>& entries = m_levels[level];
  // Released after the level is consistent again.
  const Entry gone = entries[index];
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
}

void QVOverlayContainerView::addOverlay(const Overlay& o) {
  if (o) addOverlay(o, defaultLevel(o));
}

void QVOverlayContainerView::addOverlays(const std::vector<Overlay>& os) {
  if (os.empty()) return;
  std::vector<Overlay> ground, others;
  for (const Overlay& o : os) {
    if (!o) continue;
    (defaultLevel(o) == 0 ? ground : others).push_back(o);
  }
  // Each group keeps its input order, and the delegate is notified separately for each group that
  // is not empty.
  addOverlays(ground, 0);
  addOverlays(others, 1);
}

void QVOverlayContainerView::addOverlay(const Overlay& o, int level) {
  if (!validLevel(level)) return;
  insertOverlay(o, m_levels[level].size(), level);
}

void QVOverlayContainerView::addOverlays(const std::vector<Overlay>& os, int level) {
  if (!validLevel(level) || os.empty() || m_delegate == nullptr) return;
  std::vector<Drawable> made;
  for (const Overlay& o : os) {
    // Also drops repeats inside the list, since the first occurrence is already stored when the
    // second is reached.
    if (!o || existsOverlay(o.get())) continue;
    Drawable v = m_delegate->createDrawableForOverlay(o);
    if (!v) QVLog("QVOverlayContainerView: no view was given for an overlay; it is not added");
    // The delegate may have added the overlay itself meanwhile.
    if (!v || existsOverlay(o.get())) continue;
    if (insertOverlayWithDrawable(o, v, m_levels[level].size(), level)) made.push_back(v);
  }
  m_delegate->overlayContainerAddedDrawables(made);
}

void QVOverlayContainerView::insertOverlay(const Overlay& o, std::size_t index) {
  if (o) insertOverlay(o, index, defaultLevel(o));
}

void QVOverlayContainerView::insertOverlay(const Overlay& o, std::size_t index, int level) {
  if (!o || !validLevel(level) || existsOverlay(o.get()) || m_delegate == nullptr) return;
  // The user location circle is added without notifying the delegate. If the delegate declines to
  // customize it, the default circle view is requested instead, which works only for a QVCircle;
  // any other type ends up with no view and is not added.
  bool useHostView = true, notify = true;
  if (m_delegate->isUserLocationCircle(o.get())) {
    useHostView = m_delegate->customizeUserLocationAccuracyCircleRepresentation();
    notify = false;
  }
  Drawable v;
  if (useHostView) {
    v = m_delegate->createDrawableForOverlay(o);
  } else if (auto circle = std::dynamic_pointer_cast<QVCircle>(o)) {
    v = m_delegate->userLocationCircleViewWithCircle(circle);
  }
  if (!v) {
    QVLog("QVOverlayContainerView: no view was given for an overlay; it is not added");
    return;
  }
  // Creating the view may have added this overlay already; the new view is then dropped and the
  // existing entry stays.
  if (existsOverlay(o.get()) || !insertOverlayWithDrawable(o, v, index, level)) return;
  if (notify && m_delegate) m_delegate->overlayContainerAddedDrawables({v});
}

void QVOverlayContainerView::removeOverlay(const Overlay& o) {
  int l = 0;
  std::size_t i = 0;
  if (o && checkLevel(l, i, o.get())) removeOverlayWithDrawable(l, i);
}

void QVOverlayContainerView::removeOverlays(const std::vector<Overlay>& os) {
  // The caller may pass overlays() of this container: walk a copy.
  const std::vector<Overlay> copy = os;
  for (const Overlay& o : copy) removeOverlay(o);
}

void QVOverlayContainerView::exchangeOverlayAtIndex(std::size_t a, std::size_t b, int level) {
  if (a == b || !validLevel(level)) return;
  std::vector<Entry>& entries = m_levels[level];
  // Swaps overlay and view together, so no new view is requested; an index out of range changes
  // nothing.
  if (a < entries.size() && b < entries.size()) std::swap(entries[a], entries[b]);
}

void QVOverlayContainerView::exchangeOverlay(const Overlay& a, const Overlay& b) {
  int la = 0, lb = 0;
  std::size_t ia = 0, ib = 0;
  if (!a || !b || !checkLevel(la, ia, a.get()) || !checkLevel(lb, ib, b.get()))
    return;
  if (la == lb) {
    exchangeOverlayAtIndex(ia, ib, la);
    return;
  }
  // Kept alive across their removal.
  const Overlay keepA = a, keepB = b;
  removeOverlay(keepA);
  removeOverlay(keepB);
  // Each level lost exactly one entry, so the saved indices still fit. With a at level 0 index 2
  // and b at level 1 index 0, a lands at level 1 index 0 and b at level 0 index 2. Both get views
  // requested anew from the delegate.
  insertOverlay(keepA, ib, lb);
  insertOverlay(keepB, ia, la);
}

// The new overlay takes the sibling's level, not its default one. An overlay already in the
// container is not moved, because insertOverlay ignores it.
void QVOverlayContainerView::insertOverlayAbove(const Overlay& o, const Overlay& sibling) {
  int l = 0;
  std::size_t i = 0;
  if (o && sibling && checkLevel(l, i, sibling.get())) insertOverlay(o, i + 1, l);
}

void QVOverlayContainerView::insertOverlayBelow(const Overlay& o, const Overlay& sibling) {
  int l = 0;
  std::size_t i = 0;
  if (o && sibling && checkLevel(l, i, sibling.get())) insertOverlay(o, i, l);
}

std::vector<QVOverlayContainerView::Overlay> QVOverlayContainerView::overlaysInLevel(int level) const {
  // Unlike the other level lookups, a level out of range is clamped rather than refused: -1 reads
  // level 0 and 5 reads level 1.
  const int l = std::clamp(level, 0, 1);
  std::vector<Overlay> out;
  out.reserve(m_levels[l].size());
  for (const Entry& e : m_levels[l]) out.push_back(e.overlay);
  return out;
}

std::vector<QVOverlayContainerView::Overlay> QVOverlayContainerView::overlays() const {
  std::vector<Overlay> out = overlaysInLevel(0);
  for (const Entry& e : m_levels[1]) out.push_back(e.overlay);
  return out;
}

QVOverlayContainerView::Overlay QVOverlayContainerView::overlayForIndex(std::size_t index, int level) const {
  if (!validLevel(level) || index >= m_levels[level].size()) return nullptr;
  return m_levels[level][index].overlay;
}

QVOverlayContainerView::Drawable QVOverlayContainerView::drawableForOverlay(const QVOverlay* o) const {
  int l = 0;
  std::size_t i = 0;
  return checkLevel(l, i, o) ? m_levels[l][i].view : nullptr;
}

QVMapRect QVOverlayCullingRect(const QVMapRect& visible) {
  // The negative insets ask for a margin of half the visible size on each side: for 100 by 60 they
  // are -50 and -30.
  return QVMapRectInset(visible, -visible.size.width / 2, -visible.size.height / 2);
}

QVMapRect QVOverlayContainerView::visibleMapRect() const {
  return QVOverlayCullingRect(m_delegate ? m_delegate->visibleMapRect() : QVMapRect{});
}

// Touching edges count as reaching: x spans 0..10 and 10..20 meet. A box of zero width or height
// passes, so a perfectly straight line can still be drawn, while the culling area must have
// positive size.
bool QVOverlayReachesInto(const QVMapRect& box, const QVMapRect& culling) {
  const double bx0 = box.origin.x, by0 = box.origin.y;
  const double bx1 = bx0 + box.size.width, by1 = by0 + box.size.height;
  const double cx0 = culling.origin.x, cy0 = culling.origin.y;
  const double cx1 = cx0 + culling.size.width, cy1 = cy0 + culling.size.height;
  // Testing the far corners also catches an origin plus size that overflows.
  if (!std::isfinite(bx0) || !std::isfinite(by0) || !std::isfinite(bx1) || !std::isfinite(by1)) return false;
  // Written as negated comparisons so that a NaN size is refused too.
  if (!(box.size.width >= 0) || !(box.size.height >= 0) || !(culling.size.width > 0) || !(culling.size.height > 0))
    return false;
  return bx0 <= cx1 && cx0 <= bx1 && by0 <= cy1 && cy0 <= by1;
}

void QVOverlayContainerView::drawOverlaysInLevel(int level) {
  // Checked before the level, so a missing delegate throws even for an invalid level.
  if (m_delegate == nullptr) throw std::logic_error("overlayContainer delegate nil error!");
  if (!validLevel(level)) return;
  const QVMapRect culling = visibleMapRect();
  // A view may add or remove overlays while it draws: draw from a snapshot
  // (which also keeps every view alive until it has drawn).
  const std::vector<Entry> entries = m_levels[level];
  for (const Entry& e : entries) {
    if (!e.view) continue;
    // The box comes from the overlay the view reports, not from the entry; a view reporting none
    // is skipped.
    const QVOverlay* o = e.view->overlay().get();
    if (o != nullptr && QVOverlayReachesInto(o->boundingMapRect(), culling)) e.view->glRender();
  }
}

void QVOverlayContainerView::referenceDidChange() {
  // Copies both levels because a callback may change them. A view inserted meanwhile is not
  // visited here, but insertion has already notified it.
  const std::vector<Entry> entries[2] = {m_levels[0], m_levels[1]};
  for (const std::vector<Entry>& level : entries)
    for (const Entry& e : level)
      if (e.view) e.view->referenceDidChange();
}
