/*
 * Forwards requests and log lines under fixed codes; a refused request is only returned as the
 * facade's result, with no failure state reported to the manager.
 */
#include "raz/core/facade/frames/frame_for_vector_cross_mgr.hpp"

#include "raz/core/facade/tbt.hpp"

int CFrameForVectorCrossMgr::NetRequestHTTP(int requestId, const char* url, const char* header, const char* body,
                                            int length, int type) {
  return m_facade->NetRequestHTTP(raz::kModelVectorCross, requestId, url, header, body, length, type);
}

void CFrameForVectorCrossMgr::AppendLogInfo(const char* data, int length, int, int timeStamp, int lineEnd) {
  m_facade->AppendLogInfo(raz::kLogMagMap, data, length, timeStamp, lineEnd);
}
