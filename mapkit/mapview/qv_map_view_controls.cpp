// The map view's own controls: the scale bar fed with points per metre at
// every zoom (in three steps when the zoom animates, bar and legend
// together), the compass turned with the map and tapped back to north, the
// places of compass, scale bar and floor picker, and clearing the indoor
// data cache.

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/ui/animation.hpp"

namespace {

// The key of the animation that times the scale bar's steps.
constexpr char kScaleStepKey[] = "scaleStep";

// Shows `values[i]` on the bar, legend and segments together with no
// animation of their frames (an animated frame would lag behind the legend,
// which is drawn at once, and a segment shown or hidden would fade), then
// waits `t` for the next value. The wait is an animation of a key nothing
// draws; a later zoom replaces it and the old steps stop.
void StepScaleBar(const std::weak_ptr<QVScaleView>& weak, double t, std::vector<double> values, size_t i) {
  std::shared_ptr<QVScaleView> bar = weak.lock();
  if (!bar || i >= values.size()) return;
  platform::ui::view::perform_without_animation([&] { bar->setDistanceInMeters(values[i]); });
  if (i + 1 == values.size()) return;
  auto wait = platform::ui::basic_animation::make(kScaleStepKey, 0.0, 1.0, t);
  if (!wait) return;
  wait->completion = [weak, t, values = std::move(values), i](bool finished) {
    if (finished) StepScaleBar(weak, t, values, i + 1);
  };
  bar->layer()->add_animation(wait, kScaleStepKey);
}

}  // namespace

void QVMapView::updateScaleViewForZoomLevel(double zoom, bool animated, double duration) {
  if (!m_scaleView || m_scaleView->hidden()) return;
  const double v = calculateDistanceInMetersForZoomLevel(zoom);
  if (!(std::fabs(v) >= 1e-7)) return;
  // A running step of an earlier animated zoom ends here.
  m_scaleView->layer()->remove_animation(kScaleStepKey);
  if (!animated || !(duration > 0)) {
    platform::ui::view::perform_without_animation([&] { m_scaleView->setDistanceInMeters(v); });
    return;
  }
  // In three steps of a third of the duration each: a third of the way,
  // two thirds, and the end value.
  const double t = duration / 3, w = m_scaleView->distanceInMeters(), s = (v - w) / 3;
  StepScaleBar(m_scaleView, t, {w + s, w + 2 * s, v}, 0);
}

bool QVMapView::showsScale() { return m_scaleView && !m_scaleView->hidden(); }

void QVMapView::setShowsScale(bool shows) {
  if (!m_scaleView) return;
  m_scaleView->set_hidden(!shows);
  updateScaleViewForZoomLevel(currentZoomLevel(), false, 0);
}

platform::ui::point QVMapView::scaleOrigin() {
  return m_scaleView ? m_scaleView->frame().origin : platform::ui::point{};
}

void QVMapView::setScaleOrigin(platform::ui::point origin) {
  if (m_scaleView) m_scaleView->updateOrigin(origin);
}

platform::ui::size QVMapView::scaleSize() { return m_scaleView ? m_scaleView->bounds().extent : platform::ui::size{}; }

void QVMapView::updateCompassViewByDegree(double degree, bool animated, double duration) {
  if (!m_showsCompass || !m_compassView) return;
  m_compassView->set_hidden(false);
  m_compassView->setDegree(static_cast<float>(degree), animated, duration);
}

void QVMapView::setShowsCompass(bool shows) {
  if (shows == m_showsCompass) return;
  m_showsCompass = shows;
  if (shows) {
    updateCompassViewByDegree(rotationDegree(), false, 0);
  } else if (m_compassView) {
    m_compassView->set_hidden(true);
  }
}

void QVMapView::didCompassViewTapped() {
  setRotationDegree(0, true, kCompassNorthDuration);
  decreaseUserTrackingModeWithFlag(true);
}

platform::ui::point QVMapView::compassOrigin() {
  return m_compassView ? m_compassView->frame().origin : platform::ui::point{};
}

void QVMapView::setCompassOrigin(platform::ui::point origin) {
  if (m_compassView) m_compassView->updateOrigin(origin);
}

platform::ui::size QVMapView::compassSize() {
  return m_compassView ? m_compassView->bounds().extent : platform::ui::size{};
}

void QVMapView::setCompassImage(platform::graphics::picture::ptr image) {
  if (m_compassView) m_compassView->setImage(std::move(image));
}

void QVMapView::hideCompassView() {
  if (!m_compassView || m_compassView->hidden()) return;
  if (m_showsUserLocation && m_userTrackingMode == 2) return;
  const double r = currentRotation();
  if (!(r < 9 || std::fabs(r - 360) < 9)) return;
  auto compass = m_compassView;
  platform::ui::view::transition(*compass, 0.25, platform::ui::animation_options::transition_cross_dissolve,
                                 [compass] { compass->set_hidden(true); });
}

platform::ui::size QVMapView::indoorMapControlSize() {
  return m_indoorView ? m_indoorView->bounds().extent : platform::ui::size{};
}

void QVMapView::setIndoorMapControlOrigin(platform::ui::point origin) {
  if (!m_indoorView) return;
  const platform::ui::rect b = m_indoorView->bounds();
  m_indoorView->set_frame({origin.x, origin.y, b.width(), b.height()});
}

bool QVMapView::clearIndoorMapCache(mapkit::Error* error) {
  QVES1Render* host = render();
  if (host == nullptr || !m_indoorView) return false;
  // Only the engine that owns the indoor cache clears it: another one (a
  // second map view, or another program on the same data root) would
  // remove files the owner has open, and floors it stores after would be
  // gone at the next start.
  if (!host->ownsIndoorCache()) {
    if (error != nullptr) {
      *error = {mapkit::kQVMapKitErrorDomain, mapkit::kQVMapKitErrorCacheNotOwned,
                host->indoorCacheInUse()
                    ? "the indoor cache belongs to another map engine on the same data root; it was not cleared"
                    : "the indoor cache is not open (its lock file or cache files cannot be used); it was not "
                      "cleared"};
    }
    return false;
  }
  // Only a real folder inside the data root is emptied, and a link in its
  // place (or inside it) is removed as a link: nothing outside the root is
  // touched. The engine keeps its indoor cache open and locked throughout,
  // so no other engine can take the folder half way.
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = QVResources::sharedResources().indoorDataPath();
  const fs::path root = fs::weakly_canonical(QVResources::sharedResources().coreBasePath(), ec);
  const fs::file_status st = fs::symlink_status(folder, ec);
  if (ec || !fs::is_directory(st) || root.empty()) return false;
  const fs::path real = fs::weakly_canonical(folder, ec);
  const auto rel = real.lexically_relative(root);
  if (ec || rel.empty() || *rel.begin() == ".." || rel == ".") return false;
  return host->clearIndoorCache();
}
