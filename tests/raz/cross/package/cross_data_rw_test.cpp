/*
 * Checks CCrossDataRW, the reader of one junction picture package, against encoded files written
 * to a temporary folder. Init judges the header and sizes; a query then picks the range that holds
 * the key's point, loads its roads on demand, chooses an entering road by distance, direction and
 * form of way, and looks for a leaving road that supplies the arrow. Scan and tree search have to
 * give the same answer. Damaged numbers must lead to no picture or to a background without an
 * arrow, and the last test covers how directions are encoded.
 */
#include "raz/cross/package/cross_data_rw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "raz/cross/png_picture.hpp"
#include "tests/raz/cross/package/package_fixture.hpp"

namespace {

using namespace cross_test;
using test_support::temp_dir;
using test_support::write_file;

std::string Bytes(const tag_PNGPicture& p, bool arrow) {
  return arrow ? std::string(reinterpret_cast<const char*>(p.arrowData), static_cast<size_t>(p.arrowLength))
               : std::string(reinterpret_cast<const char*>(p.backData), static_cast<size_t>(p.backLength));
}

void Put32At(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
}

class CrossDataRW : public ::testing::Test {
 protected:
  // Reuses one file name and one reader, so each Init has to drop what the previous package left
  // behind.
  int Open(const std::string& bytes) {
    write_file(m_dir / "p.dat", bytes);
    return m_reader.Init((m_dir / "p.dat").c_str(), 0);
  }
  temp_dir m_dir;
  CCrossDataRW m_reader;
};

TEST_F(CrossDataRW, TakesOnlyWellFormedFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    int expected;
  };
  const std::string v1 = EncodePackage(OneJunction(1));
  const std::string v2 = EncodePackage(OneJunction(2));
  std::string noRanges = v2;
  Put32At(noRanges, 32, 0);
  std::string overflowingCount = v2;
  Put32At(overflowingCount, 32, 0x0AAAAAABu);  // 24 x count wraps to 8 in 32 bits
  std::string style5 = v2;
  style5[1] = 5;
  const Case cases[] = {
      {"version 1", v1, 1},
      {"version 0", [&] { std::string s = v1; s[0] = 0; return s; }(), 1},
      {"version 2", v2, 1},
      {"one byte more", v1 + "x", 0},
      {"one byte less", v2.substr(0, v2.size() - 1), 0},
      {"range count 0", noRanges, 0},
      {"range count overflowing", overflowingCount, 0},
      {"shorter than 40 bytes", v1.substr(0, 39), 0},
      {"empty", "", 0},
      {"style above 1", style5, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Open(c.bytes), c.expected) << c.what;
    EXPECT_EQ(m_reader.Style(), 0) << c.what;
    EXPECT_EQ(m_reader.Valid(), c.expected == 1) << c.what;
  }
  EXPECT_EQ(m_reader.Init((m_dir / "none.dat").c_str(), 1), 0);
  EXPECT_TRUE(m_reader.Missing());
  EXPECT_EQ(m_reader.CheckRect(Key()), 0) << "a reader without a package matches nothing";
}

// A result of 2 means background and arrow, 1 the background alone and 0 no picture. One picture
// object serves all calls for a version, so a weaker result has to reset the pointers left by a
// better one.
TEST_F(CrossDataRW, FindsBothPicturesOfAJunction) {
  for (uint8_t version : {1, 2}) {
    ASSERT_EQ(Open(EncodePackage(OneJunction(version))), 1);
    EXPECT_EQ(m_reader.HaveCross(Key()), 2);
    tag_PNGPicture picture;
    ASSERT_EQ(m_reader.GetCross(Key(), &picture), 2);
    EXPECT_EQ(Bytes(picture, false), "BACK");
    EXPECT_EQ(Bytes(picture, true), "ARROW");
    // Another leaving road: only the background.
    EXPECT_EQ(m_reader.HaveCross(Key(kX, kY, 0.3, 2.5)), 1);
    EXPECT_EQ(m_reader.GetCross(Key(kX, kY, 0.3, 2.5), &picture), 1);
    EXPECT_EQ(Bytes(picture, false), "BACK");
    EXPECT_EQ(picture.arrowData, nullptr);
    // Another entering direction (15 degrees off) or form of way: nothing.
    EXPECT_EQ(m_reader.HaveCross(Key(kX, kY, 0.3 + Deg(15))), 0);
    tag_CrossSearchKey otherWay = Key();
    otherWay.inRoad.formWay = 3;
    EXPECT_EQ(m_reader.GetCross(otherWay, &picture), 0);
    EXPECT_EQ(picture.backData, nullptr);
  }
}

