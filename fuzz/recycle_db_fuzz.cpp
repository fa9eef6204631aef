// The raster ring cache opening a fuzzed index and data file, then reading,
// saving and deleting tiles.
//
// Input: u16 index length, a byte giving the data file's length in blocks
// (sparse beyond the input), the index, then the data file's first bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_store_folder.hpp"
#include "mapengine/data/store/recycle_db.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t index_length = data[0] | (data[1] << 8);
  const size_t blocks = data[2] % 48;
  data += 3;
  size -= 3;
  const size_t n = index_length < size ? index_length : size;
  fuzz_store::WriteFile("sti.ind", data, n);
  fuzz_store::WriteFile("sti.dat", data + n, size - n, blocks * TvRecycleDb::kBlockSize);
  TvRecycleDb db(fuzz_store::Folder().c_str(), "sti");
  if (!db.Open()) return 0;
  for (const char* name : {"0123-3", "0-3", "a", "01230123-3"}) {
    uint32_t got = 0;
    std::free(db.GetData(name, &got));
  }
  const std::string tile(30000, 't');
  if (db.SaveData("0123-3", tile.data(), static_cast<uint32_t>(tile.size())) != 0) abort();
  uint32_t got = 0;
  uint8_t* p = db.GetData("0123-3", &got);
  if (p == nullptr || got != tile.size() || std::memcmp(p, tile.data(), got) != 0) abort();
  std::free(p);
  db.DeleteData("0-3");
  db.Close();
  return 0;
}
