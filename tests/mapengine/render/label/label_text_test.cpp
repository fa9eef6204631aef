#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mapengine/render/label/label_desc.hpp"
#include "mapengine/render/label/label_maker.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

constexpr int kTextCell = 48;

std::vector<uint16_t> U16(const std::u16string& s) {
  std::vector<uint16_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

// Latin letters 26 pixels wide and the space 15, as a host font answers.
void LatinWidths(void*, const uint16_t* codes, int count, int cell, uint8_t* widths) {
  for (int i = 0; i < count; ++i) widths[i] = static_cast<uint8_t>(codes[i] == ' ' ? 15 : 26);
  (void)cell;
}

LabelDesc Measured(const std::u16string& text, bool multi, CharacterInfoCache* widths, int font = 24) {
  LabelDesc d;
  d.fontSize = static_cast<uint8_t>(font);
  d.SetName(U16(text).data());
  d.CalName(widths, multi);
  return d;
}

// Point label names are broken into lines of about equal character counts;
// Latin words are never split.
TEST(LabelText, LineBreaking) {
  CharacterInfoCache widths(kTextCell);
  widths.SetWidthCallback(LatinWidths, nullptr);
  struct Case {
    std::u16string text;
    std::vector<int> lines;
  } cases[] = {
      {u"天安门广场东", {6}},
      {u"中关村大街北口", {7}},
      {u"北京大学第一附属医院", {5, 5}},
      {u"中国人民大学附属中学分校", {6, 6}},
      {u"一二三四五六七八", {4, 4}},
      {u"一二三四五六七八九十一二三四五", {5, 5, 5}},
      {u"Lombardstreet Avenue", {14, 6}},
  };
  for (const Case& c : cases) {
    const LabelDesc d = Measured(c.text, true, &widths);
    ASSERT_EQ(d.lineCount, c.lines.size()) << std::string(c.text.begin(), c.text.end());
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(d.lineChars[i + 1], c.lines[i]);
  }
  // Two lines of four CJK characters at font 24: 96 x 50 on screen, the
  // bitmap 4 cells wide (256 after rounding) and 100 rows (128).
  const LabelDesc d = Measured(u"一二三四五六七八", true, &widths);
  EXPECT_EQ(d.displayWidth, 96);
  EXPECT_EQ(d.displayHeight, 50);
  EXPECT_EQ(d.bitmapWidth, 256);
  EXPECT_EQ(d.bitmapHeight, 128);
  EXPECT_FLOAT_EQ(d.widthRatio, 192.0f / 256);
  EXPECT_FLOAT_EQ(d.heightRatio, 100.0f / 128);
  // A name over seventy characters still fits ten line records.
  const LabelDesc longName = Measured(std::u16string(120, u'中'), true, &widths);
  EXPECT_LE(longName.lineCount, 10);
  int total = 0;
  for (int i = 1; i <= longName.lineCount; ++i) total += longName.lineChars[i];
  EXPECT_EQ(total, 120);
}

TEST(LabelText, SingleLineMeasuring) {
  CharacterInfoCache widths(kTextCell);
  widths.SetWidthCallback(LatinWidths, nullptr);
  const LabelDesc d = Measured(u"Main St", false, &widths, 20);
  EXPECT_EQ(d.lineCount, 1);
  EXPECT_EQ(d.displayWidth, 20 * (6 * 26 + 15) / kTextCell);
  EXPECT_EQ(d.bitmapHeight, 64);
  LabelDesc none;
  none.SetName(U16(u"x").data());
  none.CalName(&widths, false);  // font size 0: nothing measured
  EXPECT_EQ(none.bitmapWidth, 0);
}

// A text is measured once, and again whenever what it was measured with
// changes: its font size, its text, its line mode or the host's widths.
TEST(LabelText, MeasuredAgainWhenItsTextFontModeOrWidthsChange) {
  CharacterInfoCache widths(kTextCell);
  widths.SetWidthCallback(LatinWidths, nullptr);
  LabelDesc d = Measured(u"Main St", false, &widths, 20);
  const int width = 20 * (6 * 26 + 15) / kTextCell;
  ASSERT_EQ(d.displayWidth, width);
  d.CalName(&widths, false);
  EXPECT_EQ(d.displayWidth, width);
  d.fontSize = 40;
  d.CalName(&widths, false);
  EXPECT_EQ(d.displayWidth, 40 * (6 * 26 + 15) / kTextCell);
  d.SetName(U16(u"Main Street").data());
  d.CalName(&widths, false);
  EXPECT_EQ(d.displayWidth, 40 * (10 * 26 + 15) / kTextCell);
  // Shortened in place, as split marks are removed.
  d.CutName(4);
  d.CalName(&widths, false);
  EXPECT_EQ(d.displayWidth, 40 * (4 * 26) / kTextCell);
  // Another hash code for the same text (a style's key).
  d.hashCode += 1;
  d.MutableName()[0] = u' ';
  d.CalName(&widths, false);
  EXPECT_EQ(d.displayWidth, 40 * (3 * 26 + 15) / kTextCell);
  // Broken into lines now: the height follows.
  d.SetName(U16(u"一二三四五六七八").data());
  d.CalName(&widths, false);
  EXPECT_EQ(d.displayHeight, 40);
  d.CalName(&widths, true);
  EXPECT_EQ(d.displayHeight, 2 * 42 - 2);
  // The host's widths come after a first measuring (without them every
  // character is a cell wide): the text is measured again with them.
  CharacterInfoCache late(kTextCell);
  d.SetName(U16(u"ab").data());
  d.fontSize = 48;
  d.CalName(&late, false);
  EXPECT_EQ(d.displayWidth, 2 * 48);
  late.SetWidthCallback(LatinWidths, nullptr);
  d.CalName(&late, false);
  EXPECT_EQ(d.displayWidth, 2 * 26);
  // Another widths table, one without the host's widths.
  CharacterInfoCache other(kTextCell);
  d.CalName(&other, false);
  EXPECT_EQ(d.displayWidth, 2 * 48);
}

TEST(LabelText, KeysAndHashes) {
  LabelDesc a, b, c;
  for (LabelDesc* d : {&a, &b, &c}) d->SetName(U16(u"长安街").data());
  EXPECT_EQ(a.hashCode, b.hashCode);
  a.SetKeySuffix(",-1,22");
  b.SetKeySuffix(",-16777216,22");
  c.SetKeySuffix(",-1,22");
  EXPECT_NE(a.hashCode, b.hashCode);  // same name, other style
  EXPECT_EQ(a.hashCode, c.hashCode);
  EXPECT_TRUE(a.EqualToLabelDesc(c));
  c.anchor = kLabelAnchorLeft;
  EXPECT_FALSE(a.EqualToLabelDesc(c));
  // A long suffix is cut to 31 characters.
  LabelDesc d;
  d.SetName(U16(u"x").data());
  d.SetKeySuffix("0123456789012345678901234567890123456789");
  int n = 0;
  while (d.KeyText()[n] != 0) ++n;
  EXPECT_EQ(n, 32);

  std::vector<uint16_t> text = U16(u"中关^村^大街");
  EXPECT_EQ(g_word_delsplitflag(text.data(), 7), 5);
  EXPECT_EQ(std::u16string(text.begin(), text.begin() + 5), u"中关村大街");
  EXPECT_TRUE(g_word_hasascii(U16(u"G4京港澳").data()));
  EXPECT_TRUE(g_word_hasascii(U16(u"北\u3000京").data()));
  EXPECT_FALSE(g_word_hasascii(U16(u"北京").data()));
  EXPECT_EQ(GetTrueFontSize(20, 1.0f), 20);
  EXPECT_EQ(GetTrueFontSize(20, 2.0f), 31);
}

int g_asked = 0;
void CountingWidths(void*, const uint16_t*, int count, int, uint8_t* widths) {
  g_asked += count;
  widths[0] = 20;
}

// A description's texts are its own: a copy keeps them when the original
// changes or goes, a moved-from one is empty, and the cuts hold at the
// units a description may carry.
TEST(LabelText, TextsAreValuesOfTheirOwn) {
  auto text = [](const uint16_t* units, int n) { return std::u16string(units, units + n); };
  LabelDesc a;
  EXPECT_EQ(a.NameLength(), 0);
  EXPECT_EQ(a.Name()[0], 0);
  EXPECT_EQ(a.KeyText()[0], 0);
  EXPECT_EQ(a.MutableName(), nullptr);
  a.SetName(U16(u"长安街").data());
  a.SetKeySuffix(",-1,22");
  const uint32_t hash = a.hashCode;
  LabelDesc b = a;
  a.SetName(U16(u"西单").data());  // the key text stays as it was
  EXPECT_EQ(text(a.KeyText(), 9), u"长安街,-1,22");
  EXPECT_EQ(text(b.Name(), b.NameLength()), u"长安街");
  EXPECT_EQ(text(b.KeyText(), 9), u"长安街,-1,22");
  EXPECT_EQ(b.KeyText()[9], 0);
  EXPECT_EQ(b.hashCode, hash);
  b.MutableName()[0] = u'X';
  EXPECT_EQ(text(a.Name(), a.NameLength()), u"西单");
  LabelDesc c = std::move(b);
  EXPECT_EQ(text(c.Name(), c.NameLength()), u"X安街");
  EXPECT_EQ(b.NameLength(), 0);  // NOLINT(bugprone-use-after-move): moved from, empty
  EXPECT_EQ(b.Name()[0], 0);
  b = c;
  EXPECT_EQ(text(b.Name(), b.NameLength()), u"X安街");
  const LabelDesc& same = b;
  b = same;
  EXPECT_EQ(text(b.Name(), b.NameLength()), u"X安街");
  // Cut to fewer units only, terminated; the hash code stays.
  c.CutName(5);
  EXPECT_EQ(c.NameLength(), 3);
  const uint32_t cutHash = c.hashCode;
  c.CutName(1);
  EXPECT_EQ(c.NameLength(), 1);
  EXPECT_EQ(c.Name()[1], 0);
  EXPECT_EQ(c.hashCode, cutHash);
  c.CutName(0);
  EXPECT_EQ(c.NameLength(), 0);
  EXPECT_EQ(c.Name()[0], 0);
  EXPECT_EQ(text(c.KeyText(), 9), u"长安街,-1,22");  // kept with the name gone
  // The longest name is 255 units and the longest key 147.
  LabelDesc d;
  d.SetName(U16(std::u16string(400, u'路')).data());
  EXPECT_EQ(d.NameLength(), 255);
  EXPECT_EQ(d.Name()[255], 0);
  d.SetKeySuffix(",12345678,12345678");
  int n = 0;
  while (d.KeyText()[n] != 0) ++n;
  EXPECT_EQ(n, LabelDesc::kKeyUnits - 1);
  EXPECT_EQ(d.KeyText()[n - 1], u'路');
}

TEST(LabelText, WidthCache) {
  CharacterInfoCache widths(kTextCell);
  EXPECT_EQ(widths.GetCharWidth('a'), kTextCell);  // no host callback yet
  EXPECT_EQ(widths.GetCharWidth(0x4E2D), kTextCell);
  widths.SetWidthCallback(CountingWidths, nullptr);
  g_asked = 0;
  EXPECT_EQ(widths.GetCharWidth(0x4E2D), kTextCell);  // CJK: one cell, never asked
  EXPECT_EQ(widths.GetCharWidth('a'), 20);
  EXPECT_EQ(widths.GetCharWidth('a'), 20);
  EXPECT_EQ(g_asked, 1);
  for (uint16_t c = 0x100; widths.Size() < CharacterInfoCache::kCapacity; ++c) widths.GetCharWidth(c);
  EXPECT_EQ(widths.Size(), 2048u);
  widths.GetCharWidth(0x3000 + 1);  // the 2049th distinct width empties the table first
  EXPECT_EQ(widths.Size(), 1u);
}

TEST(LabelText, HaloAroundAGlyph) {
  constexpr int kSide = 16;
  std::vector<uint8_t> glyph(kSide * kSide, 0);
  glyph[8 * kSide + 8] = 200;
  const std::vector<uint8_t> b = extend_border(glyph.data(), kSide, kSide);
  ASSERT_EQ(b.size(), glyph.size() * 2);
  int full = 0, soft = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const uint8_t h = b[(y * kSide + x) * 2 + 1];
      const int d = std::max(std::abs(x - 8), std::abs(y - 8));
      if (d == 0) {
        EXPECT_EQ(b[(y * kSide + x) * 2], 200);
        EXPECT_EQ(h, 0);
      } else if (d <= 2) {
        EXPECT_EQ(h, 255);
        ++full;
      } else if (d == 3) {
        EXPECT_EQ(h, 200);
        ++soft;
      } else {
        EXPECT_EQ(h, 0);
      }
    }
  EXPECT_EQ(full, 24);  // the 5 x 5 square around the pixel
  EXPECT_EQ(soft, 24);  // the ring of 7 x 7
  // Inside a glyph the halo fills only what the glyph leaves uncovered.
  std::vector<uint8_t> two(kSide * kSide, 0);
  two[5 * kSide + 5] = 255;
  two[5 * kSide + 6] = 100;
  const std::vector<uint8_t> c = extend_border(two.data(), kSide, kSide);
  EXPECT_EQ(c[(5 * kSide + 6) * 2 + 1], 155);
  for (size_t i = 0; i < c.size(); i += 2) EXPECT_LE(c[i] + c[i + 1], 255);
}

