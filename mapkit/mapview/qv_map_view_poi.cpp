// POI picking of the map view: the engine's hit test at a view point and the
// POI values made from its answer.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/mapview/qv_touch_poi.hpp"
#include "platform/graphics/text.hpp"

QVTouchPoi::QVTouchPoi(std::string name, CLLocationCoordinate2D coordinate, std::string uid)
    : m_name(std::move(name)), m_coordinate(coordinate), m_uid(std::move(uid)) {}

QVTouchPoi::ptr QVTouchPoi::poiWithName(const std::string& name, CLLocationCoordinate2D coordinate,
                                        const std::string& uid) {
  return std::make_shared<QVTouchPoi>(name, coordinate, uid);
}

namespace {

// Truncation toward zero into the engine's 32-bit integers; numbers out of
// range (or not numbers) end at the nearest bound, or 0.
int EngineInt(double v) {
  // Infinities also give 0 here, not a bound.
  if (!std::isfinite(v)) return 0;
  // The bounds are tested before the cast because converting an out-of-range double to int is
  // undefined. In range, -2.7 becomes -2.
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

// The length counts 16-bit units, not characters: a surrogate pair takes two.
std::string QVTouchPoiNameFromUtf16(const std::uint16_t* units, int length) {
  if (units == nullptr || length <= 0) return {};
  std::u16string text(static_cast<size_t>(length), u'\0');
  for (int i = 0; i < length; ++i) text[static_cast<size_t>(i)] = static_cast<char16_t>(units[i]);
  return platform::graphics::utf16_to_utf8(text);
}

// Everything is copied into the new values, so the caller may free the records afterwards.
std::vector<QVTouchPoi::ptr> QVTouchPoisFromRecords(const vx_mappoi_struct* records, int count) {
  std::vector<QVTouchPoi::ptr> pois;
  if (records == nullptr || count <= 0) return pois;
  constexpr int kNameUnits = static_cast<int>(sizeof records[0].name / sizeof records[0].name[0]);
  for (int i = 0; i < count; ++i) {
    const vx_mappoi_struct& r = records[i];
    // Keeps the read inside the fixed name array if the stated length is larger. A negative length
    // passes through and yields an empty name.
    const int length = r.nameLength < kNameUnits ? r.nameLength : kNameUnits;
    // An id that fills its array may have no terminator, so the search stops at the array's size.
    std::string uid(r.poiId, strnlen(r.poiId, sizeof r.poiId));
    const CLLocationCoordinate2D c = QVCoordinateForMapPoint(QVMapPointMake(r.p20X, r.p20Y));
    pois.push_back(QVTouchPoi::poiWithName(QVTouchPoiNameFromUtf16(r.name, length), c, uid));
  }
  return pois;
}

std::optional<std::vector<QVTouchPoi::ptr>> QVMapView::selectPoisAtEnginePoint(double x, double y, double radius) {
  // Written as a negated test so that NaN is refused along with radii below 1.
  if (!(radius >= 1)) return std::nullopt;
  QVES1Render* host = render();
  GLMapper* engine = host != nullptr ? host->mapEngine() : nullptr;
  if (engine == nullptr) return std::nullopt;
  int count = 0;
  // The engine returns an array that this method must free, and sets count to its length.
  vx_mappoi_struct* records = vx_mapengine_selectmappois(engine, EngineInt(x), EngineInt(y), EngineInt(radius), &count);
  if (records == nullptr) return std::nullopt;
  std::vector<QVTouchPoi::ptr> pois = QVTouchPoisFromRecords(records, count);
  // Freed only after the conversion has copied the records; the null return above leaves nothing
  // to free.
  std::free(records);
  // Callers get either no value or a list with at least one POI, never an empty list.
  if (pois.empty()) return std::nullopt;
  return pois;
}

// Only the point is converted to engine coordinates; the radius is passed as it is.
std::optional<std::vector<QVTouchPoi::ptr>> QVMapView::takePoisAtPoint(platform::ui::point p) {
  const platform::ui::point e = enginePointForPoint(p);
  return selectPoisAtEnginePoint(e.x, e.y, kPoiPickRadius);
}

// Switching off runs a pick whose result is ignored. Its radius of 1 is the smallest that
// selectPoisAtEnginePoint lets through to the engine.
void QVMapView::setTouchPOIEnabled(bool enabled) {
  m_touchPOIEnabled = enabled;
  // The engine drops its highlighted POI on every pick.
  if (!enabled) selectPoisAtEnginePoint(0, 0, 1);
}

void QVMapView::handleSingleTapForPois(platform::ui::point p, bool hitAnnotationView) {
  if (hitAnnotationView) return;
  if (!m_touchPOIEnabled) return;
  std::optional<std::vector<QVTouchPoi::ptr>> pois = takePoisAtPoint(p);
  // The delegate is also called when nothing was hit, with no value. The pick above runs even if
  // no delegate implements the method.
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::didTouchPois)) d->didTouchPois(*this, pois);
}
