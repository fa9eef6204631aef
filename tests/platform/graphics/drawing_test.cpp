#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "platform/graphics/context.hpp"
#include "platform/graphics/font.hpp"
#include "platform/graphics/picture.hpp"
#include "platform/graphics/text.hpp"
#include "tests/support/common/encoded_images.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using namespace platform::graphics;

std::array<int, 4> at(const image& img, int x, int y) {
  const std::uint8_t* p = img.rgba.data() + (std::size_t(y) * img.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// A picture of w x h pixels: a frame of `edge` colour one pixel wide, the
// inside of `inside` colour.
std::string framed_png(int w, int h, std::array<std::uint8_t, 4> edge, std::array<std::uint8_t, 4> inside) {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto& c = (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? edge : inside;
      px.insert(px.end(), c.begin(), c.end());
    }
  return test_support::encode_png(w, h, 4, px);
}

TEST(DrawingContext, PointsAreScaledAndSizesAreChecked) {
  auto c = context::make(10, 5, 2);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->pixel_width(), 20);
  EXPECT_EQ(c->pixel_height(), 10);
  c->set_fill_color(color::rgb(0, 1, 0));
  c->fill_rect({5, 0, 5, 5});
  const image img = c->make_image();
  EXPECT_EQ(at(img, 15, 5), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(at(img, 4, 5)[3], 0);
  EXPECT_FALSE(context::make(0, 10));
  EXPECT_FALSE(context::make(NAN, 10));
  EXPECT_FALSE(context::make(10, 10, -1));
  EXPECT_FALSE(context::make(kMaxImageSide + 1, 1));
}

TEST(DrawingContext, SaveRestoreClipCopyBlendDashAndBadNumbers) {
  auto c = context::make(20, 20);
  c->fill_all(color::rgb(1, 0, 0));
  c->save();
  c->clip_to_rect({0, 0, 10, 20});
  c->set_blend_mode(blend_mode::copy);
  c->set_fill_color(color::rgb(0, 0, 1, 0.5));
  c->fill_rect({0, 0, 20, 20});  // copy: replaces, alpha included; clipped to the left half
  c->restore();
  c->restore();                   // unbalanced: ignored
  c->fill_rect({NAN, 0, 5, 5});   // ignored
  c->translate(INFINITY, 0);      // ignored
  c->set_fill_color(color::rgb(NAN, 0, 0));  // ignored
  const image img = c->make_image();
  EXPECT_EQ(at(img, 5, 5), (std::array<int, 4>{0, 0, 255, 128}));
  EXPECT_EQ(at(img, 15, 5), (std::array<int, 4>{255, 0, 0, 255}));
  auto dashed = context::make(20, 3);
  dashed->set_dash({5, 2}, 0);
  dashed->set_line_width(3);
  dashed->begin_path();
  dashed->move_to(0, 1.5);
  dashed->line_to(20, 1.5);
  dashed->stroke_path();
  const image d = dashed->make_image();
  EXPECT_EQ(at(d, 2, 1)[3], 255);  // on
  EXPECT_EQ(at(d, 6, 1)[3], 0);    // off
}

TEST(DrawingContext, AlphaOnlyContextsHoldCoverage) {
  auto c = context::make(8, 4, 1, pixel_format::a8);
  c->fill_rect({0, 0, 4, 4});
  const auto bytes = c->coverage();
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[7], 0);
  EXPECT_TRUE(context::make(8, 4)->coverage().empty());
}

// Premultiplied cairo pixels (B G R A in memory on this machine) and the
// straight R G B A bytes they stand for.
struct StraightCase {
  std::array<std::uint8_t, 4> bgra;
  std::array<std::uint8_t, 4> rgba;
};
constexpr StraightCase kStraightCases[] = {
    {{10, 20, 30, 255}, {30, 20, 10, 255}},     // opaque: bytes reordered only
    {{0, 0, 0, 0}, {0, 0, 0, 0}},               // clear
    {{5, 6, 7, 0}, {0, 0, 0, 0}},               // no alpha: no colour either
    {{64, 32, 128, 128}, {255, 64, 128, 128}},  // half: rounded to nearest
    {{1, 0, 1, 1}, {255, 0, 255, 1}},           // faintest
    {{200, 0, 0, 100}, {0, 0, 255, 100}},       // colour above alpha: clamped
    {{254, 127, 0, 254}, {0, 128, 255, 254}},
};

TEST(DrawingContext, PremultipliedPixelsTurnStraightInPlaceOrIntoAnotherBuffer) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "the table holds little-endian words";
  // Runs of 32 and of 16 pixels all opaque or all clear, with each case
  // put at places in and between them and in the tail after the last run
  // (117 pixels: three runs of 32, one of 16, five more).
  const auto opaque_at = [](std::size_t i, bool last_run_opaque) {
    if (i < 32 || (i >= 64 && i < 96)) return true;
    if (i >= 96 && i < 112) return last_run_opaque;
    return i >= 112;
  };
  for (const bool last_run_opaque : {true, false}) {
    for (std::size_t c = 0; c < std::size(kStraightCases); ++c) {
      for (std::size_t at_pixel : {0, 17, 31, 40, 63, 70, 100, 111, 115}) {
        std::vector<std::uint8_t> in, want;
        for (std::size_t i = 0; i < 117; ++i) {
          StraightCase px = opaque_at(i, last_run_opaque) ? kStraightCases[0] : kStraightCases[1];
          if (i == at_pixel) px = kStraightCases[c];
          in.insert(in.end(), px.bgra.begin(), px.bgra.end());
          want.insert(want.end(), px.rgba.begin(), px.rgba.end());
        }
        std::vector<std::uint8_t> out(in.size(), 0xAB);
        straight_rgba_from_premultiplied(in.data(), out.data(), in.size() / 4);
        EXPECT_EQ(out, want) << "case " << c << " at " << at_pixel;
        std::vector<std::uint8_t> same = in;
        straight_rgba_from_premultiplied(same.data(), same.data(), same.size() / 4);
        EXPECT_EQ(same, want) << "in place, case " << c << " at " << at_pixel;
      }
    }
  }
}

