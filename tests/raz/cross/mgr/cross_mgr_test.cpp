/*
 * Exercises the crossing-picture manager on a temporary work path: packages encoded to disk are
 * looked up locally, and pictures that are missing are fetched through a frame that records each
 * request instead of sending it. The tests then play the host, feeding replies or failures back by
 * request id. A slot's two requests have the ids 2 x slot for the background and 2 x slot + 1 for
 * the arrow, so slot 3 uses 6 and 7. Init has to succeed before look-ups or fetches can work. The
 * last test runs look-ups against rescans and replies on two threads.
 */
#include "raz/cross/mgr/cross_mgr.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/raz/cross/package/package_fixture.hpp"

namespace {

using namespace cross_test;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

struct Sent {
  int id;
  std::string url;
  int type;
};

class RecordingFrame final : public IFrameForCrossMgr {
 public:
  // Everything a fetch has to say is in the URL, so a header or body here is a failure. Nothing
  // answers by itself: a request stays pending until the test calls ReceiveNetData or
  // SetNetRequestState with its id.
  int NetRequestHTTP(int id, const char* url, const char* header, const char* body, int length, int type) override {
    EXPECT_EQ(header, nullptr);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(length, 0);
    sent.push_back({id, url, type});
    return 1;
  }
  std::vector<Sent> sent;
};

// The eight signature bytes plus seven more, 15 in all. Content after the signature matters,
// because the bare signature is refused as a picture.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";

// Takes the size from backLength, so the data needs no terminator and a wrong length shows up in
// the comparison.
std::string Back(const tag_PNGPicture& p) {
  return std::string(reinterpret_cast<const char*>(p.backData), static_cast<size_t>(p.backLength));
}
std::string Arrow(const tag_PNGPicture& p) {
  return std::string(reinterpret_cast<const char*>(p.arrowData), static_cast<size_t>(p.arrowLength));
}

class CrossMgr : public ::testing::Test {
 protected:
  std::filesystem::path Folder() const { return m_dir / "400_400"; }
  // Writes a one-junction package whose first road and first exit carry the given pictures. It
  // creates the folder itself because tests call it before Init as well as after; a file added
  // after Init is seen only once DataUpdate has rescanned.
  void Package(const std::string& name, uint8_t style, const std::string& back, const std::string& arrow) {
    std::filesystem::create_directories(Folder());
    test_support::cross::Package p = OneJunction(2);
    p.style = style;
    p.ranges[0].roads[0].back = back;
    p.ranges[0].roads[0].outs[0].arrow = arrow;
    write_file(Folder() / name, EncodePackage(p));
  }
  // Type 2 selects the 400_400 folder, the one Folder() and Package() use.
  int Start() { return m_mgr.Init(&m_frame, m_dir.str().c_str(), "http://cross.test/GridCross?", 2); }

  // Members are destroyed in reverse order, so the manager goes first, while the frame it was
  // given and the folder still exist.
  temp_dir m_dir;
  RecordingFrame m_frame;
  CCrossMgr m_mgr;
};

TEST_F(CrossMgr, PictureFolderOfTheWorkPath) {
  const std::string w = m_dir.str();
  struct Case {
    std::string work;
    int type;
    int result;
    std::string folder;
  };
  const Case cases[] = {
      {w, 2, 1, w + "/400_400/"},
      {w + "/", 2, 1, w + "/400_400/"},
      {w + "\\", 2, 1, w + "\\400_400/"},
      {w, 1, 1, w + "/198_180/"},
      {w, 3, 0, ""},
  };
  // One manager runs through all rows, so the last row also shows that a failed Init drops the
  // index built by the row before.
  for (const Case& c : cases) {
    EXPECT_EQ(m_mgr.Init(&m_frame, c.work.c_str(), "u", c.type), c.result) << c.work << " " << c.type;
    EXPECT_EQ(m_mgr.FolderPath(), c.folder) << c.work;
    EXPECT_EQ(m_mgr.HasIndex(), c.result == 1) << c.work;
  }
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "400_400" / "ARROW"));
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "400_400" / "BACK_DAY"));
  EXPECT_EQ(std::filesystem::status(m_dir / "400_400").permissions() & std::filesystem::perms::others_write,
            std::filesystem::perms::none);

  EXPECT_EQ(m_mgr.Init(nullptr, w.c_str(), "u", 2), 0);
  EXPECT_EQ(m_mgr.Init(&m_frame, nullptr, "u", 2), 0);
  EXPECT_EQ(m_mgr.Init(&m_frame, w.c_str(), nullptr, 2), 0);
  EXPECT_EQ(m_mgr.Init(&m_frame, w.c_str(), "u", 0), 0);

  ASSERT_EQ(Start(), 1);
  // The work path comes to 504 characters, and "/400_400/" would bring the folder to 513. Unlike a
  // failed Init, the refused reload clears only the folder path.
  const std::string tooLong = w + "/" + std::string(511 - w.size() - 8, 'a');
  EXPECT_EQ(m_mgr.ReloadWorkPath(tooLong.c_str()), 0);
  EXPECT_EQ(m_mgr.FolderPath(), "");
  EXPECT_TRUE(m_mgr.HasIndex()) << "the previous index stays";
  EXPECT_EQ(m_mgr.ReloadWorkPath(w.c_str()), 1);
  EXPECT_EQ(m_mgr.FolderPath(), w + "/400_400/");
}

