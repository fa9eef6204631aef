// The examples' sample traffic service answers for the links of the bundled
// route by their lengths: a traffic update keeps the remaining time the
// route reply gave, and a jam slows its links fourfold (no server is
// started: the reply the service gives, from the body the engine sends).

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "examples/sample_route.hpp"
#include "examples/sample_route_service.hpp"
#include "raz/baselib/zlib_wrappers.hpp"
#include "raz/traffic/eta_decoder.hpp"

namespace {

// A traffic update's body as the car engine sends it: "1", the document's
// length, its gzip stream; the links as the first topology id and the
// differences of the others.
std::string TrafficBody(const std::vector<uint32_t>& ids) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><request><roadlinks IDType=\"2\">";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    xml += i == 0 ? std::to_string(ids[0]) : ";" + std::to_string(int64_t(ids[i]) - int64_t(ids[i - 1]));
  }
  xml += "</roadlinks></request>";
  unsigned long zLength = xml.size() + 128;
  std::string body(5 + zLength, '\0');
  EXPECT_EQ(gzcompress(reinterpret_cast<const unsigned char*>(xml.data()), xml.size(),
                       reinterpret_cast<unsigned char*>(body.data()) + 5, &zLength),
            0);
  body[0] = '1';
  for (int i = 0; i < 4; ++i) body[1 + i] = char(xml.size() >> (8 * i));
  body.resize(5 + zLength);
  return body;
}

// The link times of the one path of a traffic reply.
std::vector<uint32_t> LinkTimes(const std::string& reply) {
  ETATrafficUpdate::ETADecoder10 d;
  if (d.Decode(reinterpret_cast<const unsigned char*>(reply.data()), unsigned(reply.size())) != 1) return {};
  const ETATrafficUpdate::ETAPath* path = d.GetPath(0);
  if (path == nullptr) return {};
  std::vector<uint32_t> out;
  for (unsigned short i = 0; i < path->linkCount; ++i) out.push_back(path->GetLink(i) ? path->GetLink(i)->time : 0);
  return out;
}

TEST(SampleTrafficService, TheBundledRoutesLinksTakeTimesByTheirLengths) {
  const std::map<uint32_t, uint32_t> own = vexa_example::SampleRouteLinkSeconds();
  ASSERT_GT(own.size(), 10u);
  std::vector<uint32_t> ids;
  std::vector<uint32_t> times;
  uint32_t whole = 0;
  for (const auto& [id, seconds] : own) {
    ids.push_back(id);
    times.push_back(seconds);
    whole += seconds;
  }
  // Its links are 85 m to 1.2 km long: at 36 km/h 9 s to 120 s, about 16
  // minutes in all, as the route reply has it.
  EXPECT_GE(whole, 960u);
  EXPECT_LE(whole, 1020u);
  // From every place along the route, as the engine asks: the first update
  // as the reply, the later ones with the second and third links asked
  // jammed, four times as slow.
  for (std::size_t from = 0; from + 3 < ids.size(); from += 3) {
    SCOPED_TRACE(from);
    const std::vector<uint32_t> asked(ids.begin() + std::ptrdiff_t(from), ids.end());
    EXPECT_EQ(vexa_example::SampleTrafficAskedLinks(TrafficBody(asked)), asked);
    for (const bool jam : {false, true}) {
      const std::vector<uint32_t> got = LinkTimes(vexa_example::SampleTrafficReply(asked, jam, 100, 400, own));
      ASSERT_EQ(got.size(), asked.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], times[from + i] * (jam && (i == 1 || i == 2) ? 4 : 1)) << "link " << from + i;
      }
    }
  }
  // Links not in the table take one time for all.
  const std::vector<uint32_t> got = LinkTimes(vexa_example::SampleTrafficReply(ids, true, 25, 100, {}));
  ASSERT_EQ(got.size(), ids.size());
  EXPECT_EQ(got[0], 25u);
  EXPECT_EQ(got[1], 100u);
  // A body that is not a traffic update asks for nothing.
  EXPECT_TRUE(vexa_example::SampleTrafficAskedLinks("1abc").empty());
  EXPECT_TRUE(vexa_example::SampleTrafficAskedLinks(std::string()).empty());
}

}  // namespace