// Halo bytes of a bordered glyph as rows of marks: '.' 0, '#' 255,
// 'h' 128 (the soft ring of the half-covered pixel), 'o' 127.
std::vector<std::string> HaloMarks(const std::vector<uint8_t>& bordered, int width, int height) {
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      const uint8_t h = bordered[static_cast<size_t>(y * width + x) * 2 + 1];
      row.push_back(h == 0 ? '.' : h == 255 ? '#' : h == 128 ? 'h' : h == 127 ? 'o' : '?');
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(LabelText, ThinHaloBesideTheLabelsHalo) {
  // A glyph of two pixels: one fully covered, one half.
  constexpr int kW = 10, kH = 7;
  std::vector<uint8_t> glyph(kW * kH, 0);
  glyph[3 * kW + 3] = 255;
  glyph[3 * kW + 4] = 128;
  const std::vector<uint8_t> thin = extend_border_android(glyph.data(), kW, kH);
  const std::vector<uint8_t> labels = extend_border(glyph.data(), kW, kH);
  ASSERT_EQ(thin.size(), glyph.size() * 2);
  ASSERT_EQ(labels.size(), glyph.size() * 2);
  for (size_t i = 0; i < glyph.size(); ++i) {
    EXPECT_EQ(thin[i * 2], glyph[i]);
    EXPECT_EQ(labels[i * 2], glyph[i]);
  }
  // Solid ring of radius 1, soft ring at distance 2 ...
  EXPECT_EQ(HaloMarks(thin, kW, kH), (std::vector<std::string>{
                                         "..........",
                                         ".#####h...",
                                         ".#####h...",
                                         ".##.o#h...",
                                         ".#####h...",
                                         ".#####h...",
                                         "..........",
                                     }));
  // ... where the labels' ring is solid to 2 and soft at 3.
  EXPECT_EQ(HaloMarks(labels, kW, kH), (std::vector<std::string>{
                                           "#######h..",
                                           "#######h..",
                                           "#######h..",
                                           "###.o##h..",
                                           "#######h..",
                                           "#######h..",
                                           "#######h..",
                                       }));
  // One pixel: a 3 x 3 square of full halo and the soft ring of 5 x 5.
  std::vector<uint8_t> dot(kW * kH, 0);
  dot[3 * kW + 5] = 90;
  const std::vector<uint8_t> d = extend_border_android(dot.data(), kW, kH);
  int full = 0, soft = 0, other = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t h = d[static_cast<size_t>(y * kW + x) * 2 + 1];
      const int dist = std::max(std::abs(x - 5), std::abs(y - 3));
      if (dist == 1 && h == 255) ++full;
      else if (dist == 2 && h == 90) ++soft;
      else if (h != 0) ++other;
    }
  EXPECT_EQ(full, 8);
  EXPECT_EQ(soft, 16);
  EXPECT_EQ(other, 0);
  EXPECT_TRUE(extend_border_android(nullptr, kW, kH).empty());
  EXPECT_TRUE(extend_border_android(glyph.data(), 0, kH).empty());
}