TEST_F(CrossMgr, LooksUpThreeDimensionalPackagesFirst) {
  tag_PNGPicture picture;
  EXPECT_EQ(m_mgr.GetCrossImg(Key(), &picture), 0) << "before Init";
  Package("normal.dat", 0, "NBACK", "NARROW");
  ASSERT_EQ(Start(), 1);
  ASSERT_EQ(m_mgr.GetCrossImg(Key(), &picture), 1);
  EXPECT_EQ(Back(picture), "NBACK");
  EXPECT_EQ(Arrow(picture), "NARROW");
  EXPECT_EQ(m_mgr.HasCrossLocal(Key()), 1);

  // Both packages now describe the same junction, so the answer changes because of the style and
  // not because the normal pair is gone.
  Package("threed.dat", 1, "3BACK", "3ARROW");
  ASSERT_EQ(m_mgr.DataUpdate(), 1);
  ASSERT_EQ(m_mgr.GetCrossImg(Key(), &picture), 1);
  EXPECT_EQ(Back(picture), "3BACK");
  EXPECT_EQ(Arrow(picture), "3ARROW");

  // Another leaving road: only a background, which does not count.
  const tag_CrossSearchKey other = Key(kX, kY, 0.3, 2.5);
  EXPECT_EQ(m_mgr.GetCrossImg(other, &picture), 0);
  EXPECT_EQ(m_mgr.HasCrossLocal(other), 0);
  EXPECT_EQ(m_mgr.PrepareCross(other), 0);
  EXPECT_TRUE(m_frame.sent.empty());
}

TEST_F(CrossMgr, HandedOutPicturesOutliveARescan) {
  Package("a.dat", 0, "OLDBACK", "OLDARROW");
  ASSERT_EQ(Start(), 1);
  tag_PNGPicture picture;
  ASSERT_EQ(m_mgr.GetCrossImg(Key(), &picture), 1);
  // The file is overwritten and then removed, so the old pair can only come from memory that the
  // rescan and the reload leave alone. The old pair is checked before the next look-up, which may
  // replace it.
  Package("a.dat", 0, "NEWBACK!", "NEWARROW!");
  std::filesystem::remove(Folder() / "a.dat");
  Package("b.dat", 0, "NEWBACK!", "NEWARROW!");
  ASSERT_EQ(m_mgr.DataUpdate(), 1);
  ASSERT_EQ(m_mgr.ReloadWorkPath(m_dir.str().c_str()), 1);
  EXPECT_EQ(Back(picture), "OLDBACK") << "guidance still shows the pair it was given";
  EXPECT_EQ(Arrow(picture), "OLDARROW");
  ASSERT_EQ(m_mgr.GetCrossImg(Key(), &picture), 1);
  EXPECT_EQ(Back(picture), "NEWBACK!");
}

TEST_F(CrossMgr, FetchQuery) {
  // The last two arguments are offsets from the junction point: 5 and 7 turn 1000, 2000 into
  // x2=1005, y2=2007.
  tag_CrossSearchKey key = Key(1000, 2000, 0, 3.0, 5, 7);
  key.inRoad.roadClass = 4;
  key.outRoad.roadClass = 6;
  EXPECT_EQ(CCrossMgr::FetchQuery(key, kCrossArrow, 0),
            "type=arrow&style=normal&precision=2&x1=1000&y1=2000&angle1=16383&rdcls1=4&formway1=1"
            "&x2=1005&y2=2007&angle2=" + std::to_string(PackageBearing(static_cast<float>(3.0))) +
                "&rdcls2=6&formway2=2&vers=1.0");
  // A background belongs to the entering road alone, so the leaving road's point, angle and
  // classes are left out even though the key has them.
  EXPECT_EQ(CCrossMgr::FetchQuery(key, kCrossBack, 1),
            "type=picture&style=3d&precision=2&x1=1000&y1=2000&angle1=16383&rdcls1=4&formway1=1&vers=1.0");
}

