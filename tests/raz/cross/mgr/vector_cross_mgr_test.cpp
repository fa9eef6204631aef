/*
 * Drives CVectorCrossMgr through a frame that merely stores what is posted, while the tests play
 * the network by handing built replies back with the request's id. The id carries a 16-bit
 * sequence number in its high half and the first junction key in its low half, which lets late and
 * foreign replies be told apart. Junction states seen here are 1 for requested, 2 for available, 3
 * for missing and 4 for failed. The last tests cover replies arriving on a second thread and the
 * shared factory instance.
 */
#include "raz/cross/vector/vector_cross_mgr.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "raz/cross/vector/cross_pict.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/raz/cross/vector_reply_writer.hpp"

namespace {

using namespace test_support::cross;

struct Posted {
  int id;
  std::string url;
  bool hasHeader;
  std::string header;
  std::string body;
  int type;
};

// The mutex guards both lists because the threaded test posts from one thread while replies are
// handled on another. Tests read the lists unlocked, which works only while no other thread calls
// in.
class RecordingVectorFrame final : public IFrameForVectorCrossMgr {
 public:
  int NetRequestHTTP(int id, const char* url, const char* header, const char* body, int length, int type) override {
    std::lock_guard<std::mutex> lock(mutex);
    posted.push_back({id, url, header != nullptr, header != nullptr ? header : "", std::string(body, length), type});
    return 1;
  }
  void AppendLogInfo(const char* data, int length, int, int, int) override {
    std::lock_guard<std::mutex> lock(mutex);
    log.emplace_back(data, length);
  }
  std::mutex mutex;
  std::vector<Posted> posted;
  std::vector<std::string> log;
};

// Coordinates are in 1/3600000 degree: 419040000 / 3600000 = 116.4 and 143640000 / 3600000 = 39.9,
// so a step of 3600 is 0.001 degree. The RF values reach the request body in decimal, 0x12 as 18.
tag_VectCrossReqInfo Info(uint32_t key) {
  tag_VectCrossReqInfo info;
  info.inX1 = 419040000;
  info.inY1 = 143640000;
  info.inX2 = 419043600;
  info.inY2 = 143643600;
  info.outX1 = 419043600;
  info.outY1 = 143643600;
  info.outX2 = 419047200;
  info.outY2 = 143640000;
  info.inRF = 0x12;
  info.outRF = 0x34;
  info.key = key;
  return info;
}

ReplyPicture Junction() {
  ReplyPicture p;
  p.roads.push_back(RoadThrough(CCrossRoad::kEntering, {{100, 190}, {100, 100}}));
  p.roads.push_back(RoadThrough(CCrossRoad::kLeaving, {{100, 100}, {160, 100}}));
  return p;
}

std::string ReplyOf(std::vector<bool> present) {
  Reply r;
  for (bool p : present) {
    ReplyPicture picture = Junction();
    picture.empty = !p;
    r.pictures.push_back(picture);
  }
  return EncodeReply(r);
}

class VectorCrossMgr : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(m_mgr.Init(&m_frame, m_dir.str().c_str(), "ignored", 3), 1); }
  int Request(std::vector<uint32_t> keys) {
    std::vector<tag_VectCrossReqInfo> infos;
    for (uint32_t k : keys) infos.push_back(Info(k));
    return m_mgr.ReqestVectCross(infos.data(), static_cast<int>(infos.size()));
  }
  void Receive(int id, const std::string& reply) {
    m_mgr.ReceiveNetData(id, reinterpret_cast<const unsigned char*>(reply.data()), static_cast<int>(reply.size()));
  }
  std::vector<int> States() {
    const CVectorCrossMgr::Request r = m_mgr.LastRequest();
    return std::vector<int>(r.states, r.states + r.count);
  }
  // Size and pointer start with junk values, so the manager has to overwrite them on every path:
  // if bmp kept the value 1, owned would call delete[] on it. A returned picture belongs to the
  // caller.
  int Picture(int key, std::unique_ptr<unsigned char[]>* out = nullptr) {
    uint16_t w = 1, h = 1;
    unsigned char* bmp = reinterpret_cast<unsigned char*>(1);
    const int state = m_mgr.GetVectCrossImg(key, w, h, bmp);
    std::unique_ptr<unsigned char[]> owned(bmp);
    m_lastSize = {w, h};
    if (out != nullptr) *out = std::move(owned);
    return state;
  }

  test_support::temp_dir m_dir;
  RecordingVectorFrame m_frame;
  CVectorCrossMgr m_mgr;
  std::pair<int, int> m_lastSize;
};

