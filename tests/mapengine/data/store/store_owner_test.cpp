// One owner per store folder: while a store is open, a second open of its
// files, in another process or in this one, is refused before it reads or
// changes anything, so the owner's acknowledged writes are kept and no key
// is served another key's bytes. The other process is this test program run
// again as a child.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "mapengine/base/log_capture.hpp"
#include "mapengine/data/store/dblite.hpp"
#include "mapengine/data/store/tile_store.hpp"
#include "mapengine/render/indoor/indoor_cache.hpp"
#include "tests/mapengine/data/store/crash_window.hpp"
#include "tests/support/common/child_program.hpp"
#include "tests/support/common/temp_dir.hpp"

// Named, not anonymous: the helpers share a unity file with other suites.
namespace store_owner {

namespace fs = std::filesystem;
using crash_window::GenerationOf;
using crash_window::PayloadFor;

constexpr size_t kOwnerMaxLength = 3000;
constexpr int kOwnerKeys = 12;

// An open store of one of the kinds, seen as keys and bytes.
class Opened {
 public:
  virtual ~Opened() = default;
  virtual bool put(const std::string& key, const std::string& bytes) = 0;
  virtual std::string get(const std::string& key) = 0;  // empty when missing
};

class GridStore : public Opened {
 public:
  explicit GridStore(vmap_tilestore* set) : m_set(set) {}
  ~GridStore() override { vmap_tilestore_free(m_set); }
  bool put(const std::string& key, const std::string& bytes) override {
    vmap_tilestore_delete(m_set, key.c_str());
    return vmap_tilestore_put(m_set, key.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())) >= 0;
  }
  std::string get(const std::string& key) override {
    uint32_t n = 0;
    uint8_t* p = vmap_tilestore_get(m_set, key.c_str(), &n);
    std::string s = p != nullptr ? std::string(reinterpret_cast<char*>(p), n) : std::string();
    std::free(p);
    return s;
  }

 private:
  vmap_tilestore* m_set;
};

class BTreeStore : public Opened {
 public:
  explicit BTreeStore(tv_dblite* store) : m_store(store) {}
  ~BTreeStore() override { tv_dblite_close(m_store); }
  bool put(const std::string& key, const std::string& bytes) override {
    return tv_dblite_put(m_store, key.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()), true) == 1;
  }
  std::string get(const std::string& key) override {
    uint32_t n = 0;
    uint8_t* p = tv_dblite_get(m_store, key.c_str(), &n);
    std::string s = p != nullptr ? std::string(reinterpret_cast<char*>(p), n) : std::string();
    std::free(p);
    return s;
  }

 private:
  tv_dblite* m_store;
};

class BTreeSet : public Opened {
 public:
  explicit BTreeSet(tv_dbset* set) : m_set(set) {}
  ~BTreeSet() override { tv_dbset_free(m_set); }
  bool put(const std::string& key, const std::string& bytes) override {
    return tv_dbset_put(m_set, key.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()), true) == 1;
  }
  std::string get(const std::string& key) override {
    uint32_t n = 0;
    uint8_t* p = tv_dbset_get(m_set, key.c_str(), &n);
    std::string s = p != nullptr ? std::string(reinterpret_cast<char*>(p), n) : std::string();
    std::free(p);
    return s;
  }

 private:
  tv_dbset* m_set;
};

class IndoorStore : public Opened {
 public:
  explicit IndoorStore(std::unique_ptr<IndoorCache> cache) : m_cache(std::move(cache)) {}
  bool put(const std::string& key, const std::string& bytes) override {
    IndoorIndexItem item;
    item.setBuildingId(key.substr(0, key.find('_')));
    item.floor = static_cast<int16_t>(std::stoi(key.substr(key.find('_') + 1)));
    item.dataSize = static_cast<int32_t>(bytes.size());
    item.storeTime = 1700000000;
    item.updateIndexKey();
    const CacheStoreResult r = m_cache->storeItem(item, reinterpret_cast<const uint8_t*>(bytes.data()));
    return r == CacheStoreResult::kStoredNew || r == CacheStoreResult::kReplaced;
  }
  std::string get(const std::string& key) override {
    const auto bytes = m_cache->getCacheBuffer(key);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }

 private:
  std::unique_ptr<IndoorCache> m_cache;
};

struct Kind {
  std::string name;
  // The lock file's name in the folder.
  std::string lock;
  // None when the open is refused.
  std::function<std::unique_ptr<Opened>(const fs::path& folder)> open;
  std::function<std::string(int i)> key;
};

