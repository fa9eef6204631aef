#pragma once
// The sample offline package: San Francisco and Chicago, each a city of its
// state's province. The engine finds city files by the rows of its built-in
// city table, so each city's pinyin (its file name) is a row that covers the
// whole grid: San Francisco's file is "sanya.dat", Chicago's "changsha.dat";
// each file's own tile index decides which grids it holds.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexa_offline {

struct sample_city {
  const char* name;
  const char* pinyin;
  const char* adcode;
  const char* citycode;
  const char* province;
  const char* province_adcode;
  const char* fixtures;  // the real-world tiles' folder
  int min_zoom, max_zoom;  // the zooms its grids are made for
};

const std::vector<sample_city>& sample_cities();

// The package map (JSON text): `url` gives each item's zip URL, `size` its
// length (0 when unknown).
std::string sample_package_map(const std::string& version,
                               const std::function<std::string(const sample_city&)>& url,
                               const std::function<std::int64_t(const sample_city&)>& size);

}  // namespace vexa_offline
