// QVMapView: the display settings. Most reach the engine as parameters
// (each a zero-filled record whose leading integers carry the values); the
// map type goes through the renderer host's style and texture update, the
// sky to the GL base view. The engine takes them from its next frame.

#include <cmath>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/qv_map_view.hpp"

namespace {

constexpr int kParamTraffic = 2010;
constexpr int kParamBuildings = 1021;
constexpr int kParam3DModels = 1022;
constexpr int kParamLabels = 1024;
constexpr int kParamTrafficCustomColours = 2201;
constexpr int kParamTrafficColours = 2202;

// Value-initialization zeroes the rest of the record, so only value1 carries the switch.
vx_parameter_struct Flag(bool on) {
  vx_parameter_struct p{};
  p.value1 = on ? 1 : 0;
  return p;
}

}  // namespace

// A sink, when set, receives the parameter in place of the engine. The engine pointer may be null
// in either case.
void QVMapView::sendEngineParameter(int id, const vx_parameter_struct& values) {
  GLMapper* engine = render() ? render()->mapEngine() : nullptr;
  if (m_parameterSink)
    m_parameterSink(engine, id, values);
  else
    vx_mapengine_setparameter(engine, id, &values);
}

void QVMapView::setMapType(std::int64_t type, bool forced) {
  // An unknown type is refused even when forced; forced only allows the current type to be applied
  // again.
  if (type < 0 || type > 2) return;
  if (type == m_mapType && !forced) return;
  // Indoor floors are offered on the standard map only.
  if (m_indoorView) m_indoorView->setInternalHideOfMapType(type != 0);
  m_mapType = type;
  // Without a renderer the type is still stored and the indoor and scale views still follow.
  // Sending the same type to a later renderer then needs forced.
  if (QVES1Render* r = render()) {
    QVInternalTextureArgument a;
    // Type 0 gives 0 and 0, type 1 sets only the style, and type 2 sets only the map type.
    a.mapType = type == 2 ? 1 : 0;
    a.mapStyleType = type == 1 ? 1 : 0;
    a.modeValue = 0;
    a.isBus = false;
    r->updateInternalTextureWithArgument(a);
  }
  if (m_scaleView) m_scaleView->setUseRegularStyle(type == 0);
}

void QVMapView::setShowTraffic(bool on) {
  m_showTraffic = on;
  sendEngineParameter(kParamTraffic, Flag(on));
}

void QVMapView::setShowsLabels(bool on) {
  // Unlike the traffic and building switches, this one is not even stored without an engine, so
  // the old value remains.
  if (!render() || render()->mapEngine() == nullptr) return;
  m_showsLabels = on;
  sendEngineParameter(kParamLabels, Flag(on));
}

// Also drives the indoor map: both the indoor view and the renderer's indoor display follow the
// buildings switch.
void QVMapView::setShowsBuildings(bool on) {
  m_showsBuildings = on;
  sendEngineParameter(kParamBuildings, Flag(on));
  if (m_indoorView) m_indoorView->setInternalHideOfShowsBuildings(!on);
  if (QVES1Render* r = render()) r->setIndoorIsShow(on);
}

void QVMapView::setReal3DModelsDisabled(bool disabled) {
  m_real3DModelsDisabled = disabled;
  // The parameter means "shown", so the flag is inverted.
  sendEngineParameter(kParam3DModels, Flag(!disabled));
}

bool QVMapView::showsIndoorMap() const { return m_indoorView ? !m_indoorView->isHide() : false; }

void QVMapView::setShowsIndoorMap(bool on) {
  QVES1Render* r = render();
  // Needs both the view and the renderer, so the two cannot be set apart here.
  if (!m_indoorView || !r) return;
  m_indoorView->setIsHide(!on);
  r->setIndoorIsShow(on);
}

void QVMapView::setUnimpededColor(const platform::graphics::color& unimpeded, const platform::graphics::color& amble,
                                  const platform::graphics::color& jam, const platform::graphics::color& gridlocked) {
  m_trafficColorWrapper.setUnimpededColor(unimpeded);
  m_trafficColorWrapper.setAmbleColor(amble);
  m_trafficColorWrapper.setJamColor(jam);
  m_trafficColorWrapper.setGridlockedColor(gridlocked);
  applyTrafficColor(m_trafficColorWrapper);
}

void QVMapView::applyTrafficColor(const QVTrafficColorWrapper& w) {
  // Custom colours are switched on first, then the four values follow in the order unimpeded,
  // amble, jam, gridlocked.
  sendEngineParameter(kParamTrafficCustomColours, Flag(true));
  vx_parameter_struct colours{};
  // The record's fields are signed, and the cast keeps the bits: opaque red 0xFFFF0000 is stored
  // as -65536.
  colours.value1 = static_cast<std::int32_t>(unsignedIntARGB(w.unimpededColor()));
  colours.value2 = static_cast<std::int32_t>(unsignedIntARGB(w.ambleColor()));
  colours.value3 = static_cast<std::int32_t>(unsignedIntARGB(w.jamColor()));
  colours.value4 = static_cast<std::int32_t>(unsignedIntARGB(w.gridlockedColor()));
  sendEngineParameter(kParamTrafficColours, colours);
}