TEST_F(CrossDataRW, PackageRectangleOfBothVersions) {
  Package p = OneJunction(1);
  ASSERT_EQ(Open(EncodePackage(p)), 1);
  EXPECT_EQ(m_reader.CheckRect(Key(p.maxX + 50, p.minY - 50)), 1) << "old packages are widened by 50";
  EXPECT_EQ(m_reader.CheckRect(Key(p.maxX + 51, kY)), 0);
  p.version = 2;
  ASSERT_EQ(Open(EncodePackage(p)), 1);
  EXPECT_EQ(m_reader.CheckRect(Key(p.maxX, p.minY)), 1);
  EXPECT_EQ(m_reader.CheckRect(Key(p.maxX + 1, kY)), 0);
  // Widening clamps at the ends of the coordinate range.
  p.version = 1;
  // Unclamped, 10 - 50 would wrap to 0xFFFFFFD8 and 0xFFFFFFF0 + 50 to 34, giving a rectangle
  // whose minimum exceeds its maximum and which holds nothing.
  p.minX = 10;
  p.maxX = 0xFFFFFFF0u;
  ASSERT_EQ(Open(EncodePackage(p)), 1);
  EXPECT_EQ(m_reader.CheckRect(Key(0, kY)), 1);
  EXPECT_EQ(m_reader.CheckRect(Key(0xFFFFFFFFu, kY)), 1);
}

TEST_F(CrossDataRW, FirstRangeHoldingThePointWins) {
  Package p = OneJunction(2);
  PackageRange second = p.ranges[0];
  second.roads[0].back = "SECOND";
  p.ranges.push_back(second);
  PackageRange far;
  far.minX = far.maxX = 5;
  far.minY = far.maxY = 5;
  far.roads.push_back(Junction("FAR", "FARARROW", 5, 5));
  p.ranges.insert(p.ranges.begin(), far);
  // The file's order is now far, original, then the copy with SECOND. The last two cover the same
  // rectangle, so index 1 wins for the key. One range is held at a time, and a point in no range
  // leaves none loaded, shown as -1.
  ASSERT_EQ(Open(EncodePackage(p)), 1);
  tag_PNGPicture picture;
  ASSERT_EQ(m_reader.GetCross(Key(), &picture), 2);
  EXPECT_EQ(Bytes(picture, false), "BACK");
  EXPECT_EQ(m_reader.LoadedRange(), 1);
  EXPECT_EQ(m_reader.HaveCross(Key(5, 5)), 2);
  EXPECT_EQ(m_reader.LoadedRange(), 0) << "leaving the range loads the other one";
  EXPECT_EQ(m_reader.HaveCross(Key(kX + 20000, kY)), 0) << "no range holds the point";
  EXPECT_EQ(m_reader.LoadedRange(), -1);
}

