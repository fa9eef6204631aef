#pragma once
// The overlay container of the map view: every overlay with the GL view that
// draws it, in two levels drawn into the engine's frame: level 0 at render
// stage 3 (under the labels), level 1 at stage 5 (above everything). Within
// a level the first overlay is drawn first (lowest). The container issues no
// GL call itself; it is a view object that is never added to the view tree.
//
// An overlay lies at most once in the container, and each has a view of its
// own: the delegate is asked for it on insertion (the accuracy circle of the
// user location gets the map view's own view unless the host draws it
// itself, and is never announced); an overlay without a view is not added
// (logged).
// A view already serving another overlay is refused with a log line.
// Ground overlays go to level 0 and every other overlay to level 1 unless
// the caller names a level. Drawing culls by the visible map rect grown to
// twice its width and height about its centre.
//
// Nil arguments, unknown overlays, levels other than 0 and 1 and indices out
// of range are ignored. Changes made while a level draws (from a view's
// glRender) take effect from the next draw: the level draws from a snapshot.
//
// Main thread only (inside the frame loop for drawing).
//
// Ownership: owned by the map view; overlays and their views are shared; its delegate is not owned.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "mapkit/mapview/qv_geometry.hpp"
#include "mapkit/overlay/qv_overlay_view.hpp"
#include "platform/ui/view.hpp"

// The rect overlays are culled by: the visible map rect grown to twice its
// width and height about its centre, so lines just off screen stay drawn
// while the map pans.
QVMapRect QVOverlayCullingRect(const QVMapRect& visible);
// Whether an overlay's bounding rect reaches into the culling rect. Edges
// count: a line along a parallel or a meridian has a box of no height or no
// width and is still drawn. Non-finite boxes and empty culling rects meet
// nothing.
bool QVOverlayReachesInto(const QVMapRect& box, const QVMapRect& culling);

class QVOverlayContainerViewDelegate {
 public:
  virtual ~QVOverlayContainerViewDelegate() = default;
  virtual QVMapRect visibleMapRect() = 0;
  virtual std::shared_ptr<QVOverlayView> createDrawableForOverlay(const std::shared_ptr<QVOverlay>&) = 0;
  virtual void overlayContainerAddedDrawables(const std::vector<std::shared_ptr<QVOverlayView>>&) = 0;
  virtual bool isUserLocationCircle(const QVOverlay*) = 0;
  virtual bool customizeUserLocationAccuracyCircleRepresentation() = 0;
  virtual std::shared_ptr<QVOverlayView> userLocationCircleViewWithCircle(const std::shared_ptr<QVCircle>&) = 0;
};

class QVOverlayContainerView : public platform::ui::view {
 public:
  using Overlay = std::shared_ptr<QVOverlay>;
  using Drawable = std::shared_ptr<QVOverlayView>;
  // The index reported for an overlay that is not found.
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());

  using platform::ui::view::view;
  QVOverlayContainerViewDelegate* delegate() const { return m_delegate; }
  void setDelegate(QVOverlayContainerViewDelegate* d) { m_delegate = d; }  // not owned

  // Ground overlays into level 0, others into level 1.
  void addOverlay(const Overlay& o);
  void addOverlays(const std::vector<Overlay>& os);
  void addOverlay(const Overlay& o, int level);
  // The batch form: one added-views call at the end (also when none was
  // made); it does not treat the accuracy circle apart.
  void addOverlays(const std::vector<Overlay>& os, int level);
  void removeOverlay(const Overlay& o);
  void removeOverlays(const std::vector<Overlay>& os);
  // An index past the level's count appends.
  void insertOverlay(const Overlay& o, std::size_t index, int level);
  void insertOverlay(const Overlay& o, std::size_t index);
  // In level 1.
  void exchangeOverlayAtIndex(std::size_t a, std::size_t b) { exchangeOverlayAtIndex(a, b, 1); }
  void exchangeOverlayAtIndex(std::size_t a, std::size_t b, int level);
  // In one level they swap; across levels each is inserted anew at the
  // other's place (with a new view).
  void exchangeOverlay(const Overlay& a, const Overlay& b);
  // Into the sibling's level, above (after) or below it; nothing when the
  // sibling is absent.
  void insertOverlayAbove(const Overlay& o, const Overlay& sibling);
  void insertOverlayBelow(const Overlay& o, const Overlay& sibling);

  // Level 0 then level 1.
  std::vector<Overlay> overlays() const;
  // A level below 0 is 0, above 1 is 1.
  std::vector<Overlay> overlaysInLevel(int level) const;
  Overlay overlayForIndex(std::size_t index, int level) const;
  // Level 0 and kNotFound when absent.
  bool checkLevel(int& level, std::size_t& index, const QVOverlay* o) const;
  bool existsOverlay(const QVOverlay* o) const;
  Drawable drawableForOverlay(const QVOverlay* o) const;
  // The delegate's visible map rect grown by half its size on every side.
  QVMapRect visibleMapRect() const;

  // Levels 0 and 1; std::logic_error without a delegate.
  void drawOverlaysInLevel(int level);
  // Every view of level 0, then of level 1, recomputes its GL points.
  void referenceDidChange();

 private:
  struct Entry {
    Overlay overlay;
    Drawable view;
  };
  static bool validLevel(int level) { return level == 0 || level == 1; }
  static int defaultLevel(const Overlay& o);
  bool viewInUse(const QVOverlayView* v) const;
  // Inserts at `index` (clamped) and gives the view its GL points; false
  // for a view already in use.
  bool insertOverlayWithDrawable(const Overlay& o, const Drawable& v, std::size_t index, int level);
  void removeOverlayWithDrawable(int level, std::size_t index);

  QVOverlayContainerViewDelegate* m_delegate = nullptr;
  std::vector<Entry> m_levels[2];
};
