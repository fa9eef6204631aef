#pragma once
// Inside the manager: running a command on the current bridge, whichever
// engine it is. Without a current bridge a command does nothing and a query
// answers `none`.
//
// Ownership: works on the manager's own bridges; nothing is held.

#include "navi/bridge/vexa_navi.hpp"
#include "navi/bridge/vexa_navi_walk.hpp"
#include "navi/manager/vexa_navi_manager.hpp"
#include "platform/dispatch/main_queue.hpp"

template <class R, class Call>
R VexaNaviManager::onCurrent(R none, Call call) {
  if (m_internalNavi == Current::car && m_drivingNavi) return call(*m_drivingNavi);
  if (m_internalNavi == Current::walk && m_walkingNavi) return call(*m_walkingNavi);
  return none;
}

template <class Call>
void VexaNaviManager::onCurrent(Call call) {
  if (m_internalNavi == Current::car && m_drivingNavi) call(*m_drivingNavi);
  if (m_internalNavi == Current::walk && m_walkingNavi) call(*m_walkingNavi);
}
