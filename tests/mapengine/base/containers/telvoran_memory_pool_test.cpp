#include "mapengine/base/containers/telvoran_memory_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "mapengine/base/containers/telvoran_hashmap.hpp"
#include "mapengine/base/containers/telvoran_smart_pointer.hpp"
#include "mapengine/base/containers/telvoran_string.hpp"
#include "mapengine/base/containers/telvoran_vector.hpp"

namespace {

using telvoran::MemoryPool;
using telvoran::MemoryPoolRef;
using telvoran::SmartPointer;

// A pooled record with heap memory of its own, so a missed destructor shows
// as a leak and a use after the pool is gone as a bad read.
struct Record {
  static std::atomic<int> destroyed;
  explicit Record(int v) : value(v), text("pooled record text beyond any small size") {}
  ~Record() { ++destroyed; }
  int value;
  telvoran::string text;
};
std::atomic<int> Record::destroyed{0};

bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % MemoryPool::kAlign == 0; }

}  // namespace

TEST(MemoryPool, PooledPointeeOutlivesThePoolMakerAndIsDestroyedOnceWithItsLastPointer) {
  Record::destroyed = 0;
  SmartPointer<Record> kept;
  {
    MemoryPoolRef pool = MemoryPoolRef::adopt(MemoryPool::create());
    SmartPointer<Record> a = telvoran::makeSmartPointerIn<Record>(*pool.get(), 7);
    EXPECT_EQ(pool.get()->references(), 2);  // the maker and the block
    kept = a;
    EXPECT_EQ(a.use_count(), 2);
  }
  // The maker's reference and one pointer are gone; the pool lives on.
  EXPECT_EQ(Record::destroyed, 0);
  EXPECT_EQ(kept->value, 7);
  EXPECT_EQ(std::string(kept->text.c_str()), "pooled record text beyond any small size");
  kept.reset();
  EXPECT_EQ(Record::destroyed, 1);
}

TEST(MemoryPool, PooledArrayStorageTravelsWithSwapAndCopiesGetHeapStorage) {
  Record::destroyed = 0;
  telvoran::vector<SmartPointer<Record>> outside;
  telvoran::vector<SmartPointer<Record>> copy;
  {
    MemoryPoolRef pool = MemoryPoolRef::adopt(MemoryPool::create());
    telvoran::vector<SmartPointer<Record>> inside;
    inside.reservePooled(*pool.get(), 3);
    EXPECT_EQ(inside.allocated_size(), 3u);
    EXPECT_TRUE(aligned(inside.pointer()));
    for (int i = 0; i < 3; ++i) inside.push_back(telvoran::makeSmartPointerIn<Record>(*pool.get(), i));
    EXPECT_EQ(pool.get()->references(), 5);  // maker, storage, three records
    copy = inside;
    outside.swap(inside);
    EXPECT_EQ(inside.size(), 0u);
  }
  ASSERT_EQ(outside.size(), 3u);
  ASSERT_EQ(copy.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(outside[static_cast<std::uint32_t>(i)]->value, i);
    EXPECT_EQ(copy[static_cast<std::uint32_t>(i)].get(), outside[static_cast<std::uint32_t>(i)].get());
  }
  outside.clear();
  EXPECT_EQ(Record::destroyed, 0);  // the copy still shares the records
  copy.clear();
  EXPECT_EQ(Record::destroyed, 3);
}

TEST(MemoryPool, GrowingBeyondPooledRoomMovesToTheHeapAndDropsTheStoragesReference) {
  MemoryPoolRef pool = MemoryPoolRef::adopt(MemoryPool::create());
  telvoran::vector<int> v;
  v.reservePooled(*pool.get(), 2);
  v.push_back(1);
  v.push_back(2);
  EXPECT_EQ(pool.get()->references(), 2);
  v.push_back(3);
  EXPECT_EQ(pool.get()->references(), 1);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[2], 3);
  // An array that already holds elements keeps them and its storage.
  v.reservePooled(*pool.get(), 10);
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(pool.get()->references(), 1);
}

TEST(MemoryPool, BlocksOfEverySizeAreAlignedAndDisjoint) {
  MemoryPoolRef pool = MemoryPoolRef::adopt(MemoryPool::create());
  std::vector<std::pair<unsigned char*, std::size_t>> blocks;
  // Small blocks across many chunks, and blocks larger than any chunk.
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::size_t n = i % 500 == 0 ? (1u << 20) + i : 1 + (i * 37) % 200;
    auto* p = static_cast<unsigned char*>(pool.get()->allocate(n));
    ASSERT_TRUE(aligned(p));
    std::memset(p, static_cast<int>(i & 0xff), n);
    blocks.emplace_back(p, n);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto [p, n] = blocks[i];
    EXPECT_EQ(p[0], static_cast<unsigned char>(i & 0xff));
    EXPECT_EQ(p[n - 1], static_cast<unsigned char>(i & 0xff));
  }
  EXPECT_GE(pool.get()->chunkBytes(), 6u << 20);
}

