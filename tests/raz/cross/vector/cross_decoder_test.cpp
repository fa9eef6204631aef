/*
 * Feeds encoded replies to CCrossDecoder and checks the pictures, roads and error codes that come
 * out. EncodeReply turns a Reply into bytes; some tests then patch bytes and call Reseal where the
 * damage has to get past the checksum. Decode returns 1 or 0 and GetLastError tells why. Decoded
 * pictures stay in the decoder's list and are the caller's to delete, which the fixture does in
 * TearDown.
 */
#include "raz/cross/vector/cross_decoder.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/support/raz/cross/vector_reply_writer.hpp"

namespace {

using namespace test_support::cross;

int Decode(CCrossDecoder& d, const std::string& m) {
  return d.Decode(reinterpret_cast<const unsigned char*>(m.data()), static_cast<int>(m.size()));
}

// The first road starts at (10, 20) and its deltas lead to (11, 19) and (13, 19). The second has
// no start of its own and goes on from there: adding (-3, 5) to (13, 19) gives its only point,
// (10, 24).
Reply TwoRoads() {
  Reply r;
  ReplyPicture p;
  ReplyRoad a;
  a.flags = CCrossRoad::kEntering;
  a.x0 = 10;
  a.y0 = 20;
  a.smallDeltas = true;
  a.deltas = {{1, -1}, {2, 0}};
  ReplyRoad b;
  b.flags = CCrossRoad::kLeaving;
  b.hasStart = false;
  b.deltas = {{-3, 5}};
  p.roads = {a, b};
  p.first = -7;
  p.second = 9;
  p.third = 3;
  p.pictureFlag = true;
  r.pictures.push_back(p);
  return r;
}

std::vector<std::pair<int, int>> Points(const CCrossRoad* road) {
  std::vector<std::pair<int, int>> out;
  for (const tagShapeNodeCoor& p : road->m_points) out.emplace_back(p.x, p.y);
  return out;
}

class CrossDecoder : public ::testing::Test {
 protected:
  void TearDown() override {
    // Must come before the list is cleared, as the pointers are read from it. An entry may be
    // null, which delete accepts.
    for (int i = 0; i < m_decoder.GetCrossCnt(); ++i) delete m_decoder.GetCrossByIdx(i);
    m_decoder.ClearCrossList();
  }
  CCrossDecoder m_decoder;
};

TEST_F(CrossDecoder, PointsRunAcrossRoads) {
  ASSERT_EQ(Decode(m_decoder, EncodeReply(TwoRoads())), 1);
  EXPECT_EQ(m_decoder.GetLastError(), 0);
  ASSERT_EQ(m_decoder.GetCrossCnt(), 1);
  const CCrossPict* p = m_decoder.GetCrossByIdx(0);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->m_roads.size(), 2u);
  EXPECT_EQ(Points(p->m_roads[0]), (std::vector<std::pair<int, int>>{{10, 20}, {11, 19}, {13, 19}}));
  EXPECT_EQ(Points(p->m_roads[1]), (std::vector<std::pair<int, int>>{{10, 24}}));
  EXPECT_EQ(p->m_roads[0]->m_flags, CCrossRoad::kEntering);
  EXPECT_EQ(p->m_roads[1]->m_first.y, 24);
  EXPECT_EQ(p->m_roads[0]->m_pointCount, 3);
  EXPECT_EQ(p->m_width, 200);
  EXPECT_EQ(p->m_height, 200);
  EXPECT_EQ(p->m_first, -7);
  EXPECT_EQ(p->m_second, 9);
  EXPECT_EQ(p->m_third, 3);
  EXPECT_EQ(p->m_pictureFlag, 1);
  EXPECT_EQ(m_decoder.GetCrossByIdx(1), nullptr);
  EXPECT_EQ(m_decoder.GetCrossByIdx(-1), nullptr);
}

TEST_F(CrossDecoder, SkippedBlocksTextAndTrailingBytes) {
  Reply r = TwoRoads();
  r.text = u"Ab\u4e2d";
  r.pictures[0].extra = "xyz";
  r.pictures[0].roads[0].trailing = "trailing";
  ReplyPicture empty;
  empty.empty = true;
  r.pictures.insert(r.pictures.begin(), empty);
  const std::string m = EncodeReply(r);
  // Bytes beyond the declared length: the trailer covers everything received
  // and is read from the end.
  std::string received = m.substr(0, m.size() - 4) + "pad";
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(received.data()), static_cast<uInt>(received.size()));
  for (int i = 0; i < 4; ++i) received.push_back(static_cast<char>(crc >> (8 * i) & 0xFF));
  const std::string& withLength = received;
  ASSERT_EQ(Decode(m_decoder, withLength), 1) << m_decoder.GetLastError();
  ASSERT_EQ(m_decoder.GetCrossCnt(), 2);
  // An empty picture keeps its slot as null, so later indexes do not shift and null does not mark
  // the end of the list.
  EXPECT_EQ(m_decoder.GetCrossByIdx(0), nullptr);
  ASSERT_NE(m_decoder.GetCrossByIdx(1), nullptr);
  // The same point as without the skipped bytes: they must not disturb the running position.
  EXPECT_EQ(Points(m_decoder.GetCrossByIdx(1)->m_roads[1]), (std::vector<std::pair<int, int>>{{10, 24}}));
  EXPECT_EQ(std::u16string(m_decoder.Text().data()), u"Ab\u4e2d");
}