TEST(DrawingContext, EveryColourAtEveryAlphaTurnsStraightAsTheFormulaSays) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "the pixels are written as little-endian words";
  // All 256 x 256 pairs of colour and alpha (colours above alpha too, which
  // premultiplied pixels should not hold), red, green and blue different.
  std::vector<std::uint8_t> in, want;
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      const int bgr[3] = {c, 255 - c, (c * 7) % 256};
      for (int k : bgr) in.push_back(std::uint8_t(k));
      in.push_back(std::uint8_t(a));
      for (int k = 2; k >= 0; --k) want.push_back(std::uint8_t(a == 0 ? 0 : std::min(255, (bgr[k] * 255 + a / 2) / a)));
      want.push_back(std::uint8_t(a));
    }
  std::vector<std::uint8_t> out(in.size());
  straight_rgba_from_premultiplied(in.data(), out.data(), in.size() / 4);
  for (std::size_t i = 0; i < want.size(); i += 4)
    ASSERT_TRUE(std::equal(want.begin() + i, want.begin() + i + 4, out.begin() + i))
        << "colour " << (i / 4) % 256 << " alpha " << i / 4 / 256;
}

TEST(DrawingContext, DrawnImagesMatchAContextsImage) {
  const auto scene = [](context& c) {
    c.fill_all(color::rgb(0.2, 0.4, 0.6));
    c.set_fill_color(color::rgb(1, 0.5, 0, 0.5));
    c.fill_rect({3.5, 2, 20, 7});
    c.clear_rect({0, 0, 4, 4});
    c.set_fill_color(color::rgb(0, 0, 1, 0.2));
    c.add_ellipse({10, 1, 12, 9});
    c.fill_path();
  };
  auto c = context::make(25.5, 10, 2);
  ASSERT_TRUE(c);
  scene(*c);
  const image want = c->make_image();
  const image got = context::draw_image(25.5, 10, 2, scene);
  EXPECT_EQ(got.width, 51);
  EXPECT_EQ(got.height, 20);
  EXPECT_EQ(got.scale, 2);
  EXPECT_EQ(got.rgba, want.rgba);
  // Nothing drawn: a clear bitmap.
  const image clear = context::draw_image(3, 2, 1, [](context&) {});
  EXPECT_EQ(clear.rgba, std::vector<std::uint8_t>(3 * 2 * 4, 0));
  // Refused sizes give an empty image without drawing.
  int calls = 0;
  const auto count = [&](context&) { ++calls; };
  for (const auto& [w, h, k] : {std::array<double, 3>{0, 10, 1}, {NAN, 10, 1}, {10, 10, -1}, {10, 10, NAN},
                                {double(kMaxImageSide) + 1, 1, 1}, {-3, 10, 1}}) {
    const image none = context::draw_image(w, h, k, count);
    EXPECT_EQ(none.width, 0);
    EXPECT_TRUE(none.rgba.empty());
  }
  EXPECT_EQ(calls, 0);
}