TEST_F(CrossMgr, FetchSavesAndCompletesASlot) {
  ASSERT_EQ(Start(), 1);
  const tag_CrossSearchKey key = Key();
  EXPECT_EQ(m_mgr.HasCrossLocal(key), 0);
  m_mgr.RequestCross(key, 3, 0, 0);
  ASSERT_EQ(m_frame.sent.size(), 2u);
  EXPECT_EQ(m_frame.sent[0].id, 6);
  EXPECT_EQ(m_frame.sent[0].url.rfind("http://cross.test/GridCross?type=picture&style=normal", 0), 0u);
  EXPECT_EQ(m_frame.sent[1].id, 7);
  EXPECT_EQ(m_frame.sent[1].url.rfind("http://cross.test/GridCross?type=arrow", 0), 0u);
  EXPECT_EQ(m_frame.sent[1].type, 1);

  // The arrow is answered first to show that replies may come in either order; the slot stays at
  // state 1 until both halves are saved.
  m_mgr.ReceiveNetData(7, reinterpret_cast<const unsigned char*>(kPng.data()), static_cast<int>(kPng.size()));
  EXPECT_EQ(m_mgr.Slot(3).arrowState, 3);
  EXPECT_EQ(m_mgr.Slot(3).state, 1);
  EXPECT_EQ(read_file(Folder() / "ARROW" / "3.png"), kPng);
  m_mgr.ReceiveNetData(6, reinterpret_cast<const unsigned char*>(kPng.data()), static_cast<int>(kPng.size()));
  EXPECT_EQ(m_mgr.Slot(3).backState, 3);
  EXPECT_EQ(m_mgr.Slot(3).state, 3);
  EXPECT_EQ(read_file(Folder() / "BACK_DAY" / "3.png"), kPng);
  // Only the points of the key count for a fetched pair.
  EXPECT_EQ(m_mgr.HasCrossLocal(Key(kX, kY, 2.0, 0.1)), 1);
  EXPECT_EQ(m_mgr.HasCrossLocal(Key(kX + 1)), 0);
  EXPECT_EQ(m_frame.sent.size(), 2u);
}

TEST_F(CrossMgr, FailedFetchIsTriedOnceInThreeD) {
  ASSERT_EQ(Start(), 1);
  m_mgr.RequestCross(Key(), 0, 0, 0);
  const std::string signatureOnly = kPng.substr(0, 8);
  m_mgr.ReceiveNetData(0, reinterpret_cast<const unsigned char*>(signatureOnly.data()), 8);
  EXPECT_EQ(m_mgr.Slot(0).backState, 4) << "8 bytes are not a picture";
  m_mgr.SetNetRequestState(1, 1);
  EXPECT_EQ(m_mgr.Slot(0).arrowState, 1) << "finished changes nothing";
  // State 3 fails the arrow. The background has already failed, so this call completes the failure
  // and itself sends the two 3-D requests, under the same ids.
  m_mgr.SetNetRequestState(1, 3);
  // Both failed: the slot is asked for again in 3-D style.
  ASSERT_EQ(m_frame.sent.size(), 4u);
  EXPECT_NE(m_frame.sent[2].url.find("type=picture&style=3d"), std::string::npos);
  EXPECT_NE(m_frame.sent[3].url.find("type=arrow&style=3d"), std::string::npos);
  EXPECT_EQ(m_mgr.Slot(0).style, 1);
  EXPECT_EQ(m_mgr.Slot(0).state, 1);
  // These 16 bytes are long enough, so it is the wrong signature that gets them refused.
  m_mgr.ReceiveNetData(0, reinterpret_cast<const unsigned char*>("not a png at all"), 16);
  m_mgr.SetNetRequestState(1, 2);
  EXPECT_EQ(m_mgr.Slot(0).state, 4);
  EXPECT_EQ(m_frame.sent.size(), 4u) << "a failed 3-D fetch is not retried";
}

