// Any bytes as a keyed archive of navigation values: opening must refuse or
// accept without reading outside the input, and an accepted archive must read
// back every kind of value and nested object the values use.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "navi/api/vexa_navi_archive.hpp"
#include "navi/api/vexa_navi_info.hpp"
#include "platform/foundation/keyed_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (const auto info = navi::UnarchiveObject<VexaNaviInfo>(in)) {
    // Writing and reading back what was read must give the same value.
    const auto again = navi::UnarchiveObject<VexaNaviInfo>(navi::ArchivedData(*info));
    if (!again || again->description() != info->description()) std::abort();
  }
  if (const auto bounds = navi::UnarchiveObject<VexaNaviPointBounds>(in)) (void)bounds->description();
  if (const auto guide = navi::UnarchiveObject<VexaNaviGuide>(in)) (void)guide->description();
  return 0;
}