TEST(Pictures, NamedPicksTheScaleVariantAndRefusesEscapes) {
  test_support::temp_dir dir;
  test_support::write_file(dir / "icon.png", framed_png(4, 4, {0, 0, 0, 255}, {255, 255, 255, 255}));
  test_support::write_file(dir / "icon@2x.png", framed_png(8, 8, {0, 0, 0, 255}, {255, 255, 255, 255}));
  test_support::write_file(dir / "bad@2x.png", "not a png");
  test_support::write_file(dir / "bad.png", framed_png(2, 2, {0, 0, 0, 255}, {0, 0, 0, 255}));
  auto two = picture::named(dir.path(), "icon", 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->scale(), 2);
  EXPECT_EQ(two->width(), 4);  // points
  auto one = picture::named(dir.path(), "icon.png", 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->scale(), 1);
  auto fallback = picture::named(dir.path(), "bad", 2);  // a broken @2x falls back
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->scale(), 1);
  EXPECT_FALSE(picture::named(dir.path(), "../icon", 2));
  EXPECT_FALSE(picture::named(dir.path(), "/etc/passwd", 2));
  EXPECT_FALSE(picture::named(dir.path(), "missing", 2));
  image empty;
  EXPECT_FALSE(picture::make(empty));
}

// A picture kept only as its surface draws as one made from the same
// pixels, with and without cap insets, and gives its pixels back (opaque
// ones exactly); what make() refuses it refuses.
TEST(Pictures, APictureKeptAsItsSurfaceDrawsAsTheSame) {
  image px;
  px.width = 6;
  px.height = 4;
  px.scale = 2;
  for (int i = 0; i < 24; ++i) {
    const std::uint8_t a = i % 3 == 0 ? 255 : std::uint8_t(40 * (i % 6));
    px.rgba.insert(px.rgba.end(), {std::uint8_t(10 * i), std::uint8_t(250 - 9 * i), std::uint8_t(7 * i), a});
  }
  const picture::ptr kept = picture::make(px);
  const picture::ptr drawn = picture::make_drawn(px);
  ASSERT_TRUE(kept && drawn);
  EXPECT_EQ(drawn->width(), 3);
  EXPECT_EQ(drawn->height(), 2);
  EXPECT_EQ(drawn->scale(), 2);
  const cap_insets caps{0.5, 0.5, 0.5, 0.5};
  for (const bool resizable : {false, true}) {
    std::array<image, 2> out;
    for (int k = 0; k < 2; ++k) {
      const picture::ptr p = resizable ? (k == 0 ? kept : drawn)->with_cap_insets(caps) : (k == 0 ? kept : drawn);
      auto c = context::make(7, 5, 2);
      ASSERT_TRUE(c);
      c->draw_picture(*p, {0.5, 0.5, 6, 4});
      out[k] = c->make_image();
    }
    EXPECT_TRUE(out[0].rgba == out[1].rgba) << (resizable ? "with cap insets" : "plain");
  }
  const image& back = drawn->pixels();
  ASSERT_EQ(back.rgba.size(), px.rgba.size());
  for (std::size_t i = 0; i < px.rgba.size(); i += 4) {
    if (px.rgba[i + 3] != 255) continue;
    EXPECT_EQ(back.rgba[i], px.rgba[i]);
    EXPECT_EQ(back.rgba[i + 1], px.rgba[i + 1]);
    EXPECT_EQ(back.rgba[i + 2], px.rgba[i + 2]);
  }
  image bad = px;
  bad.rgba.pop_back();
  EXPECT_FALSE(picture::make_drawn(bad));
  bad = px;
  bad.scale = 0;
  EXPECT_FALSE(picture::make_drawn(bad));
}

