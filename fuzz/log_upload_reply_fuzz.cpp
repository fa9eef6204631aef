// Replies of the log service to an upload: only a JSON object whose "code"
// is the number 1 counts; anything else, however malformed, is a refusal.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mapkit/services/qv_analytics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QVAnalytics::isUploadSucceededWithResponseData(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
