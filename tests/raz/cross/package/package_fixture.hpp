/*
 * Builds search keys and packages whose numbers agree, for tests that look a junction up. The key
 * builder and the road builder share the same defaults: entering bearing 0.3, leaving bearing 1.2,
 * form ways 1 and 2, and a leaving point offset by 300 and -200. A test can therefore change one
 * argument to get a chosen mismatch.
 */
#pragma once
// Keys and packages around one junction for the package tests.

#include <cmath>
#include <string>

#include "raz/baselib/tool_kit.hpp"
#include "raz/cross/cross_search_key.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/raz/cross/junction_package_writer.hpp"

namespace cross_test {

using namespace test_support::cross;

constexpr uint32_t kX = 419040000;  // the junction's entering point
constexpr uint32_t kY = 143640000;
constexpr double kPi = 3.14159265358979323846;
// Engine units per metre north-south.
inline double UnitsPerMetreY() { return 1.0 / RAZ_BaseLib::ToolKit::GetMapDistance(kX, kY, kX, kY + 1000) * 1000; }

inline double Deg(double d) { return d * kPi / 180.0; }

inline tag_CrossSearchKey Key(uint32_t x = kX, uint32_t y = kY, double inAngle = 0.3, double outAngle = 1.2,
                              int32_t outDx = 300, int32_t outDy = -200) {
  tag_CrossSearchKey key;
  key.inRoad.x = x;
  key.inRoad.y = y;
  key.inRoad.angle = static_cast<float>(inAngle);
  key.inRoad.formWay = 1;
  // The key holds the leaving point as an absolute position, while the package road holds only dx
  // and dy. The sum is made in 64 bits so that a negative offset works on an unsigned coordinate:
  // 143640000 with -200 gives 143639800.
  key.outRoad.x = static_cast<uint32_t>(static_cast<int64_t>(x) + outDx);
  key.outRoad.y = static_cast<uint32_t>(static_cast<int64_t>(y) + outDy);
  key.outRoad.angle = static_cast<float>(outAngle);
  key.outRoad.formWay = 2;
  return key;
}

// An entering road matching Key(), with one leaving road matching it.
inline PackageInRoad Junction(const std::string& back = "BACK", const std::string& arrow = "ARROW",
                              uint32_t x = kX, uint32_t y = kY) {
  PackageInRoad in;
  in.x = x;
  in.y = y;
  in.bearing = PackageBearing(0.3);
  in.formWay = 1;
  in.back = back;
  PackageOutRoad out;
  out.dx = 300;
  out.dy = -200;
  out.bearing = PackageBearing(1.2);
  out.formWay = 2;
  out.arrow = arrow;
  in.outs.push_back(out);
  return in;
}

inline Package OneJunction(uint8_t version = 2) {
  Package p;
  p.version = version;
  p.minX = kX - 10000;
  p.minY = kY - 10000;
  p.maxX = kX + 10000;
  p.maxY = kY + 10000;
  PackageRange r;
  r.minX = p.minX;
  r.minY = p.minY;
  r.maxX = p.maxX;
  r.maxY = p.maxY;
  r.roads.push_back(Junction());
  p.ranges.push_back(r);
  return p;
}

}  // namespace cross_test
