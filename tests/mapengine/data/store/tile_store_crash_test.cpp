// A store whose writer dies, or whose files are cut or damaged, serves each
// key its own bytes or nothing, and keeps storing afterwards.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mapengine/data/store/tile_store.hpp"
#include "tests/mapengine/data/store/crash_window.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using crash_window::IsPayloadOf;
using crash_window::PayloadFor;
using crash_window::GenerationOf;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

// Copies the value and frees the buffer, which the caller owns. The length comes from n, so zero
// bytes inside a payload survive. A missing key gives an empty string.
std::string Get(vmap_tilestore* set, const std::string& key) {
  uint32_t n = 0;
  uint8_t* p = vmap_tilestore_get(set, key.c_str(), &n);
  if (p == nullptr) return {};
  std::string s(reinterpret_cast<char*>(p), n);
  std::free(p);
  return s;
}

// For example, i = 6 gives 0123021-0. Keys are distinct for i below 16 and repeat after that; all
// end in -0, which puts them in one layer.
std::string KeyOf(int i) { return "01230" + std::to_string(i % 4) + std::to_string(i / 4 % 4) + "-0"; }

// Every key gives its own bytes or nothing; a new tile goes in and comes out.
void ExpectSoundStore(const std::string& folder, int keys, size_t max_length, const std::string& what) {
  // Opening must succeed on damaged files too; a null store ends the check before it is used.
  vmap_tilestore* set = vmap_tilestore_new(folder.c_str());
  ASSERT_NE(set, nullptr);
  // An empty answer passes, since damage may cost a tile, but bytes that are not this key's own
  // may not come out.
  for (int i = 0; i < keys; ++i) {
    std::string got = Get(set, KeyOf(i));
    EXPECT_TRUE(got.empty() || IsPayloadOf(got, KeyOf(i), max_length)) << what << " key " << KeyOf(i);
  }
  // KeyOf never makes this key, so storing it does not replace a tile under test.
  const std::string fresh = "0333333-0";
  vmap_tilestore_delete(set, fresh.c_str());
  std::string bytes = PayloadFor(fresh, 1, max_length);
  EXPECT_GE(vmap_tilestore_put(set, fresh.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())), 0) << what;
  EXPECT_EQ(Get(set, fresh), bytes) << what;
  // Reads the old keys again because a damaged free list could make the put write over a record
  // still in use.
  for (int i = 0; i < keys; ++i) {
    std::string got = Get(set, KeyOf(i));
    EXPECT_TRUE(got.empty() || IsPayloadOf(got, KeyOf(i), max_length)) << what << " after put, key " << KeyOf(i);
  }
  vmap_tilestore_delete(set, fresh.c_str());
  vmap_tilestore_free(set);
}

TEST(TileStoreCrash, AStopBeforeAnyWriteLosesNothingAcknowledgedAndLaterUseStaysSound) {
  constexpr size_t kMax = 3000;
  vmap_tilestore* set = nullptr;
  crash_window::Store store;
  store.open = [&set](const std::string& folder) { set = vmap_tilestore_new(folder.c_str()); };
  store.close = [&set] {
    vmap_tilestore_free(set);
    set = nullptr;
  };
  store.put = [&set](const std::string& key, int gen) {
    const std::string bytes = PayloadFor(key, static_cast<uint32_t>(gen), kMax);
    // Zero is a valid result, so success is tested with >= 0.
    return vmap_tilestore_put(set, key.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())) >= 0;
  };
  store.remove = [&set](const std::string& key) { vmap_tilestore_delete(set, key.c_str()); };
  // Turns the bytes back into the generation that put wrote into them, with the same kMax on both
  // sides.
  store.get = [&set](const std::string& key) { return GenerationOf(Get(set, key), key, kMax); };
  // Keys of two layers, so that a stop in one layer's files meets the other.
  std::vector<std::string> keys;
  for (int i = 0; i < 12; ++i) keys.push_back(KeyOf(i));
  for (int i = 0; i < 4; ++i) keys.push_back("0231" + std::to_string(i) + "-8");
  crash_window::ExpectEveryStopIsSafe(store, keys, 24, 40, 60);
}

