// Offline packages from outside: the package map the configuration service
// sends (JSON, first byte 0), the stored package archive (1) and an older
// kit's city aggregate (2). Whatever is read must archive and read back to
// the same package.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mapkit/services/offline/qv_offline_legacy.hpp"
#include "mapkit/services/offline/qv_offline_package.hpp"

namespace {

void RoundTrip(const QVOfflinePackage::ptr& p) {
  if (!p) return;
  (void)p->items();
  (void)p->cityCodeItems();
  (void)p->invariantError();
  QVOfflinePackage::ptr back = QVOfflinePackage::packageWithArchiveData(p->archiveData());
  if (!back || back->descriptionDictionary() != p->descriptionDictionary()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const nlohmann::json map = nlohmann::json::parse(body, nullptr, false);
      if (!map.is_discarded()) RoundTrip(QVOfflinePackage::packageWithDictionary(map));
      break;
    }
    case 1:
      RoundTrip(QVOfflinePackage::packageWithArchiveData(body));
      break;
    default:
      if (auto old = QVOfflineCityAggregateOld::cityAggregateWithArchiveData(body)) {
        auto back = QVOfflineCityAggregateOld::cityAggregateWithArchiveData(old->archiveData());
        if (!back || back->citys.size() != old->citys.size() || back->version != old->version) std::abort();
      }
      break;
  }
  return 0;
}
