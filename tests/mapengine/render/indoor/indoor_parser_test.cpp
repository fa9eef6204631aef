/*
 * Checks the indoor payload parser against payloads built by the project's own writer, so reader
 * and writer must agree on one format. A payload has three layers: plain records, an LZMA stream
 * around them, and a keyed scramble around that. The tests start from one fixture building and
 * either compare the parsed fields with what was written, or damage one layer and rebuild those
 * outside it, so that the intended check is the one that refuses. Some tests patch records at byte
 * offsets computed from the fixture, so changing its lists or texts can move those offsets.
 */
#include "mapengine/render/indoor/indoor_parser.hpp"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/indoor/indoor_payload_writer.hpp"

namespace {

namespace ip = indoor_parser;
namespace iw = indoor_writer;
// Must be the key iw::Payload scrambles with, since Parse unscrambles that function's output with
// it.
constexpr uint64_t kKey = iw::kTestKey;

// Three floor numbers are listed but only floors 1 and 2 get a floor record, so the header's floor
// count is 2 while the number and name lists hold 3. The three-byte extension, the three outline
// points and the single region per floor are built into offsets used further down.
iw::Building TwoFloorBuilding() {
  iw::Building b;
  b.dataVersion = 0x30005;
  b.id = 1234567;
  b.nameCn = "Market Hall";
  b.nameEn = "Market Hall";
  b.type = "mall";
  b.defaultFloor = 1;
  b.labelClass = 10002;
  b.labelSubclass = 1;
  b.refLat = 37.77f;
  b.refLon = -122.42f;
  b.floorNumbers = {-1, 1, 2};
  b.shortNames = {"B1", "F1", "F2"};
  b.longNames = {"Basement", "Ground floor", "First floor"};
  b.parkFloors = {-1};
  b.reservedCount = 2;
  b.extension = {1, 2, 3};
  for (int n : {1, 2}) {
    iw::Floor f;
    f.name = "F" + std::to_string(n);
    f.number = static_cast<int8_t>(n);
    f.fill[0] = 31001;
    f.outlines = {{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}};
    iw::Region g;
    g.name = "Shop " + std::to_string(n);
    g.id = 77 + n;
    g.priority = 0.5f;
    g.height = 3;
    g.areaClass = 31001;
    g.areaSubclass = 1;
    g.label = {500, 500};
    g.points = {{100, 100}, {900, 100}, {900, 900}, {100, 100}};
    g.minZoom = 18;
    g.maxZoom = 19;
    f.regions.push_back(g);
    iw::Entry e;
    e.id = 9;
    e.name = "Lift";
    e.at = {10, 20};
    f.facilities.push_back(e);
    b.floors.push_back(f);
  }
  // Three points here against four in each floor's outline, so a mix-up of the two shows in the
  // sizes.
  b.outline = {{0, 0}, {1000, 0}, {1000, 1000}};
  return b;
}

// Returns null when the payload is refused; the reason is then in error, if the caller passed one.
std::unique_ptr<ip::Building> Parse(const std::vector<uint8_t>& payload, ip::Error* error = nullptr) {
  return ip::parse_indoor_building_data(payload.data(), payload.size(), kKey, error);
}

std::string Repeat(const std::string& unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// Each text is as long as its field, for example 21 characters of 3 bytes plus one letter for 64.
// No zero byte is left in the payload to end it, so the parsed copy must add its own, or the
// conversion to std::string would run on into what follows.
TEST(IndoorParser, TextsThatFillTheirFieldsKeepEveryByte) {
  iw::Building b = TwoFloorBuilding();
  b.nameCn = Repeat("\xE5\x95\x86", 21) + "A";  // 64 bytes
  b.nameEn = std::string(64, 'E');
  b.type = "shopping";
  b.longNames = {std::string(48, 'L'), "Ground floor", "First floor"};
  b.shortNames = {"Basement", "F1", "F2"};
  b.floors[0].name = "Floor-10";
  b.floors[0].regions[0].name = Repeat("\xE5\xBA\x97", 42) + "ab";  // 128 bytes
  b.floors[0].facilities[0].name = Repeat("\xE5\x95\x86", 16);   // 48 bytes
  const auto p = Parse(iw::Payload(b));
  ASSERT_NE(p, nullptr);
  const struct {
    const char* field;
    std::string got;
    std::string want;
  } rows[] = {
      {"Chinese name", p->record.nameCn, b.nameCn},
      {"English name", p->record.nameEn, b.nameEn},
      {"type", p->record.type, b.type},
      {"long floor name", p->longNames[0], b.longNames[0]},
      {"short floor name", p->shortNames[0], b.shortNames[0]},
      {"floor name", p->floors[0].record.name, b.floors[0].name},
      {"region name", p->floors[0].regions[0].name, b.floors[0].regions[0].name},
      {"facility name", p->floors[0].cons[0].name, b.floors[0].facilities[0].name},
  };
  // The table names the field in the failure message and lets the remaining rows run after a
  // mismatch.
  for (const auto& row : rows) EXPECT_EQ(row.got, row.want) << row.field;
  // Texts that end early still end at their first zero byte.
  EXPECT_STREQ(p->floors[1].record.name, "F2");
}

TEST(IndoorParser, ReadsEverySectionTheWriterWrote) {
  const auto b = Parse(iw::Payload(TwoFloorBuilding()));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->header.dataVersion, 0x30005);
  EXPECT_EQ(b->header.floorCount, 2);
  EXPECT_EQ(b->record.id, 1234567u);
  EXPECT_STREQ(b->record.nameEn, "Market Hall");
  EXPECT_STREQ(b->record.type, "mall");
  EXPECT_EQ(b->record.defaultFloor, 1);
  EXPECT_FLOAT_EQ(b->record.refLon, -122.42f);
  EXPECT_EQ(b->floorNumbers, (std::vector<int32_t>{-1, 1, 2}));
  EXPECT_EQ(b->shortNames, (std::vector<std::string>{"B1", "F1", "F2"}));
  EXPECT_EQ(b->longNames[1], "Ground floor");
  EXPECT_EQ(b->parkFloors, (std::vector<int32_t>{-1}));
  // Two reserved entries of 8 bytes each, kept as raw bytes.
  EXPECT_EQ(b->reserved.size(), 16u);
  ASSERT_EQ(b->floors.size(), 2u);
  // Floors are indexed by record order, not by floor number: index 1 is floor 2, whose region id
  // is 77 + 2 = 79.
  const ip::Floor& f = b->floors[1];
  EXPECT_STREQ(f.record.name, "F2");
  EXPECT_EQ(f.record.number, 2);
  ASSERT_EQ(f.outlines.size(), 1u);
  EXPECT_EQ(f.outlines[0].size(), 4u);
  ASSERT_EQ(f.regions.size(), 1u);
  EXPECT_STREQ(f.regions[0].name, "Shop 2");
  EXPECT_EQ(f.regions[0].id, 79);
  EXPECT_EQ(f.regions[0].height, 3);
  EXPECT_EQ(f.regions[0].points.size(), 4u);
  // The minimum zoom sits in the low 16 bits and the maximum above it: 18 + 19 * 65536 = 1245202.
  EXPECT_EQ(f.regions[0].zoomRange, 18 | 19 << 16);
  ASSERT_EQ(f.cons.size(), 1u);
  EXPECT_STREQ(f.cons[0].name, "Lift");
  // The writer was given {10, 20}, so the second number of a point is its latitude.
  EXPECT_EQ(f.cons[0].at.lat, 20);
  EXPECT_TRUE(b->hasTrailer);
  EXPECT_EQ(b->outline.size(), 3u);
}

TEST(IndoorParser, WithoutTrailingSectionNoOutlineAndNoZoomRanges) {
  iw::Building w = TwoFloorBuilding();
  w.formatVersion = 1;
  w.trailer = false;
  const auto b = Parse(iw::Payload(w));
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->hasTrailer);
  EXPECT_TRUE(b->outline.empty());
  // The fixture gives every region zooms 18 and 19, but they travel in the trailing section, so
  // without it the range stays 0.
  EXPECT_EQ(b->floors[0].regions[0].zoomRange, 0);
}

