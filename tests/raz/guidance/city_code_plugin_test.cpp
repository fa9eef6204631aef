#include "raz/guidance/city_code_plugin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/common/temp_dir.hpp"
#include "tools/city_table/city_table.hpp"

namespace {

using vexa_city_table::City;

std::vector<uint8_t> Table(const std::vector<City>& cities, const std::string& count = "") {
  return vexa_city_table::File(vexa_city_table::Xml(cities, count));
}

int Load(CCityCodePlugin& p, const std::vector<uint8_t>& bytes) { return p.LoadDataBuffer(bytes.data(), bytes.size()); }

std::u16string PlayName(const CCityCodePlugin& p, int capacity = 64) {
  char16_t out[128] = {};
  int n = capacity;
  if (p.GetPlayName(out, n) == 0) return u"<none>";
  return std::u16string(out, static_cast<size_t>(n));
}

TEST(CityCodePlugin, LoadsTheSampleTableFromTheWorkFolder) {
  test_support::temp_dir dir;
  ASSERT_TRUE(vexa_city_table::Write((dir / "cityinfo.dat").string(), vexa_city_table::SampleCities()));
  CCityCodePlugin p;
  EXPECT_EQ(p.LoadData((dir / "cityinfo.dat").c_str()), 1);
  EXPECT_EQ(p.CityCount(), 8);
  EXPECT_EQ(std::u16string(p.GetCityName(131082)), u"三河市");
  EXPECT_EQ(p.GetCityName(999999), nullptr);
  EXPECT_EQ(p.LoadData((dir / "missing.dat").c_str()), 0);
  EXPECT_EQ(p.CityCount(), 8);  // the earlier table stays
}

TEST(CityCodePlugin, RefusesDamagedTablesAndKeepsTheEarlierOne) {
  CCityCodePlugin p;
  ASSERT_EQ(Load(p, Table({{"西城区", "110102"}})), 1);
  std::vector<uint8_t> badCrc = Table({{"东城区", "110101"}});
  badCrc[0] ^= 1;
  std::vector<uint8_t> flipped = Table({{"东城区", "110101"}});
  flipped.back() ^= 0x20;
  const std::vector<std::vector<uint8_t>> refused = {
      {},
      {1, 2, 3},
      badCrc,
      flipped,
      vexa_city_table::File("not xml at all"),
      vexa_city_table::File("<t><cityinfo><cityname>a</cityname></cityinfo></t>"),  // no citycount
      Table({{"东城区", "110101"}}, "-1"),
      Table({{"东城区", "110101"}}, "2x"),
      Table({{"东城区", "110101"}}, "99999999999999999999"),
      Table({{"东城区", "110101"}}, "100001"),
  };
  for (size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(Load(p, refused[i]), 0) << i;
    ASSERT_NE(p.GetCityName(110102), nullptr) << i;  // nothing lost
  }
  // Cut inside a UTF-8 sequence at the very end: the parser must stay inside
  // the text (checked under the address sanitizer). The parser is lenient
  // about the unclosed elements; what it names fits a slot.
  const std::vector<uint8_t> cut =
      vexa_city_table::File("<t><citycount>1</citycount><cityinfo><citycode>5</citycode><cityname>\xe5\x8c\xba\xe5");
  if (Load(p, cut) == 1 && p.GetCityName(5) != nullptr) {
    EXPECT_LT(std::u16string(p.GetCityName(5)).size(), 36u);
  }
  ASSERT_EQ(Load(p, Table({{"西城区", "110102"}})), 1);
  // A table without any city entry clears the old one and is refused.
  EXPECT_EQ(Load(p, Table({}, "3")), 0);
  EXPECT_EQ(p.GetCityName(110102), nullptr);
}

TEST(CityCodePlugin, StoresAtMostTheDeclaredCountAndSkipsNamesThatDoNotFit) {
  CCityCodePlugin p;
  ASSERT_EQ(Load(p, Table({{"甲区", "1"}, {"乙区", "2"}, {"丙区", "3"}}, "2")), 1);
  EXPECT_NE(p.GetCityName(1), nullptr);
  EXPECT_NE(p.GetCityName(2), nullptr);
  EXPECT_EQ(p.GetCityName(3), nullptr);

  // 35 units fit a slot; 36 do not; 72 bytes are too many; an empty name is
  // skipped. Skipped entries use no slot, so the declared two still load.
  const std::string ascii35(35, 'a'), ascii36(36, 'b'), han24 = [] {
    std::string s;
    for (int i = 0; i < 24; ++i) s += "区";
    return s;
  }();
  ASSERT_EQ(Load(p, Table({{ascii36, "1"}, {han24, "2"}, {"", "3"}, {ascii35, "4"}, {"丁区", "5"}}, "2")), 1);
  EXPECT_EQ(p.GetCityName(1), nullptr);
  EXPECT_EQ(p.GetCityName(2), nullptr);
  EXPECT_EQ(p.GetCityName(3), nullptr);
  ASSERT_NE(p.GetCityName(4), nullptr);
  EXPECT_EQ(std::u16string(p.GetCityName(4)).size(), 35u);
  EXPECT_NE(p.GetCityName(5), nullptr);

  // More declared than present: only the entries there are stored.
  ASSERT_EQ(Load(p, Table({{"戊区", "7"}}, "100000")), 1);
  EXPECT_EQ(p.CityCount(), 1);
}

TEST(CityCodePlugin, AnnouncesEachDistrictOutsideTheStartCityOnce) {
  CCityCodePlugin p;
  ASSERT_EQ(Load(p, vexa_city_table::File(vexa_city_table::Xml(vexa_city_table::SampleCities()))), 1);
  struct Step {
    unsigned code;
    bool announced;
  };
  // Start in 西城区; 朝阳区 is the same city; 三河市 and 大厂 are another;
  // back in the start city nothing is said; a code without a name neither.
  const std::vector<Step> drive = {{110102, false}, {110102, false}, {110105, false}, {131082, true},
                                   {131082, false}, {131028, true},  {110105, false}, {131082, true},
                                   {131099, false}};
  for (size_t i = 0; i < drive.size(); ++i) {
    p.UpdateCityCode(drive[i].code);
    EXPECT_EQ(p.IsNeedPlay(), drive[i].announced ? 1 : 0) << i;
    p.OnPlayFinished();
  }
  p.ResetState();
  p.UpdateCityCode(131082);  // a new drive starts there
  EXPECT_EQ(p.IsNeedPlay(), 0);
}

TEST(CityCodePlugin, PlayNameJoinsCityAndDistrict) {
  CCityCodePlugin p;
  ASSERT_EQ(Load(p, Table({{"北京市市辖区", "110100"},
                           {"朝阳区", "110105"},
                           {"廊坊市", "131000"},
                           {"三河市", "131082"},
                           {"大厂回族自治县", "131028"},
                           {"孤县", "990101"}})),
            1);
  struct Case {
    unsigned code;
    int capacity;
    std::u16string name;
  };
  const std::vector<Case> cases = {
      {110105, 64, u"北京市朝阳区"},   // "市辖区" goes; the district has no "市"
      {131082, 64, u"廊坊三河市"},     // both carry "市": the city's is dropped
      {131028, 64, u"廊坊市大厂回族自治县"},
      {990101, 64, u"孤县"},           // no city entry
      {131028, 4, u"廊坊市"},          // the district does not fit behind the city
      {131028, 3, u"<empty>"},         // neither fits
      {131099, 64, u"<none>"},
  };
  for (const Case& c : cases) {
    p.ResetState();
    p.UpdateCityCode(110102);
    p.UpdateCityCode(c.code);
    std::u16string got = PlayName(p, c.capacity);
    if (got.empty()) got = u"<empty>";
    EXPECT_EQ(got, c.name) << c.code << " " << c.capacity;
  }
}

}  // namespace
