// The B-tree key/value store opening a fuzzed index, data file and journal,
// then serving, storing, deleting and compacting on them.
//
// Input: a mode byte (minimum degree 2 + (mode & 3) % 3; bit 7 seals the
// journal: its length and checksum are set to fit, so that the node images
// in it get applied), u16 index length, u16 journal length, then the index,
// the journal and the data file.
//
// Opening checks the whole tree and rebuilds it when it does not hold, so
// every change made afterwards must take: a stored key reads back its own
// bytes, a deleted one reads as missing, and the count follows.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "fuzz/fuzz_store_folder.hpp"
#include "mapengine/data/store/dblite.hpp"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

bool Holds(tv_dblite* s, const char* key, const std::string& bytes) {
  uint32_t n = 0;
  uint8_t* p = tv_dblite_get(s, key, &n);
  const bool same = p != nullptr && n == bytes.size() && std::memcmp(p, bytes.data(), n) == 0;
  std::free(p);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int t = 2 + (data[0] & 3) % 3;
  const bool seal = data[0] & 0x80;
  size_t index_length = data[1] | (data[2] << 8);
  size_t journal_length = data[3] | (data[4] << 8);
  data += 5;
  size -= 5;
  if (index_length > size) index_length = size;
  if (journal_length > size - index_length) journal_length = size - index_length;
  fuzz_store::WriteFile("db.ind", data, index_length);
  std::vector<uint8_t> journal(data + index_length, data + index_length + journal_length);
  if (seal && journal.size() >= 24) {
    const uint32_t length = static_cast<uint32_t>(journal.size() - 24);
    for (int i = 0; i < 4; ++i) journal[16 + i] = static_cast<uint8_t>(length >> (8 * i));
    uLong c = crc32(0L, journal.data() + 12, 8);
    c = crc32(c, journal.data() + 24, length);
    for (int i = 0; i < 4; ++i) journal[20 + i] = static_cast<uint8_t>(static_cast<uint32_t>(c) >> (8 * i));
  }
  fuzz_store::WriteFile("db.jnl", journal.data(), journal.size());
  fuzz_store::WriteFile("db.dat", data + index_length + journal_length, size - index_length - journal_length);
  const std::string base = fuzz_store::Folder() + "/db";
  tv_dblite* s = tv_dblite_open(base.c_str(), t, 12);
  Check(s != nullptr);
  const char* asked[] = {"a", "key10", "key17", "m", "zz"};
  for (const char* key : asked) {
    uint32_t n = 0;
    std::free(tv_dblite_get(s, key, &n));
    tv_dblite_contains(s, key);
  }
  const int count = tv_dblite_count(s);
  Check(count >= 0);
  int now = count;
  for (int i = 0; i < 12; ++i) {
    const std::string key = "fz" + std::to_string(i * 5 % 12);
    const std::string bytes(static_cast<size_t>(i * 7), static_cast<char>('a' + i));
    const bool had = tv_dblite_contains(s, key.c_str()) == 1;
    Check(tv_dblite_put(s, key.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()), true) == 1);
    Check(Holds(s, key.c_str(), bytes));
    now += had ? 0 : 1;
  }
  Check(tv_dblite_count(s) == now);
  for (int i = 0; i < 12; i += 3) {
    const std::string key = "fz" + std::to_string(i);
    Check(tv_dblite_delete(s, key.c_str()) == 1);
    Check(tv_dblite_contains(s, key.c_str()) == 0);
    --now;
  }
  Check(tv_dblite_count(s) == now);
  Check(tv_dblite_compact(s) == 1);
  Check(tv_dblite_count(s) <= now);  // keys whose records were damaged go
  Check(Holds(s, "fz1", std::string(35, 'f')));
  tv_dblite_close(s);
  fuzz_store::Remove("db.ind");
  fuzz_store::Remove("db.dat");
  fuzz_store::Remove("db.jnl");
  return 0;
}