TEST(Pictures, ResizablePicturesKeepTheirCorners) {
  // 9 x 9: a 3-pixel red border, a green middle; caps of 3 on every side.
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      const bool edge = x < 3 || y < 3 || x > 5 || y > 5;
      const std::array<std::uint8_t, 4> c = edge ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                                                 : std::array<std::uint8_t, 4>{0, 255, 0, 255};
      px.insert(px.end(), c.begin(), c.end());
    }
  auto p = picture::decode(test_support::encode_png(9, 9, 4, px));
  ASSERT_TRUE(p);
  auto stretchy = p->with_cap_insets({3, 3, 3, 3});
  EXPECT_TRUE(stretchy->resizable());
  EXPECT_FALSE(p->resizable());
  auto c = context::make(40, 20);
  c->draw_picture(*stretchy, {0, 0, 40, 20});
  const image img = c->make_image();
  EXPECT_EQ(at(img, 1, 1)[0], 255);   // corner stays 3 px of red
  EXPECT_EQ(at(img, 20, 10)[1], 255);  // the middle stretched green
  EXPECT_EQ(at(img, 20, 1)[0], 255);   // top edge stretched red
  EXPECT_EQ(at(img, 5, 10)[1], 255);   // 3 px from the left it is green already
  auto capped = p->with_cap_insets({100, -5, NAN, 100});
  EXPECT_EQ(capped->insets().top, 9);
  EXPECT_EQ(capped->insets().left, 0);
  EXPECT_EQ(capped->insets().bottom, 0);
}

// An opaque picture whose caps are larger than the rect it is drawn into
// stays opaque there: the caps share the room and meet on a whole device
// pixel, at any picture scale, drawing scale, picture size and rect
// (placed on whole device pixels). Seeded, so a failure repeats.
TEST(Pictures, ShrunkCapsMeetOnAWholePixelSoAnOpaquePictureStaysOpaque) {
  std::srand(20261226);
  auto pick = [](int lo, int hi) { return lo + std::rand() % (hi - lo + 1); };
  for (int round = 0; round < 200; ++round) {
    const int pictureScale = pick(1, 3), drawScale = pick(1, 3);
    const int pw = pick(3, 40), ph = pick(3, 40);  // pixels
    image px;
    px.width = pw;
    px.height = ph;
    px.scale = pictureScale;
    for (int i = 0; i < pw * ph; ++i) px.rgba.insert(px.rgba.end(), {std::uint8_t(i * 7), 80, 200, 255});
    const picture::ptr p = picture::make(px);
    ASSERT_TRUE(p);
    // Caps at half the picture, the middle pixel stretching (the panels'
    // stretchable pictures).
    const double w = p->width(), h = p->height(), pixel = 1.0 / pictureScale;
    const double left = std::floor(w / 2), top = std::floor(h / 2);
    const picture::ptr stretchy =
        p->with_cap_insets({top, left, std::max(0.0, h - top - pixel), std::max(0.0, w - left - pixel)});
    // A rect smaller than the caps one way or both, on whole device pixels.
    const int rw = pick(1, std::max(1, int(w * drawScale) + 8));
    const int rh = pick(1, std::max(1, int(h * drawScale) + 8));
    const int ox = pick(0, 5), oy = pick(0, 5);
    auto c = context::make(ox + rw + 2, oy + rh + 2, drawScale);
    ASSERT_TRUE(c);
    c->draw_picture(*stretchy, {double(ox) / drawScale, double(oy) / drawScale, double(rw) / drawScale,
                                double(rh) / drawScale});
    const image out = c->make_image();
    for (int y = oy; y < oy + rh; ++y)
      for (int x = ox; x < ox + rw; ++x) {
        ASSERT_EQ(at(out, x, y)[3], 255) << "round " << round << ": " << pw << "x" << ph << "@" << pictureScale
                                         << " in " << rw << "x" << rh << "@" << drawScale << " at pixel " << x
                                         << "," << y;
      }
  }
}

// A PNG written by libpng's simplified writer in `format` from `pixels`.
std::string written_png(int w, int h, png_uint_32 format, const void* pixels, const void* colormap = nullptr,
                        int colors = 0) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(w);
  png.height = png_uint_32(h);
  png.format = format;
  png.colormap_entries = png_uint_32(colors);
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels, 0, colormap)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels, 0, colormap)) return {};
  out.resize(size);
  return out;
}

