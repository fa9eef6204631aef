// The sample indoor building: every room and facility is labelled in the
// style of its kind, so the map shows the icon of that kind beside its name.

#include "tools/indoor/sample_indoor_building.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

using Style = std::pair<int, int>;

TEST(IndoorSample, RoomsAndFacilitiesHaveTheStyleOfTheirKind) {
  mvt_convert::IndoorFootprint footprint;
  footprint.indoor_id = mvt_convert::kIndoorBuildingId;
  footprint.indoor_name = "76AXYVP";
  footprint.ring = {{37.7700, -122.4500}, {37.7700, -122.4490}, {37.7708, -122.4490}, {37.7708, -122.4500}};
  const indoor_sample::IndoorBuilding building = indoor_sample::lay_out(footprint);
  ASSERT_EQ(building.layouts.size(), 4u);
  std::map<std::string, Style> styles;
  for (const auto& [number, layout] : building.layouts) {
    EXPECT_EQ(Style(layout.labelClass, layout.labelSubclass), Style(10003, 10)) << "the building's own label";
    for (const auto& f : layout.floors) {
      for (const auto& r : f.regions) {
        if (r.labelClass != 0) styles[r.name] = {r.labelClass, r.labelSubclass};
      }
      for (const auto& e : f.facilities) styles[e.name] = {e.labelClass, e.labelSubclass};
    }
  }
  const std::map<std::string, Style> expected = {
      {"Lift", {10003, 1}},     {"Stairs", {10003, 2}},   {"Bay A", {10003, 3}}, {"Bikes", {10003, 3}},
      {"Pharmacy", {10003, 4}}, {"Clinic", {10003, 4}},   {"Shoes", {10003, 5}},     {"Books", {10003, 6}},
      {"Cinema", {10003, 7}},   {"Gym", {10003, 8}},      {"Bank", {10003, 9}},      {"Coffee", {10002, 1}},
      {"Noodles", {10002, 1}},
  };
  for (const auto& [name, style] : expected) {
    ASSERT_TRUE(styles.count(name)) << name;
    EXPECT_EQ(styles[name], style) << name;
  }
}

}  // namespace