// Brackets the limits from both sides. The entering limit lies between 19 and 21 m. A leaving road
// may be 2 degrees off when it is near, as at 19 m, but at 50 m 0.5 degrees passes and 2 does not.
// Eleven degrees fails even at 0 m, and 101 m fails even at 0.5 degrees; the background then
// remains, result 1.
TEST_F(CrossDataRW, DistanceAndDirectionLimits) {
  const double perMetre = UnitsPerMetreY();
  struct Case {
    const char* what;
    double inMetres;     // entering road north of the key's point
    double outMetres;    // leaving road north of the key's leaving point
    double outDegrees;   // leaving road direction off the key's
    int expected;
  };
  const Case cases[] = {
      {"entering road at 19 m", 19, 0, 0, 2},
      {"entering road at 21 m", 21, 0, 0, 0},
      {"leaving road at 50 m, 0.5 degrees off", 0, 50, 0.5, 2},
      {"leaving road at 50 m, 2 degrees off", 0, 50, 2, 1},
      {"leaving road at 19 m, 2 degrees off", 0, 19, 2, 2},
      {"leaving road at 101 m, 0.5 degrees off", 0, 101, 0.5, 1},
      {"leaving road 11 degrees off", 0, 0, 11, 1},
  };
  for (const Case& c : cases) {
    Package p = OneJunction(2);
    PackageInRoad& in = p.ranges[0].roads[0];
    in.y = kY + static_cast<uint32_t>(c.inMetres * perMetre);
    // dy is stored relative to the entering road, so that road's northward shift is taken off
    // again; with inMetres 19 and outMetres 0 the leaving point stays where it was instead of
    // moving 19 m along.
    in.outs[0].dy = static_cast<int16_t>(in.outs[0].dy + c.outMetres * perMetre - (in.y - kY));
    in.outs[0].bearing = PackageBearing(1.2 + Deg(c.outDegrees));
    ASSERT_EQ(Open(EncodePackage(p)), 1) << c.what;
    EXPECT_EQ(m_reader.HaveCross(Key()), c.expected) << c.what;
  }
}

TEST_F(CrossDataRW, TreeAndLinearSearchAgree) {
  // Three entering roads are searched one by one, four or more through the
  // tree; the closest well-aimed road wins either way.
  for (int count : {3, 4, 40, 600}) {
    Package p = OneJunction(2);
    std::vector<PackageInRoad>& roads = p.ranges[0].roads;
    roads.clear();
    for (int i = 0; i < count; ++i) {
      const int64_t dx = (i - count / 2) * 97;  // 3 m apart, around the key
      roads.push_back(Junction("B" + std::to_string(i), "A" + std::to_string(i), static_cast<uint32_t>(kX + dx), kY));
      // Keeps every leaving point 300 units east of the key. With 600 roads dx starts at -300 x 97
      // = -29100, giving 29400, which still fits in 16 bits.
      roads.back().outs[0].dx = static_cast<int16_t>(300 - dx);
    }
    ASSERT_EQ(Open(EncodePackage(p)), 1);
    tag_PNGPicture picture;
    ASSERT_EQ(m_reader.GetCross(Key(), &picture), 2) << count;
    EXPECT_EQ(Bytes(picture, false), "B" + std::to_string(count / 2)) << count;
    EXPECT_EQ(m_reader.HasTree(), count > 1) << count;
  }
}

// A package over the whole world with the given entering roads.
Package WorldPackage(std::vector<PackageInRoad> roads) {
  Package p;
  p.version = 2;
  PackageRange r;
  r.roads = std::move(roads);
  p.ranges.push_back(r);
  return p;
}

TEST_F(CrossDataRW, RoadBesideTheKeyIsFoundAtAnyLatitude) {
  // The entering road lies 15 m east of the key; roads 300 m and more farther
  // east fill the package up to a size searched through the tree.
  for (double latitude : {1.0, 40.0, 70.0, 80.0, 89.9}) {
    for (int count : {1, 3, 4, 40}) {
      const auto y = static_cast<uint32_t>(latitude * 3600000);
      // A degree of longitude shrinks towards the poles, so the units per metre are measured at
      // this latitude; the equator's factor would put the road much closer than 15 m at high
      // latitudes.
      const double unitsPerMetreX = 1000 / RAZ_BaseLib::ToolKit::GetMapDistance(kX, y, kX + 1000, y);
      const auto dx = static_cast<int32_t>(15 * unitsPerMetreX);
      std::vector<PackageInRoad> roads;
      for (int i = 1; i < count; ++i) {
        roads.push_back(Junction("far", "far", kX + static_cast<uint32_t>(dx + 300 * i * unitsPerMetreX), y));
      }
      roads.insert(roads.begin() + (count - 1) / 2, Junction("BACK", "ARROW", kX + static_cast<uint32_t>(dx), y));
      const std::string what = std::to_string(latitude) + " degrees, " + std::to_string(count) + " roads";
      ASSERT_EQ(Open(EncodePackage(WorldPackage(roads))), 1) << what;
      tag_PNGPicture picture;
      EXPECT_GE(m_reader.GetCross(Key(kX, y), &picture), 1) << what;
      EXPECT_EQ(Bytes(picture, false), "BACK") << what;
    }
  }
  // The half width grows with latitude because a metre spans more units of longitude: 1 / cos 70
  // is about 2.92, and 4872 is about 2.92 times 1666. The value expected at 89.9 degrees is about
  // 100 times the equator's.
  EXPECT_EQ(raz_cross::SearchHalfWidth(0), 1666);
  EXPECT_EQ(raz_cross::SearchHalfWidth(static_cast<uint32_t>(70 * 3600000)), 4872);
  EXPECT_EQ(raz_cross::SearchHalfWidth(static_cast<uint32_t>(89.9 * 3600000)), 166650);
}