TEST_F(CrossMgr, RepliesOutsideTheSlotsAreIgnored) {
  ASSERT_EQ(Start(), 1);
  m_mgr.RequestCross(Key(), 15, 0, 1);
  ASSERT_EQ(m_frame.sent.size(), 1u) << "background present: only the arrow";
  EXPECT_EQ(m_frame.sent[0].id, 31);
  EXPECT_EQ(m_mgr.Slot(15).backState, 2);
  // 32 is the first id past slot 15, and -1 would land in slot 0 if it were simply halved. 30 is
  // the background slot 15 never asked for, and 4 belongs to slot 2, which is idle.
  for (int id : {32, -1, -2, 1000, 30, 4}) {
    m_mgr.ReceiveNetData(id, reinterpret_cast<const unsigned char*>(kPng.data()), static_cast<int>(kPng.size()));
    m_mgr.SetNetRequestState(id, 3);
  }
  EXPECT_EQ(m_mgr.Slot(15).arrowState, 1);
  EXPECT_EQ(m_mgr.Slot(2).state, 0);
  // A missing sub-folder fails the save.
  std::filesystem::remove_all(Folder() / "ARROW");
  m_mgr.ReceiveNetData(31, reinterpret_cast<const unsigned char*>(kPng.data()), static_cast<int>(kPng.size()));
  // The failed arrow fails the normal fetch, which is asked for again in 3-D.
  ASSERT_EQ(m_frame.sent.size(), 3u);
  EXPECT_EQ(m_mgr.Slot(15).style, 1);
  // The folder is still missing, so the arrow fails again, this time in 3-D style and without
  // another request.
  m_mgr.ReceiveNetData(31, reinterpret_cast<const unsigned char*>(kPng.data()), static_cast<int>(kPng.size()));
  EXPECT_EQ(m_mgr.Slot(15).arrowState, 4);
  EXPECT_EQ(m_mgr.Slot(15).state, 1) << "the background is still under way";
}

TEST(CrossFactory, OneInstanceUntilReleased) {
  ICrossMgr* a = CCrossFactory::GetInstance();
  EXPECT_EQ(a, CCrossFactory::GetInstance());
  CCrossFactory::Release();
  // Only checks for non-null: a new instance may be given the old address, so comparing it with
  // the first pointer would prove nothing.
  EXPECT_NE(CCrossFactory::GetInstance(), nullptr);
  CCrossFactory::Release();
}

}  // namespace

namespace {

// Guidance looks pictures up while the host rescans the folder, replaces the
// work path and delivers fetched pictures; every pair handed out stays
// readable until that thread's next look-up.
TEST(CrossMgrThreads, LookUpsDuringRescansAndReplies) {
  temp_dir dir;
  std::filesystem::create_directories(dir / "400_400");
  test_support::cross::Package p = OneJunction(2);
  write_file(dir / "400_400" / "a.dat", EncodePackage(p));
  RecordingFrame frame;
  CCrossMgr mgr;
  ASSERT_EQ(mgr.Init(&frame, dir.str().c_str(), "http://cross.test/GridCross?", 2), 1);
  // Slot 1 gives the ids 2 and 3 used by the host thread. The key is 7 away from the package's
  // junction, so the fetched pair cannot answer the look-ups of Key(). Style 1 keeps the failing
  // arrow from starting a retry.
  mgr.RequestCross(Key(kX + 7), 1, 1, 0);
  std::atomic<bool> done{false};
  std::thread host([&] {
    int round = 0;
    while (!done.load()) {
      mgr.DataUpdate();
      if (++round % 8 == 0) mgr.ReloadWorkPath(dir.str().c_str());
      mgr.ReceiveNetData(2, reinterpret_cast<const unsigned char*>(kPng.data()), static_cast<int>(kPng.size()));
      mgr.SetNetRequestState(3, 2);
    }
  });
  size_t checked = 0;
  for (int i = 0; i < 300; ++i) {
    tag_PNGPicture picture;
    if (mgr.GetCrossImg(Key(), &picture) == 1) {
      // EXPECT rather than ASSERT, since an early return here would destroy a thread that is still
      // joinable and end the program.
      EXPECT_EQ(Back(picture), "BACK");
      EXPECT_EQ(Arrow(picture), "ARROW");
      ++checked;
    }
    // The result is ignored because it depends on whether the host thread has delivered the
    // replies yet.
    mgr.HasCrossLocal(Key(kX + 7));
  }
  // Has to come before the join, or the host loop would never end.
  done = true;
  host.join();
  // Every look-up must have succeeded: a rescan or reload may never expose a half-built or empty
  // index.
  EXPECT_EQ(checked, 300u);
}

}  // namespace
