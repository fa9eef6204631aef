// The indoor building record between the engine and the map view, built
// from any bytes: text fields that may fill their room, a floor count that
// may be negative, missing name arrays or entries. The record becomes the
// map view's info and goes back, and is copied into a record that already
// holds arrays; the results must stay within what the record lists.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/indoor/vx_indoor_struct.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/mapview/qv_indoor_view.hpp"

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* d, size_t n) : m_d(d), m_n(n) {}
  uint8_t U8() { return m_at < m_n ? m_d[m_at++] : 0; }
  int32_t I32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{U8()} << (8 * i);
    return static_cast<int32_t>(v);
  }
  void Fill(char* out, size_t room) {
    for (size_t i = 0; i < room; ++i) out[i] = static_cast<char>(U8());
  }
  // A malloc'ed text of up to 63 bytes, or none.
  char* Text() {
    const uint8_t b = U8();
    if (b == 0xFF) return nullptr;
    const size_t n = b % 64u;
    char* p = static_cast<char*>(std::malloc(n + 1));
    Fill(p, n);
    p[n] = '\0';
    return p;
  }

 private:
  const uint8_t* m_d;
  size_t m_n;
  size_t m_at = 0;
};

// A record from the bytes; at most 16 floors with arrays, however large the
// count claims to be when the arrays are missing.
vx_indoor_struct* Record(Bytes& in) {
  vx_indoor_struct* r = vx_mapengine_newBuildingInfo();
  in.Fill(r->name_cn, sizeof(r->name_cn));
  in.Fill(r->name_en, sizeof(r->name_en));
  in.Fill(r->floor_name, sizeof(r->floor_name));
  in.Fill(r->poiid, sizeof(r->poiid));
  in.Fill(r->building_type, sizeof(r->building_type));
  r->floor = static_cast<int8_t>(in.U8());
  const uint8_t shape = in.U8();
  const int n = shape % 17;
  if ((shape & 0x80) != 0) {
    r->floor_count = -n;  // a negative count with arrays left out
  } else {
    r->floor_count = n;
    if (n > 0) {
      r->floor_numbers = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(n)));
      for (int i = 0; i < n; ++i) r->floor_numbers[i] = static_cast<int8_t>(in.U8());
      if ((shape & 0x20) == 0) {
        r->floor_names = static_cast<char**>(std::malloc(sizeof(char*) * size_t(n)));
        for (int i = 0; i < n; ++i) r->floor_names[i] = in.Text();
      }
      if ((shape & 0x40) == 0) {
        r->floorNona = static_cast<char**>(std::malloc(sizeof(char*) * size_t(n)));
        for (int i = 0; i < n; ++i) r->floorNona[i] = in.Text();
      }
    }
  }
  const int p = in.U8() % 5;
  if (p > 0) {
    r->park_floor_count = p;
    r->park_floor_numbers = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(p)));
    for (int i = 0; i < p; ++i) r->park_floor_numbers[i] = static_cast<int8_t>(in.U8());
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  vx_indoor_struct* r = Record(in);
  std::shared_ptr<QVIndoorInfo> info = QVES1Render::getIndoorInfoWithVXIndoorBuilding(*r);
  const size_t rows = r->floor_count > 0 ? static_cast<size_t>(r->floor_count) : 0;
  if (info->floorInfo.size() != rows) abort();
  if (info->activeFloorIndex < 0 || (rows > 0 && static_cast<size_t>(info->activeFloorIndex) >= rows)) abort();
  if (info->poiid.size() > sizeof(r->poiid) || info->name_cn.size() > sizeof(r->name_cn)) abort();
  for (size_t i = 0; i < rows; ++i) {
    if (info->floorInfo[i].floorIndex != r->floor_numbers[rows - 1 - i]) abort();
    if (info->floorInfo[i].floorName.size() > 8) abort();
  }
  // The picker's choice from the bytes, in range or not.
  info->activeFloorIndex = static_cast<int8_t>(in.U8());
  vx_indoor_struct* back = QVES1Render::getVXIndoorBuildingWithIndoorInfo(*info);
  if (back == nullptr) abort();
  // The building id stays a C string; other texts keep a full field whole.
  if (back->poiid[sizeof(back->poiid) - 1] != '\0') abort();
  const QVIndoorFloorInfo* active = info->activeFloor();
  if ((active == nullptr) != (rows == 0)) abort();
  if (active != nullptr && back->floor != active->floorIndex) abort();
  if (active != nullptr && std::string(back->floor_name, strnlen(back->floor_name, sizeof(back->floor_name))) !=
                               active->floorName.substr(0, sizeof(back->floor_name)))
    abort();
  // Copies: into the record that came back, then onto itself.
  vx_indoor_building_copy(back, r);
  if (back->floor_count != (r->floor_count > 0 && r->floor_numbers != nullptr ? r->floor_count : 0)) abort();
  if (back->floor != r->floor || std::memchr(back->poiid, '\0', sizeof(back->poiid)) == nullptr) abort();
  vx_indoor_building_copy(back, back);
  vx_mapengine_releaseBuildingInfo(back);
  vx_mapengine_releaseBuildingInfo(r);
  return 0;
}