// Comparisons with NaN are false, so a limit test that rejects on "greater than" would let such an
// angle pass. An unusable entering angle yields nothing, while an unusable leaving angle costs
// only the arrow. The 40 equal roads put the same question to the tree.
TEST_F(CrossDataRW, KeyWithoutAUsableDirectionMatchesNothing) {
  for (int count : {1, 40}) {
    std::vector<PackageInRoad> roads(static_cast<size_t>(count), Junction());
    ASSERT_EQ(Open(EncodePackage(WorldPackage(roads))), 1);
    for (float angle : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
      tag_CrossSearchKey key = Key();
      key.inRoad.angle = angle;
      EXPECT_EQ(m_reader.HaveCross(key), 0) << count;
      key = Key();
      key.outRoad.angle = angle;
      EXPECT_EQ(m_reader.HaveCross(key), 1) << count << ": the entering road alone";
    }
  }
}

TEST_F(CrossDataRW, DuplicateRecordsAndAnyRecordOrderGiveTheScanAnswer) {
  // Every record at the key's point: the first one wins, through the scan
  // and through the tree alike.
  for (int count : {3, 40, 2000}) {
    std::vector<PackageInRoad> roads;
    for (int i = 0; i < count; ++i) roads.push_back(Junction("B" + std::to_string(i), "A" + std::to_string(i)));
    ASSERT_EQ(Open(EncodePackage(WorldPackage(roads))), 1);
    tag_PNGPicture picture;
    ASSERT_EQ(m_reader.GetCross(Key(), &picture), 2) << count;
    EXPECT_EQ(Bytes(picture, false), "B0") << count;
    EXPECT_EQ(Bytes(picture, true), "A0") << count;
  }
  // Junctions on a grid 40 m apart, written in random order: each key finds
  // its own junction.
  const double perMetre = UnitsPerMetreY();
  std::vector<PackageInRoad> roads;
  for (int i = 0; i < 900; ++i) {
    // 40 m is about twice the entering limit, so no neighbour can answer for a key. The factor 1.3
    // stretches x because a unit of longitude is shorter than one of latitude away from the
    // equator.
    const auto x = kX + static_cast<uint32_t>((i % 30) * 40 * perMetre * 1.3);
    const auto y = kY + static_cast<uint32_t>((i / 30) * 40 * perMetre);
    roads.push_back(Junction(std::to_string(i), "A", x, y));
  }
  std::mt19937 random(11);
  std::shuffle(roads.begin(), roads.end(), random);
  ASSERT_EQ(Open(EncodePackage(WorldPackage(roads))), 1);
  for (const PackageInRoad& road : roads) {
    tag_PNGPicture picture;
    ASSERT_EQ(m_reader.GetCross(Key(road.x, road.y), &picture), 2) << road.back;
    EXPECT_EQ(Bytes(picture, false), road.back);
  }
  EXPECT_TRUE(m_reader.HasTree());
}

