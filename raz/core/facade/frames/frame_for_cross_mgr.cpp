/*
 * Passes the junction-picture manager's requests on to the facade, tagged kModelCross, and returns
 * the facade's answer unchanged.
 */
#include "raz/core/facade/frames/frame_for_cross_mgr.hpp"

#include "raz/core/facade/tbt.hpp"

int CFrameForCrossMgr::NetRequestHTTP(int requestId, const char* url, const char* header, const char* body,
                                      int length, int type) {
  return m_facade->NetRequestHTTP(raz::kModelCross, requestId, url, header, body, length, type);
}
