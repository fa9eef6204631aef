/*
 * Picks resource numbers from the map type, style type and bus flag, loads their bytes from the
 * shared resource store and passes them to the engine. All engine traffic goes through the three
 * callbacks of the sink, so the class itself makes no engine call. A full update brackets the
 * style, texture and parameter steps between the stop and start forms of one parameter, while the
 * first feed runs the style and texture steps alone. A missing resource skips its sheet or group
 * without reporting an error.
 */
#include "mapkit/mapview/qv_internal_texture.hpp"

#include <optional>
#include <vector>

#include "mapkit/services/qv_resources.hpp"

namespace {

constexpr int kSheetMap = 0;
constexpr int kSheetIndoor = 1;
constexpr int kGzip = 1;
constexpr int kStyleIndoor = 7;

}  // namespace

InternalTextureSink InternalTextureSink::engine() {
  InternalTextureSink s;
  s.style = [](GLMapper* e, const std::string& b, int kind, int compression) {
    return vx_mapengine_set_styledata(e, b.data(), static_cast<int>(b.size()), kind, compression);
  };
  s.texture = [](GLMapper* e, const std::string& b, int id) {
    return vx_mapengine_set_internaltexture(e, b.data(), static_cast<int>(b.size()), id);
  };
  s.parameter = [](GLMapper* e, int id, const vx_parameter_struct& v) { vx_mapengine_setparameter(e, id, &v); };
  return s;
}

QVInternalTexture::QVInternalTexture(InternalTextureSink sink) : m_sink(std::move(sink)) {}

void QVInternalTexture::initInternalTextureWithArgument(const QVInternalTextureArgument& a) {
  SetStyleWithMapEngine(a.engine, a.mapType, a.mapStyleType);
  SetTextureWithMapEngine(a.engine, a.mapType, a.isBus);
  SetTrafficLineWithMapEngine(a.engine, a.mapType);
  SetSkyTextureWithEngine(a.engine, a.mapType);
}

void QVInternalTexture::updateInternalTextureWithArgument(const QVInternalTextureArgument& a) {
  if (a.engine == nullptr) return;
  updateMapEngineParameterForTgAsynTaskManagerStart(false, a.engine);
  initInternalTextureWithArgument(a);
  updateMapEngineParameterForSatelliteWithArgument(a);
  updateMapEngineParameterForNightWithArgument(a);
  updateMapEngineParameterMapModestateWithArgument(a);
  updateMapEngineParameterForTgAsynTaskManagerStart(true, a.engine);
}

// Style 0 takes sheet 0 or 1, style 1 takes 2 for both map types, style 2 takes 3 or 4 and style 3
// takes 5 or 6; style 2 with map type 1, for instance, gives 3 + 1 = 4. An unknown map type or
// style returns before the indoor sheet is sent too.
void QVInternalTexture::SetStyleWithMapEngine(GLMapper* engine, std::int64_t m, std::int64_t style) {
  if (m != 0 && m != 1) return;
  int sheet = -1;
  switch (style) {
    case 0: sheet = static_cast<int>(m); break;
    case 1: sheet = 2; break;
    case 2: sheet = 3 + static_cast<int>(m); break;
    case 3: sheet = 5 + static_cast<int>(m); break;
    default: return;
  }
  QVResources& r = QVResources::sharedResources();
  // The two sheets load independently, so a missing map sheet still lets the indoor one through.
  if (std::optional<std::string> bytes = r.vexa3DDataForStyleType(sheet)) m_sink.style(engine, *bytes, kSheetMap, kGzip);
  if (std::optional<std::string> bytes = r.vexa3DDataForStyleType(kStyleIndoor))
    m_sink.style(engine, *bytes, kSheetIndoor, kGzip);
}

// Works in two passes: all bytes are loaded before the first is handed over, so a missing file
// returns false while the engine is still untouched.
bool QVInternalTexture::HandGroup(GLMapper* engine, std::initializer_list<std::pair<int, int>> typeAndId) {
  QVResources& r = QVResources::sharedResources();
  std::vector<std::pair<std::string, int>> loaded;
  for (const auto& [type, id] : typeAndId) {
    std::optional<std::string> bytes = r.vexa3DDataForTextureType(type);
    if (!bytes) return false;
    loaded.emplace_back(std::move(*bytes), id);
  }
  for (const auto& [bytes, id] : loaded) m_sink.texture(engine, bytes, id);
  return true;
}

void QVInternalTexture::SetIconAndBktileWitMapEngine(GLMapper* engine, std::int64_t m, bool isBus) {
  int icons = -1, tile = -1;
  if (m == 0) {
    icons = 0;
    tile = 5;
  } else if (m == 1) {
    icons = 1;
    tile = 6;
  } else {
    return;
  }
  // The bus atlas replaces just the icons; the tile still follows the map type. All three share
  // one group, so a missing atlas also holds back the tile.
  if (isBus) icons = 2;
  HandGroup(engine, {{4, 31}, {icons, 0}, {tile, 1}});
}

void QVInternalTexture::SetTextureWithMapEngine(GLMapper* engine, std::int64_t m, bool isBus) {
  SetIconAndBktileWitMapEngine(engine, m, isBus);
  HandGroup(engine, {{7, 2}, {8, 3}, {9, 8}, {10, 9}, {11, 10}});
}

void QVInternalTexture::SetTrafficLineWithMapEngine(GLMapper* engine, std::int64_t m) {
  // The set is added to five bases spaced three apart: map type 1 loads 13, 16, 19, 22 and 25.
  const int set = m == 0 ? 0 : m == 1 ? 1 : 2;  // day, night, the third set
  HandGroup(engine, {{12 + set, 6}, {15 + set, 5}, {18 + set, 4}, {21 + set, 7}, {24 + set, 18}});
}

void QVInternalTexture::SetSkyTextureWithEngine(GLMapper* engine, std::int64_t m) {
  if (m == 0) HandGroup(engine, {{27, 41}});
  if (m == 1) HandGroup(engine, {{28, 41}});
}

void QVInternalTexture::Parameter(GLMapper* engine, int id, int v1, int v2, int v3) {
  vx_parameter_struct p{};
  p.value1 = v1;
  p.value2 = v2;
  p.value3 = v3;
  m_sink.parameter(engine, id, p);
}

void QVInternalTexture::updateMapEngineParameterForSatelliteWithArgument(const QVInternalTextureArgument& a) {
  Parameter(a.engine, 2011, a.mapStyleType == 1 ? 1 : 0);
}

void QVInternalTexture::updateMapEngineParameterForNightWithArgument(const QVInternalTextureArgument& a) {
  // Follows the mode value, so map type 1 alone sends 0 here.
  Parameter(a.engine, 2401, a.modeValue == 1 ? 1 : 0);
}

void QVInternalTexture::updateMapEngineParameterMapModestateWithArgument(const QVInternalTextureArgument& a) {
  Parameter(a.engine, 2013, static_cast<int>(a.mapStyleType), static_cast<int>(a.mapType),
            static_cast<int>(a.modeValue));
}

void QVInternalTexture::updateMapEngineParameterForTgAsynTaskManagerStart(bool start, GLMapper* engine) {
  Parameter(engine, 2501, start ? 1 : 0, start ? 0 : 1);
}
