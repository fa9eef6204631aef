/*
 * Collects a drive as a list of moments and later replays them into PNG files. The recorder keeps
 * one running state under a mutex; its callbacks change that state, and those that count as a
 * change append a full copy of it. SetRouteLength has to come before Info for the driven share to
 * be more than 0. WritePanels then feeds the copies, in order, through one set of views and takes
 * a snapshot after each feeding.
 */
#include "examples/drive_panels.hpp"

#include <cstdio>
#include <system_error>

#include "navi/ui/vexa_navi_bottom_bar_view.hpp"
#include "navi/ui/vexa_navi_cross_image_view.hpp"
#include "navi/ui/vexa_navi_hud_view.hpp"
#include "navi/ui/vexa_navi_lane_info_view.hpp"
#include "navi/ui/vexa_navi_map_controls.hpp"
#include "navi/ui/vexa_navi_speed_view.hpp"
#include "navi/ui/vexa_navi_top_indicator_view.hpp"
#include "navi/ui/vexa_navi_traffic_bar_view.hpp"
#include "navi/ui/vexa_navi_ui_support.hpp"
#include "platform/ui/compositor.hpp"

namespace vexa_example {

namespace graphics = platform::graphics;
namespace ui = platform::ui;

void PanelRecorder::SetRouteLength(std::int64_t metres) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_routeLength = metres;
}

// The caller already holds m_mutex, which is not recursive, so taking it here would deadlock.
// After Stop the running state still follows the callbacks, but nothing more is appended.
void PanelRecorder::Mark(const char* why) {
  if (m_stopped) return;
  m_now.why = why;
  m_moments.push_back(m_now);
}

void PanelRecorder::Info(const VexaNaviInfo& info, bool change) {
  std::lock_guard<std::mutex> hold(m_mutex);
  // As on the navigation view: the junction picture goes once the car is on
  // a later segment than the one it came in.
  if (m_now.junction && info.currentSegmentIndex() > m_junctionSegment) m_now.junction.reset();
  m_now.info = info;
  // A share of the route from 0 to 1, not 0 to 100: with a length of 10000 and 2500 remaining it
  // is 0.75. An unset length gives 0 instead of a division by zero.
  m_now.drivenPercent =
      m_routeLength > 0 ? static_cast<double>(m_routeLength - info.routeRemainDistance()) / m_routeLength : 0;
  // A camera coming into view, or the next one, is a change of its own.
  const std::int64_t cameraKey = info.cameraDistance() > 0 ? info.cameraIndex() * 16 + info.cameraType() : -1;
  // A turn wins over a camera, so one record adds at most one moment. Index 3 with type 2 gives
  // key 50, and the next camera, index 4 of the same type, gives 66 and so counts as new.
  if (change) {
    Mark("turn");
  } else if (cameraKey != m_cameraKey && cameraKey >= 0) {
    Mark("camera");
  }
  // Stored even when no moment was marked: a camera first seen on a turn record is not marked
  // again by the next one. Storing -1 lets the same camera count as new when it comes back.
  m_cameraKey = cameraKey;
}

void PanelRecorder::Lanes(std::vector<std::string> back, std::vector<std::string> select) {
  std::lock_guard<std::mutex> hold(m_mutex);
  // Both lists stay in the running state until HideLanes, so turns and cameras marked meanwhile
  // carry the lanes too.
  m_now.laneBack = std::move(back);
  m_now.laneSelect = std::move(select);
  Mark("lanes");
}

// Hiding marks no moment of its own; the lanes are just absent from the next one.
void PanelRecorder::HideLanes() {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_now.laneBack.reset();
  m_now.laneSelect.reset();
}

void PanelRecorder::Junction(graphics::image picture, int format) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_now.junction = std::move(picture);
  m_now.junctionFormat = format;
  // Taken from the last record given to Info, which compares later ones with it: a picture that
  // came in on segment 4 stays through 4 and goes at 5.
  m_junctionSegment = m_now.info.currentSegmentIndex();
  Mark("junction");
}

void PanelRecorder::HideJunction() {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_now.junction.reset();
}

void PanelRecorder::Traffic(std::vector<VexaNaviTrafficStatus> statuses) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_now.traffic = std::move(statuses);
  Mark("traffic");
}

void PanelRecorder::Stop() {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_stopped = true;
}

// Returns a copy made under the lock, so the caller can walk it while callbacks still arrive.
std::vector<PanelMoment> PanelRecorder::Moments() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_moments;
}