TEST_F(VectorCrossMgr, RequestCountsAndBody) {
  // A request takes one to five junctions. A key of 0x10000 has no room in the id's low 16 bits,
  // where it would turn into 0.
  EXPECT_EQ(Request({}), 0);
  EXPECT_EQ(Request({1, 2, 3, 4, 5, 6}), 0);
  EXPECT_EQ(m_mgr.ReqestVectCross(nullptr, 1), 0);
  EXPECT_EQ(Request({0x10000}), 0) << "keys travel in 16 bits";
  EXPECT_TRUE(m_frame.posted.empty());
  EXPECT_EQ(Request({1, 2, 3, 4, 5}), 1);
  ASSERT_EQ(Request({7}), 1);
  ASSERT_EQ(m_frame.posted.size(), 2u);
  const Posted& p = m_frame.posted[1];
  EXPECT_EQ(p.body,
            "<cross Type=\"0\" Flag=\"0\" Vers=\"1.0\" Width=\"200\" Height=\"200\"><pict>"
            "<in RF=\"18\"><x1>116.400000</x1><y1>39.900000</y1><x2>116.401000</x2><y2>39.901000</y2></in>"
            "<out RF=\"52\"><x1>116.401000</x1><y1>39.901000</y1><x2>116.402000</x2><y2>39.900000</y2></out>"
            "</pict></cross>");
  EXPECT_EQ(p.url, CVectorCrossMgr::kDefaultURL);
  EXPECT_EQ(p.type, 0);
  EXPECT_FALSE(p.hasHeader);
  // The rejected calls used up no sequence number: the five-key request got number 1 with first
  // key 1, this one number 2 with key 7.
  EXPECT_EQ(p.id, 0x00020007);
  EXPECT_EQ(m_frame.posted[0].id, 0x00010001);
}

TEST_F(VectorCrossMgr, UserHeaderOnlyWithBothValues) {
  m_mgr.SetURLAddress("http://vector.test/cross.do");
  m_mgr.SetUserID("user");
  ASSERT_EQ(Request({1}), 1);
  EXPECT_FALSE(m_frame.posted.back().hasHeader) << "no key, no header";
  m_mgr.SetUserKey("secret");
  ASSERT_EQ(Request({1}), 1);
  EXPECT_EQ(m_frame.posted.back().header, "userid:user\r\nuserpwd:secret");
  EXPECT_EQ(m_frame.posted.back().url, "http://vector.test/cross.do");
  // A line break would end the header line early and let the value add lines of its own, so the
  // whole header is dropped and one log entry is written.
  m_mgr.SetUserID("user\r\nX-Injected: 1");
  ASSERT_EQ(Request({1}), 1);
  EXPECT_FALSE(m_frame.posted.back().hasHeader) << "a line break in a value sends no header";
  ASSERT_EQ(m_frame.log.size(), 1u);
  EXPECT_EQ(m_frame.log[0].find("secret"), std::string::npos);
  // Over-long and null values are ignored.
  m_mgr.SetUserID(std::string(128, 'u').c_str());
  m_mgr.SetUserID(nullptr);
  m_mgr.SetURLAddress(std::string(256, 'h').c_str());
  // The id with the line break is still stored, so no header goes out; had the 128 characters been
  // taken, one would have appeared.
  ASSERT_EQ(Request({1}), 1);
  EXPECT_FALSE(m_frame.posted.back().hasHeader);
  EXPECT_EQ(m_frame.posted.back().url, "http://vector.test/cross.do");
}

