#pragma once
// City tables ("cityinfo.dat") for tests, fuzzing and the example programs:
// a little-endian CRC-32 of the rest of the file, then UTF-8 XML with a
// "citycount" and one "cityinfo" (with "cityname" and "citycode") per city.

#include <cstdint>
#include <string>
#include <vector>

namespace vexa_city_table {

struct City {
  std::string name;  // UTF-8
  std::string code;  // decimal text as it goes into the file
};

// The XML text of a table of `cities`; `count` is the declared "citycount"
// text (the number of cities when empty).
std::string Xml(const std::vector<City>& cities, const std::string& count = "");
// The file bytes: the checksum of `xml`, then `xml`.
std::vector<uint8_t> File(const std::string& xml);
// Rewrites the first four bytes to the checksum of the rest (files shorter
// than four bytes grow to four).
void RepairChecksum(std::vector<uint8_t>& file);

// The sample table: the districts of the sample route and their cities.
std::vector<City> SampleCities();
// Writes File(Xml(cities)) to `path`; false when it could not be written.
bool Write(const std::string& path, const std::vector<City>& cities);

}  // namespace vexa_city_table