class TileStoreDamage : public ::testing::Test {
 protected:
  static constexpr int kKeys = 8;
  static constexpr size_t kMax = 200;
  void SetUp() override {
    vmap_tilestore* set = vmap_tilestore_new(m_dir.str().c_str());
    for (int i = 0; i < kKeys; ++i) {
      std::string bytes = PayloadFor(KeyOf(i), static_cast<uint32_t>(i), kMax);
      vmap_tilestore_put(set, KeyOf(i).c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // A free list with an extent in the middle, then one reused block.
    vmap_tilestore_delete(set, KeyOf(2).c_str());
    vmap_tilestore_delete(set, KeyOf(5).c_str());
    std::string bytes = PayloadFor(KeyOf(2), 99, kMax);
    vmap_tilestore_put(set, KeyOf(2).c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
    vmap_tilestore_free(set);
    // Read after the store is freed, so the copies hold its finished state. They stay unchanged as
    // the base for each damaged variant.
    m_index = read_file(m_dir / "roadmap.ind");
    m_data = read_file(m_dir / "roadmap.dat");
  }
  // Writes both files every time, because the check before left its damage, and its own put and
  // delete, in the folder.
  void Check(const std::string& index, const std::string& data, const std::string& what) {
    write_file(m_dir / "roadmap.ind", index);
    write_file(m_dir / "roadmap.dat", data);
    ExpectSoundStore(m_dir.str(), kKeys, kMax, what);
  }
  temp_dir m_dir;
  std::string m_index, m_data;
};

TEST_F(TileStoreDamage, EveryCutOrDamagedDataFieldServesRightBytesOrNothing) {
  // The header, then per record its header fields, the first payload bytes,
  // the payload checksum and the last padding byte.
  std::vector<size_t> positions;
  for (size_t at = 0; at < 27; ++at) positions.push_back(at);
  // Walks the undamaged copy from record to record by block size, starting after the 27-byte
  // header. The 12 bytes are the record header that must fit before its fields are read.
  for (size_t rec = 27; rec + 12 <= m_data.size();) {
    const auto u32 = [&](size_t at) {
      // Joins three bytes, lowest first, which covers sizes below 16 MiB. The cast to uint8_t
      // keeps bytes from 0x80 up from being sign-extended.
      return static_cast<uint32_t>(static_cast<uint8_t>(m_data[at])) |
             (static_cast<uint32_t>(static_cast<uint8_t>(m_data[at + 1])) << 8) |
             (static_cast<uint32_t>(static_cast<uint8_t>(m_data[at + 2])) << 16);
    };
    const size_t block = u32(rec), length = u32(rec + 4);
    for (size_t at = rec; at < rec + 16; ++at) positions.push_back(at);
    // Six positions around the end of the payload: its last byte, the four checksum bytes and the
    // byte after them. With length 100 these are rec + 111 to rec + 116.
    for (size_t at = rec + 12 + length - 1; at < rec + 16 + length + 1; ++at) positions.push_back(at);
    positions.push_back(rec + block - 1);
    rec += block;
  }
  for (size_t at : positions) {
    ASSERT_LT(at, m_data.size());
    // Keeps the bytes before the position, so position 0 leaves an empty file.
    Check(m_index, m_data.substr(0, at), "data cut at " + std::to_string(at));
    std::string d = m_data;
    d[at] = static_cast<char>(d[at] ^ 0xFF);
    Check(m_index, d, "data byte " + std::to_string(at));
    // Stops at the first bad position, since later ones would mostly repeat the same failure.
    if (HasFailure()) return;
  }
}

TEST_F(TileStoreDamage, EveryCutOrDamagedIndexByteServesRightBytesOrNothing) {
  // The header, the used slots (handed out from slot 4,999 down) and the free list.
  std::vector<size_t> positions;
  for (size_t at = 0; at < 20; ++at) positions.push_back(at);
  // Slots are 30 bytes after a 20-byte header. With 8 keys this starts at slot 4990, two below the
  // eight highest, and runs through slot 4999 into the free list.
  for (size_t at = 20 + 30 * (5000 - kKeys - 2); at < m_index.size(); ++at) positions.push_back(at);
  for (size_t at : positions) {
    Check(m_index.substr(0, at), m_data, "index cut at " + std::to_string(at));
    // 0xFF throws a value far off, 0x01 moves it to a neighbour that may still look valid: 5
    // becomes 250 or 4.
    for (int flip : {0xFF, 0x01}) {
      std::string x = m_index;
      x[at] = static_cast<char>(x[at] ^ flip);
      Check(x, m_data, "index byte " + std::to_string(at) + " ^ " + std::to_string(flip));
    }
    if (HasFailure()) return;
  }
}

}  // namespace
