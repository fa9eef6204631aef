/*
 * Fills a temporary folder with good and broken logo files, then drives a two-entry logo texture
 * cache through load, hit, refusal, eviction and release. The order of calls matters: each lookup
 * reorders the entries, and later checks build on the order left by earlier ones. Eviction and
 * release are verified through GL itself, so a context must be current throughout.
 */
#include "mapengine/render/indoor/tg_indoor_logo_texture_manager.hpp"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/encoded_images.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"
#include "tools/indoor/model_writer.hpp"

namespace {

void WriteLogoFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(TgIndoorLogoTextureManager, KeepsTheMostRecentLogosAndRefusesBadNamesAndFiles) {
  // Declared before the manager, so the context is destroyed after it.
  std::unique_ptr<platform::gl::offscreen_context> gl;
  ASSERT_EQ(test_support::make_current_gl(16, 16, &gl), "");
  test_support::temp_dir dir;
  // Logos live in a folder of their own; one file sits next to it.
  const std::string folder = dir.str() + "/indoor_logo";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::vector<uint8_t> plain = model_writer::CheckerTexture(8, 0xFF0000FFu, 0x00FF00FFu);
  const std::vector<uint8_t> packed = test_support::gzip_bytes(plain);
  for (const char* name : {"a.logo", "b.logo", "c.logo"}) WriteLogoFile(folder + "/" + name, packed);
  WriteLogoFile(folder + "/plain.logo", plain);
  // The first half of a good gzip stream: it starts correctly but ends too early.
  WriteLogoFile(folder + "/cut.logo", std::vector<uint8_t>(packed.begin(), packed.begin() + packed.size() / 2));
  // One byte over the size limit, with the two gzip magic bytes in front, so a missing gzip
  // signature can't explain the refusal.
  std::vector<uint8_t> huge(TgIndoorLogoTextureManager::kMaxFileBytes + 1, 0);
  huge[0] = 0x1F;
  huge[1] = 0x8B;
  WriteLogoFile(folder + "/huge.logo", huge);
  // A well-formed logo, so "../outside.logo" can be refused only for its name.
  WriteLogoFile(dir.str() + "/outside.logo", packed);

  TgIndoorLogoTextureManager m(2, folder);
  ASSERT_EQ(m.items().size(), 2u);
  const TgIndoorLogoTextureItem* a = m.getLogoTextureItem("a.logo");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "a.logo");
  EXPECT_EQ(a->width, 8);
  EXPECT_EQ(a->height, 8);
  // The id is kept by value because the entry is cleared by releaseAll(), while the texture is
  // still queried afterwards.
  const uint32_t aTexture = a->texture;
  EXPECT_EQ(glIsTexture(aTexture), GL_TRUE);
  const TgIndoorLogoTextureItem* b = m.getLogoTextureItem("b.logo");
  ASSERT_NE(b, nullptr);
  const uint32_t bTexture = b->texture;
  // A hit moves to the front without loading again.
  ASSERT_NE(m.getLogoTextureItem("a.logo"), nullptr);
  // The same texture id as after the first load; the order is now a, b.
  EXPECT_EQ(m.items().front().texture, aTexture);
  EXPECT_STREQ(m.items().back().name, "b.logo");

  // Bad names and files: nothing is read and the entries stay.
  for (const char* bad : {"", "../outside.logo", "x/a.logo", "x\\a.logo", ".a.logo", "..", "abcdefghijklmnopqrstu",
                          "missing.logo", "plain.logo", "cut.logo", "huge.logo"}) {
    EXPECT_EQ(m.getLogoTextureItem(bad), nullptr) << bad;
  }
  EXPECT_EQ(m.getLogoTextureItem(nullptr), nullptr);
  EXPECT_STREQ(m.items().front().name, "a.logo");
  EXPECT_STREQ(m.items().back().name, "b.logo");
  // Twenty characters are accepted; the same alphabet run with "u" added, 21 characters, was
  // refused above.
  EXPECT_TRUE(TgIndoorLogoTextureManager::ValidLogoName("abcdefghijklmnopqrst"));

  // A new logo takes the least recently used entry; its texture goes.
  const TgIndoorLogoTextureItem* c = m.getLogoTextureItem("c.logo");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(m.items().front().name, "c.logo");
  // From the order a, b, the load of c reuses b's entry and gives c, a.
  EXPECT_STREQ(m.items().back().name, "a.logo");
  EXPECT_EQ(glIsTexture(bTexture), GL_FALSE);
  EXPECT_EQ(glIsTexture(c->texture), GL_TRUE);

  const uint32_t cTexture = c->texture;
  m.releaseAll();
  EXPECT_EQ(glIsTexture(aTexture), GL_FALSE);
  EXPECT_EQ(glIsTexture(cTexture), GL_FALSE);
  for (const TgIndoorLogoTextureItem& item : m.items()) {
    EXPECT_EQ(item.texture, 0u);
    EXPECT_STREQ(item.name, "");
  }
}
