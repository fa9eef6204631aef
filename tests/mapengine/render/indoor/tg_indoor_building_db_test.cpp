#include "mapengine/render/indoor/tg_indoor_building_db.hpp"


#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mapengine/base/base_clock.hpp"
#include "tests/support/common/file_size_limit.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/mapengine/indoor/indoor_cache_files.hpp"

namespace {

using test_support::build_indoor_reply;
using test_support::temp_dir;

// Stands in for the payload parser: a payload "P<first floor>/<default
// floor>/<data version>|..." parses; anything else does not.
std::optional<IndoorPayloadFacts> Inspect(const uint8_t* p, size_t n) {
  const std::string s(reinterpret_cast<const char*>(p), n);
  IndoorPayloadFacts f;
  if (std::sscanf(s.c_str(), "P%d/%d/%d|", &f.firstFloor, &f.defaultFloor, &f.dataVersion) != 3) return std::nullopt;
  return f;
}

std::string DbPayload(int first, int def, int version, size_t size = 64) {
  std::string s = "P" + std::to_string(first) + "/" + std::to_string(def) + "/" + std::to_string(version) + "|";
  while (s.size() < size) s.push_back(static_cast<char>('a' + s.size() % 26));
  return s;
}

class IndoorDbTest : public ::testing::Test {
 protected:
  int Save(const std::string& reply, IndoorSaveReport* report = nullptr) {
    return m_db->SaveIndoorBuildingData(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), Inspect, report);
  }
  // The stored bytes of a floor, "<none>" when nothing is stored, "<no data>"
  // for a floor stored as having none.
  std::string Read(const std::string& id, int floor, bool* expired = nullptr, int* version = nullptr) {
    auto data = m_db->GetIndoorBuildingData(id.c_str(), floor, expired, version);
    if (data == nullptr) return "<none>";
    if (data->payload.empty()) return "<no data>";
    return std::string(data->payload.begin(), data->payload.end());
  }
  telvoran::ManualBaseClock m_clock;
  telvoran::ScopedBaseClock m_installed{m_clock};
  temp_dir m_dir;
  std::unique_ptr<TgIndoorBuildingDB> m_db = std::make_unique<TgIndoorBuildingDB>(m_dir.str().c_str());
};

TEST_F(IndoorDbTest, OpensTheIndoorCacheFilesWithTheirSettings) {
  ASSERT_TRUE(m_db->IsOpen());
  EXPECT_TRUE(std::filesystem::exists(m_dir / "v4_indoor_db.ind"));
  EXPECT_TRUE(std::filesystem::exists(m_dir / "v4_indoor_db.dat"));
  auto header = test_support::read_indoor_cache_index(test_support::read_file(m_dir / "v4_indoor_db.ind"), 0);
  EXPECT_EQ(header.check, 3000);
  EXPECT_EQ(header.blocks_per_item, 8);
  EXPECT_EQ(header.block_size, 5000);
  EXPECT_EQ(m_db->figures()->recordSize, 67);
}