TEST_F(CrossDecoder, RefusedMessages) {
  const std::string good = EncodeReply(TwoRoads());
  struct Case {
    const char* what;
    std::string bytes;
    int error;
    int count;  // pictures left in the list
  };
  auto patched = [&](size_t at, char v, bool reseal) {
    std::string s = good;
    s[at] = v;
    if (reseal) Reseal(s);
    return s;
  };
  Reply noEntries;
  Reply longer = TwoRoads();
  longer.pictures.push_back(longer.pictures[0]);
  std::string longerBytes = EncodeReply(longer);
  // Declare the second entry one byte longer than its contents.
  const size_t second = 8 + 5 + (good.size() - 8 - 5 - 4);
  longerBytes[second] = static_cast<char>(longerBytes[second] + 1);
  // The count 1 is needed: read as a C string, the literal would be empty and insert nothing.
  longerBytes.insert(longerBytes.size() - 4, "\0", 1);
  Reseal(longerBytes);
  Reply far = TwoRoads();
  // The steps add up: from x = 13 the 35th step of 30000 reaches 1,050,013, past 2^20 = 1,048,576.
  far.pictures[0].roads[1].deltas = {{30000, 0}};
  for (int i = 0; i < 40; ++i) far.pictures[0].roads[1].deltas.push_back({30000, 0});
  Reply manyRoads = TwoRoads();
  std::string manyBytes = EncodeReply(manyRoads);
  manyBytes[8 + 5 + 2 + 1] = 9;  // road count 9, two roads present
  Reseal(manyBytes);
  Reply manyDeltas = TwoRoads();
  std::string deltaBytes = EncodeReply(manyDeltas);
  deltaBytes[8 + 5 + 15 + 4] = 0x30;  // 48 small deltas claimed
  Reseal(deltaBytes);
  Reply textReply = TwoRoads();
  textReply.text = u"t";
  std::string textBytes = EncodeReply(textReply);
  textBytes[8] = static_cast<char>(0xFF);
  textBytes[9] = static_cast<char>(0xFF);
  Reseal(textBytes);
  // Patched contents are resealed, else the checksum would answer 129 before the fault in question
  // gives 128. Service error 3 is left unsealed to show that it is reported first.
  const Case cases[] = {
      {"17 bytes without entries", EncodeReply(noEntries), 128, 0},
      {"service error 3, checksum not looked at", patched(5, 3, false), 3, 0},
      {"version 2", patched(4, 2, true), 128, 0},
      {"declared length beyond the data", good.substr(0, good.size() - 1), 128, 0},
      {"shorter than 8 bytes", good.substr(0, 7), 128, 0},
      {"entry one byte longer than its contents", longerBytes, 128, 1},
      {"point beyond 2^20", EncodeReply(far), 128, 0},
      {"more roads than the entry holds", manyBytes, 128, 0},
      {"more deltas than the entry holds", deltaBytes, 128, 0},
      {"text beyond the message", textBytes, 128, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(m_decoder, c.bytes), 0) << c.what;
    EXPECT_EQ(m_decoder.GetLastError(), c.error) << c.what;
    EXPECT_EQ(m_decoder.GetCrossCnt(), c.count) << c.what;
    // A refused message can leave earlier pictures in the list, as the row with count 1 shows, so
    // they are freed before the next case. The framework's own call at the end then finds an empty
    // list.
    TearDown();
  }
  EXPECT_EQ(m_decoder.Decode(nullptr, 100), 0);
  EXPECT_EQ(m_decoder.GetLastError(), 128);
}

TEST_F(CrossDecoder, EveryFlippedByteAfterTheHeadFailsTheChecksum) {
  const std::string good = EncodeReply(TwoRoads());
  // Starts at 6 because bytes 4 and 5 hold the version and the service error, which are answered
  // with other codes. The last 4 bytes are the checksum itself.
  for (size_t at = 6; at + 4 < good.size(); ++at) {
    std::string bad = good;
    // Flips a single bit, which a CRC-32 is sure to detect. Getting 129 and not 128 shows that the
    // checksum is tested before the contents.
    bad[at] = static_cast<char>(bad[at] ^ 0x40);
    EXPECT_EQ(Decode(m_decoder, bad), 0) << at;
    EXPECT_EQ(m_decoder.GetLastError(), 129) << at;
    EXPECT_EQ(m_decoder.GetCrossCnt(), 0);
  }
}

TEST(CrossDecoderFactory, OneInstanceUntilReleased) {
  ICrossDecoder* a = CCrossDecoderFactory::GetInstance();
  EXPECT_EQ(a, CCrossDecoderFactory::GetInstance());
  CCrossDecoderFactory::Release();
  // A new object may lie at the old address, so only non-null is asked for. The last Release
  // leaves no instance to later tests.
  EXPECT_NE(CCrossDecoderFactory::GetInstance(), nullptr);
  CCrossDecoderFactory::Release();
}

}  // namespace