TEST(IndoorParser, AVersion2PayloadWithMarkZeroHasNoTrailingSection) {
  iw::Building w = TwoFloorBuilding();
  std::vector<uint8_t> records = iw::Records(w);
  // The mark follows the floors: find it from the end (mark, T, M, points,
  // two ranges per floor).
  const size_t tail = 4 + 4 + 4 + 3 * 8 + 2 * 2 * 4;
  // The sum is 52 bytes: 12 for the three leading integers, 24 for three outline points and 16 for
  // the ranges of two floors with one region each. Another region or outline point in the fixture
  // changes it.
  std::memset(records.data() + records.size() - tail, 0, 4);
  // The edited records are packed again by hand, because iw::Payload would build fresh ones with
  // the mark set.
  const auto b = Parse(iw::Scramble(iw::LzmaAlone(records), kKey));
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->hasTrailer);
}

// The building still lists its three floor numbers and names; only the floor records are gone.
TEST(IndoorParser, AFloorlessPayloadParses) {
  iw::Building w = TwoFloorBuilding();
  w.floors.clear();
  const auto b = Parse(iw::Payload(w));
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->floors.empty());
}

// The scrambled form is a 4-byte length followed by whole 8-byte words, so 13 bytes take 4 + 16 =
// 20 and 21 take 28. The stored length cuts the padding off again, and losing even one byte leaves
// the last word incomplete.
TEST(IndoorParser, DescramblesWholeAndShortLastWords) {
  for (size_t n : {size_t{16}, size_t{13}, size_t{21}}) {
    std::vector<uint8_t> plain(n);
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> scrambled = iw::Scramble(plain, kKey);
    EXPECT_EQ(scrambled.size(), 4 + 8 * ((n + 7) / 8));
    auto out = ip::decryption(scrambled.data(), scrambled.size(), kKey);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(*out, plain) << n;
    // One word short of what n needs: refused.
    EXPECT_EQ(ip::decryption(scrambled.data(), scrambled.size() - 1, kKey), nullptr);
  }
}

