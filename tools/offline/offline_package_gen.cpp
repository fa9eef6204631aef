// Writes the offline package that ships in the resource bundle
// ("Vexa.bundle/offline/offlinePackage.plist"): the sample cities at the
// bundle's version, their zips at the production offline address (a
// setting of the real service; the sample service's newer package points
// to its own).
//
//   vexa_offline_package_gen OUT_FILE [VERSION]

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "mapkit/services/offline/qv_offline_package.hpp"
#include "tools/offline/sample_package.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_FILE [VERSION]\n", argv[0]);
    return 2;
  }
  const std::string version = argc > 2 ? argv[2] : "20240101";
  const std::string map = vexa_offline::sample_package_map(
      version, [](const vexa_offline::sample_city& c) { return std::string("https://offline.vexa.example/offline/") + c.adcode + ".zip"; },
      [](const vexa_offline::sample_city&) { return std::int64_t(0); });
  QVOfflinePackage::ptr package = QVOfflinePackage::packageWithDictionary(nlohmann::json::parse(map));
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(argv[1]).parent_path(), ec);
  if (!package || !package->writeToFile(argv[1])) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
