#pragma once
// The navigation screen's panels along the drive example's emulated drive:
// the engine's callbacks (on its threads) are collected as moments of the
// drive, and afterwards, on the main thread, every panel is drawn for each
// moment into DIR/NN-<panel>[-landscape].png, as a navigation screen would
// show them at that change.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "navi/api/vexa_navi_info.hpp"
#include "navi/api/vexa_navi_values.hpp"
#include "platform/graphics/image.hpp"

namespace vexa_example {

// What the screen shows at one change of the drive.
struct PanelMoment {
  std::string why;  // the change: "turn", "lanes", "junction", "traffic", "camera"
  VexaNaviInfo info;
  std::optional<std::vector<std::string>> laneBack, laneSelect;
  std::optional<platform::graphics::image> junction;
  // The engine's picture format: 2 a vector junction, drawn square and
  // shown at its own aspect; 1 a raster junction, drawn for the panel.
  int junctionFormat = 1;
  std::vector<VexaNaviTrafficStatus> traffic;
  double drivenPercent = 0;
};

// Collects moments; any thread.
class PanelRecorder {
 public:
  void SetRouteLength(std::int64_t metres);
  // Every guidance record; `change` marks one the transcript shows.
  void Info(const VexaNaviInfo& info, bool change);
  void Lanes(std::vector<std::string> back, std::vector<std::string> select);
  void HideLanes();
  void Junction(platform::graphics::image picture, int format);
  void HideJunction();
  void Traffic(std::vector<VexaNaviTrafficStatus> statuses);
  // Stops collecting (the later drives are not drawn).
  void Stop();
  std::vector<PanelMoment> Moments();

 private:
  void Mark(const char* why);
  std::mutex m_mutex;
  PanelMoment m_now;
  std::vector<PanelMoment> m_moments;
  std::int64_t m_routeLength = 0;
  std::int64_t m_cameraKey = -1;
  std::int64_t m_junctionSegment = -1;  // the segment the junction picture came in
  bool m_stopped = false;
};

// Draws the moments; answers the number of pictures written, or -1 when the
// folder cannot be made or a panel cannot be built (told on stdout).
int WritePanels(const std::filesystem::path& folder, const std::vector<PanelMoment>& moments);

}  // namespace vexa_example