namespace {

// The panels of one screen, made once and fed each moment, as the
// navigation view keeps them.
struct Screen {
  std::shared_ptr<VexaNaviTopIndicatorView> top = VexaNaviTopIndicatorView::make({0, 0, 375, 100});
  std::shared_ptr<VexaNaviTopIndicatorView> topLandscape = VexaNaviTopIndicatorView::make({0, 0, 180, 375});
  std::shared_ptr<VexaNaviBottomBarView> bottom = VexaNaviBottomBarView::make({0, 0, 375, 45});
  std::shared_ptr<VexaNaviBottomBarView> bottomLandscape = VexaNaviBottomBarView::make({0, 0, 333, 45});
  std::shared_ptr<VexaNaviCrossImageView> cross = VexaNaviCrossImageView::make({0, 0, 375, 250});
  std::shared_ptr<VexaNaviCrossImageView> crossLandscape = VexaNaviCrossImageView::make({0, 0, 280, 375});
  std::shared_ptr<VexaNaviLaneInfoView> lanes = VexaNaviLaneInfoView::make();
  std::shared_ptr<VexaNaviTrafficBarView> traffic = VexaNaviTrafficBarView::make({10, 5, 25, 260});
  // Gives the 25 by 260 bar a background and a margin: 10 on the left and right, 5 above and 15
  // below.
  ui::view::ptr trafficHolder = ui::view::make({0, 0, 45, 280});
  std::shared_ptr<VexaNaviSpeedView> speed = VexaNaviSpeedView::make({0, 0, 50, 50});
  std::shared_ptr<VexaNaviCameraView> camera = VexaNaviCameraView::make({0, 0, 50, 50});
  std::shared_ptr<VexaNaviHUDView> hud = VexaNaviHUDView::make({0, 0, 320, 480});
  std::shared_ptr<VexaNaviHUDView> hudLandscape = VexaNaviHUDView::make({0, 0, 480, 320});

  // Has to be true before setUp, which adds the traffic bar to its holder and calls into the
  // landscape HUD.
  bool complete() const { return traffic && hud && hudLandscape; }
  void setUp() {
    topLandscape->setIsLandscape(true);
    bottomLandscape->setIsLandscape(true);
    crossLandscape->setIsLandscape(true);
    for (const auto& t : {top, topLandscape}) t->setThemeColor(1);
    for (const auto& b : {bottom, bottomLandscape}) b->setThemeColor(1);
    trafficHolder->set_background_color(graphics::color::rgb8(242, 239, 233));
    trafficHolder->add_subview(traffic);
    hudLandscape->setIsLandscape(true);
  }
};

bool Save(const std::filesystem::path& file, ui::view& v, int& written) {
  // The view was fed just before, so pending layout has to run or the snapshot could show the old
  // arrangement.
  v.layout_if_needed();
  if (!graphics::save_png(file, ui::compositor::snapshot(v))) {
    std::printf("panels: %s could not be written\n", file.string().c_str());
    return false;
  }
  ++written;
  return true;
}

}  // namespace

