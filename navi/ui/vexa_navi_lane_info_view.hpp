#pragma once
// The lanes of the road ahead as a strip of lane pictures, 23 points a lane
// and 38 high, each lane plain or, when the route recommends it,
// highlighted, with dashed separators. The strip sizes itself from its lane
// count; the navigation view only places its centre. Main thread only.
//
// Lane codes come from route data: each is read as one or two hexadecimal
// digits (upper case too); anything else counts as "f", which marks the end
// of the lanes in the first list and a lane that is not recommended in the
// second. A selection list shorter than the lanes counts the missing
// entries as "f". At most kMaxLanes lanes are drawn.
//
// Ownership: owned by the navigation view; lane texts are copied.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "navi/ui/vexa_navi_canvas.hpp"
#include "platform/ui/view.hpp"

class VexaNaviLaneInfoView : public platform::ui::view {
 public:
  static constexpr std::int32_t kMaxLanes = 16;
  static std::shared_ptr<VexaNaviLaneInfoView> make();
  VexaNaviLaneInfoView();

  void updateLaneInfoViewWithLaneBackInfo(const std::vector<std::string>& laneBackInfo,
                                          const std::vector<std::string>& laneSelectInfo);
  const std::vector<std::string>& laneBackInfo() const { return m_laneBackInfo; }
  void setLaneBackInfo(std::vector<std::string> info) { m_laneBackInfo = std::move(info); }
  const std::vector<std::string>& laneSelectInfo() const { return m_laneSelectInfo; }
  void setLaneSelectInfo(std::vector<std::string> info) { m_laneSelectInfo = std::move(info); }
  std::int32_t count() const { return m_count; }
  // Counts the lanes and sizes the bounds: count × 23 + 4 by 38.
  void updateViewBounds();

  void draw_rect(platform::graphics::context& c, const platform::ui::rect& dirty) override;
  // The strip's drawing of `r`, onto any canvas.
  void drawLanes(navi::ui::VexaNaviCanvas& canvas, const platform::ui::rect& r);

 private:
  std::vector<std::string> m_laneBackInfo;
  std::vector<std::string> m_laneSelectInfo;
  std::int32_t m_count = 0;
  platform::graphics::picture::ptr m_backgroundImage;
};
