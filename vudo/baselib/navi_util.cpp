/*
 * Thin wrappers that hand geometry to ToolKit and byte swaps to compiler builtins.
 */
#include "vudo/baselib/navi_util.hpp"

#include "vudo/baselib/tool_kit.hpp"

namespace vudo {

double CNaviUtil::CalcAngleForLine(const tag_GeoLine& line) { return VUDO_BaseLib::ToolKit::CalcAngle(line); }

// The cast drops the fraction: 10 m is 323.4 and returns 323.
int CNaviUtil::CalcMapDistWithRealDist(double metres) { return static_cast<int>(metres * 32.34); }

// ToolKit's added half metre stays in: 1,000 m returns 1.0005.
double CNaviUtil::GetMapDistanceForLine(const tag_GeoLine& line) {
  return VUDO_BaseLib::ToolKit::GetMapDistance(line) / 1000;
}

uint32_t CNaviUtil::ReserveDWORD(uint32_t v) { return __builtin_bswap32(v); }
uint32_t CNaviUtil::ReserveUnInt(uint32_t v) { return __builtin_bswap32(v); }
uint16_t CNaviUtil::ReserveWORD(uint16_t v) { return __builtin_bswap16(v); }

}  // namespace vudo