std::vector<Kind> Kinds() {
  return {
      {"grid store", "tilestore.lock",
       [](const fs::path& folder) -> std::unique_ptr<Opened> {
         vmap_tilestore* set = vmap_tilestore_new(folder.c_str());
         if (set == nullptr) return nullptr;
         return std::make_unique<GridStore>(set);
       },
       [](int i) { return "01230" + std::to_string(i % 4) + std::to_string(i / 4 % 4) + "-" + (i % 2 ? "0" : "8"); }},
      {"B-tree store", "db.lock",
       [](const fs::path& folder) -> std::unique_ptr<Opened> {
         tv_dblite* store = tv_dblite_open((folder / "db").c_str(), 32, 20);
         if (store == nullptr) return nullptr;
         return std::make_unique<BTreeStore>(store);
       },
       [](int i) { return "model" + std::to_string(i); }},
      {"B-tree store set", "dbset.lock",
       [](const fs::path& folder) -> std::unique_ptr<Opened> {
         tv_dbset* set = tv_dbset_new(folder.c_str(), 32, 20);
         if (set == nullptr) return nullptr;
         return std::make_unique<BTreeSet>(set);
       },
       // Short keys share one store, long ones spread over sub-folders.
       [](int i) { return i % 2 ? "m" + std::to_string(i) : "0123012" + std::to_string(i) + "301"; }},
      {"indoor cache", "v4_indoor_db.lock",
       [](const fs::path& folder) -> std::unique_ptr<Opened> {
         auto cache = std::make_unique<IndoorCache>(folder.string(), "v4_indoor_db");
         cache->setBlockCount(8);
         cache->setBlockSize(5000);
         cache->setMaxItemCount(3000);
         const CacheOpenResult r = cache->open();
         if (r != CacheOpenResult::kLoaded && r != CacheOpenResult::kCreated) return nullptr;
         return std::make_unique<IndoorStore>(std::move(cache));
       },
       [](int i) { return IndoorIndexItem::FloorKey("B" + std::to_string(i / 2), i % 2 + 1); }},
  };
}

// Every file under `folder` with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = test_support::read_file(e.path());
  }
  return files;
}

bool PutAll(Opened& store, const Kind& kind, uint32_t gen) {
  bool ok = true;
  for (int i = 0; i < kOwnerKeys; ++i) ok = store.put(kind.key(i), PayloadFor(kind.key(i), gen, kOwnerMaxLength)) && ok;
  return ok;
}

constexpr const char* kTwoProcesses = "StoreOwner.AStoreOpenInAnotherProcessIsNotOpenedHereAndKeepsItsWrites";

// The child's part: opens the store, stores every key (generation 1), says
// so, waits for the word, stores every key again (generation 2), closes and
// says so. Exit 0 when all of it went through.
[[noreturn]] void RunOwner(const test_support::child_orders& orders) {
  for (const Kind& kind : Kinds()) {
    if (kind.name != orders.role) continue;
    std::unique_ptr<Opened> store = kind.open(orders.argument);
    if (store == nullptr) ::_exit(3);
    if (!PutAll(*store, kind, 1)) ::_exit(4);
    test_support::child_report('r');
    if (!test_support::child_wait()) ::_exit(5);
    if (!PutAll(*store, kind, 2)) ::_exit(6);
    store.reset();
    test_support::child_report('d');
    ::_exit(0);
  }
  ::_exit(2);
}

// Every file under `folder` but the lock files, with its bytes.
std::map<std::string, std::string> StoreFiles(const fs::path& folder) {
  std::map<std::string, std::string> files = Snapshot(folder);
  for (auto it = files.begin(); it != files.end();) {
    it = it->first.ends_with(".lock") ? files.erase(it) : std::next(it);
  }
  return files;
}

// Every key reads back as written in generation `gen`.
void ExpectGeneration(Opened& store, const Kind& kind, uint32_t gen) {
  for (int i = 0; i < kOwnerKeys; ++i) {
    EXPECT_EQ(GenerationOf(store.get(kind.key(i)), kind.key(i), kOwnerMaxLength), static_cast<int>(gen))
        << kind.key(i);
  }
}

}  // namespace store_owner

using namespace store_owner;

