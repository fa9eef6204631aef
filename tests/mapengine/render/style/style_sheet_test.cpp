/*
 * Checks how style sheets are parsed, searched and handed to the engine. Small sheets are built in
 * memory with SheetWriter and go through Parse, while the shipped looks are read as gzip files and
 * go through ParseCompressed. A lookup takes two record keys and a level, and the item it returns
 * is cast to the class of its kind before its fields are compared. The last test drives the
 * engine's own entry points, and its steps depend on their order, because later ones compare
 * against the sheet installed earlier.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <array>
#include <fstream>
#include <iterator>
#include <string>

#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/mapengine/style/style_sheet_writer.hpp"

using style_test::Bytes;
using style_test::SheetWriter;

namespace {

// The check on the result code is not fatal, since gtest's ASSERT macros need a function returning
// void. A null sheet can therefore come back, which is why callers assert on the pointer before
// using it.
std::unique_ptr<TvVmapV4StyleCache> ParseOk(const Bytes& b) {
  int rc = 1;
  auto sheet = TvVmapV4StyleCache::Parse(b.data(), b.size(), &rc);
  EXPECT_EQ(rc, kStyleParseOk);
  return sheet;
}

// Binary mode keeps the gzip bytes untranslated. A file that cannot be opened gives an empty
// result rather than an error.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string SheetPath(const char* look) {
  return test_support::source_path(std::string("mapengine/render/style/sheets/") + look + ".style.gz").string();
}

}  // namespace

TEST(StyleSheet, RecordsAreFoundByTheirLengthWhateverTheirItemsConsume) {
  SheetWriter w;
  w.Record(20001, 1, kStyleKindLine).Item({14}, 5, style_test::LineBody(2, 20, 2, 30, 0xFF999999, 0xFFFFFFFF));
  // These nine bytes belong to no item. Record 30002 can then be found just by stepping over the
  // first record's stated length, not by continuing where its item stopped.
  w.Padding(9);
  w.Record(30002, 2, kStyleKindRegion).Item({3, 10, 17}, 7, style_test::RegionBody(0xFFAAD3DF));
  auto sheet = ParseOk(w.Build());
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->GetRecordsCount(), 2);
  // The dynamic_cast also proves that the record's kind chose the class of the item; a wrong class
  // would give null here.
  const auto* region = dynamic_cast<const VmapRegionStyleItem*>(sheet->GetStyleItem(30002, 2, 10));
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->fillColor, 0xFFAAD3DFu);
  EXPECT_EQ(region->drawOrder, 7);
  // Level 11 lies between the listed 10 and 17, and still finds nothing: the levels are a list of
  // exact values, not a range.
  EXPECT_EQ(sheet->GetStyleItem(30002, 2, 11), nullptr);
  // One item serves its whole level list, so levels 10 and 17 give the same pointer.
  EXPECT_EQ(sheet->GetStyleItem(30002, 2, 17), region);
  EXPECT_EQ(sheet->GetStyleRecord(30002, 3), nullptr);
}

TEST(StyleSheet, LevelsDuplicatesAndFirstMatchingItem) {
  SheetWriter w;
  w.Record(1, 1, kStyleKindRegion).Item({}, 0, style_test::RegionBody(1)).Item({12, 13}, 0, style_test::RegionBody(2));
  // Same keys as the record before it. It stays in the sheet and takes up index 1, so the record
  // with key 2 sits at index 2, but a lookup by keys stops at the first one and this colour 3 is
  // not reached.
  w.Record(1, 1, kStyleKindRegion).Item({12}, 0, style_test::RegionBody(3));
  // A level list out of order is still searched correctly.
  w.Record(2, 1, kStyleKindRegion).Item({17, 3, 10}, 0, style_test::RegionBody(4));
  auto sheet = ParseOk(w.Build());
  ASSERT_TRUE(sheet);
  const VmapStyleRecord* first = sheet->GetStyleRecord(1, 1);
  ASSERT_EQ(first, sheet->GetRecord(0));  // the first of the two with these keys
  // An item with an empty level list matches no level, not even 0. The search for level 12
  // therefore passes over it and takes the second item, with colour 2.
  EXPECT_FALSE(first->Items()[0]->ContainLevel(0));
  EXPECT_EQ(static_cast<const VmapRegionStyleItem*>(first->GetStyleItem(12))->fillColor, 2u);
  EXPECT_TRUE(sheet->GetRecord(2)->Items()[0]->ContainLevel(10));
  EXPECT_FALSE(sheet->GetRecord(2)->Items()[0]->ContainLevel(11));
}

TEST(StyleSheet, OptionalTrailingFieldsOfLineAndPoiItems) {
  SheetWriter w;
  // This body ends after the name font size of 12. The three extra values are absent from it and
  // must read as 0.
  w.Record(20001, 1, kStyleKindLine).Item({14}, 0, style_test::LineBody(2, 20, 2, 30, 0xFF999999, 0xFFFFFFFF, 12));
  // The last argument appends the extra fields, which come back as 7, -8 and 9; the negative one
  // shows that they are read as signed.
  w.Record(20001, 2, kStyleKindLine).Item({14}, 0, style_test::LineBody(1, 5, 11, 6, 1, 2, 0, true));
  // Of the flag byte, 0x40 alone is set, and it must reach alwaysShown while selectable and
  // upright stay 0. With no scale in the body, iconScale falls back to 1.0.
  w.Record(10002, 1, kStyleKindPoi).Item({16}, 0, style_test::PoiBody(1, 11, 2001, 0x40));
  // 0xE0 is 0x80 + 0x40 + 0x20, so the three flags are all 1 and add up to 3. The trailing scale
  // counts in thousandths: 1500 becomes 1.5.
  w.Record(10002, 2, kStyleKindPoi).Item({16}, 0, style_test::PoiBody(4, 0, 3, 0xE0, 1500));
  w.Record(50001, 1, kStyleKindBuilding).Item({16}, 0, style_test::BuildingBody(1, 2, 3, 4));
  auto sheet = ParseOk(w.Build());
  ASSERT_TRUE(sheet);
  const auto* shortLine = static_cast<const VmaplineStyleItem*>(sheet->GetStyleItem(20001, 1, 14));
  EXPECT_EQ(shortLine->frontType, 2);
  EXPECT_EQ(shortLine->backWidth, 30);
  EXPECT_EQ(shortLine->nameFontSize, 12);
  EXPECT_EQ(shortLine->backColor, 0xFFFFFFFFu);
  EXPECT_EQ(shortLine->extra[0], 0);
  EXPECT_EQ(shortLine->extra[2], 0);
  const auto* fullLine = static_cast<const VmaplineStyleItem*>(sheet->GetStyleItem(20001, 2, 14));
  EXPECT_EQ(fullLine->extra[0], 7);
  EXPECT_EQ(fullLine->extra[1], -8);
  EXPECT_EQ(fullLine->extra[2], 9);
  const auto* poi = static_cast<const VmapPoiStyleItem*>(sheet->GetStyleItem(10002, 1, 16));
  EXPECT_EQ(poi->iconId, 2001);
  EXPECT_FLOAT_EQ(poi->iconScale, 1.0f);
  EXPECT_EQ(poi->selectable, 0);
  EXPECT_EQ(poi->alwaysShown, 1);
  EXPECT_EQ(poi->upright, 0);
  const auto* scaled = static_cast<const VmapPoiStyleItem*>(sheet->GetStyleItem(10002, 2, 16));
  EXPECT_FLOAT_EQ(scaled->iconScale, 1.5f);
  EXPECT_EQ(scaled->selectable + scaled->alwaysShown + scaled->upright, 3);
  const auto* building = static_cast<const VmapBuildingStyleItem*>(sheet->GetStyleItem(50001, 1, 16));
  EXPECT_EQ(building->roofColor, 1u);
  EXPECT_EQ(building->wallColor1, 4u);
  EXPECT_EQ(building->flag, 255);
}

// An empty sheet is a valid result, not a failure: Parse reports success and returns an object
// that answers lookups with null. The 12-byte case is the bare header, which announces one record
// that has no bytes at all.
TEST(StyleSheet, ShortOrCountlessSheetsAreEmpty) {
  SheetWriter w;
  w.Record(1, 1, kStyleKindRegion).Item({3}, 0, style_test::RegionBody(1));
  const Bytes full = w.Build();
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"nothing", {}},
      {"8 bytes", Bytes(full.begin(), full.begin() + 8)},
      {"12 bytes", Bytes(full.begin(), full.begin() + 12)},
      {"count 0", w.Build(0)},
      {"top bit", w.Build(0x80000001)},
  };
  for (const Case& c : cases) {
    auto sheet = ParseOk(c.bytes);
    ASSERT_TRUE(sheet) << c.name;
    EXPECT_EQ(sheet->GetRecordsCount(), 0) << c.name;
    EXPECT_EQ(sheet->GetStyleItem(1, 1, 3), nullptr) << c.name;
  }
  // More records announced than the bytes hold: the ones there are read.
  auto sheet = ParseOk(w.Build(40));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->GetRecordsCount(), 1);
}

TEST(StyleSheet, BadSheetsAreRefusedAndTheRecordsHeldStay) {
  SheetWriter w;
  w.Record(1, 1, kStyleKindRegion).Item({3}, 0, style_test::RegionBody(1));
  w.Record(2, 1, kStyleKindLine).Item({3, 4}, 0, style_test::LineBody(2, 20, 2, 30, 1, 2));
  const Bytes good = w.Build();
  // Offsets: record 1 at 12 (its length at 12, its item's length at 27);
  // record 2 at 12 + 4 + 24 = 40, its item's length at 55.
  auto patch32 = [&](size_t at, uint32_t v) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  auto patch16 = [&](size_t at, uint16_t v) {
    Bytes b = good;
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
    return b;
  };
  // The first record overrunning refuses the sheet; a later one keeps the
  // whole records before it and reports the overrun.
  struct Case {
    const char* name;
    Bytes bytes;
    // Chooses between the two outcomes checked in the loop: true for a refused sheet, false for
    // one shortened to its first record.
    bool firstRecordBad;
  } cases[] = {
      {"record past the end", patch32(40, 0x7FFFFFF0), false},
      {"record length wraps", patch32(12, 0xFFFFFFFF), true},
      {"item past its record", patch32(27, 40), true},
      {"item too short for its body", patch32(27, 4), true},
      {"item count beyond the record", patch16(25, 60000), true},
      {"level count beyond the item", [&] {
         Bytes b = good;
         // Byte 31, right after the four-byte item length at 27, is the level count. 200 levels
         // cannot fit in the 9 bytes of this item.
         b[31] = 200;
         return b;
       }(), true},
      {"second item past its record", patch32(55, 400), false},
      {"sheet cut inside a record", Bytes(good.begin(), good.end() - 3), false},
      {"record header cut", Bytes(good.begin(), good.begin() + 20), true},
  };
  for (const Case& c : cases) {
    int rc = 0;
    std::unique_ptr<TvVmapV4StyleCache> parsed = TvVmapV4StyleCache::Parse(c.bytes.data(), c.bytes.size(), &rc);
    TvVmapV4StyleCache held;
    // The object first holds the good sheet with two records, so the second load shows whether old
    // content survives a failure.
    ASSERT_EQ(held.SetDataWithBuffer(good.data(), good.size()), kStyleParseOk);
    const int again = held.SetDataWithBuffer(c.bytes.data(), c.bytes.size());
    if (c.firstRecordBad) {
      EXPECT_EQ(parsed, nullptr) << c.name;
      EXPECT_EQ(rc, kStyleParseBad) << c.name;
      EXPECT_EQ(again, kStyleParseBad) << c.name;
      // A refused load leaves the previous two records in place, so the new content must not
      // replace them before its first record has been accepted.
      EXPECT_EQ(held.GetRecordsCount(), 2) << c.name;
      EXPECT_NE(held.GetStyleItem(2, 1, 4), nullptr) << c.name;
    } else {
      EXPECT_EQ(rc, kStyleParseOverrun) << c.name;
      ASSERT_NE(parsed, nullptr) << c.name;
      EXPECT_EQ(parsed->GetRecordsCount(), 1) << c.name;
      EXPECT_NE(parsed->GetStyleItem(1, 1, 3), nullptr) << c.name;
      EXPECT_EQ(again, kStyleParseOverrun) << c.name;
      // An overrun does replace the old content: the count falls from 2 to 1, and record 2 of the
      // earlier sheet is gone rather than mixed in.
      EXPECT_EQ(held.GetRecordsCount(), 1) << c.name;
      EXPECT_EQ(held.GetStyleRecord(2, 1), nullptr) << c.name;
    }
  }
}

TEST(StyleSheet, CompressedSheetsInflateFirst) {
  // Starts like a gzip stream but stops after 7 bytes, short of gzip's 10-byte header. The failure
  // must be reported as an inflate error, distinct from a malformed sheet.
  const Bytes junk = {0x1f, 0x8b, 8, 0, 1, 2, 3};
  int rc = 0;
  EXPECT_EQ(TvVmapV4StyleCache::ParseCompressed(junk.data(), junk.size(), &rc), nullptr);
  EXPECT_EQ(rc, kStyleParseInflate);
  for (const char* look : {"standard", "night", "satellite", "navigation", "indoor"}) {
    const Bytes packed = ReadFile(SheetPath(look));
    // Separates a missing or unreadable file from a parse failure, since ReadFile returns empty
    // bytes for it.
    ASSERT_FALSE(packed.empty()) << look;
    auto sheet = TvVmapV4StyleCache::ParseCompressed(packed.data(), packed.size(), &rc);
    ASSERT_TRUE(sheet) << look;
    EXPECT_GT(sheet->GetRecordsCount(), 5) << look;
  }
}

// The built-in standard look: grey roads with white casings, green parks,
// blue water, beige buildings, a light ground.
TEST(StyleSheet, StandardLookHasNaturalColours) {
  const Bytes packed = ReadFile(SheetPath("standard"));
  auto sheet = TvVmapV4StyleCache::ParseCompressed(packed.data(), packed.size());
  ASSERT_TRUE(sheet);
  // Splits a packed colour with alpha in the top byte into four floats from 0 to 1, in the order
  // red, green, blue, alpha.
  auto rgba = [](uint32_t argb) {
    std::array<float, 4> c{};
    VmapStyleColorToRGBA(argb, c.data());
    return c;
  };
  for (int level = 14; level <= 20; ++level) {
    const auto* road = dynamic_cast<const VmaplineStyleItem*>(sheet->GetStyleItem(20001, 2, level));
    ASSERT_NE(road, nullptr) << level;
    const auto fill = rgba(road->frontColor), casing = rgba(road->backColor);
    // Near-equal channels make the fill grey; 0.02 allows about five steps out of 255. The next
    // limits keep its brightness between 0.4 and 0.8.
    EXPECT_NEAR(fill[0], fill[1], 0.02f);
    EXPECT_NEAR(fill[1], fill[2], 0.02f);
    EXPECT_LT(fill[0], 0.8f);
    EXPECT_GT(fill[0], 0.4f);
    EXPECT_EQ(casing, (std::array<float, 4>{1, 1, 1, 1}));
    // The casing is visible just where it extends past the fill, so it has to be the wider of the
    // two.
    EXPECT_GT(road->backWidth, road->frontWidth);
  }
  const auto park = rgba(static_cast<const VmapRegionStyleItem*>(sheet->GetStyleItem(30002, 1, 15))->fillColor);
  EXPECT_GT(park[1], park[0]);
  EXPECT_GT(park[1], park[2]);
  const auto water = rgba(static_cast<const VmapRegionStyleItem*>(sheet->GetStyleItem(30002, 2, 15))->fillColor);
  EXPECT_GT(water[2], water[0]);
  const auto roof = rgba(static_cast<const VmapBuildingStyleItem*>(sheet->GetStyleItem(50001, 1, 16))->roofColor);
  EXPECT_GT(roof[0], roof[2]);
  EXPECT_GT(roof[1], roof[2]);
  const auto ground = rgba(static_cast<const VmapRegionStyleItem*>(sheet->GetStyleItem(30001, 1, 3))->fillColor);
  EXPECT_GT(ground[0], 0.9f);
}

// Roads widen as the map zooms in, as on a street map: from zoom 15 on each
// level draws every road class wider than the level before, casing and fill.
TEST(StyleSheet, RoadWidthsGrowWithZoom) {
  for (const char* look : {"standard", "night", "navigation"}) {
    const Bytes packed = ReadFile(SheetPath(look));
    auto sheet = TvVmapV4StyleCache::ParseCompressed(packed.data(), packed.size());
    ASSERT_TRUE(sheet) << look;
    for (int sub = 1; sub <= 4; ++sub) {
      // Each step compares a level with the one below it, so starting at 16 brings in level 15 and
      // the last comparison is 18 against 19.
      for (int level = 16; level <= 19; ++level) {
        const auto* before = dynamic_cast<const VmaplineStyleItem*>(sheet->GetStyleItem(20001, sub, level - 1));
        const auto* now = dynamic_cast<const VmaplineStyleItem*>(sheet->GetStyleItem(20001, sub, level));
        ASSERT_NE(before, nullptr) << look << " " << sub << " " << level;
        ASSERT_NE(now, nullptr) << look << " " << sub << " " << level;
        EXPECT_GT(now->frontWidth, before->frontWidth) << look << " road " << sub << " level " << level;
        EXPECT_GT(now->backWidth, before->backWidth) << look << " road " << sub << " level " << level;
      }
      // A street at zoom 18 is a street, not a hairline: over 10 style pixels.
      const auto* z18 = dynamic_cast<const VmaplineStyleItem*>(sheet->GetStyleItem(20001, sub, 18));
      EXPECT_GE(z18->frontWidth, 50) << look << " road " << sub;
    }
  }
}

// Over dark imagery every POI name is light, its halo dark, as road names
// are there.
TEST(StyleSheet, SatellitePoiNamesAreLightOnADarkHalo) {
  const Bytes packed = ReadFile(SheetPath("satellite"));
  auto sheet = TvVmapV4StyleCache::ParseCompressed(packed.data(), packed.size());
  ASSERT_TRUE(sheet);
  auto lightness = [](uint32_t argb) {
    std::array<float, 4> c{};
    VmapStyleColorToRGBA(argb, c.data());
    // The weights follow the eye's sensitivity and add up to 1, so white gives 1 and black 0. Pure
    // green gives 0.59 and would fail as a name colour.
    return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
  };
  int checked = 0;
  for (int i = 0; i < sheet->GetRecordsCount(); ++i) {
    const VmapStyleRecord* record = sheet->GetRecord(i);
    if (record->FirstKey() != 10002 && record->FirstKey() != 10005 && record->FirstKey() != 10007) continue;
    for (const auto& item : record->Items()) {
      const auto* poi = dynamic_cast<const VmapPoiStyleItem*>(item.get());
      // Items of another class and those with font size 0 draw no name, so their colours are not
      // judged.
      if (poi == nullptr || poi->fontSize == 0) continue;
      EXPECT_GT(lightness(poi->textColor), 0.8f) << record->FirstKey() << "," << record->SecondKey();
      EXPECT_LT(lightness(poi->haloColor), 0.2f) << record->FirstKey() << "," << record->SecondKey();
      ++checked;
    }
  }
  // Without this lower limit the test would also pass if the filters above skipped everything.
  EXPECT_GE(checked, 8);
}

// Over imagery the roads are opaque, fill and casing: translucent strokes
// would pile up into light knots wherever two roads or two pieces of one
// road overlap, at every junction.
TEST(StyleSheet, SatelliteRoadsAreOpaque) {
  const Bytes packed = ReadFile(SheetPath("satellite"));
  auto sheet = TvVmapV4StyleCache::ParseCompressed(packed.data(), packed.size());
  ASSERT_TRUE(sheet);
  int checked = 0;
  for (int sub = 1; sub <= 4; ++sub)
    for (int level = 12; level <= 20; ++level) {
      const auto* road = dynamic_cast<const VmaplineStyleItem*>(sheet->GetStyleItem(20001, sub, level));
      // A road class may have no item at some levels. Those are skipped, but more than 20 of the
      // 36 combinations must exist for the test to pass.
      if (road == nullptr) continue;
      EXPECT_EQ(road->frontColor >> 24, 0xFFu) << "road " << sub << " level " << level;
      EXPECT_EQ(road->backColor >> 24, 0xFFu) << "road " << sub << " level " << level;
      ++checked;
    }
  EXPECT_GT(checked, 20);
}

// The indoor backgrounds dim the map around an active building, they do not
// hide it: the streets and areas beneath show through, as their names do.
TEST(StyleSheet, IndoorBackgroundsLetTheMapShowThrough) {
  const Bytes packed = ReadFile(SheetPath("indoor"));
  auto sheet = TvVmapV4StyleCache::ParseCompressed(packed.data(), packed.size());
  ASSERT_TRUE(sheet);
  for (uint32_t sub : {99u, 98u}) {
    const auto* background = dynamic_cast<const VmapRegionStyleItem*>(sheet->GetStyleItem(30001, sub, 19));
    ASSERT_NE(background, nullptr) << sub;
    // The top byte is the alpha. The limits allow 0x61 to 0xCF, roughly 38 to 81 percent opaque.
    const uint32_t alpha = background->fillColor >> 24;
    EXPECT_LT(alpha, 0xD0u) << sub;
    EXPECT_GT(alpha, 0x60u) << sub;
  }
}

TEST(StyleSheet, EngineHandOverReplacesTheSheetOfItsKindOrKeepsTheOld) {
  test_support::temp_dir root;
  vx_mapenv_struct env{};
  std::snprintf(env.dataRoot, sizeof(env.dataRoot), "%s/", root.str().c_str());
  GLMapper* engine = vx_mapengine_new(&env);
  ASSERT_NE(engine, nullptr);
  VmapEngine* core = engine->GetEngine();
  EXPECT_EQ(vmap_style_get(core, kStyleSheetMap), nullptr);

  const Bytes packed = ReadFile(SheetPath("standard"));
  // The last two arguments are the kind of sheet, 0 for the map and 1 for indoor, and the
  // compression, 0 for plain bytes and 1 for gzip.
  ASSERT_EQ(vx_mapengine_set_styledata(engine, packed.data(), static_cast<int>(packed.size()), 0, 1), 0);
  StyleSheetRef held = vmap_style_get(core, kStyleSheetMap);
  ASSERT_NE(held, nullptr);
  // Before the surface the ground stays; the sheet's ground comes with it.
  EXPECT_FLOAT_EQ(engine->GetRenderContext()->groundColor[0], 0.95f);
  EXPECT_EQ(vmap_style_get(core, kStyleSheetIndoor), nullptr);

  SheetWriter w;
  w.Record(30001, 99, kStyleKindRegion).Item({19}, 0, style_test::RegionBody(0xFFF4F2EE));
  const Bytes indoor = w.Build();
  ASSERT_EQ(vx_mapengine_set_styledata(engine, indoor.data(), static_cast<int>(indoor.size()), 1, 0), 0);
  ASSERT_NE(vmap_style_get(core, kStyleSheetIndoor), nullptr);
  EXPECT_NE(vmap_style_get(core, kStyleSheetIndoor)->GetStyleItem(30001, 99, 19), nullptr);

  // Refused: damaged gzip, a malformed plain sheet, an unknown compression.
  Bytes damaged = packed;
  damaged.resize(damaged.size() / 2);
  EXPECT_EQ(vx_mapengine_set_styledata(engine, damaged.data(), static_cast<int>(damaged.size()), 0, 1),
            kStyleParseInflate);
  Bytes bad = indoor;
  bad[12] = 0xFF;  // the record's length runs past the end
  EXPECT_EQ(vx_mapengine_set_styledata(engine, bad.data(), static_cast<int>(bad.size()), 0, 0), kStyleParseBad);
  EXPECT_EQ(vx_mapengine_set_styledata(engine, indoor.data(), static_cast<int>(indoor.size()), 0, 2), -3);
  // Comparing pointers shows that the three refused calls left the very same sheet installed, not
  // an equal copy.
  EXPECT_EQ(vmap_style_get(core, kStyleSheetMap), held);


  // A replaced sheet lives on for whoever still holds it.
  ASSERT_EQ(vx_mapengine_set_styledata(engine, indoor.data(), static_cast<int>(indoor.size()), 0, 0), 0);
  EXPECT_NE(vmap_style_get(core, kStyleSheetMap), held);
  EXPECT_NE(held->GetStyleItem(20001, 2, 15), nullptr);

  // A sheet cut inside its second record is used with its first, and the
  // overrun reported.
  SheetWriter two;
  two.Record(30001, 1, kStyleKindRegion).Item({3}, 0, style_test::RegionBody(0xFF112233));
  two.Record(30001, 2, kStyleKindRegion).Item({3}, 0, style_test::RegionBody(0xFF445566));
  Bytes cut = two.Build();
  cut.resize(cut.size() - 3);
  // A nonzero result does not always mean the sheet was refused: on an overrun the shortened sheet
  // is installed, as the two lookups below show.
  EXPECT_EQ(vx_mapengine_set_styledata(engine, cut.data(), static_cast<int>(cut.size()), 0, 0), kStyleParseOverrun);
  EXPECT_NE(vmap_style_get(core, kStyleSheetMap)->GetStyleItem(30001, 1, 3), nullptr);
  EXPECT_EQ(vmap_style_get(core, kStyleSheetMap)->GetStyleRecord(30001, 2), nullptr);
  // The reference in held is still in scope and is released after the engine is gone, so the sheet
  // must not depend on the engine to be freed.
  vx_mapengine_destroy(engine);
}
