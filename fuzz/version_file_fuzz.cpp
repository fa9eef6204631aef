// The map engine's data version file holding any bytes: after the check at
// start-up its first four bytes hold the engine's data version, or the newer
// one they held; the bytes behind them stay as they were.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_store_folder.hpp"
#include "mapengine/data/core/vmap_engine.hpp"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  Check(f != nullptr);
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  std::fclose(f);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  fuzz_store::WriteFile("version", data, size);
  const std::string path = fuzz_store::Folder() + "/version";
  vmap_update_version_file(path.c_str());
  const std::vector<uint8_t> after = ReadAll(path);
  Check(after.size() == (size < 4 ? 4 : size));
  uint32_t stored = 0, held = 0;
  std::memcpy(&held, after.data(), 4);
  if (size >= 4) std::memcpy(&stored, data, 4);
  Check(held == (size >= 4 && stored >= kVmapEngineDataVersion ? stored : kVmapEngineDataVersion));
  if (size > 4) Check(std::memcmp(after.data() + 4, data + 4, size - 4) == 0);
  return 0;
}
