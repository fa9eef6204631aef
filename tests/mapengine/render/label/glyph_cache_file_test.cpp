/*
 * Drives the glyph cache through its two ways of keeping glyphs: files under a root directory, and
 * rings in memory. A code with a slot goes to the data file and is found through a 12-byte index
 * record; a code without one goes to a ring that lasts as long as the cache object. The tests
 * imitate a restart by letting one cache go out of scope and opening a second on the same root
 * with a signature. In between they read, patch or cut the files by byte offset, so they depend on
 * the exact file layout.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mapengine/render/label/vx_font_model_cache.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

constexpr int kCell = 48;  // screen scale 2
// 48 x 48 x 2 = 4608 bytes. A record in the data file is two bytes longer, 4610, as the character
// code follows the glyph.
constexpr size_t kGlyph = kCell * kCell * 2;

std::vector<uint8_t> Glyph(uint8_t seed) {
  std::vector<uint8_t> g(kGlyph);
  // The sum wraps at 256, so two different seeds give glyphs that differ in every byte and a
  // mixed-up glyph can't pass for the right one.
  for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<uint8_t>(seed + i * 7);
  return g;
}

std::string Root(const test_support::temp_dir& dir) { return dir.str() + "/"; }

uint64_t SizeOf(const std::filesystem::path& p) { return std::filesystem::file_size(p); }

void GlyphPatch(const std::filesystem::path& p, uint64_t offset, const std::vector<uint8_t>& bytes) {
  // Opening for both reading and writing keeps the bytes around the patch; with out alone the file
  // would be emptied first.
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The slots run on without gaps over separate code ranges: 0x4E00 has slot 7168, so 0x9FBF, 20927
// codes later, has 28095, and 0xF900 takes the next, 28096. A code outside the ranges gives -1.
TEST(GlyphCacheFile, SlotsOfCodes) {
  struct Case {
    uint16_t code;
    int slot;
  } cases[] = {{0x0041, 65}, {0x0000, 0}, {0x00FF, 255}, {0x0100, -1}, {0x3007, 256}, {0x3400, 512},
               {0x4E00, 7168}, {0x9FBF, 28095}, {0x9FC0, -1}, {0xF900, 28096}, {0xFAFF, 28607}, {0xAC00, -1},
               {0xFB00, -1}, {0x3006, -1}};
  for (const Case& c : cases) EXPECT_EQ(VXFontModelCacheManager::IndexOfChar(c.code), c.slot) << std::hex << c.code;
  // The cell is 24 pixels times the screen scale: 24 x 1.5 = 36.
  EXPECT_EQ(vx_glyph_cell_size(2.0f), 48);
  EXPECT_EQ(vx_glyph_cell_size(3.0f), 72);
  EXPECT_EQ(vx_glyph_cell_size(1.5f), 36);
}

// A glyph stored in one run is there in the next; its index record sits at
// header + 12 x slot, and the files have the layout other runs read.
TEST(GlyphCacheFile, GlyphsSurviveARestartAtTheirSlots) {
  test_support::temp_dir dir;
  const std::string signature = "DejaVu Sans Bold";
  {
    // The inner block ends this cache before the files are read and opened again.
    VXFontModelCacheManager cache(Root(dir), signature.data(), signature.size(), kCell);
    ASSERT_TRUE(cache.UsesFiles());
    EXPECT_EQ(cache.GlyphSize(), 4608u);
    EXPECT_TRUE(cache.AddCharFont('A', Glyph(1).data()));
    EXPECT_TRUE(cache.AddCharFont(0x4E00, Glyph(2).data()));
    EXPECT_TRUE(cache.AddCharFont(0xAC00, Glyph(3).data()));  // no slot: the ring
    VXFontModelFileIndex where;
    // The answer tells where the glyph lies: 1 for the files, 2 for the ring beside them, 3 for
    // the ring used without files.
    EXPECT_EQ(cache.GetCharFontIndex('A', &where), 1);
    EXPECT_EQ(where.length, 4610u);
    EXPECT_EQ(cache.GetCharFontIndex(0xAC00, &where), 2);
  }
  const std::string index = test_support::read_file(dir / "cache/vx_font_model.ind");
  const size_t n = signature.size();
  // 0x4E00 has the highest slot stored here, 7168, so the index must reach the end of that record.
  ASSERT_GE(index.size(), 4 + n + 12 * 7169);
  EXPECT_EQ(index.substr(4, n), signature);
  // 780 is 12 x 65. Within the record the data offset is at byte 0, the length at 4 and the code
  // at 8.
  const size_t a = 4 + n + 780;  // slot 65
  // The low byte comes first: 4610 is 0x1202, stored as 0x02, 0x12.
  EXPECT_EQ(static_cast<uint8_t>(index[a + 4]) | static_cast<uint8_t>(index[a + 5]) << 8, 4610);
  EXPECT_EQ(static_cast<uint8_t>(index[a + 8]), 0x41);
  // Only the two glyphs with slots are in the data file; the ring glyph added nothing to it.
  EXPECT_EQ(SizeOf(dir / "cache/vx_font_model.dat"), 2u * 4610u);

  VXFontModelCacheManager again(Root(dir), signature.data(), signature.size(), kCell);
  std::vector<uint8_t> record;
  ASSERT_TRUE(again.GetCharFont('A', &record));
  ASSERT_EQ(record.size(), 4610u);
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + kGlyph), Glyph(1));
  EXPECT_EQ(record[4608], 0x41);
  ASSERT_TRUE(again.GetCharFont(0x4E00, &record));
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + kGlyph), Glyph(2));
  EXPECT_FALSE(again.IsCharFontExisted(0xAC00));  // the ring is lost at the start
}

TEST(GlyphCacheFile, StoringACodeAgainServesTheNewestGlyph) {
  test_support::temp_dir dir;
  VXFontModelCacheManager cache(Root(dir), "s", 1, kCell);
  ASSERT_TRUE(cache.AddCharFont('x', Glyph(1).data()));
  ASSERT_TRUE(cache.AddCharFont('x', Glyph(9).data()));
  std::vector<uint8_t> record;
  ASSERT_TRUE(cache.GetCharFont('x', &record));
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + kGlyph), Glyph(9));
  EXPECT_FALSE(cache.AddCharFont('y', Glyph(1).data(), kGlyph - 1));  // files take whole glyphs only
}

TEST(GlyphCacheFile, TheTwentyFirstRingGlyphOverwritesTheFirst) {
  test_support::temp_dir dir;
  VXFontModelCacheManager cache(Root(dir), "s", 1, kCell);
  // The ring beside the files holds twenty glyphs, so the last code, 0xAC00 + 20 = 0xAC14, takes
  // the place of 0xAC00, while 0xAC01 stays.
  for (int i = 0; i < 21; ++i) ASSERT_TRUE(cache.AddCharFont(static_cast<uint16_t>(0xAC00 + i), Glyph(i).data()));
  EXPECT_FALSE(cache.IsCharFontExisted(0xAC00));
  std::vector<uint8_t> record;
  ASSERT_TRUE(cache.GetCharFont(0xAC14, &record));
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + kGlyph), Glyph(20));
  ASSERT_TRUE(cache.GetCharFont(0xAC01, &record));
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + kGlyph), Glyph(1));
}

// Another glyph set (a changed signature) starts the cache over; an empty
// signature matches a later empty one.
TEST(GlyphCacheFile, SignatureGuardsTheFiles) {
  struct Case {
    std::string first, second;
    bool kept;
  } cases[] = {{"font A", "font A", true}, {"font A", "font B", false}, {"", "", true}, {"font A", "", false}};
  for (const Case& c : cases) {
    // A new directory for each case, so no files carry over from the one before.
    test_support::temp_dir dir;
    {
      VXFontModelCacheManager cache(Root(dir), c.first.data(), c.first.size(), kCell);
      ASSERT_TRUE(cache.AddCharFont('A', Glyph(1).data()));
    }
    VXFontModelCacheManager cache(Root(dir), c.second.data(), c.second.size(), kCell);
    EXPECT_EQ(cache.IsCharFontExisted('A'), c.kept) << c.first << " -> " << c.second;
    EXPECT_TRUE(cache.UsesFiles());
    if (c.first.empty() && c.second.empty()) {
      EXPECT_EQ(test_support::read_file(dir / "cache/vx_font_model.ind").substr(0, 4), std::string(4, '\0'));
    }
  }
}

// Damaged files are outside bytes: each damage is found when read, nothing
// wrong is served, and the cache starts over empty and takes glyphs again.
TEST(GlyphCacheFile, DamagedFilesStartTheCacheOver) {
  enum Damage { kDataTruncated, kRecordLength, kTrailingCode, kOffsetPastData, kIndexTruncatedMidRecord, kHeaderCut };
  for (Damage damage : {kDataTruncated, kRecordLength, kTrailingCode, kOffsetPastData, kIndexTruncatedMidRecord,
                        kHeaderCut}) {
    test_support::temp_dir dir;
    const std::filesystem::path ind = dir / "cache/vx_font_model.ind", dat = dir / "cache/vx_font_model.dat";
    {
      VXFontModelCacheManager cache(Root(dir), "sig", 3, kCell);
      // B is stored first, so its record fills bytes 0 to 4609 of the data file and A's starts at
      // 4610; the offsets below rely on this order.
      ASSERT_TRUE(cache.AddCharFont('B', Glyph(5).data()));
      ASSERT_TRUE(cache.AddCharFont('A', Glyph(4).data()));
    }
    const uint64_t slotA = 4 + 3 + 12 * 65;
    switch (damage) {
      // B's record stays whole and 100 bytes of A's are left.
      case kDataTruncated: std::filesystem::resize_file(dat, 4610 + 100); break;
      // 0x1201 is 4609, one byte less than a record.
      case kRecordLength: GlyphPatch(ind, slotA + 4, {0x01, 0x12, 0, 0}); break;
      // The glyph bytes stay as they were; only the code after them no longer says A.
      case kTrailingCode: GlyphPatch(dat, 4610 + 4608, {'Z', 0}); break;
      // The offset becomes 0x40000000, far beyond the 9220 bytes of data.
      case kOffsetPastData: GlyphPatch(ind, slotA, {0, 0, 0, 0x40}); break;
      // The cut falls inside A's length field. B's slot, 66, comes after it and is lost too.
      case kIndexTruncatedMidRecord: std::filesystem::resize_file(ind, slotA + 6); break;
      // Only half of the four-byte signature length is left.
      case kHeaderCut: std::filesystem::resize_file(ind, 2); break;
    }
    VXFontModelCacheManager cache(Root(dir), "sig", 3, kCell);
    std::vector<uint8_t> record;
    EXPECT_FALSE(cache.GetCharFont('A', &record)) << damage;
    EXPECT_TRUE(record.empty());
    ASSERT_TRUE(cache.UsesFiles());
    // Started over: nothing of before is served, new glyphs are kept.
    if (damage != kIndexTruncatedMidRecord) {
      // Reading A comes first, since that is what finds a damaged record. Where only A was
      // damaged, losing B as well shows that the whole cache was emptied.
      EXPECT_FALSE(cache.GetCharFont('B', &record)) << damage;
    }
    ASSERT_TRUE(cache.AddCharFont('A', Glyph(8).data()));
    ASSERT_TRUE(cache.GetCharFont('A', &record));
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + kGlyph), Glyph(8));
  }
}

TEST(GlyphCacheFile, ADataFileShorterThanOneRecordIsResetAtTheStart) {
  test_support::temp_dir dir;
  {
    VXFontModelCacheManager cache(Root(dir), "sig", 3, kCell);
    ASSERT_TRUE(cache.AddCharFont('A', Glyph(4).data()));
  }
  // One byte short of the single record.
  std::filesystem::resize_file(dir / "cache/vx_font_model.dat", 4609);
  VXFontModelCacheManager cache(Root(dir), "sig", 3, kCell);
  EXPECT_FALSE(cache.IsCharFontExisted('A'));
  // Only the header is left, 4 + 3 bytes; with A's record the index reached at least 7 + 12 x 66 =
  // 799.
  EXPECT_EQ(SizeOf(dir / "cache/vx_font_model.ind"), 7u);
}

// Without usable files (a root that is a file, or too long a root) forty
// glyphs are kept in memory, the oldest overwritten.
TEST(GlyphCacheFile, MemoryRingWithoutFiles) {
  test_support::temp_dir dir;
  test_support::write_file(dir / "plain", "x");
  for (const std::string& root : {dir.str() + "/plain/", "/" + std::string(300, 'r') + "/"}) {
    VXFontModelCacheManager cache(root, "sig", 3, kCell);
    EXPECT_FALSE(cache.UsesFiles());
    EXPECT_EQ(cache.RequestLimit(), 40);
    // Codes '0' to '0' + 40 make 41 glyphs for forty places, so the last overwrites '0' and '1' is
    // the oldest left.
    for (int i = 0; i < 41; ++i) ASSERT_TRUE(cache.AddCharFont(static_cast<uint16_t>('0' + i), Glyph(i).data()));
    EXPECT_FALSE(cache.IsCharFontExisted('0'));
    VXFontModelFileIndex where;
    EXPECT_EQ(cache.GetCharFontIndex('1', &where), 3);
    std::vector<uint8_t> record;
    ASSERT_TRUE(cache.GetCharFont('0' + 40, &record));
    // The whole record is compared: here it is the bare 4608 bytes, without the code that follows
    // a glyph in the data file.
    EXPECT_EQ(record, Glyph(40));
  }
}

}  // namespace