TEST(Pictures, HandedInPngsOfAnyDepthDecodeAndBadOnesAreRefused) {
  const std::uint16_t deep[] = {65535, 0, 0, 65535, 0, 65535, 0, 32768};  // 2 x 1, 16-bit RGBA
  const std::uint8_t palette[] = {255, 0, 0, 0, 0, 255};                    // red, blue
  const std::uint8_t indices[] = {0, 1, 1, 0};                               // 2 x 2
  const std::string sixteen = written_png(2, 1, PNG_FORMAT_LINEAR_RGB_ALPHA, deep);
  const std::string indexed = written_png(2, 2, PNG_FORMAT_RGB_COLORMAP, indices, palette, 2);
  ASSERT_FALSE(sixteen.empty());
  ASSERT_FALSE(indexed.empty());
  auto a = picture::decode(sixteen);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->pixels().rgba[0], 255);
  EXPECT_EQ(a->pixels().rgba[3], 255);
  auto b = picture::decode(indexed, 2);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->width(), 1);  // 2 pixels at scale 2
  EXPECT_EQ(b->pixels().rgba[4 + 2], 255);  // the second pixel is blue
  struct row {
    std::string bytes;
    const char* why;
  } const refused[] = {
      {indexed.substr(0, indexed.size() / 2), "truncated"},
      {"\x89PNG\r\n\x1a\n", "signature only"},
      {std::string(indexed).replace(20, 4, "\xff\xff\xff\xff"), "corrupt header"},
      {"", "empty"},
  };
  for (const row& r : refused) EXPECT_FALSE(picture::decode(r.bytes)) << r.why;
  // A header of 8192 x 8192 in a few bytes: refused before its pixels are taken.
  std::string huge = indexed.substr(0, 33);
  huge.replace(16, 8, std::string("\x00\x00\x20\x00\x00\x00\x20\x00", 8));
  EXPECT_FALSE(picture::decode(huge));
  EXPECT_FALSE(picture::decode(indexed, NAN));
}

TEST(Pictures, PngEncodingRoundTrips) {
  auto c = context::make(3, 2);
  c->set_fill_color(color::rgb8(10, 20, 30, 0.5));
  c->fill_rect({0, 0, 3, 1});
  const image img = c->make_image();
  const auto bytes = encode_png(img);
  ASSERT_TRUE(bytes);
  const auto back = decode_png(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rgba, img.rgba);
  image broken = img;
  broken.rgba.pop_back();
  EXPECT_FALSE(encode_png(broken));
}

TEST(Text, ChineseDrawsWithTheCjkFaceAndLinesWrap) {
  const font f = font::system(20);
  EXPECT_EQ(f.name(), "DejaVu Sans");
  EXPECT_EQ(font::bold_system(20).name(), "DejaVu Sans Bold");
  EXPECT_EQ(font::system(NAN).size(), 12);
  const font_face* latin = face_for(kSystemFamily, false, U'A');
  const font_face* chinese = face_for(kSystemFamily, false, U'米');
  ASSERT_NE(latin, nullptr);
  ASSERT_NE(chinese, nullptr);
  EXPECT_NE(latin, chinese);
  EXPECT_EQ(chinese->family, kCjkFamily);
  EXPECT_EQ(face_for(kSystemFamily, false, 0xD800), nullptr);
  const text_size one = measure_text("前方五百米右转", f);
  EXPECT_NEAR(one.width, 7 * 20, 7 * 20 * 0.1);  // square CJK glyphs
  EXPECT_NEAR(one.height, metrics(f).line_height(), 1e-9);
  const text_size wrapped = measure_text("前方五百米右转", f, 65);
  EXPECT_NEAR(wrapped.height, 3 * metrics(f).line_height(), 1e-9);  // 3 + 3 + 1 characters
  EXPECT_LE(wrapped.width, 65);
  const text_size words = measure_text("one two three", f, measure_text("one two", f).width + 1);
  EXPECT_NEAR(words.height, 2 * metrics(f).line_height(), 1e-9);
  EXPECT_EQ(measure_text("", f).width, 0);
  // Invalid UTF-8 measures as replacement characters, not a crash.
  EXPECT_GT(measure_text("\xff\xfe\xc3", f).width, 0);
  const auto adv = advances_utf16(u"A\U0001F600米", f);
  ASSERT_EQ(adv.size(), 4u);
  EXPECT_GT(adv[0], 0);
  EXPECT_EQ(adv[2], 0);  // the second unit of a pair
  EXPECT_EQ(utf16_to_utf8(u"米\xD800"), "米\xEF\xBF\xBD");
  auto c = context::make(160, 30);
  c->set_fill_color(color::black());
  draw_text(*c, "北 N", font::bold_system(20), 2, 2);
  const image img = c->make_image();
  int ink = 0;
  for (std::size_t i = 3; i < img.rgba.size(); i += 4) ink += img.rgba[i] > 128;
  EXPECT_GT(ink, 40);
}