TEST_F(IndoorDbTest, ReplyIntake) {
  // Stored before each row: floor 1 of "B" as its default floor, floor 4 of
  // "B" as another floor.
  struct Row {
    const char* what;
    std::string reply;
    int result;
    IndoorSaveAction action;
    int floor;               // floor then read back
    const char* stored;      // what reading that floor gives afterwards
    int default_floor;       // GetDefaultFloorIndex("B") afterwards
  } rows[] = {
      // The payload's own floor wins over the reply's.
      {"new data for floor 2 carrying floor 3", build_indoor_reply("B", 2, 0, DbPayload(3, 1, 5)), 1,
       IndoorSaveAction::kStoredPayload, 3, "P3/1/5", 1},
      {"floor 2 is not stored then", build_indoor_reply("B", 2, 0, DbPayload(3, 1, 5)), 1,
       IndoorSaveAction::kStoredPayload, 2, "<none>", 1},
      // A payload whose first floor is the building's default floor.
      {"new default floor", build_indoor_reply("B", 6, 0, DbPayload(6, 6, 5)), 1, IndoorSaveAction::kStoredPayload, 6,
       "P6/6/5", 6},
      {"payload that does not parse", build_indoor_reply("B", 5, 0, "garbage"), 1, IndoorSaveAction::kUnusablePayload,
       5, "<none>", 1},
      {"new data without payload", build_indoor_reply("B", 5, 0, ""), 1, IndoorSaveAction::kUnusablePayload, 5,
       "<none>", 1},
      {"negative size", build_indoor_reply("B", 5, 0, "", -3), 1, IndoorSaveAction::kUnusablePayload, 5, "<none>", 1},
      {"no data for a stored floor removes it", build_indoor_reply("B", 4, 2, ""), 1, IndoorSaveAction::kRemovedFloor, 4,
       "<none>", 1},
      {"no data for the default floor removes it", build_indoor_reply("B", 1, 3, ""), 1, IndoorSaveAction::kRemovedFloor,
       1, "<none>", TgIndoorBuildingDB::kNoFloor},
      {"no data for a floor not stored marks it", build_indoor_reply("B", 7, 2, ""), 1, IndoorSaveAction::kMarkedNoData,
       7, "<no data>", 1},
      {"not modified for a floor not stored changes nothing", build_indoor_reply("B", 7, 1, ""), 1,
       IndoorSaveAction::kNotModifiedMissing, 7, "<none>", 1},
      {"not modified for a stored floor", build_indoor_reply("B", 4, 1, ""), 1, IndoorSaveAction::kRefreshedTime, 4,
       "P4/1/2", 1},
      {"id longer than 10 bytes", build_indoor_reply("ABCDEFGHIJK", 4, 2, ""), 0, IndoorSaveAction::kIgnored, 4,
       "P4/1/2", 1},
      {"empty id", build_indoor_reply("", 4, 2, ""), 0, IndoorSaveAction::kIgnored, 4, "P4/1/2", 1},
      {"payload shorter than its size", build_indoor_reply("B", 5, 0, DbPayload(5, 1, 1), 1000), 0,
       IndoorSaveAction::kIgnored, 5, "<none>", 1},
      // 0x7FFFFFF9 + L + 8 wraps a 32-bit sum to a small number.
      {"size near 2^31", build_indoor_reply("B", 5, 0, DbPayload(5, 1, 1), 0x7FFFFFF9), 0, IndoorSaveAction::kIgnored, 5,
       "<none>", 1},
      {"record cut inside the header", build_indoor_reply("B", 5, 2, "").substr(0, 6), 0, IndoorSaveAction::kIgnored, 5,
       "<none>", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    m_db.reset();
    std::filesystem::remove_all(m_dir.path());
    std::filesystem::create_directories(m_dir.path());
    m_db = std::make_unique<TgIndoorBuildingDB>(m_dir.str().c_str());
    ASSERT_EQ(Save(build_indoor_reply("B", 1, 0, DbPayload(1, 1, 1))), 1);
    ASSERT_EQ(Save(build_indoor_reply("B", 4, 0, DbPayload(4, 1, 2))), 1);
    IndoorSaveReport report;
    EXPECT_EQ(Save(r.reply, &report), r.result);
    EXPECT_EQ(report.action, r.action) << ToString(report.action);
    const std::string got = Read("B", r.floor);
    EXPECT_EQ(got.substr(0, std::string(r.stored).size()), r.stored);
    EXPECT_EQ(m_db->GetDefaultFloorIndex("B"), r.default_floor);
  }
}

// "No data" for a stored floor while the disk takes no writes (past byte 20
// of any file): the removal is not told as done, and the floor is still
// there after a restart.
TEST_F(IndoorDbTest, ANoDataReplyWhoseRemovalCannotBeWrittenIsReportedAsAFailure) {
  ASSERT_EQ(Save(build_indoor_reply("B", 4, 0, DbPayload(4, 1, 5))), 1);
  IndoorSaveReport report;
  int result = 0;
  {
    test_support::file_size_limit full(20);
    ASSERT_TRUE(full.ok());
    result = Save(build_indoor_reply("B", 4, 2, ""), &report);
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(report.action, IndoorSaveAction::kStoreFailed) << ToString(report.action);
  m_db.reset();
  m_db = std::make_unique<TgIndoorBuildingDB>(m_dir.str().c_str());
  EXPECT_EQ(Read("B", 4), DbPayload(4, 1, 5));
}

TEST_F(IndoorDbTest, TheStoredPayloadIsTheReplyPayloadExactlyWithItsVersion) {
  const std::string payload = DbPayload(2, 1, 0x12345, 13000);  // three blocks
  ASSERT_EQ(Save(build_indoor_reply("Bx", 2, 0, payload)), 1);
  int version = -1;
  bool expired = true;
  EXPECT_EQ(Read("Bx", 2, &expired, &version), payload);
  EXPECT_EQ(version, 0x2345);  // the low 16 bits of the data version
  EXPECT_FALSE(expired);
}

TEST_F(IndoorDbTest, FloorMinus9999ReadsTheDefaultFloor) {
  ASSERT_EQ(Save(build_indoor_reply("B", 1, 0, DbPayload(-1, -1, 3))), 1);
  ASSERT_EQ(Save(build_indoor_reply("B", 2, 0, DbPayload(2, -1, 3))), 1);
  EXPECT_EQ(m_db->GetDefaultFloorIndex("B"), -1);
  auto data = m_db->GetIndoorBuildingData("B", TgIndoorBuildingDB::kNoFloor, nullptr, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->floor, -1);
  EXPECT_EQ(data->buildingId, "B");
  EXPECT_EQ(Read("B", 2).substr(0, 7), "P2/-1/3");
  EXPECT_EQ(Read("C", TgIndoorBuildingDB::kNoFloor), "<none>");
  EXPECT_EQ(m_db->GetDefaultFloorIndex("C"), TgIndoorBuildingDB::kNoFloor);
}

TEST_F(IndoorDbTest, AFloorExpiresAfterADayAndNotModifiedRefreshesIt) {
  ASSERT_EQ(Save(build_indoor_reply("B", 3, 0, DbPayload(3, 1, 3))), 1);
  bool expired = true;
  m_clock.Advance(std::chrono::seconds(86400));
  Read("B", 3, &expired);
  EXPECT_FALSE(expired);  // exactly a day is not older than a day
  m_clock.Advance(std::chrono::seconds(1));
  Read("B", 3, &expired);
  EXPECT_TRUE(expired);
  IndoorSaveReport report;
  ASSERT_EQ(Save(build_indoor_reply("B", 3, 1, ""), &report), 1);
  EXPECT_EQ(report.action, IndoorSaveAction::kRefreshedTime);
  Read("B", 3, &expired);
  EXPECT_FALSE(expired);
  // The refreshed time is on disk.
  m_db = std::make_unique<TgIndoorBuildingDB>(m_dir.str().c_str());
  Read("B", 3, &expired);
  EXPECT_FALSE(expired);
}

TEST_F(IndoorDbTest, ReopenKeepsEveryFloorAndClosedFrontAnswersNothing) {
  ASSERT_EQ(Save(build_indoor_reply("B", 1, 0, DbPayload(1, 1, 3, 9000))), 1);
  ASSERT_EQ(Save(build_indoor_reply("C", 2, 2, "")), 1);
  m_db->CloseIndoorDB();
  EXPECT_FALSE(m_db->IsOpen());
  EXPECT_EQ(m_db->GetDefaultFloorIndex("B"), TgIndoorBuildingDB::kNoFloor);
  EXPECT_EQ(Read("B", 1), "<none>");
  EXPECT_EQ(Save(build_indoor_reply("B", 5, 0, DbPayload(5, 1, 3))), 0);
  ASSERT_TRUE(m_db->OpenIndoorDB());
  EXPECT_TRUE(m_db->OpenIndoorDB());  // already open
  EXPECT_EQ(Read("B", 1), DbPayload(1, 1, 3, 9000));
  EXPECT_EQ(Read("C", 2), "<no data>");
  EXPECT_EQ(Read("B", 5), "<none>");
  EXPECT_EQ(m_db->GetDefaultFloorIndex("B"), 1);
}

TEST_F(IndoorDbTest, DamagedFloorsAndThoseOfAnOlderWriterAreMissesStoredAgain) {
  ASSERT_EQ(Save(build_indoor_reply("B", 1, 0, DbPayload(1, 1, 3, 9000))), 1);
  ASSERT_EQ(Save(build_indoor_reply("B", 2, 0, DbPayload(2, 1, 3, 300))), 1);
  ASSERT_EQ(Save(build_indoor_reply("C", 2, 2, "")), 1);  // "no data"
  m_db->CloseIndoorDB();
  const auto ind = m_dir / "v4_indoor_db.ind";
  const auto dat = m_dir / "v4_indoor_db.dat";
  // One byte of the default floor's data changed; the marker's record as an
  // older writer left it, with 1 in its check word.
  std::string data = test_support::read_file(dat);
  data[7000] = static_cast<char>(data[7000] ^ 0x10);
  test_support::write_file(dat, data);
  const std::string before = test_support::read_file(ind);
  auto index = test_support::read_indoor_cache_index(before, 3);
  ASSERT_EQ(index.records[2].key, "C_2");
  index.records[2].reserved = 1;
  std::string patched = test_support::build_indoor_cache_index(index);
  patched.resize(before.size(), '\0');
  test_support::write_file(ind, patched);

  ASSERT_TRUE(m_db->OpenIndoorDB());
  EXPECT_EQ(m_db->GetDefaultFloorIndex("B"), TgIndoorBuildingDB::kNoFloor);
  EXPECT_EQ(Read("B", 1), "<none>");
  EXPECT_EQ(Read("B", TgIndoorBuildingDB::kNoFloor), "<none>");
  EXPECT_EQ(Read("C", 2), "<none>");
  EXPECT_EQ(Read("B", 2), DbPayload(2, 1, 3, 300));  // untouched
  // Asked for again, they are served again, also after a reopen.
  ASSERT_EQ(Save(build_indoor_reply("B", 1, 0, DbPayload(1, 1, 3, 9000))), 1);
  ASSERT_EQ(Save(build_indoor_reply("C", 2, 2, "")), 1);
  m_db->CloseIndoorDB();
  ASSERT_TRUE(m_db->OpenIndoorDB());
  EXPECT_EQ(Read("B", 1), DbPayload(1, 1, 3, 9000));
  EXPECT_EQ(Read("C", 2), "<no data>");
  EXPECT_EQ(m_db->GetDefaultFloorIndex("B"), 1);
}

// A clear empties the cache and the folder while the cache stays open and
// locked: nothing stored survives, a second open is refused all along, a
// link in the folder goes as a link, and what the cache stores afterwards
// is there after a reopen.
TEST_F(IndoorDbTest, AClearEmptiesTheFolderWhileTheCacheStaysHeld) {
  ASSERT_EQ(Save(build_indoor_reply("B", 1, 0, DbPayload(1, 1, 3, 9000))), 1);
  ASSERT_EQ(Save(build_indoor_reply("C", 2, 2, "")), 1);
  namespace fs = std::filesystem;
  temp_dir outside;
  test_support::write_file(outside / "keep", "x");
  fs::create_directories(m_dir / "indoor_logo");
  test_support::write_file(m_dir / "indoor_logo" / "a.png", "x");
  fs::create_directory_symlink(outside.path(), m_dir / "link");

  ASSERT_TRUE(m_db->ClearIndoorDB());
  EXPECT_TRUE(m_db->IsOpen());
  EXPECT_EQ(Read("B", 1), "<none>");
  EXPECT_EQ(Read("C", 2), "<none>");
  EXPECT_EQ(m_db->GetDefaultFloorIndex("B"), TgIndoorBuildingDB::kNoFloor);
  EXPECT_FALSE(fs::exists(m_dir / "indoor_logo"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / "link")));
  EXPECT_TRUE(fs::exists(outside / "keep"));
  TgIndoorBuildingDB second(m_dir.str().c_str());
  EXPECT_FALSE(second.IsOpen());
  EXPECT_TRUE(second.RefusedInUse());

  ASSERT_EQ(Save(build_indoor_reply("B", 4, 0, DbPayload(4, 4, 3, 700))), 1);
  m_db->CloseIndoorDB();
  ASSERT_TRUE(m_db->OpenIndoorDB());
  EXPECT_EQ(Read("B", 4), DbPayload(4, 4, 3, 700));
  EXPECT_EQ(Read("B", 1), "<none>");
  m_db->CloseIndoorDB();
  EXPECT_FALSE(m_db->ClearIndoorDB());  // closed: nothing to clear
  EXPECT_TRUE(fs::exists(m_dir / "v4_indoor_db.ind"));
}

TEST_F(IndoorDbTest, AFolderThatCannotHoldTheCacheLeavesTheFrontClosed) {
  const std::string long_folder(300, 'f');
  TgIndoorBuildingDB too_long(long_folder.c_str());
  EXPECT_FALSE(too_long.IsOpen());
  EXPECT_FALSE(too_long.OpenIndoorDB());
  TgIndoorBuildingDB missing((m_dir / "no" / "such").string().c_str());
  EXPECT_FALSE(missing.IsOpen());
  TgIndoorBuildingDB none(nullptr);
  EXPECT_FALSE(none.IsOpen());
  EXPECT_EQ(none.GetDefaultFloorIndex("B"), TgIndoorBuildingDB::kNoFloor);
}

// The host's data queue saves, the loader worker reads, the render thread
// asks for default floors and the engine closes and reopens the stores, all
// at once. Every read must give the bytes saved under that very floor.
TEST(TgIndoorBuildingDBThreads, SaversReadersAndReopeningAgree) {
  temp_dir dir;
  TgIndoorBuildingDB db(dir.str().c_str());
  ASSERT_TRUE(db.IsOpen());
  auto save = [&](const std::string& id, int floor, int round) {
    const std::string reply = build_indoor_reply(id, static_cast<int16_t>(floor), 0, DbPayload(floor, 1, round, 6000));
    return db.SaveIndoorBuildingData(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), Inspect);
  };
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int round = 0; round < 60; ++round) {
        for (int floor = 1; floor <= 4; ++floor) save("W" + std::to_string(w), floor, round);
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&, r] {
      while (!stop.load()) {
        for (int floor = 1; floor <= 4; ++floor) {
          auto data = db.GetIndoorBuildingData(("W" + std::to_string(r)).c_str(), floor, nullptr, nullptr);
          if (data == nullptr) continue;
          const std::string s(data->payload.begin(), data->payload.end());
          if (s.rfind("P" + std::to_string(floor) + "/", 0) != 0 || data->floor != floor) wrong++;
          reads++;
        }
        const int def = db.GetDefaultFloorIndex("W0");
        if (def != TgIndoorBuildingDB::kNoFloor && def != 1) wrong++;
      }
    });
  }
  std::thread reopen([&] {
    for (int i = 0; i < 40; ++i) {
      db.CloseIndoorDB();
      db.OpenIndoorDB();
    }
  });
  reopen.join();
  threads[0].join();
  threads[1].join();
  stop = true;
  threads[2].join();
  threads[3].join();
  EXPECT_EQ(wrong.load(), 0);
  // Whatever the interleaving, the last saves with the cache open are kept.
  for (int floor = 1; floor <= 4; ++floor) ASSERT_EQ(save("W0", floor, 99), 1);
  db.CloseIndoorDB();
  ASSERT_TRUE(db.OpenIndoorDB());
  for (int floor = 1; floor <= 4; ++floor) {
    auto data = db.GetIndoorBuildingData("W0", floor, nullptr, nullptr);
    ASSERT_NE(data, nullptr) << floor;
    EXPECT_EQ(std::string(data->payload.begin(), data->payload.end()), DbPayload(floor, 1, 99, 6000));
  }
}

}  // namespace