// Bad input: each refused with its reason, nothing read beyond the bytes.
TEST(IndoorParser, RefusesBadPayloadsWithTheirReason) {
  const std::vector<uint8_t> good = iw::Payload(TwoFloorBuilding());
  const std::vector<uint8_t> records = iw::Records(TwoFloorBuilding());
  auto withRecords = [](std::vector<uint8_t> r) { return iw::Scramble(iw::LzmaAlone(r), kKey); };
  // Overwrites one 32-bit field in the plain records before packing, so the scramble and LZMA
  // layers stay valid and only the record checks can refuse it.
  auto patched = [&](size_t at, int32_t v) {
    std::vector<uint8_t> r = records;
    std::memcpy(r.data() + at, &v, 4);
    return withRecords(r);
  };
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    uint64_t key;
    ip::Error error;
  };
  // Gives 27, so the two building counts patched below lie at bytes 200 and 208. The 3 is the
  // length of the fixture's extension and must follow it.
  const size_t building = 20 + 3 + 4;  // header, extension, Y
  // Order runs from the outer layer inward. In the first four bytes, setting the top byte to 0x80
  // makes the length negative, while 0x7f in the third keeps it positive but in the millions.
  const std::vector<Case> cases = {
      {"empty", [] { return std::vector<uint8_t>{}; }, kKey, ip::Error::kTruncated},
      {"truncated payload", [&] { return std::vector<uint8_t>(good.begin(), good.end() - 9); }, kKey,
       ip::Error::kTruncated},
      {"negative n", [&] { auto p = good; p[3] = 0x80; return p; }, kKey, ip::Error::kBadLength},
      {"n beyond the payload", [&] { auto p = good; p[2] = 0x7f; return p; }, kKey, ip::Error::kTruncated},
      {"wrong key", [&] { return good; }, kKey ^ 0x0101010101010101ull, ip::Error::kTooLarge},
      {"unknown size marker", [&] {
         auto l = iw::LzmaAlone(records);
         // Bytes 5 to 12 of an LZMA-alone header hold the unpacked size, and all ones means the
         // size is not known.
         std::memset(l.data() + 5, 0xff, 8);
         return iw::Scramble(l, kKey);
       }, kKey, ip::Error::kUnknownSize},
      {"unpacked size beyond the stream", [&] {
         auto l = iw::LzmaAlone(records);
         l[5] = static_cast<uint8_t>(l[5] + 1);
         return iw::Scramble(l, kKey);
       }, kKey, ip::Error::kDecoder},
      {"truncated stream", [&] {
         auto l = iw::LzmaAlone(records);
         // Cut before scrambling, so the scramble length matches and the fault first shows in the
         // decoder, unlike the payload cut from the end above.
         l.resize(l.size() - 8);
         return iw::Scramble(l, kKey);
       }, kKey, ip::Error::kDecoder},
      {"negative extension", [&] { return patched(16, -4); }, kKey, ip::Error::kNegativeCount},
      {"floor count beyond the data", [&] { return patched(8, 1 << 20); }, kKey, ip::Error::kTruncated},
      {"negative building floors", [&] { return patched(building + 173, -1); }, kKey, ip::Error::kNegativeCount},
      {"parking floors beyond the data", [&] { return patched(building + 181, 1 << 28); }, kKey,
       ip::Error::kTruncated},
      {"records cut short", [&] {
         return withRecords(std::vector<uint8_t>(records.begin(), records.begin() + 300));
       }, kKey, ip::Error::kTruncated},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> p = c.make();
    // Starts as kNone so that a refusal which sets no reason fails the comparison below.
    ip::Error e = ip::Error::kNone;
    EXPECT_EQ(ip::parse_indoor_building_data(p.data(), p.size(), c.key, &e), nullptr) << c.name;
    EXPECT_EQ(e, c.error) << c.name << ": " << ip::ToString(e);
  }
}

TEST(IndoorParser, EveryTruncationOfTheRecordsIsRefused) {
  const std::vector<uint8_t> records = iw::Records(TwoFloorBuilding());
  // Tries lengths 0, 7, 14 and so on. Since 7 is odd, the cuts fall at every position within a
  // 4-byte field, not just on its boundaries.
  for (size_t n = 0; n + 1 < records.size(); n += 7) {
    EXPECT_EQ(ip::parse_unpacked(records.data(), n), nullptr) << n;
  }
  // The full length must parse, which shows that the refusals above come from the cut and not from
  // the records.
  EXPECT_NE(ip::parse_unpacked(records.data(), records.size()), nullptr);
  ip::release_indoor_building_data(nullptr);
}

}  // namespace
