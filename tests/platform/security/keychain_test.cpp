#include "platform/security/keychain.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "tests/support/common/child_program.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

namespace kc = platform::security::keychain;

class Keychain : public ::testing::Test {
 protected:
  void SetUp() override { kc::set_folder(m_dir.path() / "private" / "keychain"); }
  void TearDown() override { kc::set_folder(std::nullopt); }
  test_support::temp_dir m_dir;
};

mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST_F(Keychain, KeepsOnePrivateFilePerKeyAndReplacesIt) {
  ASSERT_TRUE(kc::set("com.telvoran.vexa.idfv", "first"));
  ASSERT_TRUE(kc::set("com.telvoran.vexa.idfv", "second"));
  EXPECT_EQ(kc::get("com.telvoran.vexa.idfv"), "second");
  EXPECT_EQ(ModeOf(kc::folder()), 0700u);
  EXPECT_EQ(ModeOf(kc::folder() / "com.telvoran.vexa.idfv"), 0600u);
  // Nothing but the item is left in the folder (no temporary files).
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(kc::folder())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
  EXPECT_TRUE(kc::remove("com.telvoran.vexa.idfv"));
  EXPECT_FALSE(kc::get("com.telvoran.vexa.idfv"));
  EXPECT_TRUE(kc::remove("com.telvoran.vexa.idfv"));
}

// Something other than a file under an item's name is no item, and reading
// it never waits: a FIFO there would hold get up until some writer came.
TEST_F(Keychain, AnItemNameThatIsNoFileReadsAsNoItemAtOnce) {
  ASSERT_TRUE(kc::set("com.telvoran.vexa.other", "kept"));
  const std::filesystem::path fifo = kc::folder() / "com.telvoran.vexa.idfv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [] { return kc::get("com.telvoran.vexa.idfv"); });
  const bool returned = reading.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!returned) {
    // A reader waiting on the FIFO goes on once a writer shows up.
    const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (w >= 0) ::close(w);
  }
  EXPECT_TRUE(returned) << "get waited on a FIFO";
  EXPECT_FALSE(reading.get());
  // A set puts a real item in its place; the other item is untouched.
  ASSERT_TRUE(kc::set("com.telvoran.vexa.idfv", "new"));
  EXPECT_EQ(kc::get("com.telvoran.vexa.idfv"), "new");
  EXPECT_EQ(kc::get("com.telvoran.vexa.other"), "kept");
}

TEST_F(Keychain, RefusesKeysThatAreNotPlainFileNames) {
  for (const char* key : {"", ".hidden", "../escape", "a/b", "a b", "..", "k\n"}) {
    EXPECT_FALSE(kc::set(key, "x")) << key;
    EXPECT_FALSE(kc::get(key)) << key;
  }
  EXPECT_FALSE(kc::set(std::string(201, 'a'), "x"));
  EXPECT_FALSE(kc::set("big", std::string(kc::kMaxItemBytes + 1, 'x')));
}

TEST_F(Keychain, TightensAnOpenFolderAndSkipsLinks) {
  std::filesystem::create_directories(kc::folder());
  ::chmod(kc::folder().c_str(), 0755);
  ASSERT_TRUE(kc::set("id", "v"));
  EXPECT_EQ(ModeOf(kc::folder()), 0700u);
  // A link planted as an item is not followed.
  std::filesystem::create_symlink(m_dir.path() / "elsewhere", kc::folder() / "linked");
  test_support::write_file(m_dir.path() / "elsewhere", "planted");
  EXPECT_FALSE(kc::get("linked"));
}

std::vector<std::string> Temporaries(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp") != std::string::npos) out.push_back(name);
  }
  return out;
}