TEST_F(CrossDataRW, ManyCandidatesAreWeighedInResultBlocksNewestFirst) {
  // 600 entering roads on a grid around the key, all inside its search box;
  // only two of them fit the key: record 10, 10 m north, and record 550, on
  // the key's point, both aimed alike. The tree's results come in blocks of
  // 512 in record order, the newest block first: 550 (an exact match ends
  // its block), then the older block, where 10 matches as well and, being
  // the last match, wins.
  const double perMetre = UnitsPerMetreY();
  std::vector<PackageInRoad> roads;
  for (int i = 0; i < 600; ++i) {
    const auto x = kX - 1200 + static_cast<uint32_t>((i % 25) * 100);
    const auto y = kY - 1200 + static_cast<uint32_t>((i / 25) * 100);
    roads.push_back(Junction("B" + std::to_string(i), "A", x, y));
    roads.back().formWay = 3;  // not the key's form of way
  }
  roads[10].formWay = 1;
  roads[10].x = kX;
  roads[10].y = kY + static_cast<uint32_t>(10 * perMetre);
  roads[550].formWay = 1;
  roads[550].x = kX;
  roads[550].y = kY;
  for (bool shuffled : {false, true}) {
    // The answer follows the records, not how the tree lays them out.
    std::vector<PackageInRoad> written = roads;
    if (shuffled) {
      // Records swapped in pairs away from both matches keep their numbers.
      std::mt19937 random(3);
      for (int k = 0; k < 200; ++k) {
        // The indices run from 20 to 519, so records 10 and 550 stay put while others change
        // places, possibly across the block border at 512.
        const size_t a = 20 + random() % 500, b = 20 + random() % 500;
        if (a != 550 && b != 550) std::swap(written[a], written[b]);
      }
    }
    ASSERT_EQ(Open(EncodePackage(WorldPackage(written))), 1);
    tag_PNGPicture picture;
    ASSERT_GE(m_reader.GetCross(Key(), &picture), 1);
    EXPECT_EQ(Bytes(picture, false), "B10") << shuffled;
    EXPECT_TRUE(m_reader.HasTree());
  }
  // With the two matches in one block, the exact one ends the search.
  roads[10].formWay = 3;
  roads[530].formWay = 1;
  roads[530].x = kX;
  roads[530].y = kY + static_cast<uint32_t>(10 * perMetre);
  // Records 530 and 550 both lie in the newest block, 512 to 599. Record 530 fits first at 10 m,
  // then 550 at distance 0 replaces it and stops the search before the older block.
  ASSERT_EQ(Open(EncodePackage(WorldPackage(roads))), 1);
  tag_PNGPicture picture;
  ASSERT_GE(m_reader.GetCross(Key(), &picture), 1);
  EXPECT_EQ(Bytes(picture, false), "B550");
}

// The header stays valid in each case, so Init succeeds and the damage shows only when the key's
// range is loaded; then the whole block is dropped, not just the bad record. Large values probe
// 32-bit sums: 0xFFFFFFF8 + 8 wraps to 0 and would seem to fit.
TEST_F(CrossDataRW, BrokenBlocksHoldNoRoads) {
  const std::string good = EncodePackage(OneJunction(2));
  // The package starts with a 40-byte header and a 24-byte index record, which has the block's
  // offset at +16 and its length at +20. The block holds the entering section's length, the
  // entering count and 24-byte entering records, followed by a leaving section with its count at
  // +4 and records from +8.
  const size_t block = 40 + 24;  // the one index block
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  };
  const Case cases[] = {
      {"entering section as long as the block", block, 0xFFFFFFF8u},
      {"entering count beyond the section", block + 4, 1000},
      {"leaving count beyond the block", block + 8 + 24 + 4, 0x10000000u},
      {"leaving index not below the count", block + 8 + 20, 1},
      {"block beyond the file", 40 + 16, 0xFFFFFF00u},
      {"block length beyond the file", 40 + 20, 0xFFFFFF00u},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    Put32At(bytes, c.at, c.value);
    ASSERT_EQ(Open(bytes), 1) << c.what;
    EXPECT_EQ(m_reader.HaveCross(Key()), 0) << c.what;
    EXPECT_TRUE(m_reader.InRoads().empty()) << c.what;
  }
}