TEST(LabelText, GlyphComposition) {
  std::vector<uint8_t> glyph = {0, 0, 255, 0, 0, 200, 100, 100};  // 2 x 2 cell: none, text, halo, both
  struct Case {
    uint32_t halo;
    uint8_t haloAlpha, bothAlpha;
  } cases[] = {{0xFF0000FF, 180, 200}, {0x000000FF, 0, 200}};
  for (const Case& c : cases) {
    LabelDesc d;
    d.textColor = 0xFF204080;
    d.haloColor = c.halo;
    std::vector<uint8_t> bitmap(2 * 2 * 4, 7);
    DrawMemStringNew(d, bitmap.data(), 2, 2, glyph.data(), 2, 2, 0, 0);
    EXPECT_EQ(bitmap[0], 7);  // nothing: the background stays
    EXPECT_EQ(bitmap[4 + 0], 0x20);
    EXPECT_EQ(bitmap[4 + 3], 255);
    EXPECT_EQ(bitmap[8 + 2], 0xFF);  // halo only: the halo colour
    EXPECT_EQ(bitmap[8 + 3], c.haloAlpha);
    EXPECT_EQ(bitmap[12 + 3], c.bothAlpha);
    EXPECT_EQ(bitmap[12 + 2], std::min(255, 0x80 * 100 / 255 + 0xFF * 100 / 255));
  }
}

