// A store whose writer dies, or whose files are cut or damaged, serves each
// key its own bytes or nothing, and keeps storing afterwards.

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mapengine/data/store/tile_store.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

uint32_t Mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352d;
  h ^= h >> 15;
  h *= 0x846ca68b;
  return h ^ (h >> 16);
}

// A payload that names its key and generation, so that bytes served under the
// wrong key, or a torn mix of two writes, are told apart from the right bytes.
std::string PayloadFor(const std::string& key, uint32_t gen, size_t max_length) {
  std::string s = key + "|" + std::to_string(gen) + "|";
  uint32_t h = Mix(gen * 2654435761u + static_cast<uint32_t>(std::hash<std::string>()(key)));
  size_t length = s.size() + h % max_length;
  while (s.size() < length) {
    h = Mix(h + 1);
    s.push_back(static_cast<char>(h));
  }
  return s;
}

// True when `bytes` is a payload that PayloadFor made for `key`.
bool IsPayloadOf(const std::string& bytes, const std::string& key, size_t max_length) {
  if (bytes.compare(0, key.size() + 1, key + "|") != 0) return false;
  size_t bar = bytes.find('|', key.size() + 1);
  if (bar == std::string::npos) return false;
  uint32_t gen = static_cast<uint32_t>(std::strtoul(bytes.c_str() + key.size() + 1, nullptr, 10));
  return PayloadFor(key, gen, max_length) == bytes;
}

std::string Get(vmap_tilestore* set, const std::string& key) {
  uint32_t n = 0;
  uint8_t* p = vmap_tilestore_get(set, key.c_str(), &n);
  if (p == nullptr) return {};
  std::string s(reinterpret_cast<char*>(p), n);
  std::free(p);
  return s;
}

std::string KeyOf(int i) { return "01230" + std::to_string(i % 4) + std::to_string(i / 4 % 4) + "-0"; }

// Every key gives its own bytes or nothing; a new tile goes in and comes out.
void ExpectSoundStore(const std::string& folder, int keys, size_t max_length, const std::string& what) {
  vmap_tilestore* set = vmap_tilestore_new(folder.c_str());
  ASSERT_NE(set, nullptr);
  for (int i = 0; i < keys; ++i) {
    std::string got = Get(set, KeyOf(i));
    EXPECT_TRUE(got.empty() || IsPayloadOf(got, KeyOf(i), max_length)) << what << " key " << KeyOf(i);
  }
  const std::string fresh = "0333333-0";
  vmap_tilestore_delete(set, fresh.c_str());
  std::string bytes = PayloadFor(fresh, 1, max_length);
  EXPECT_GE(vmap_tilestore_put(set, fresh.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())), 0) << what;
  EXPECT_EQ(Get(set, fresh), bytes) << what;
  for (int i = 0; i < keys; ++i) {
    std::string got = Get(set, KeyOf(i));
    EXPECT_TRUE(got.empty() || IsPayloadOf(got, KeyOf(i), max_length)) << what << " after put, key " << KeyOf(i);
  }
  vmap_tilestore_delete(set, fresh.c_str());
  vmap_tilestore_free(set);
}

TEST(TileStoreCrash, AWriterKilledMidWayLeavesEachKeyItsOwnBytesOrNothing) {
  temp_dir dir;
  constexpr int kKeys = 16;
  constexpr size_t kMax = 6000;
  uint32_t gen = 0;
  for (int round = 0; round < 12; ++round) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipefd[0]);
      vmap_tilestore* set = vmap_tilestore_new(dir.str().c_str());
      for (uint32_t op = 0;; ++op) {
        uint32_t g = gen + op + 1;
        std::string key = KeyOf(static_cast<int>(Mix(g) % kKeys));
        if (vmap_tilestore_delete(set, key.c_str()) == 0 || Mix(g + 7) % 2 == 0) {
          std::string bytes = PayloadFor(key, g, kMax);
          vmap_tilestore_put(set, key.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
        char c = 1;
        if (write(pipefd[1], &c, 1) != 1) _exit(1);
      }
    }
    close(pipefd[1]);
    // Let the child get a different number of operations in each round, then
    // kill it wherever it is.
    const int ops = 5 + round * 13;
    for (int i = 0; i < ops; ++i) {
      char c;
      ASSERT_EQ(read(pipefd[0], &c, 1), 1);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipefd[0]);
    gen += 100000;
    ExpectSoundStore(dir.str(), kKeys, kMax, "round " + std::to_string(round));
  }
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
    m_index = read_file(m_dir / "roadmap.ind");
    m_data = read_file(m_dir / "roadmap.dat");
  }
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
  for (size_t rec = 27; rec + 12 <= m_data.size();) {
    const auto u32 = [&](size_t at) {
      return static_cast<uint32_t>(static_cast<uint8_t>(m_data[at])) |
             (static_cast<uint32_t>(static_cast<uint8_t>(m_data[at + 1])) << 8) |
             (static_cast<uint32_t>(static_cast<uint8_t>(m_data[at + 2])) << 16);
    };
    const size_t block = u32(rec), length = u32(rec + 4);
    for (size_t at = rec; at < rec + 16; ++at) positions.push_back(at);
    for (size_t at = rec + 12 + length - 1; at < rec + 16 + length + 1; ++at) positions.push_back(at);
    positions.push_back(rec + block - 1);
    rec += block;
  }
  for (size_t at : positions) {
    ASSERT_LT(at, m_data.size());
    Check(m_index, m_data.substr(0, at), "data cut at " + std::to_string(at));
    std::string d = m_data;
    d[at] = static_cast<char>(d[at] ^ 0xFF);
    Check(m_index, d, "data byte " + std::to_string(at));
    if (HasFailure()) return;
  }
}

TEST_F(TileStoreDamage, EveryCutOrDamagedIndexByteServesRightBytesOrNothing) {
  // The header, the used slots (handed out from slot 4,999 down) and the free list.
  std::vector<size_t> positions;
  for (size_t at = 0; at < 20; ++at) positions.push_back(at);
  for (size_t at = 20 + 30 * (5000 - kKeys - 2); at < m_index.size(); ++at) positions.push_back(at);
  for (size_t at : positions) {
    Check(m_index.substr(0, at), m_data, "index cut at " + std::to_string(at));
    for (int flip : {0xFF, 0x01}) {
      std::string x = m_index;
      x[at] = static_cast<char>(x[at] ^ flip);
      Check(x, m_data, "index byte " + std::to_string(at) + " ^ " + std::to_string(flip));
    }
    if (HasFailure()) return;
  }
}

}  // namespace
