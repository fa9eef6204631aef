// Manifest replies from the configuration service: the reader must refuse
// what is not a counting reply without crashing, and the upload gate and
// traffic address lookups must hold on any result it gives.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mapkit/services/qv_analytics.hpp"
#include "mapkit/services/qv_map_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  QVMapManifest::Result result = QVMapManifest::resultWithResponseData(body);
  for (unsigned type = 0; type <= 4; ++type) {
    const bool allowed = QVAnalytics::isUploadAllowed(result, type);
    if (allowed && !result) std::abort();
  }
  if (std::optional<std::string> url = QVManifestText(result, "realstatus", "url"); url && !result) std::abort();
  return 0;
}
