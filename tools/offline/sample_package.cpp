/*
 * Supplies the fixed list of sample cities and renders it as the package map's JSON text. The map
 * builder walks that list in order, asks the two callbacks for each city's URL and size, and wraps
 * each city in a province entry of its own. One version string is stamped on every entry and on
 * the top level.
 */
#include "tools/offline/sample_package.hpp"

#include <nlohmann/json.hpp>

namespace vexa_offline {

const std::vector<sample_city>& sample_cities() {
  static const std::vector<sample_city> cities = {
      {"San Francisco", "sanya", "06075", "sf", "California", "06", "sanfrancisco", 15, 17},
      {"Chicago", "changsha", "17031", "chi", "Illinois", "17", "chicago", 13, 15},
  };
  return cities;
}

std::string sample_package_map(const std::string& version, const std::function<std::string(const sample_city&)>& url,
                               const std::function<std::int64_t(const sample_city&)>& size) {
  using json = nlohmann::json;
  json provinces = json::array();
  for (const sample_city& c : sample_cities()) {
    // The citycode fills both "jianpin" and "citycode", so Chicago carries "chi" in each.
    json city = {{"url", url(c)},       {"name", c.name},       {"jianpin", c.citycode}, {"pinyin", c.pinyin},
                 {"adcode", c.adcode},  {"version", version},   {"size", size(c)},       {"citycode", c.citycode}};
    // Two cities of one state would give two province entries, since nothing merges them.
    // json::array keeps "cities" an array even though it holds one item.
    provinces.push_back({{"url", ""},
                         {"name", c.province},
                         {"jianpin", ""},
                         {"pinyin", ""},
                         {"adcode", c.province_adcode},
                         {"version", version},
                         {"size", 0},
                         {"cities", json::array({city})}});
  }
  // The nation-wide overview: listed, not served by the sample.
  json others = json::array({{{"url", ""},
                              {"name", "Overview"},
                              {"jianpin", "gy"},
                              {"pinyin", "quanguogaiyaotu"},
                              {"adcode", "000000"},
                              {"version", version},
                              {"size", 0},
                              {"citycode", "000"}}});
  return json{{"version", version}, {"provinces", provinces}, {"others", others}}.dump(2);
}

}  // namespace vexa_offline
