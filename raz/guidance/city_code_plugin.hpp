#pragma once
// Entering another city or district: the city table of the work folder
// ("cityinfo.dat": a CRC-32 of the rest, then XML naming each
// administrative code), the code of the links the car drives on, and the
// name guidance says after "您已进入".

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CCityCodePlugin {
 public:
  // Units of one name slot; a name needs fewer (the last unit is its end).
  static constexpr int kSlotUnits = 36;
  // Cities a table may declare; larger counts are refused.
  static constexpr long kMaxCities = 100000;

  // 1 when the table at `path` loaded; 0 for a missing or damaged file, which
  // keeps the data of an earlier load.
  int LoadData(const char* path);
  // The same on the bytes of a table file.
  int LoadDataBuffer(const unsigned char* data, size_t size);

  // The administrative code of the link the car is on now.
  void UpdateCityCode(unsigned int code);
  int IsNeedPlay() const { return m_loaded && m_pending ? 1 : 0; }
  // The name to say for the current code into `out` (capacity in units in
  // `count`; the length written on return). 0 when the code has no name.
  int GetPlayName(char16_t* out, int& count) const;
  void OnPlayFinished() { m_pending = false; }
  void ResetState();
  // The name of `code` (terminated), or null.
  const char16_t* GetCityName(unsigned int code) const;

  int CityCount() const { return static_cast<int>(m_names.size()); }

 private:
  unsigned int m_previous = 0;
  unsigned int m_current = 0;
  unsigned int m_start = 0;
  bool m_pending = false;
  bool m_loaded = false;
  // Code → index into m_storage (kSlotUnits units per slot).
  std::unordered_map<unsigned int, size_t> m_names;
  std::vector<char16_t> m_storage;
};