// Pooled strings and map copies read as their heap twins, keep the pool while
// they hold its block, and take heap blocks once they need new ones.
TEST(MemoryPool, PooledStringsAndMapCopiesLeaveThePoolWhenTheyNeedNewBlocks) {
  MemoryPoolRef pool = MemoryPoolRef::adopt(MemoryPool::create());
  MemoryPool& p = *pool.get();
  telvoran::string s;
  s.assignPooled(p, "Main Street", 11);
  EXPECT_EQ(s, "Main Street");
  EXPECT_EQ(s.capacity(), 11u);
  EXPECT_EQ(p.references(), 2);
  telvoran::string copy(s);
  EXPECT_EQ(p.references(), 2);  // copies are heap strings
  s.assign("Main", 4);           // fits the block: stays in the pool
  EXPECT_EQ(s, "Main");
  EXPECT_EQ(p.references(), 2);
  s.append(" Street and Square");
  EXPECT_EQ(s, "Main Street and Square");
  EXPECT_EQ(p.references(), 1);
  telvoran::string again;
  again.assignPooled(p, "A", 1);
  again.assignPooled(p, "B", 1);  // has a block: a plain assign
  EXPECT_EQ(again, "B");
  EXPECT_EQ(p.references(), 2);
  again.clear();
  EXPECT_EQ(p.references(), 1);

  telvoran::Hashmap<int, int> map;
  for (int k = 0; k < 5; ++k) map.set(k, k * 10);
  {
    telvoran::Hashmap<int, int> pooled(map, p);
    EXPECT_EQ(p.references(), 2);
    EXPECT_EQ(pooled.get(3), 30);
    pooled.remove(3);
    EXPECT_FALSE(pooled.contains(3));
    EXPECT_TRUE(map.contains(3));
    for (int k = 10; k < 30; ++k) pooled.set(k, k);  // grows onto the heap
    EXPECT_EQ(p.references(), 1);
    EXPECT_EQ(pooled.get(4), 40);
    EXPECT_EQ(pooled.get(29), 29);
    telvoran::Hashmap<int, int> pooled2(map, p);
    EXPECT_EQ(p.references(), 2);
    pooled2 = pooled;
    EXPECT_EQ(p.references(), 1);
    EXPECT_EQ(pooled2.get(29), 29);
  }
}

// Drops inside a release batch are held until its outermost end, also across
// runs of two pools in turn; then every pool holds exactly what is left.
TEST(MemoryPool, ReleaseBatchHoldsDropsUntilItsOutermostEndAndLosesNone) {
  Record::destroyed = 0;
  MemoryPoolRef a = MemoryPoolRef::adopt(MemoryPool::create());
  MemoryPoolRef b = MemoryPoolRef::adopt(MemoryPool::create());
  std::vector<SmartPointer<Record>> records;
  for (int i = 0; i < 6; ++i) {
    records.push_back(telvoran::makeSmartPointerIn<Record>(*(i % 3 == 2 ? b : a).get(), i));
  }
  SmartPointer<Record> kept = records[0];
  EXPECT_EQ(a.get()->references(), 5);
  EXPECT_EQ(b.get()->references(), 3);
  {
    MemoryPool::ReleaseBatch outer;
    {
      MemoryPool::ReleaseBatch inner;
      records.clear();  // a a b a a b: the drops of a and b alternate
    }
    EXPECT_EQ(Record::destroyed, 5);  // pointees go at once, pool drops later
    EXPECT_GE(a.get()->references(), 2);
    EXPECT_GE(b.get()->references(), 1);
  }
  EXPECT_EQ(a.get()->references(), 2);  // the maker and the kept record
  EXPECT_EQ(b.get()->references(), 1);
  // Outside a batch a drop is made at once again.
  kept.reset();
  EXPECT_EQ(a.get()->references(), 1);
  // A pool whose last reference goes inside a batch is freed when it ends
  // (a leak or a double free shows under the sanitizers).
  {
    MemoryPool::ReleaseBatch batch;
    SmartPointer<Record> last = telvoran::makeSmartPointerIn<Record>(*b.get(), 9);
    b.reset();
    last.reset();
  }
  EXPECT_EQ(Record::destroyed, 7);
}

// Records of one pool handed to two threads, each dropping its own, plainly
// or gathered in a release batch per thread; the last drop, on whichever
// thread, frees the pool once.
TEST(MemoryPoolThreads, ReferencesDroppedOnTwoThreadsFreeThePoolOnce) {
  for (bool batched : {false, true}) {
    for (int round = 0; round < 50; ++round) {
      Record::destroyed = 0;
      std::vector<SmartPointer<Record>> first, second;
      {
        MemoryPoolRef pool = MemoryPoolRef::adopt(MemoryPool::create());
        for (int i = 0; i < 200; ++i) {
          (i % 2 ? first : second).push_back(telvoran::makeSmartPointerIn<Record>(*pool.get(), i));
        }
      }
      const auto drop = [batched](std::vector<SmartPointer<Record>>& records) {
        if (batched) {
          MemoryPool::ReleaseBatch batch;
          records.clear();
        } else {
          records.clear();
        }
      };
      std::thread a([&] { drop(first); });
      std::thread b([&] { drop(second); });
      a.join();
      b.join();
      EXPECT_EQ(Record::destroyed, 200) << batched;
    }
  }
}
