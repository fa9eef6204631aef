/*
 * Passes the HTTP requests that the car engine raises through its callback object to the bridge's
 * own networking, with unchanged arguments.
 */
#include "navi/bridge/vexa_navi_car_bridge_base.hpp"

void VexaNaviCarBridgeBase::FrameForRAZ_RequestHTTPWithModuleID(int moduleID, int connectID, int type,
                                                                const char* url, const char* head, const char* data,
                                                                int dataLength) {
  requests().RequestHTTP(moduleID, connectID, type, url, head, data, dataLength);
}