TEST_F(VectorCrossMgr, RepliesFillTheRequestedJunctions) {
  ASSERT_EQ(Request({11, 12, 13}), 1);
  const int id = m_mgr.RequestId();
  EXPECT_EQ(Picture(12), kVectCrossRequested);
  EXPECT_EQ(m_lastSize, std::make_pair(0, 0));
  EXPECT_EQ(Picture(99), kVectCrossUnknown);
  Receive(id, ReplyOf({true, false, true}));
  // Pictures are matched to keys by position: 11 and 13 get one, 12 is marked missing and adds no
  // entry, which leaves two.
  EXPECT_EQ(States(), (std::vector<int>{2, 3, 2}));
  EXPECT_EQ(m_mgr.Entries().size(), 2u);
  EXPECT_EQ(Picture(12), kVectCrossMissing);
  std::unique_ptr<unsigned char[]> bmp;
  ASSERT_EQ(Picture(13, &bmp), kVectCrossAvailable);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(m_lastSize, std::make_pair(400, 400));
  EXPECT_EQ(bmp[0], 'B');
  // Bytes 2 to 4 hold the low part of the little-endian file size in a BMP header: 400 x 400
  // pixels x 4 bytes + 54 header bytes = 640054.
  EXPECT_EQ(bmp[2] | bmp[3] << 8 | bmp[4] << 16, 640054);

  // After a clear the pictures are gone but the record answers.
  m_mgr.ClearVectCross();
  EXPECT_EQ(m_mgr.GetCrossCnt(), 0);
  ASSERT_EQ(Picture(13, &bmp), kVectCrossAvailable);
  EXPECT_EQ(bmp, nullptr);
  Receive(id, ReplyOf({true, true, true}));
  EXPECT_EQ(m_mgr.GetCrossCnt(), 0) << "a reply from before the clear is dropped";
}

TEST_F(VectorCrossMgr, StaleAndOlderReplies) {
  ASSERT_EQ(Request({300}), 1);
  const int first = m_mgr.RequestId();
  ASSERT_EQ(Request({400, 401}), 1);
  const int second = m_mgr.RequestId();
  EXPECT_EQ(first, 0x0001012C);
  EXPECT_EQ(second, 0x00020190);
  // A one-picture reply to the older request is kept under its first key.
  Receive(first, ReplyOf({true}));
  EXPECT_EQ(m_mgr.Entries(), (std::vector<std::pair<uint32_t, int>>{{300, 0}}));
  EXPECT_EQ(Picture(300), kVectCrossAvailable);
  // A repeated reply stores its picture again but leaves key 300 with its one entry, so the count
  // grows while the entries do not.
  Receive(first, ReplyOf({true}));
  EXPECT_EQ(m_mgr.GetCrossCnt(), 2) << "the second picture stays unreached";
  EXPECT_EQ(m_mgr.Entries().size(), 1u);
  EXPECT_EQ(States(), (std::vector<int>{1, 1}));

  m_mgr.ClearVectCross();
  Receive(second, ReplyOf({true, true}));
  EXPECT_EQ(m_mgr.GetCrossCnt(), 0);
  ASSERT_EQ(Request({500}), 1);
  Receive(m_mgr.RequestId(), ReplyOf({true}));
  EXPECT_EQ(States(), (std::vector<int>{2}));
  EXPECT_EQ(Picture(500), kVectCrossAvailable);
}

