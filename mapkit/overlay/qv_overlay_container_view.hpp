#pragma once
// The overlay container of the map view: the overlays in two levels (0 under
// the labels, 1 above them) with a view each, drawn into the map's GL frame
// at render stages 3 (level 0) and 5 (level 1). It is a view object that is
// never added to the view tree. An overlay is held once (identity) in one
// level; other levels, overlays already present and missing overlays are
// ignored.
//
// On inserting it asks the delegate for the overlay's view: the accuracy
// circle's own view while the host does not customise it (not reported),
// otherwise createDrawableForOverlay (a view that came back is reported with
// overlayContainerAddedDrawables, one array per call). An overlay without a
// view is kept and draws nothing.
//
// Main thread only (inside the frame loop for drawing).

#include <memory>
#include <stdexcept>
#include <vector>

#include "mapkit/mapview/qv_geometry.hpp"
#include "mapkit/overlay/qv_overlay_view.hpp"
#include "platform/ui/view.hpp"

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
  using platform::ui::view::view;
  QVOverlayContainerViewDelegate* delegate() const { return m_delegate; }
  void setDelegate(QVOverlayContainerViewDelegate* d) { m_delegate = d; }  // not owned

  void addOverlay(const Overlay& o) { addOverlay(o, 0); }
  void addOverlays(const std::vector<Overlay>& os) { addOverlays(os, 0); }
  void addOverlay(const Overlay& o, int level);
  void addOverlays(const std::vector<Overlay>& os, int level);
  void removeOverlay(const Overlay& o);
  void removeOverlays(const std::vector<Overlay>& os);
  void insertOverlay(const Overlay& o, std::size_t index, int level);
  void insertOverlay(const Overlay& o, std::size_t index) { insertOverlay(o, index, 0); }
  // Within one level; indices out of range do nothing.
  void exchangeOverlayAtIndex(std::size_t a, std::size_t b);
  void exchangeOverlay(const Overlay& a, const Overlay& b);
  // Into the sibling's level, next to it; nothing when the sibling is absent.
  void insertOverlayAbove(const Overlay& o, const Overlay& sibling);
  void insertOverlayBelow(const Overlay& o, const Overlay& sibling);
  // Level 0 then level 1.
  std::vector<Overlay> overlays() const;
  std::vector<Overlay> overlaysInLevel(int level) const;
  std::shared_ptr<QVOverlayView> drawableForOverlay(const QVOverlay* o) const;

  // Levels 0 and 1; std::logic_error without a delegate.
  void drawOverlaysInLevel(int level);
  // Every overlay view drops its cached GL points.
  void referenceDidChange();

  int drawCalls(int level) const { return level == 0 ? m_draws[0] : level == 1 ? m_draws[1] : 0; }
  int referenceChanges() const { return m_referenceChanges; }

 private:
  struct Entry {
    Overlay overlay;
    std::shared_ptr<QVOverlayView> view;
  };
  static bool validLevel(int level) { return level == 0 || level == 1; }
  bool contains(const QVOverlay* o) const;
  // The overlay's level and index, or false.
  bool find(const QVOverlay* o, int& level, std::size_t& index) const;
  std::shared_ptr<QVOverlayView> makeView(const Overlay& o, bool& report);
  // Inserts at `index` (clamped); the view made, when it is to be reported.
  std::shared_ptr<QVOverlayView> insertEntry(const Overlay& o, std::size_t index, int level);

  QVOverlayContainerViewDelegate* m_delegate = nullptr;
  std::vector<Entry> m_levels[2];
  int m_draws[2] = {0, 0};
  int m_referenceChanges = 0;
};
