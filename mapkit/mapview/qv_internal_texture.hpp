#pragma once
// Feeds the engine its look: the built-in style sheets and textures of the
// resource bundle, and the engine parameters of the map type.
//
// Order of a full update (a map type change): stop the task threads
// (parameter 2501 with 0, 1); the map sheet and the indoor sheet; the indoor
// icons, icons and background tile; road arrow, line texture and the three
// dash textures; the five traffic textures; the sky; satellite (2011), night
// (2401) and map mode (2013) parameters; start the task threads (2501 with
// 1, 0). Every group of textures goes all or nothing: when a file of a group
// is missing the group is skipped and the engine keeps what it had.
//
// GL thread, with the engine's GL context current.
//
// Ownership: owned by the renderer host; it keeps no pointer to the engine it is handed between calls.

#include <cstdint>
#include <functional>
#include <string>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/qv_internal_texture_argument.hpp"

// Where the feed's calls go: the engine's function interface by default, a
// recorder in tests.
struct InternalTextureSink {
  std::function<int(GLMapper*, const std::string& bytes, int kind, int compression)> style;
  std::function<int(GLMapper*, const std::string& bytes, int id)> texture;
  std::function<void(GLMapper*, int id, const vx_parameter_struct&)> parameter;
  static InternalTextureSink engine();
};

class QVInternalTexture {
 public:
  explicit QVInternalTexture(InternalTextureSink sink = InternalTextureSink::engine());

  // The first feed after engine creation: sheets and textures, no parameters.
  void initInternalTextureWithArgument(const QVInternalTextureArgument& argument);
  // A later change: nothing without an engine.
  void updateInternalTextureWithArgument(const QVInternalTextureArgument& argument);

  void SetStyleWithMapEngine(GLMapper* engine, std::int64_t mapType, std::int64_t styleType);
  void SetIconAndBktileWitMapEngine(GLMapper* engine, std::int64_t mapType, bool isBus);
  void SetTextureWithMapEngine(GLMapper* engine, std::int64_t mapType, bool isBus);
  void SetTrafficLineWithMapEngine(GLMapper* engine, std::int64_t mapType);
  void SetSkyTextureWithEngine(GLMapper* engine, std::int64_t mapType);
  void updateMapEngineParameterForSatelliteWithArgument(const QVInternalTextureArgument& argument);
  void updateMapEngineParameterForNightWithArgument(const QVInternalTextureArgument& argument);
  void updateMapEngineParameterMapModestateWithArgument(const QVInternalTextureArgument& argument);
  void updateMapEngineParameterForTgAsynTaskManagerStart(bool start, GLMapper* engine);

 private:
  // Loads every texture type of the group, then hands them under their ids;
  // false (nothing handed) when one is missing.
  bool HandGroup(GLMapper* engine, std::initializer_list<std::pair<int, int>> typeAndId);
  void Parameter(GLMapper* engine, int id, int v1, int v2 = 0, int v3 = 0);

  InternalTextureSink m_sink;
};
