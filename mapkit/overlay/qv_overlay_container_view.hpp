#pragma once
// The overlay container of the map view: the overlay views that draw into
// the map's GL frame at render stages 3 (level 0) and 5 (level 1). It is a
// view object that is never added to the view tree.
//
// Minimal module: it holds no overlays yet; drawOverlaysInLevel asks its
// delegate for the visible map rect as the full module does and draws
// nothing; the overlay list and its forwarding are not built yet.
//
// Main thread only (inside the frame loop for drawing).

#include <memory>
#include <stdexcept>

#include "mapkit/mapview/qv_geometry.hpp"
#include "platform/ui/view.hpp"

class QVOverlayContainerViewDelegate {
 public:
  virtual ~QVOverlayContainerViewDelegate() = default;
  virtual QVMapRect visibleMapRect() = 0;
};

class QVOverlayContainerView : public platform::ui::view {
 public:
  using platform::ui::view::view;
  QVOverlayContainerViewDelegate* delegate() const { return m_delegate; }
  void setDelegate(QVOverlayContainerViewDelegate* d) { m_delegate = d; }  // not owned

  // Levels 0 and 1; std::logic_error without a delegate.
  void drawOverlaysInLevel(int level);
  // Overlay views drop their cached GL points.
  void referenceDidChange() { ++m_referenceChanges; }

  int drawCalls(int level) const { return level == 0 ? m_draws[0] : level == 1 ? m_draws[1] : 0; }
  int referenceChanges() const { return m_referenceChanges; }

 private:
  QVOverlayContainerViewDelegate* m_delegate = nullptr;
  int m_draws[2] = {0, 0};
  int m_referenceChanges = 0;
};