TEST(StoreOwner, AStoreOpenInAnotherProcessIsNotOpenedHereAndKeepsItsWrites) {
  if (auto orders = test_support::child_role()) RunOwner(*orders);
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    test_support::temp_dir dir;
    test_support::child_program owner;
    ASSERT_TRUE(owner.start(kTwoProcesses, kind.name, dir.str()));
    ASSERT_EQ(owner.next_report(), 'r');
    const auto before = Snapshot(dir.path());
    {
      // A second instance of a host on the same data root, which only reads.
      std::unique_ptr<Opened> second = kind.open(dir.path());
      EXPECT_EQ(second, nullptr) << "opened while another process owns it";
      if (second != nullptr) {
        for (int i = 0; i < kOwnerKeys; ++i) second->get(kind.key(i));
      }
    }
    EXPECT_EQ(Snapshot(dir.path()), before) << "a refused open changed files";
    ASSERT_TRUE(owner.tell('g'));
    EXPECT_EQ(owner.next_report(), 'd');
    EXPECT_EQ(owner.wait(), 0);
    // The owner gone, the store opens and holds all it acknowledged.
    std::unique_ptr<Opened> store = kind.open(dir.path());
    ASSERT_NE(store, nullptr);
    ExpectGeneration(*store, kind, 2);
  }
}

TEST(StoreOwner, ASecondOpenInThisProcessIsRefusedUntilTheFirstCloses) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    test_support::temp_dir dir;
    std::unique_ptr<Opened> first = kind.open(dir.path());
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(PutAll(*first, kind, 1));
    const auto before = Snapshot(dir.path());
    EXPECT_EQ(kind.open(dir.path()), nullptr);
    EXPECT_EQ(Snapshot(dir.path()), before);
    ASSERT_TRUE(PutAll(*first, kind, 2));
    first.reset();
    std::unique_ptr<Opened> again = kind.open(dir.path());
    ASSERT_NE(again, nullptr);
    ExpectGeneration(*again, kind, 2);
  }
}

// A cleaner of old files (or a user) removes the lock file of an open store:
// the store's own files are still held, so a second open gets none of them,
// writes nothing and reads nothing, and the owner keeps every write.
TEST(StoreOwner, AStoreWhoseLockFileWentKeepsItsFilesToItself) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    test_support::temp_dir dir;
    std::unique_ptr<Opened> first = kind.open(dir.path());
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(PutAll(*first, kind, 1));
    std::vector<fs::path> locks;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      if (e.path().extension() == ".lock") locks.push_back(e.path());
    }
    ASSERT_FALSE(locks.empty());
    for (const fs::path& l : locks) fs::remove(l);
    const auto before = StoreFiles(dir.path());
    {
      telvoran::LogCapture log;
      std::unique_ptr<Opened> second = kind.open(dir.path());
      if (second != nullptr) {
        // A set opens lazily: each of its stores is refused at first use.
        int stored = 0, served = 0;
        for (int i = 0; i < kOwnerKeys; ++i) {
          stored += second->put(kind.key(i), PayloadFor(kind.key(i), 7, kOwnerMaxLength)) ? 1 : 0;
          served += second->get(kind.key(i)).empty() ? 0 : 1;
        }
        EXPECT_EQ(stored, 0) << "of " << kOwnerKeys << " puts went through a second owner";
        EXPECT_EQ(served, 0);
      }
      EXPECT_TRUE(log.contains("held by another open store")) << "refused without a log line";
    }
    // Compared whole, not printed: the files are large.
    EXPECT_TRUE(StoreFiles(dir.path()) == before) << "a refused open changed the owner's files";
    ASSERT_TRUE(PutAll(*first, kind, 2));
    ExpectGeneration(*first, kind, 2);
    first.reset();
    std::unique_ptr<Opened> again = kind.open(dir.path());
    ASSERT_NE(again, nullptr);
    ExpectGeneration(*again, kind, 2);
  }
}

// What may stand where a lock file belongs, none of which a store may take
// as its lock. An open never waits on it and never follows it.
TEST(StoreOwner, ALockFileThatIsNotARegularFileRefusesTheOpenWithALogLine) {
  struct Planted {
    const char* what;
    std::function<void(const fs::path& lock, const fs::path& dir)> make;
  };
  const std::vector<Planted> planted = {
      {"FIFO", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }},
      {"folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
      {"dangling link", [](const fs::path& lock, const fs::path& dir) { fs::create_symlink(dir / "gone", lock); }},
      {"link to a file",
       [](const fs::path& lock, const fs::path& dir) {
         test_support::write_file(dir / "elsewhere", "");
         fs::create_symlink(dir / "elsewhere", lock);
       }},
  };
  for (const Kind& kind : Kinds()) {
    for (const Planted& p : planted) {
      SCOPED_TRACE(kind.name + " with a " + p.what + " as its lock file");
      test_support::temp_dir dir;
      const fs::path lock = dir.path() / kind.lock;
      p.make(lock, dir.path());
      telvoran::LogCapture log;
      auto opening = std::async(std::launch::async, [&] { return kind.open(dir.path()); });
      const bool returned = opening.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
      if (!returned) {
        // A reader waiting on the FIFO goes on once a writer shows up.
        const int w = ::open(lock.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0) ::close(w);
      }
      EXPECT_TRUE(returned) << "the open waited on the lock file";
      std::unique_ptr<Opened> store = opening.get();
      EXPECT_EQ(store, nullptr) << "opened with no lock held";
      EXPECT_TRUE(log.contains("lock file")) << "refused without a log line";
    }
  }
}

