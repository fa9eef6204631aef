#pragma once
// The traffic along the whole route as a narrow vertical bar: the start at
// the bottom, the destination at the top, each stretch in the colour of its
// traffic status and as high as its share of the route, the driven part in
// grey, and the car's cursor at the boundary. Main thread only.
//
// Statuses come from route data: lengths of 0 or less count as 0, the total
// is summed without overflow, and a route without length is drawn as one
// stretch without data. The driven fraction is kept as given, but drawn
// and placed clamped to 0..1 (not a number counts as 0).
//
// Ownership: owned by the navigation view; statuses are copied in.

#include <memory>
#include <optional>
#include <vector>

#include "navi/api/vexa_navi_values.hpp"
#include "navi/ui/vexa_navi_canvas.hpp"
#include "platform/ui/controls.hpp"

class VexaNaviTrafficBarView : public platform::ui::view {
 public:
  using rect = platform::ui::rect;
  // Nothing when the bar's frame picture is missing from the bundle.
  static std::shared_ptr<VexaNaviTrafficBarView> make(const rect& frame = {});
  explicit VexaNaviTrafficBarView(const rect& frame);

  void updateTrafficBarWithTrafficStatuses(const std::optional<std::vector<VexaNaviTrafficStatus>>& statuses);
  const std::vector<VexaNaviTrafficStatus>& trafficStatuses() const { return m_trafficStatuses; }
  void updateTrafficBarWithCarPositionPercent(double percent);
  double posPercent() const { return m_posPercent; }
  bool showCar() const { return m_showCar; }
  void setShowCar(bool show);
  bool hiddenForcible() const { return m_hiddenForcible; }
  // Takes effect at the next set_hidden.
  void setHiddenForcible(bool forcible) { m_hiddenForcible = forcible; }
  void set_hidden(bool hidden) override;

  static platform::graphics::color getColorWithStatus(std::int64_t status);

  void layout_subviews() override;
  void draw_rect(platform::graphics::context& c, const rect& dirty) override;
  // The bar's drawing of `r`, onto any canvas.
  void drawBar(navi::ui::VexaNaviCanvas& canvas, const rect& r);
  const std::shared_ptr<platform::ui::image_view>& carView() const { return m_carView; }

 private:
  bool createTrafficBarView();
  double drawnPercent() const;

  std::vector<VexaNaviTrafficStatus> m_trafficStatuses;
  double m_posPercent = 0;
  bool m_showCar = true;
  bool m_hiddenForcible = false;
  platform::graphics::picture::ptr m_backgroundImage;
  std::shared_ptr<platform::ui::image_view> m_carView;
};
