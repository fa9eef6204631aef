// Stored analytics log files: the decoder gives the entries of a whole log
// file or nothing, and never more entries than the file can hold.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mapkit/services/qv_analytics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<std::vector<std::string>> entries = QVAnalytics::logsFromFileBytes(bytes);
  if (entries) {
    std::size_t total = 0;
    for (const std::string& e : *entries) total += e.size();
    if (total > size) std::abort();
  }
  return 0;
}