TEST_F(VectorCrossMgr, FailuresMarkTheRequest) {
  ASSERT_EQ(Request({1, 2}), 1);
  const int id = m_mgr.RequestId();
  Receive(id, ReplyOf({true, true, true}));
  EXPECT_EQ(States(), (std::vector<int>{4, 4})) << "a mismatch with more than one picture";
  EXPECT_EQ(m_mgr.GetCrossCnt(), 0);
  ASSERT_EQ(Request({1, 2}), 1);
  std::string broken = ReplyOf({true, true});
  broken[20] = static_cast<char>(broken[20] ^ 1);
  Receive(m_mgr.RequestId(), broken);
  EXPECT_EQ(States(), (std::vector<int>{4, 4}));
  ASSERT_EQ(Request({1, 2}), 1);
  // Adding 0x10000 raises the sequence number by one and leaves the key alone, so this failure
  // must not mark the current request.
  Receive(m_mgr.RequestId() + 0x10000, broken);
  EXPECT_EQ(States(), (std::vector<int>{1, 1})) << "a failure for another request";
  m_mgr.SetNetRequestState(m_mgr.RequestId(), 1);
  EXPECT_EQ(States(), (std::vector<int>{1, 1}));
  m_mgr.SetNetRequestState(m_mgr.RequestId(), 2);
  EXPECT_EQ(States(), (std::vector<int>{4, 4}));
  // A junction that cannot be drawn: available, without a picture.
  ASSERT_EQ(Request({9}), 1);
  Reply noArrow;
  ReplyPicture entering;
  entering.roads.push_back(RoadThrough(CCrossRoad::kEntering, {{100, 190}, {100, 100}}));
  noArrow.pictures.push_back(entering);
  Receive(m_mgr.RequestId(), EncodeReply(noArrow));
  std::unique_ptr<unsigned char[]> bmp;
  EXPECT_EQ(Picture(9, &bmp), kVectCrossAvailable);
  EXPECT_EQ(bmp, nullptr);
}

// One request and 65534 more bring the 16-bit sequence number to 65535, where the clear is made;
// the next request gets 0. Its age has to be judged by the wrapped difference, 0 - 65535 = 1
// modulo 65536, because a plain comparison would take 0 for older than the clear and drop the
// reply.
TEST_F(VectorCrossMgr, RepliesStillCountAfterTheSequenceWraps) {
  ASSERT_EQ(Request({1}), 1);
  for (int i = 0; i < 65534; ++i) ASSERT_EQ(Request({1}), 1);
  EXPECT_EQ(static_cast<uint32_t>(m_mgr.RequestId()) >> 16, 65535u);
  m_mgr.ClearVectCross();
  ASSERT_EQ(Request({2}), 1);
  EXPECT_EQ(static_cast<uint32_t>(m_mgr.RequestId()) >> 16, 0u);
  Receive(m_mgr.RequestId(), ReplyOf({true}));
  EXPECT_EQ(Picture(2), kVectCrossAvailable) << "the wrapped sequence number is newer than the clear";
}

// Requests, picture reads and clears run on this thread while the host thread keeps answering
// whichever id is current. States depend on timing and are not compared; what must hold is that
// each request is accepted and posted once.
TEST(VectorCrossMgrThreads, RepliesWhileGuidanceAsks) {
  test_support::temp_dir dir;
  RecordingVectorFrame frame;
  CVectorCrossMgr mgr;
  ASSERT_EQ(mgr.Init(&frame, dir.str().c_str(), "", 3), 1);
  const std::string reply = ReplyOf({true, true});
  std::atomic<bool> done{false};
  std::thread host([&] {
    while (!done.load()) {
      const int id = mgr.RequestId();
      mgr.ReceiveNetData(id, reinterpret_cast<const unsigned char*>(reply.data()), static_cast<int>(reply.size()));
      mgr.SetNetRequestState(id, 3);
    }
  });
  for (int i = 0; i < 200; ++i) {
    tag_VectCrossReqInfo infos[2] = {Info(static_cast<uint32_t>(i)), Info(static_cast<uint32_t>(i + 1))};
    ASSERT_EQ(mgr.ReqestVectCross(infos, 2), 1);
    uint16_t w = 0, h = 0;
    unsigned char* bmp = nullptr;
    mgr.GetVectCrossImg(i, w, h, bmp);
    delete[] bmp;
    if (i % 50 == 49) mgr.ClearVectCross();
  }
  // The flag has to be set before the join, or the host loop would never end; after the join the
  // frame's list can be read without its lock.
  done = true;
  host.join();
  EXPECT_EQ(frame.posted.size(), 200u);
}

TEST(VectorCrossFactory, OneInstanceUntilReleased) {
  IVectorCrossMgr* a = CVectorCrossFactory::GetInstance();
  EXPECT_EQ(a, CVectorCrossFactory::GetInstance());
  CVectorCrossFactory::Release();
  EXPECT_NE(CVectorCrossFactory::GetInstance(), nullptr);
  CVectorCrossFactory::Release();
}

}  // namespace
