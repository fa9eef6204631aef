#pragma once
// The annotation floor: a plain view over the map whose subviews are the
// annotation views; it keeps the selected one in front, and names the host
// its views report to (the map view that owns the floor).
//
// Main thread only.
//
// Ownership: owned by the map view, owns its subviews; its host (the map view) is not owned and is cleared by it.

#include <memory>

#include "platform/ui/view.hpp"

class QVAnnotationViewHost;

class QVAnnotationFloor : public platform::ui::view {
 public:
  using platform::ui::view::view;
  const std::shared_ptr<platform::ui::view>& selectedAnnotationView() const { return m_selected; }
  void setSelectedAnnotationView(std::shared_ptr<platform::ui::view> v);
  void did_add_subview(platform::ui::view& v) override;
  // Not owned: the map view that owns the floor sets itself.
  QVAnnotationViewHost* host() const { return m_host; }
  void setHost(QVAnnotationViewHost* host) { m_host = host; }

 private:
  std::shared_ptr<platform::ui::view> m_selected;
  QVAnnotationViewHost* m_host = nullptr;
};