// Bitmaps are composed from the glyph cache: a one-character text starts at
// column 0, longer ones at the screen scale; both one row down.
TEST(LabelText, LabelBitmapLayout) {
  test_support::temp_dir dir;
  CLabelMaker maker(dir.str() + "/", "test", 2.0f, false);
  EXPECT_EQ(maker.CellSize(), 48);
  std::vector<uint8_t> cell(48 * 48, 0);
  cell[0] = 255;  // ink at the cell's top-left pixel
  ASSERT_TRUE(maker.AddCharFont(0x4E00, cell.data()));
  for (const std::u16string& text : {std::u16string(u"一"), std::u16string(u"一一")}) {
    LabelDescAsync job;
    job.desc.fontSize = 24;
    job.desc.textColor = 0xFF000000;
    job.desc.haloColor = 0xFFFFFFFF;
    job.desc.SetName(U16(text).data());
    job.desc.CalName(&maker.Widths(), false);
    int asked = 0;
    maker.FillRequiredChars(&job, [](void* n, const uint16_t*, int count) { *static_cast<int*>(n) += count; }, &asked);
    EXPECT_EQ(asked, 0);  // the glyph was cached
    const int margin = text.size() == 1 ? 0 : 2;
    ASSERT_EQ(job.rows, job.desc.bitmapHeight + margin + 1);
    const int w = job.desc.bitmapWidth;
    EXPECT_EQ(job.bitmap[(1 * w + margin) * 4 + 3], 255);  // the ink pixel
    EXPECT_EQ(job.bitmap[(0 * w + margin) * 4 + 3], 0);
  }
  // Characters the cache lacks are asked for, once each, at most 40.
  LabelDescAsync job;
  job.desc.fontSize = 24;
  job.desc.SetName(U16(u"二二三" + std::u16string(60, u'a') + u"丁").data());
  job.desc.CalName(&maker.Widths(), false);
  std::vector<uint16_t> asked;
  maker.FillRequiredChars(
      &job,
      [](void* v, const uint16_t* codes, int count) {
        static_cast<std::vector<uint16_t>*>(v)->assign(codes, codes + count);
      },
      &asked);
  EXPECT_EQ(asked, (std::vector<uint16_t>{0x4E8C, 0x4E09, 'a', 0x4E01}));
}