// Stops at the first picture that cannot be saved and then also returns -1, leaving the pictures
// written so far in the folder.
int WritePanels(const std::filesystem::path& folder, const std::vector<PanelMoment>& moments) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Judged by the folder being there rather than by ec, so an existing folder passes and a plain
  // file of that name is refused.
  if (!std::filesystem::is_directory(folder)) {
    std::printf("panels: the folder %s could not be made\n", folder.string().c_str());
    return -1;
  }
  // Pictures of an earlier run go first (only names this writer gives).
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // The dash may stand anywhere after the two digits, so "100-top.png" from a long drive matches
    // as well as "01-top.png".
    if (name.size() > 7 && name[0] >= '0' && name[0] <= '9' && name[1] >= '0' && name[1] <= '9' &&
        name.find('-') != std::string::npos && name.ends_with(".png") && entry.is_regular_file(ec)) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
  Screen screen;
  if (!screen.complete()) {
    std::printf("panels: the navigation pictures are missing (VexaNavi.bundle), no panel drawn\n");
    return -1;
  }
  screen.setUp();
  int written = 0;
  bool ok = true;
  // The map buttons do not change along the drive.
  {
    auto buttons = ui::view::make({0, 0, 160, 151});
    buttons->set_background_color(graphics::color::rgb8(242, 239, 233));
    buttons->add_subview(VexaNaviOperationView::make({0, 0, 47, 151}));
    buttons->add_subview(VexaNaviTrafficStatusView::make({55, 0, 47, 47}));
    buttons->add_subview(VexaNaviLandscapeMoreView::make({110, 0, 47, 47}));
    buttons->add_subview(VexaNaviLandscapeCloseView::make({110, 52, 47, 47}));
    ok = Save(folder / "00-map-buttons.png", *buttons, written);
  }
  for (std::size_t i = 0; i < moments.size() && ok; ++i) {
    const PanelMoment& m = moments[i];
    char number[24];  // room for any size_t
    // Moments count from 1, as 00 belongs to the map buttons. The width is a minimum: "01-",
    // "10-", then "100-".
    std::snprintf(number, sizeof number, "%02zu-", i + 1);
    auto file = [&](const std::string& panel) { return folder / (number + panel + ".png"); };

    screen.top->updateTopIndicatorViewWithNaviInfo(m.info);
    screen.topLandscape->updateTopIndicatorViewWithNaviInfo(m.info);
    ok = ok && Save(file("top"), *screen.top, written) && Save(file("top-landscape"), *screen.topLandscape, written);
    // As on the navigation view: a record that tells nothing (before the
    // drive's first one) leaves the bar empty.
    const bool empty = navi::ui::IsEmptyNaviInfo(m.info);
    for (const auto& b : {screen.bottom, screen.bottomLandscape}) {
      b->updateBottomBarViewWithRemainDistance(empty ? -1 : m.info.routeRemainDistance(),
                                               empty ? -1 : m.info.routeRemainTime());
    }
    ok = ok && Save(file("bottom"), *screen.bottom, written) &&
         Save(file("bottom-landscape"), *screen.bottomLandscape, written);
    // The views outlive the moment, so without lanes the old ones are still in the view; skipping
    // the save keeps them out of this moment's files.
    if (m.laneBack && m.laneSelect) {
      screen.lanes->updateLaneInfoViewWithLaneBackInfo(*m.laneBack, *m.laneSelect);
      ok = ok && Save(file("lanes"), *screen.lanes, written);
    }
    if (m.junction) {
      const auto picture = graphics::picture::make(*m.junction);
      // The same two views serve both formats, so the shape flag is set for each picture;
      // otherwise a raster junction after a vector one would inherit it.
      for (const auto& cross : {screen.cross, screen.crossLandscape}) {
        // As the navigation view shows it: a vector junction keeps its shape.
        cross->setCrossImageKeepsShape(m.junctionFormat == 2);
        cross->updateCrossImageViewWithCrossImage(picture, m.info);
      }
      ok = ok && Save(file("junction"), *screen.cross, written) &&
           Save(file("junction-landscape"), *screen.crossLandscape, written);
    }
    screen.traffic->updateTrafficBarWithTrafficStatuses(m.traffic);
    screen.traffic->updateTrafficBarWithCarPositionPercent(m.drivenPercent);
    // The holder is saved, not the bar itself, so the background and margins are in the picture.
    ok = ok && Save(file("traffic"), *screen.trafficHolder, written);
    if (m.info.cameraDistance() > 0) {
      // Type 0 with a limit of 60 gives a speed picture; type 0 without a limit, or another type,
      // gives a camera picture. No moment gets both.
      if (m.info.cameraType() == 0 && m.info.cameraLimitSpeed() > 0) {
        screen.speed->setSpeed(m.info.cameraLimitSpeed());
        ok = ok && Save(file("speed"), *screen.speed, written);
      } else {
        screen.camera->setCameraType(m.info.cameraType());
        ok = ok && Save(file("camera"), *screen.camera, written);
      }
    }
    for (const auto& h : {screen.hud, screen.hudLandscape}) h->updateHUDViewWithNaviInfo(m.info);
    const std::string side = "-landscape";
    // Gives four files per moment. Mirrored goes first, so both views end unmirrored and the next
    // moment's update starts from that state.
    for (bool mirror : {true, false}) {
      screen.hud->setIsMirror(mirror);
      screen.hudLandscape->setIsMirror(mirror);
      const std::string name = mirror ? "hud-mirror" : "hud";
      ok = ok && Save(file(name), *screen.hud, written) && Save(file(name + side), *screen.hudLandscape, written);
    }
  }
  return ok ? written : -1;
}

}  // namespace vexa_example