// Offset and length must be judged together without 32-bit wrapping: 0xFFFFFFF0 + 0x20 would come
// out as 0x10, and 0xFFFFFFFF + 2 as 1. BACK and ARROW take 9 bytes, so an arrow from offset 4
// with length 6 ends at 10, one too far. A bad background loses the junction, a bad arrow only the
// arrow.
TEST_F(CrossDataRW, PicturesOutsideTheDataArea) {
  struct Case {
    const char* what;
    bool arrow;
    uint32_t offset, length;
    int expected;
  };
  const Case cases[] = {
      {"background beyond the data", false, 0xFFFFFFF0u, 0x20, 0},
      {"background of length 0", false, 0, 0, 0},
      {"background of 4 GiB", false, 0, 0xFFFFFFFFu, 0},
      {"arrow beyond the data", true, 0xFFFFFFFFu, 2, 1},
      {"arrow one byte too long", true, 4, 6, 1},
  };
  const size_t in = 40 + 24 + 8;
  const size_t out = in + 24 + 8;
  for (const Case& c : cases) {
    std::string bytes = EncodePackage(OneJunction(2));
    Put32At(bytes, (c.arrow ? out + 8 : in + 12), c.offset);
    Put32At(bytes, (c.arrow ? out + 12 : in + 16), c.length);
    ASSERT_EQ(Open(bytes), 1) << c.what;
    tag_PNGPicture picture;
    EXPECT_EQ(m_reader.GetCross(Key(), &picture), c.expected) << c.what;
  }
}

TEST_F(CrossDataRW, InactiveReadersHoldOnlyTheirHeader) {
  ASSERT_EQ(Open(EncodePackage(OneJunction(2))), 1);
  tag_PNGPicture picture;
  ASSERT_EQ(m_reader.GetCross(Key(), &picture), 2);
  EXPECT_FALSE(m_reader.InRoads().empty());
  // Deactivating drops the loaded range but keeps the header, so the next query can read the range
  // again by itself.
  m_reader.SetActiveState(0);
  EXPECT_TRUE(m_reader.InRoads().empty());
  EXPECT_EQ(m_reader.LoadedRange(), -1);
  EXPECT_EQ(m_reader.CheckHeader(), 1);
  EXPECT_EQ(m_reader.HaveCross(Key()), 2) << "the range is loaded again";
}

TEST(CrossBearing, EncodingOfDirections) {
  // A code divides a full turn into 65535 steps, clockwise from pi / 2, so angle 0 is a quarter
  // turn: 65535 / 4 = 16383. At pi / 2 itself the code is 65535, and just below it the code is
  // near 0. NaN and 1e300 give 0.
  EXPECT_EQ(raz_cross::EncodeBearing(0), 16383);
  EXPECT_EQ(raz_cross::EncodeBearing(kPi / 2), 65535);
  EXPECT_LT(raz_cross::EncodeBearing(kPi / 2 - 1e-4), 10);
  EXPECT_EQ(raz_cross::EncodeBearing(1e300), 0);
  EXPECT_EQ(raz_cross::EncodeBearing(std::nan("")), 0);
  for (double a : {0.0, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) {
    EXPECT_NEAR(raz_cross::DirectionDifference(raz_cross::EncodeBearing(a), a), 0.0, 0.01) << a;
    EXPECT_EQ(raz_cross::EncodeBearing(a), PackageBearing(a)) << a;
  }
  // The short way round counts: 0.1 and 2 pi - 0.1 are 0.2 rad apart, about 11.46 degrees and not
  // 348.54.
  EXPECT_NEAR(raz_cross::DirectionDifference(raz_cross::EncodeBearing(0.1), 2 * kPi - 0.1), 0.2 * 180 / kPi, 0.02);
  // Taking 2 pi off repeatedly would never end here, since 1e30 - 2 pi is still 1e30 in a double.
  EXPECT_GE(raz_cross::DirectionDifference(0, 1e30), 0.0) << "a wild angle does not hang";
}

}  // namespace
