#include "raz/traffic/eta_decoder.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/raz/traffic/eta_reply_encoder.hpp"

namespace {

using ETATrafficUpdate::ETADecoder10;
using ETATrafficUpdate::ETAPath;
using namespace raz_test;

int Decode(ETADecoder10& d, const std::vector<uint8_t>& bytes) {
  return d.Decode(bytes.data(), unsigned(bytes.size()));
}

// A reply with everything: a congestion and a restriction area, link extras,
// incidents with their two values, then a no-data path.
EtaReplyDecl FullReply() {
  EtaReplyDecl reply;
  reply.flags = 0x03;
  EtaPathDecl p;
  p.of_kind(1).eta_s(1150).link(5, 0x01).link(50, 0x01, true).link(40000, 0xFB);
  p.link_extra = 2;
  p.jam_area({419400000, 143640000, 0x1234, 7, u"长安街"});
  p.restricted_area({419410000, 143650000, 0x0102, 3, u"西单"});
  p.incident({419400000, 143640000, 9, u"施工", 11, 22});
  p.incident_extra = 1;
  reply.paths.push_back(p);
  reply.paths.push_back(EtaPathDecl{}.of_kind(4));
  reply.paths.push_back(EtaPathDecl{}.of_kind(2).eta_s(1000).link(100, 2));
  return reply;
}

TEST(ETADecoder10, EmptyAnswerDecodesWithoutPath) {
  ETADecoder10 d;
  const std::vector<uint8_t> bytes = {0x07, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  ASSERT_EQ(Decode(d, bytes), 1);
  EXPECT_EQ(d.PathCount(), 0);
  EXPECT_EQ(d.GetPath(0), nullptr);
}

TEST(ETADecoder10, HeaderRefusals) {
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
  } rows[] = {
      // A declared length past the received bytes would let records read beyond them.
      {"length beyond received", {0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {"version 2", {0x07, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
      {"result 1 means no data", {0x07, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00}},
      {"result 2 means no data", {0x07, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00}},
      {"shorter than the header", {0x03, 0x00, 0x00}},
      // One path announced but the declared length ends before its flags byte.
      {"path count without room", {0x06, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00}},
  };
  for (const Row& row : rows) {
    ETADecoder10 d;
    EXPECT_EQ(Decode(d, row.bytes), 0) << row.what;
  }
  ETADecoder10 d;
  EXPECT_EQ(d.Decode(nullptr, 7), 0);
}

TEST(ETADecoder10, FullReplyRoundTrips) {
  ETADecoder10 d;
  ASSERT_EQ(Decode(d, encode_eta_reply(FullReply())), 1);
  ASSERT_EQ(d.PathCount(), 3);

  const ETAPath* p = d.GetPath(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, 1);
  EXPECT_EQ(p->eta, 1150u);
  ASSERT_EQ(p->linkCount, 3);
  EXPECT_EQ(p->GetLink(0)->time, 5u);   // plain time word
  EXPECT_EQ(p->GetLink(1)->time, 50u);  // bit 15: tens of seconds
  EXPECT_EQ(p->GetLink(2)->time, 40000u);
  EXPECT_EQ(p->GetLink(2)->status, 3);  // 0xFB: low three bits
  EXPECT_EQ(p->GetLink(3), nullptr);

  EXPECT_EQ(p->congestion.present, 1);
  EXPECT_EQ(p->congestion.name, u"长安街");
  EXPECT_EQ(p->congestion.nameLength, 3);
  EXPECT_EQ(p->congestion.name.c_str()[3], u'\0');
  EXPECT_EQ(p->congestion.value1, 0x1234);
  EXPECT_EQ(p->congestion.value2, 7);
  EXPECT_FLOAT_EQ(p->congestion.lon, 116.5f);
  EXPECT_FLOAT_EQ(p->congestion.lat, 39.9f);
  EXPECT_EQ(p->restriction.present, 1);
  EXPECT_EQ(p->restriction.name, u"西单");
  EXPECT_EQ(p->restriction.value1, 0x0102);
  EXPECT_EQ(p->restriction.value2, 3);
  EXPECT_FLOAT_EQ(p->restriction.lon, 419410000.0f / 3600000.0f);

  ASSERT_EQ(p->incidentCount, 1);
  EXPECT_EQ(p->GetIncident(0)->name, u"施工");
  EXPECT_EQ(p->GetIncident(0)->type, 9);
  EXPECT_EQ(p->GetIncident(0)->extra1, 11u);
  EXPECT_EQ(p->GetIncident(0)->extra2, 22u);

  // Kind 4 is one byte; the next path starts right behind it.
  EXPECT_EQ(d.GetPath(1)->kind, 4);
  EXPECT_EQ(d.GetPath(1)->linkCount, 0);
  EXPECT_EQ(d.GetPath(2)->kind, 2);
  EXPECT_EQ(d.GetPath(2)->GetLink(0)->status, 2);
}

TEST(ETADecoder10, EtaIsInTensOfSeconds) {
  // ETA bytes 0x64 0x00, no links, no area block.
  const std::vector<uint8_t> bytes = {0x0D, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x64, 0x00, 0x00, 0x00, 0x00};
  ETADecoder10 d;
  ASSERT_EQ(Decode(d, bytes), 1);
  EXPECT_EQ(d.GetPath(0)->eta, 1000u);
}

TEST(ETADecoder10, AreaBlockPresenceRules) {
  struct Row {
    const char* what;
    std::vector<uint8_t> block;
    int congestion, restriction;
  } rows[] = {
      {"one zero byte: neither area", {0x00}, 0, 0},
      // (C + 1) must be below A before the restriction length byte is read.
      {"zero congestion, zero restriction byte", {0x00, 0x00}, 0, 0},
      {"restriction alone", {0x00, 0x0E, 0x02, 0x01, 0x03, 0x01, 0x41, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 1},
      // Unused bytes after the areas are stepped over; links follow the block.
      {"padding after areas", {0x00, 0x00, 0xEE, 0xEE}, 0, 0},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> bytes = {0, 0, 0, 0x01, 0x00, 0x01, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00};
    bytes.push_back(uint8_t(row.block.size()));
    bytes.insert(bytes.end(), row.block.begin(), row.block.end());
    bytes.insert(bytes.end(), {0x00, 0x07, 0x00, 0x01});  // S = 0, one link: 7 s smooth
    bytes[0] = uint8_t(bytes.size());
    ETADecoder10 d;
    ASSERT_EQ(Decode(d, bytes), 1) << row.what;
    const ETAPath* p = d.GetPath(0);
    EXPECT_EQ(p->congestion.present, row.congestion) << row.what;
    EXPECT_EQ(p->restriction.present, row.restriction) << row.what;
    EXPECT_EQ(p->GetLink(0)->time, 7u) << row.what;
  }
}

TEST(ETADecoder10, AreaFieldsMustFitTheirBlock) {
  // A congestion area whose name runs past the block's declared length.
  EtaPathDecl p = EtaPathDecl{}.of_kind(1).eta_s(10).link(10, 1);
  p.jam_area({1, 2, 3, 4, u"abc"});
  EtaReplyDecl reply;
  reply.paths.push_back(p);
  std::vector<uint8_t> bytes = encode_eta_reply(reply);
  // Byte 12 is the block length A (header 7 + kind 1 + eta 2 + count 2).
  ASSERT_EQ(bytes[12], 12 + 6 + 1);
  bytes[12] -= 2;
  ETADecoder10 d;
  EXPECT_EQ(Decode(d, bytes), 0);
}

TEST(ETADecoder10, EveryTruncationFailsCleanly) {
  const std::vector<uint8_t> whole = encode_eta_reply(FullReply());
  for (std::size_t n = 1; n < whole.size(); ++n) {
    // With the length rewritten the records themselves must stop the read.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(n));
    if (n >= 3) {
      cut[0] = uint8_t(n);
      cut[1] = uint8_t(n >> 8);
      cut[2] = 0;
    }
    ETADecoder10 d;
    EXPECT_EQ(Decode(d, cut), 0) << n;
    d.Reset();
    // Without it, the header check alone refuses.
    std::vector<uint8_t> raw(whole.begin(), whole.begin() + long(n));
    EXPECT_EQ(Decode(d, raw), 0) << n;
  }
}

TEST(ETADecoder10, DeclaredLengthBoundsReadsInsideLongerInput) {
  // Bytes after the declared length are not part of the reply.
  std::vector<uint8_t> bytes = encode_eta_reply(FullReply());
  const uint32_t declared = uint32_t(bytes.size()) - 1;
  bytes[0] = uint8_t(declared);
  bytes.push_back(0);
  ETADecoder10 d;
  EXPECT_EQ(Decode(d, bytes), 0);
}

TEST(ETADecoder10, HeldPathsRefuseASecondDecodeUntilReset) {
  const std::vector<uint8_t> bytes = encode_eta_reply(FullReply());
  ETADecoder10 d;
  ASSERT_EQ(Decode(d, bytes), 1);
  EXPECT_EQ(Decode(d, bytes), 0);
  d.Reset();
  EXPECT_EQ(d.PathCount(), 0);
  EXPECT_EQ(Decode(d, bytes), 1);
}

TEST(ETADecoder10, HugeCountsAreRefusedBeforeAllocating) {
  // 65535 links of 258 bytes each announced in a 20-byte reply.
  std::vector<uint8_t> bytes = {20, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0xFF, 0xFF, 0x00, 0xFF, 0, 0, 0, 0, 0, 0};
  ETADecoder10 d;
  EXPECT_EQ(Decode(d, bytes), 0);
}

}  // namespace
