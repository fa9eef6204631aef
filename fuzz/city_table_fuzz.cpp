// The city table loader of guidance on outside bytes. The first byte picks
// the form: even, the rest is taken as it is (so the checksum check sees
// every damage); odd, the checksum is repaired first so that the XML, the
// city count and the names are reached. A table that loads is then driven:
// every code it names, their cities and a code it does not know, with names
// asked for at several capacities.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "raz/baselib/checksum.hpp"
#include "raz/guidance/city_code_plugin.hpp"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool repair = (data[0] & 1) != 0;
  std::vector<unsigned char> file(data + 1, data + size);
  if (repair && file.size() >= 4) {
    const uint32_t crc = RAZ_BaseLib::CRC32(file.data() + 4, static_cast<int>(file.size() - 4));
    for (int i = 0; i < 4; ++i) file[static_cast<size_t>(i)] = static_cast<unsigned char>(crc >> (8 * i));
  }

  CCityCodePlugin plugin;
  // A small table first, so a refused input must leave it in place.
  static const char kKnown[] =
      "....<t><citycount>1</citycount><cityinfo><cityname>甲</cityname><citycode>7</citycode></cityinfo></t>";
  std::vector<unsigned char> known(kKnown, kKnown + sizeof kKnown - 1);
  const uint32_t crc = RAZ_BaseLib::CRC32(known.data() + 4, static_cast<int>(known.size() - 4));
  for (int i = 0; i < 4; ++i) known[static_cast<size_t>(i)] = static_cast<unsigned char>(crc >> (8 * i));
  Check(plugin.LoadDataBuffer(known.data(), known.size()) == 1);

  const int loaded = plugin.LoadDataBuffer(file.data(), file.size());
  if (loaded == 0 && plugin.CityCount() != 0) {
    Check(plugin.GetCityName(7) != nullptr);  // refused before anything was cleared, or cleared whole
  }
  if (loaded == 0) return 0;
  Check(plugin.CityCount() <= CCityCodePlugin::kMaxCities);

  // Codes to drive through: a start, then whatever the input bytes say.
  std::vector<unsigned int> codes = {110102};
  for (size_t i = 1; i + 3 < size && codes.size() < 64; i += 4) {
    codes.push_back(uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16);
  }
  for (unsigned int code : codes) {
    for (unsigned int c : {code, code / 100 * 100}) {
      if (const char16_t* name = plugin.GetCityName(c)) {
        size_t n = 0;
        while (n < CCityCodePlugin::kSlotUnits && name[n] != 0) ++n;
        Check(n > 0 && n < CCityCodePlugin::kSlotUnits);
      }
    }
    plugin.UpdateCityCode(code);
    for (int capacity : {0, 1, 3, 36, 64}) {
      char16_t out[80];
      int count = capacity;
      if (plugin.GetPlayName(out, count) != 0) Check(count >= 0 && count <= capacity && count < 72);
    }
    if (plugin.IsNeedPlay() != 0) plugin.OnPlayFinished();
  }
  return 0;
}