// A store carried into a child by fork() shares its locks with the parent
// but not its tables: the child's every call is refused, and the parent
// keeps what it wrote and goes on writing.
TEST(StoreOwner, AStoreCarriedAcrossForkRefusesEveryCallInTheChild) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    test_support::temp_dir dir;
    std::unique_ptr<Opened> store = kind.open(dir.path());
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(PutAll(*store, kind, 1));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Exit status: how many calls the child got through (at most 2 x 12).
      int through = 0;
      for (int i = 0; i < kOwnerKeys; ++i) {
        through += store->put(kind.key(i), PayloadFor(kind.key(i), 9, kOwnerMaxLength)) ? 1 : 0;
        through += store->get(kind.key(i)).empty() ? 0 : 1;
      }
      ::_exit(through);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "calls the child got through";
    ExpectGeneration(*store, kind, 1);
    ASSERT_TRUE(PutAll(*store, kind, 2));
    store.reset();
    std::unique_ptr<Opened> again = kind.open(dir.path());
    ASSERT_NE(again, nullptr);
    ExpectGeneration(*again, kind, 2);
  }
}

// A link planted in place of one of a store's own files is never followed:
// the file it points at, outside the store, keeps every byte whatever the
// store then does (it opens without that file or is refused, logged).
TEST(StoreOwner, ALinkInPlaceOfAStoreFileIsNotFollowed) {
  for (const Kind& kind : Kinds()) {
    // The names of the kind's files, as a store that wrote every key leaves
    // them.
    std::vector<fs::path> names;
    {
      test_support::temp_dir made;
      {
        std::unique_ptr<Opened> store = kind.open(made.path());
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(PutAll(*store, kind, 1));
      }
      for (const auto& e : fs::recursive_directory_iterator(made.path())) {
        if (e.is_regular_file() && e.path().extension() != ".lock") names.push_back(fs::relative(e.path(), made.path()));
      }
    }
    ASSERT_FALSE(names.empty());
    for (const fs::path& name : names) {
      SCOPED_TRACE(kind.name + " with a link as " + name.string());
      test_support::temp_dir dir;
      const fs::path elsewhere = dir.path() / "elsewhere";
      test_support::write_file(elsewhere, "a file of the user's, not the store's");
      fs::create_directories((dir.path() / "store" / name).parent_path());
      fs::create_symlink(elsewhere, dir.path() / "store" / name);
      {
        telvoran::LogCapture log;
        std::unique_ptr<Opened> store = kind.open(dir.path() / "store");
        if (store != nullptr) {
          PutAll(*store, kind, 2);
          for (int i = 0; i < kOwnerKeys; ++i) store->get(kind.key(i));
        }
        EXPECT_TRUE(log.contains("is a link")) << "the link was not told";
      }
      // Compared whole, not printed: a store's file can be large.
      EXPECT_TRUE(test_support::read_file(elsewhere) == "a file of the user's, not the store's")
          << "the file the link points at was changed";
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "store" / name)));
    }
  }
}

// A child made by fork() that lives on (a helper process that never calls
// exec) holds none of the store's locks: the parent closes its store and
// opens it again, with everything it wrote, while the child still runs.
TEST(StoreOwner, AChildThatLivesOnHoldsNoneOfTheLocks) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    test_support::temp_dir dir;
    std::unique_ptr<Opened> store = kind.open(dir.path());
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(PutAll(*store, kind, 1));
    int go[2], ready[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Says it runs, lives until the parent is done, then ends without
      // touching the store.
      ::close(go[1]);
      ::close(ready[0]);
      if (::write(ready[1], "r", 1) != 1) ::_exit(3);
      char c;
      while (::read(go[0], &c, 1) < 0) {
      }
      ::_exit(0);
    }
    ::close(go[0]);
    ::close(ready[1]);
    // The child is running (fork() has returned in it).
    char c = 0;
    while (::read(ready[0], &c, 1) < 0) {
    }
    ::close(ready[0]);
    store.reset();
    std::unique_ptr<Opened> again = kind.open(dir.path());
    EXPECT_NE(again, nullptr) << "refused while a forked child lives";
    if (again != nullptr) {
      ExpectGeneration(*again, kind, 1);
      EXPECT_TRUE(PutAll(*again, kind, 2));
      ExpectGeneration(*again, kind, 2);
    }
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}
