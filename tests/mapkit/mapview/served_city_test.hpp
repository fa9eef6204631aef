#pragma once
// A test whose map data come over loopback HTTP from the sample tile
// service: the source tree's map bundle, a reachable network and the
// service as the kit's internal server; all put back after the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/net/reachability.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tools/tile_service/sample_tile_service.hpp"

namespace map_view_test {

class ServedCityTest : public ::testing::Test {
 protected:
  explicit ServedCityTest(mvt_convert::GridSet grids) : service(std::move(grids)) {}
  void SetUp() override {
    saved = QVResources::sharedResources().bundlePath();
    QVResources::sharedResources().setBundlePath(test_support::source_path("mapkit/resources/Vexa.bundle"));
    platform::net::set_reachability_flags(platform::net::kReachReachable);
    QVMapServices::sharedServices().setInternalServerAddress(service.BaseAddress());
  }
  void TearDown() override {
    QVResources::sharedResources().setBundlePath(saved);
    QVResources::sharedResources().setCoreBasePath("");
    QVServicesAccess::resetToDefaults(QVMapServices::sharedServices());
    platform::net::set_reachability_flags(std::nullopt);
  }

  std::filesystem::path saved;
  vexa_tiles::SampleTileService service;
};

}  // namespace map_view_test
