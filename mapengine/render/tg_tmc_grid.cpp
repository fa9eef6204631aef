#include "mapengine/render/tg_tmc_grid.hpp"

#include <cstring>

#include "mapengine/data/core/tv_vexa_env.hpp"

void TgTMCGrid::SetGrid(const char* reference, const char* name) {
  memset(m_name, 0, sizeof(m_name));
  if (name != nullptr) strncpy(m_name, name, kMaxGridLevel);
  m_level = static_cast<int32_t>(strlen(m_name));
  CTvVexaEnv::SetTgTmcGridKeyName(m_key, sizeof(m_key), reference != nullptr ? reference : "", m_name);
}

void TgTMCGrid::SetTrafficData(int32_t version, int64_t timeStamp) {
  m_version = version;
  m_timeStamp = timeStamp;
}
