/*
 * Derives the bare version, its "v" form and the user agent from one constant, so the three cannot
 * disagree, and maps the platform's current reachability flags to a network type number afresh on
 * each call.
 */
#include "navi/api/vexa_navi_services.hpp"

#include "platform/net/reachability.hpp"

namespace {

constexpr const char* kSDKNumberVersion = "1.4.0";

}  // namespace

VexaNaviServices& VexaNaviServices::sharedServices() {
  static VexaNaviServices services;
  return services;
}

std::string VexaNaviServices::SDKNumberVersion() const { return kSDKNumberVersion; }

std::string VexaNaviServices::SDKVersion() const { return std::string("v") + kSDKNumberVersion; }

std::string VexaNaviServices::userAgent() const { return std::string("VEXA_SDK_iOS_Navi_") + kSDKNumberVersion; }

std::int64_t VexaNaviReachability::currentNetworkType() {
  return static_cast<std::int64_t>(platform::net::network_type_for_flags(platform::net::current_reachability_flags()));
}