TEST_F(Keychain, OpeningTheFolderRemovesTemporariesNoWriterHolds) {
  ASSERT_TRUE(kc::set("id", "kept"));
  const std::filesystem::path dir = kc::folder();
  // Left by a killed write: no one holds it.
  test_support::write_file(dir / ".id.tmp4242_0_0badf00d", "half");
  // Being written right now by another process: it holds the lock.
  const std::filesystem::path live = dir / ".id.tmp4343_1_feedbeef";
  test_support::write_file(live, "in flight");
  const int fd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // Not temporaries of item writes.
  test_support::write_file(dir / "other", "item");
  test_support::write_file(dir / ".profile", "dot file");

  kc::set_folder(dir);  // opened afresh, as by a new process
  EXPECT_EQ(kc::get("id"), "kept");
  EXPECT_EQ(Temporaries(dir), std::vector<std::string>{live.filename().string()});
  EXPECT_TRUE(std::filesystem::exists(dir / "other"));
  EXPECT_TRUE(std::filesystem::exists(dir / ".profile"));
  // Once the writer is gone, the next opening removes its temporary too.
  ::close(fd);
  kc::set_folder(dir);
  EXPECT_TRUE(kc::remove("other"));
  EXPECT_TRUE(Temporaries(dir).empty());
}

TEST_F(Keychain, WritesKilledHalfWayLeaveNoTemporaryForGood) {
  const std::filesystem::path dir = kc::folder();
  ASSERT_TRUE(kc::set("id", std::string(64 * 1024, 'a')));
  // Children that write the item over and over, each killed while one of
  // its temporaries exists.
  int kills = 0;
  size_t left = 0;
  for (int round = 0; round < 200 && (kills < 40 || left == 0); ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
      kc::set_folder(dir);                 // a new process opens the folder
      for (unsigned i = 0;; ++i) kc::set("id", std::string(64 * 1024, static_cast<char>('a' + i % 26)));
    }
    // Until a temporary of this child shows (a name not seen before).
    const std::vector<std::string> before = Temporaries(dir);
    auto fresh = [&] {
      for (const std::string& name : Temporaries(dir)) {
        if (std::find(before.begin(), before.end(), name) == before.end()) return true;
      }
      return false;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fresh() && std::chrono::steady_clock::now() < give_up) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ++kills;
    left = Temporaries(dir).size();
  }
  ASSERT_GT(left, 0u) << "no kill left a temporary to remove";
  kc::set_folder(dir);
  const auto item = kc::get("id");
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->size(), 64u * 1024);
  EXPECT_EQ(item->find_first_not_of(item->front()), std::string::npos);  // one whole write
  EXPECT_TRUE(Temporaries(dir).empty()) << kills << " kills";
  RecordProperty("kills", kills);
}

constexpr const char* kSweepingTest = "KeychainBesideASweep.EveryWriteGoesThroughWhileAnotherProcessSweeps";

// The child's part: opens the folder afresh again and again, each time
// sweeping its temporaries, until the parent says stop (at most 20 s).
[[noreturn]] void SweepUntilTold(const std::string& dir) {
  test_support::child_report('r');
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!test_support::child_wait(std::chrono::milliseconds(0)) && std::chrono::steady_clock::now() < give_up) {
    kc::set_folder(std::filesystem::path(dir));
    kc::get("absent");
  }
  ::_exit(0);
}

// A write's temporary is locked before its name shows, so a sweep in
// another process never takes it half way.
TEST(KeychainBesideASweep, EveryWriteGoesThroughWhileAnotherProcessSweeps) {
  if (auto orders = test_support::child_role()) SweepUntilTold(orders->argument);
  test_support::temp_dir home;
  const std::filesystem::path dir = home.path() / "keychain";
  kc::set_folder(dir);
  ASSERT_TRUE(kc::set("id", "first"));
  test_support::child_program sweeper;
  ASSERT_TRUE(sweeper.start(kSweepingTest, "sweeper", dir.string()));
  ASSERT_EQ(sweeper.next_report(), 'r');
  int writes = 0, failed = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  for (; writes < 3000 && std::chrono::steady_clock::now() < give_up; ++writes) {
    if (!kc::set("id", "value " + std::to_string(writes))) ++failed;
  }
  EXPECT_TRUE(sweeper.tell('s'));
  EXPECT_EQ(sweeper.wait(), 0);
  EXPECT_EQ(failed, 0) << "of " << writes << " writes";
  EXPECT_EQ(kc::get("id"), "value " + std::to_string(writes - 1));
  EXPECT_TRUE(Temporaries(dir).empty());
  RecordProperty("writes", writes);
  kc::set_folder(std::nullopt);
}

}  // namespace