// A text laid out again answers as the first time, and texts that differ
// only in font, size, width or line breaking are laid out apart, also after
// many other texts and for a long one.
TEST(Text, RepeatedLayoutsAnswerAsTheFirstAndKeepFontsAndWidthsApart) {
  const font regular = font::system(20);
  const std::string text = "one two three";
  const text_size first = measure_text(text, regular);
  ASSERT_GT(first.width, 0);
  EXPECT_GT(measure_text(text, font::bold_system(20)).width, first.width);
  EXPECT_NEAR(measure_text(text, font::system(30)).width, first.width * 1.5, first.width * 0.05);
  const double half = first.width / 2;
  EXPECT_NEAR(measure_text(text, regular, half).height, 3 * metrics(regular).line_height(), 1e-9);  // a word a line
  const text_size clipped = measure_text(text, regular, half, line_break::clip);
  EXPECT_EQ(clipped.width, half);
  EXPECT_NEAR(clipped.height, metrics(regular).line_height(), 1e-9);
  for (int i = 0; i < 1200; ++i) ASSERT_GT(measure_text("label " + std::to_string(i), regular).width, 0);
  EXPECT_EQ(measure_text(text, regular).width, first.width);
  EXPECT_EQ(measure_text(text, regular).height, first.height);
  const std::string long_text(400, 'x');
  const text_size once = measure_text(long_text, regular);
  EXPECT_NEAR(once.width, 400 * measure_text("x", regular).width, 1e-6 * once.width);
  EXPECT_EQ(measure_text(long_text, regular).width, once.width);
}

// Outlined text redrawn from its picture matches the text stroked and filled
// afresh (the copy blend, which on a clear context with opaque colours gives
// what OVER gives, takes the fresh path), and a redraw at another whole
// pixel is the same pixels moved.
TEST(Text, OutlinedTextFromItsPictureMatchesDrawingAfresh) {
  struct Case {
    const char* text;
    double scale, x, y, size;
  };
  const Case cases[] = {{"250 米", 2, 4, 0, 10}, {"1000", 1, 3.3, 4.7, 14}, {"5 km", 3, 2.25, 1.6, 9}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    const font f = font::bold_system(k.size);
    const color fill = color::white(1), outline = color::rgb(0.1, 0.2, 0.3);
    auto draw = [&](blend_mode mode, double dx) {
      auto c = context::make(90, 24, k.scale);
      c->set_blend_mode(mode);
      const text_size s = draw_text_outlined(*c, k.text, f, k.x + dx, k.y, fill, outline, k.size * 0.2);
      EXPECT_GT(s.width, 0);
      return c->make_image();
    };
    const image fresh = draw(blend_mode::copy, 0);
    const image first = draw(blend_mode::normal, 0);
    const image again = draw(blend_mode::normal, 0);
    const image moved = draw(blend_mode::normal, 5);
    // Compared premultiplied: the straight colour of a faint pixel says little.
    int worst = 0, ink = 0;
    for (std::size_t i = 0; i < fresh.rgba.size(); ++i) {
      const std::size_t a = i - i % 4 + 3;
      const int p = i == a ? fresh.rgba[i] : fresh.rgba[i] * fresh.rgba[a] / 255;
      const int q = i == a ? first.rgba[i] : first.rgba[i] * first.rgba[a] / 255;
      worst = std::max(worst, std::abs(p - q));
      if (i == a) ink += fresh.rgba[i] > 128;
    }
    EXPECT_GT(ink, 20);
    EXPECT_LE(worst, 3);
    EXPECT_EQ(first.rgba, again.rgba);
    const int shift = int(5 * k.scale);
    for (int y = 0; y < first.height; ++y)
      for (int x = 0; x + shift < first.width; ++x) ASSERT_EQ(at(first, x, y), at(moved, x + shift, y)) << x << "," << y;
  }
}

}  // namespace
