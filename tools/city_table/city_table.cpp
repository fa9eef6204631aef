/*
 * Builds a city table in memory and writes it to disk. Xml renders the cities as text, File puts
 * that text behind room for a checksum, which RepairChecksum fills in, and Write saves the result.
 */
#include "tools/city_table/city_table.hpp"

#include <zlib.h>

#include <cstdio>

namespace vexa_city_table {

std::string Xml(const std::vector<City>& cities, const std::string& count) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<citytable>\n";
  x += "  <citycount>" + (count.empty() ? std::to_string(cities.size()) : count) + "</citycount>\n";
  for (const City& c : cities) {
    // Names and codes go in unescaped, so they must already be valid XML text.
    x += "  <cityinfo><cityname>" + c.name + "</cityname><citycode>" + c.code + "</citycode></cityinfo>\n";
  }
  x += "</citytable>\n";
  return x;
}

void RepairChecksum(std::vector<uint8_t>& file) {
  if (file.size() < 4) file.resize(4);
  // The sum skips its own four bytes. It can be run again after the content has been changed.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), file.data() + 4, static_cast<uInt>(file.size() - 4));
  for (int i = 0; i < 4; ++i) file[static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
}

std::vector<uint8_t> File(const std::string& xml) {
  std::vector<uint8_t> file(4 + xml.size());
  for (size_t i = 0; i < xml.size(); ++i) file[4 + i] = static_cast<uint8_t>(xml[i]);
  RepairChecksum(file);
  return file;
}

std::vector<City> SampleCities() {
  return {
      {"北京市市辖区", "110100"}, {"东城区", "110101"}, {"西城区", "110102"}, {"朝阳区", "110105"},
      {"通州区", "110112"},       {"廊坊市", "131000"}, {"三河市", "131082"}, {"大厂回族自治县", "131028"},
  };
}

bool Write(const std::string& path, const std::vector<City>& cities) {
  const std::vector<uint8_t> bytes = File(Xml(cities));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write, and a failed flush
  // counts as failure.
  return std::fclose(f) == 0 && ok;
}

}  // namespace vexa_city_table
