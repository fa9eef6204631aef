// Route data as the navigation panels are handed it: the bytes become the
// two lane lists (texts of any bytes, split at 0x00, the selection list
// after a 0x01), traffic statuses (pairs of 64-bit status and length), a
// driven fraction (any double, NaN included) and a guidance record's
// distances, times and camera values. The lane strip, the traffic bar and
// the head-up display are updated and drawn onto a canvas that checks where
// they draw: lanes only inside the strip, at most 16 of them; traffic fills
// inside the bar's inner area (a 1-point sliver may reach 1 point past its
// bottom); nothing may crash.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "navi/ui/vexa_navi_canvas.hpp"
#include "navi/ui/vexa_navi_hud_view.hpp"
#include "navi/ui/vexa_navi_lane_info_view.hpp"
#include "navi/ui/vexa_navi_traffic_bar_view.hpp"
#include "navi/ui/vexa_navi_ui_support.hpp"

namespace {

// A recording canvas that also checks every rectangle against a bound.
class BoundedCanvas final : public navi::ui::VexaNaviCanvas {
 public:
  explicit BoundedCanvas(platform::ui::rect bound) : m_bound(bound) {}
  void saveState() override {}
  void restoreState() override {}
  void translate(double, double) override {}
  void scale(double, double) override {}
  void fillRect(const rect& r, color, double) override { check(r); }
  void clearRect(const rect& r) override { check(r); }
  void drawPicture(const platform::graphics::picture::ptr&, const rect& r) override { check(r); }
  void strokeLines(const std::vector<std::pair<point, point>>&, color, double) override {}
  void strokeDashedLine(point from, point to, double, color, double, double) override {
    check({from.x, from.y, 0, to.y - from.y});
  }
  void gradientInQuad(const point (&)[4], point, point, color, color) override {}
  void drawText(const std::string&, const font&, point, color) override {}
  void drawTextShrunk(const std::string&, const font&, point, double, double, color) override {}

 private:
  void check(const rect& r) const {
    const double slack = 1e-6;
    if (!(r.x() >= m_bound.x() - slack && r.y() >= m_bound.y() - slack &&
          r.x() + r.width() <= m_bound.x() + m_bound.width() + slack &&
          r.y() + r.height() <= m_bound.y() + m_bound.height() + slack)) {
      std::abort();
    }
  }
  rect m_bound;
};

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  template <class T>
  T take() {
    T v{};
    if (at + sizeof v <= size) std::memcpy(&v, data + at, sizeof v);
    at += sizeof v;
    return v;
  }
};

const VexaNaviResourceReader& Pictures() {
  static VexaNaviResourceReader reader([] {
    VexaNaviResourceReader::Environment env;
    env.mainBundle = std::filesystem::path(VEXA_SOURCE_DIR) / "navi" / "resources";
    env.log = [](const std::string&) {};
    env.showAlert = [](const VexaNaviAlert&) {};
    return env;
  }());
  navi::ui::SetResourceReader(&reader);
  return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Pictures();
  // Lanes: texts up to the first 0x02 byte.
  std::vector<std::string> back, select;
  std::vector<std::string>* list = &back;
  std::string text;
  std::size_t at = 0;
  for (; at < size && data[at] != 0x02; ++at) {
    if (data[at] == 0x00 || data[at] == 0x01) {
      list->push_back(text);
      text.clear();
      if (data[at] == 0x01) list = &select;
    } else {
      text += static_cast<char>(data[at]);
    }
  }
  list->push_back(text);
  auto lanes = VexaNaviLaneInfoView::make();
  lanes->updateLaneInfoViewWithLaneBackInfo(back, select);
  if (lanes->count() < 0 || lanes->count() > VexaNaviLaneInfoView::kMaxLanes ||
      lanes->bounds().width() != lanes->count() * 23 + 4) {
    std::abort();
  }
  BoundedCanvas laneCanvas(lanes->bounds());
  lanes->drawLanes(laneCanvas, lanes->bounds());

  Reader r{data, size, at + 1};
  const double percent = r.take<double>();
  const std::uint8_t count = r.take<std::uint8_t>();
  std::vector<VexaNaviTrafficStatus> statuses;
  for (int i = 0; i < count && r.at < size; ++i) {
    VexaNaviTrafficStatus s;
    s.setStatus(r.take<std::int64_t>());
    s.setLength(r.take<std::int64_t>());
    statuses.push_back(s);
  }
  auto bar = VexaNaviTrafficBarView::make({0, 0, 25, 260});
  if (!bar) std::abort();
  bar->updateTrafficBarWithTrafficStatuses(statuses);
  bar->updateTrafficBarWithCarPositionPercent(percent);
  if (!std::isfinite(bar->carView()->center().y) || bar->carView()->center().y < 14 || bar->carView()->center().y > 266) {
    std::abort();
  }
  BoundedCanvas barCanvas({0, 0, 25, 261});
  bar->drawBar(barCanvas, bar->bounds());

  VexaNaviInfo info;
  info.setIconType(r.take<std::int64_t>());
  info.setSegmentRemainDistance(r.take<std::int64_t>());
  info.setRouteRemainDistance(r.take<std::int64_t>());
  info.setRouteRemainTime(r.take<std::int64_t>());
  info.setCameraDistance(r.take<std::int64_t>());
  info.setCameraType(r.take<std::int64_t>());
  info.setCameraLimitSpeed(r.take<std::int64_t>());
  info.setNextRoadName(std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64)));
  static auto hud = VexaNaviHUDView::make({0, 0, 320, 480});
  hud->updateHUDViewWithNaviInfo(info);
  navi::ui::VexaNaviRecordingCanvas hudCanvas;
  hud->drawHUD(hudCanvas, hud->bounds());
  return 0;
}