TEST(LabelText, TextTexturesReleaseOrGrowWhenFull) {
  struct InUse : LabelUseQuery {
    bool all = false;
    uint32_t keep = 0;
    bool IsDescInUse(const SimpleLabelDesc& d) const override { return all || d.hashCode == keep; }
  } use;
  CTextTextureCache cache(false);
  cache.SetUseQuery(&use);
  const uint8_t pixels[16] = {};
  auto desc = [](uint32_t hash) {
    LabelDesc d;
    d.hashCode = hash;
    d.bitmapWidth = 2;
    d.bitmapHeight = 2;
    return d;
  };
  for (uint32_t i = 1; i <= 200; ++i) ASSERT_NE(cache.GenTextTexture(desc(i), pixels, 2, 2), 0u);
  EXPECT_EQ(cache.Capacity(), 200);
  use.keep = 7;
  LabelDesc seven = desc(7);
  const uint32_t name7 = cache.GetTextTextureIndex(&seven);
  cache.GenTextTexture(desc(201), pixels, 2, 2);  // full: the unused are released
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.Capacity(), 200);
  EXPECT_EQ(cache.GetTextTextureIndex(&seven), name7);  // kept with its texture
  LabelDesc gone = desc(8);
  EXPECT_EQ(cache.GetTextTextureIndex(&gone), 0u);
  use.all = true;
  for (uint32_t i = 300; cache.Count() < 200; ++i) cache.GenTextTexture(desc(i), pixels, 2, 2);
  cache.GenTextTexture(desc(999), pixels, 2, 2);  // all in use: 50 more slots
  EXPECT_EQ(cache.Capacity(), 250);
  EXPECT_EQ(cache.Count(), 201);

  for (uint32_t i = 0; i < 250; ++i) cache.AddRequiredString(desc(i));
  EXPECT_EQ(cache.Required().size(), 200u);
  cache.AddRequiredString(desc(0));
  cache.ClearRequires();
  EXPECT_TRUE(cache.Required().empty());
}

}  // namespace
