// Style sheets as the host hands them over: plain or gzip-packed bytes
// parsed into a sheet, then every record looked up at every level.
#include <cstddef>
#include <cstdint>

#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int rc = 0;
  const bool packed = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  std::unique_ptr<TvVmapV4StyleCache> sheet =
      packed ? TvVmapV4StyleCache::ParseCompressed(data, size, &rc) : TvVmapV4StyleCache::Parse(data, size, &rc);
  if (!sheet) return 0;
  for (int i = 0; i < sheet->GetRecordsCount(); ++i) {
    const VmapStyleRecord* record = sheet->GetRecord(i);
    if (sheet->GetStyleRecord(record->FirstKey(), record->SecondKey()) == nullptr) __builtin_trap();
    for (int level = 0; level <= 20; ++level) {
      const VmapStyleItem* item = record->GetStyleItem(level);
      if (item != nullptr && !item->ContainLevel(level)) __builtin_trap();
    }
  }
  // A refused re-parse keeps what the sheet held; one cut short keeps at
  // least the record read before the overrun.
  const int held = sheet->GetRecordsCount();
  const int again = sheet->SetDataWithBuffer(data, size / 2);
  if (again == kStyleParseBad && sheet->GetRecordsCount() != held) __builtin_trap();
  if (again == kStyleParseOverrun && sheet->GetRecordsCount() < 1) __builtin_trap();
  return 0;
}
