/*
 * Checks model files in two steps: first the bytes alone, then the models a manager holds by name.
 * The writer's box supplies the input throughout, either whole, with single bytes changed or cut
 * short. CObjectFile turns the bytes into an object and saves it again; TgModelManager takes the
 * same bytes and moves their textures into a pool of GL texture names. The manager tests therefore
 * make a GL context current before anything else, while the file tests need none. The marker width
 * last read is state outside any one CObjectFile, so the order of Load and Save matters.
 */
#include "mapengine/render/model/model_file.hpp"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "mapengine/render/model/tg_model_manager.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"
#include "tools/indoor/model_writer.hpp"

namespace {

namespace mw = model_writer;

// A file that can't be opened gives an empty vector rather than an error, so the caller's
// comparison with the expected bytes is what fails. The stream buffer iterators keep whitespace
// bytes, which formatted reads would skip.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CObjectFile, ReadsTheWritersBoxAndWritesItBackTheSame) {
  for (uint8_t width : {uint8_t{1}, uint8_t{2}, uint8_t{4}}) {
    mw::Model box = mw::Box();
    box.width = width;
    const std::vector<uint8_t> bytes = mw::Write(box);
    CObjectFile f;
    ModelFileError e = ModelFileError::kNone;
    ASSERT_TRUE(f.Load(bytes.data(), bytes.size(), &e)) << ToString(e) << " width " << int(width);
    EXPECT_EQ(f.width, width);
    // LastWidth is static: loading another file between this Load and the Save below would change
    // the width that Save writes with.
    EXPECT_EQ(CObjectFile::LastWidth(), width);
    EXPECT_EQ(f.object.name, "box");
    ASSERT_EQ(f.object.materials.size(), 1u);
    EXPECT_EQ(f.object.materials[0].textureFile, "box.pvr");
    // Load alone keeps the texture bytes, and Save needs them to give back an identical file. They
    // go away only when the manager has taken the model.
    EXPECT_EQ(f.object.materials[0].textureBytes, box.materials[0].texture);
    ASSERT_EQ(f.object.meshes.size(), 1u);
    EXPECT_EQ(f.object.meshes[0].vertexCount, 24u);
    EXPECT_EQ(f.object.meshes[0].vertices, box.meshes[0].vertices);
    ASSERT_EQ(f.object.subMeshes.size(), 1u);
    EXPECT_EQ(f.object.subMeshes[0].indices, box.subMeshes[0].indices);
    EXPECT_FLOAT_EQ(f.object.geometry.scale[1], 1.0f);
    EXPECT_EQ(f.object.material.state104, 1);
    // The engine's writer uses the width last read: the same bytes again.
    test_support::temp_dir dir;
    const std::string path = (dir / "box").string();
    ASSERT_TRUE(f.Save(path));
    EXPECT_EQ(ReadAll(path), bytes) << "width " << int(width);
  }
  CObjectFile f;
  EXPECT_FALSE(f.Save("/nonexistent-folder/box"));
}

TEST(CObjectFile, RefusesDamagedFilesWithTheirReason) {
  const std::vector<uint8_t> good = mw::Write(mw::Box());
  // Gives the offset of the first match, or good.size() when there is none, so each result is
  // checked against good.size() before it is used as an index. Patterns are a one-byte marker,
  // four length bytes with the lowest first, then any payload.
  auto find = [&](std::vector<uint8_t> pattern) {
    for (size_t i = 0; i + pattern.size() <= good.size(); ++i)
      if (std::equal(pattern.begin(), pattern.end(), good.begin() + static_cast<long>(i))) return i;
    return good.size();
  };
  // Marker of block 15 (vertex format, length 1) and 20 (index type).
  const size_t format = find({15, 1, 0, 0, 0});
  const size_t index = find({20, 1, 0, 0, 0});
  ASSERT_LT(format, good.size());
  ASSERT_LT(index, good.size());
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    ModelFileError error;
  };
  // Byte 0 is the marker width, byte 1 the first block's marker and bytes 2 to 5 its length.
  // Setting bytes 2 and 5 to 0xFF and 0x7F makes that length at least 0x7F0000FF, far past the
  // end. The + 5 steps over one marker byte and four length bytes to the first payload byte.
  const std::vector<Case> cases = {
      {"empty", [](auto& b) { b.clear(); }, ModelFileError::kTruncated},
      {"marker width 3", [](auto& b) { b[0] = 3; }, ModelFileError::kBadWidth},
      {"cut before the end", [](auto& b) { b.resize(b.size() - 5); }, ModelFileError::kTruncated},
      {"vertex format 2", [&](auto& b) { b[format + 5] = 2; }, ModelFileError::kBadVertexFormat},
      {"index type 3", [&](auto& b) { b[index + 5] = 3; }, ModelFileError::kBadIndexType},
      {"no format block", [](auto& b) { b[1] = 99; }, ModelFileError::kMissing},
      {"a length past the end", [](auto& b) { b[2] = 0xFF; b[5] = 0x7F; }, ModelFileError::kTruncated},
  };
  for (const Case& c : cases) {
    // Each case damages its own copy, so the offsets found in good stay valid and no damage
    // carries over to the next case.
    std::vector<uint8_t> b = good;
    c.damage(b);
    // A file that fails leaves the model loaded before as it was.
    CObjectFile f;
    ASSERT_TRUE(f.Load(good.data(), good.size()));
    ModelFileError e = ModelFileError::kNone;
    EXPECT_FALSE(f.Load(b.data(), b.size(), &e)) << c.name;
    EXPECT_EQ(e, c.error) << c.name << ": " << ToString(e);
    // The width 3 case makes this more than a formality: it would fail if Load stored the width
    // before checking it.
    EXPECT_EQ(f.width, 1) << c.name;
    EXPECT_EQ(f.object.name, "box") << c.name;
    ASSERT_EQ(f.object.meshes.size(), 1u) << c.name;
    EXPECT_EQ(f.object.meshes[0].vertexCount, 24u) << c.name;
    EXPECT_EQ(f.object.subMeshes.size(), 1u) << c.name;
  }
  // An empty text block reads as no text.
  {
    std::vector<uint8_t> b = good;
    // The length 4 counts "box" and its closing zero. Erasing those four bytes and setting the low
    // length byte to 0 leaves the block as 4, 0, 0, 0, 0, so the blocks after it still line up.
    const size_t name = find({4, 4, 0, 0, 0, 'b', 'o', 'x', 0});
    ASSERT_LT(name, good.size());
    b.erase(b.begin() + static_cast<long>(name) + 5, b.begin() + static_cast<long>(name) + 9);
    b[name + 1] = 0;
    CObjectFile f;
    ModelFileError e = ModelFileError::kNone;
    EXPECT_TRUE(f.Load(b.data(), b.size(), &e)) << ToString(e);
    EXPECT_EQ(f.object.name, "");
  }
  // Every cut of the file fails without reading past it.
  for (size_t n = 0; n < good.size(); n += 97) {
    // n takes the values 0, 97, 194 and so on and stays below good.size(), so the complete file,
    // which would load, is not among them.
    CObjectFile f;
    EXPECT_FALSE(f.Load(good.data(), n)) << n;
  }
}

TEST(TgModelManager, LoadsTexturesIntoItsNamesAndKeepsNamesInsideTheStore) {
  std::unique_ptr<platform::gl::offscreen_context> gl;
  ASSERT_EQ(test_support::make_current_gl(16, 16, &gl), "");
  test_support::temp_dir dir;
  // Declared after gl, so it is destroyed first, while the context still exists.
  TgModelManager m(dir.str() + "/");
  EXPECT_EQ(m.StoreFolder(), (dir / "model" / "models").string());
  EXPECT_EQ(m.FreeTextureNames(), TgModelManager::kTextureNames);
  const std::vector<uint8_t> box = mw::Write(mw::Box());
  ASSERT_TRUE(m.AddModel("box", box.data(), box.size()));
  const CObjectFile* f = m.GetModel("box");
  ASSERT_NE(f, nullptr);
  EXPECT_NE(f->object.materials[0].textureSlot, 0u);
  // Once the texture is in GL the manager drops its bytes, so the model holds only the slot.
  EXPECT_TRUE(f->object.materials[0].textureBytes.empty());
  EXPECT_EQ(glIsTexture(f->object.materials[0].textureSlot), GL_TRUE);
  EXPECT_EQ(m.FreeTextureNames(), TgModelManager::kTextureNames - 1);
  // A material whose file is not ".pvr" gets no texture.
  mw::Model other = mw::Box();
  other.materials[0].textureFile = "box.png";
  const std::vector<uint8_t> bytes = mw::Write(other);
  ASSERT_TRUE(m.AddModel("plain", bytes.data(), bytes.size()));
  EXPECT_EQ(m.GetModel("plain")->object.materials[0].textureSlot, 0u);
  // "plain" stays loaded but holds no texture name, so removing "box" alone fills the pool again.
  m.RemoveModel("box");
  EXPECT_EQ(m.FreeTextureNames(), TgModelManager::kTextureNames);
  // Names that would leave the store, and short data, are refused.
  for (const char* bad : {"../box", "a/b", ".hidden", "", "x y"}) {
    // The data is the valid box, which leaves the name as the only ground for refusal.
    EXPECT_FALSE(m.AddModel(bad, box.data(), box.size())) << bad;
    EXPECT_FALSE(m.AddModelFromStore(bad)) << bad;
  }
  EXPECT_FALSE(m.AddModel("tiny", box.data(), 7));
  {
    // An ofstream creates no folders, so the store folder must already exist here.
    std::ofstream f(dir / "model" / "models" / "stored", std::ios::binary);
    f.write(reinterpret_cast<const char*>(box.data()), static_cast<std::streamsize>(box.size()));
  }
  EXPECT_TRUE(m.AddModelFromStore("stored"));
  EXPECT_FALSE(m.AddModelFromStore("missing"));
  // "plain" and "stored" remain: "box" was removed, and the refused calls added nothing.
  EXPECT_EQ(m.ModelCount(), 2u);
}

TEST(TgModelManager, RefusesDamagedFilesAndMakesRoomWithTheOldestModels) {
  std::unique_ptr<platform::gl::offscreen_context> gl;
  ASSERT_EQ(test_support::make_current_gl(16, 16, &gl), "");
  test_support::temp_dir dir;
  TgModelManager m(dir.str() + "/");
  mw::Model small = mw::Box();
  small.materials[0].texture = mw::CheckerTexture(2, 0xFF0000FF, 0x0000FFFF);
  const std::vector<uint8_t> box = mw::Write(small);
  // A damaged file is refused with its reason and leaves nothing behind.
  std::vector<uint8_t> bad = box;
  bad[0] = 3;
  ModelFileError e = ModelFileError::kNone;
  EXPECT_FALSE(m.AddModel("bad", bad.data(), bad.size(), &e));
  EXPECT_EQ(e, ModelFileError::kBadWidth);
  EXPECT_EQ(m.GetModel("bad"), nullptr);
  EXPECT_EQ(m.FreeTextureNames(), TgModelManager::kTextureNames);
  // One texture each: the pool holds 1,400 models; the next one sends the
  // oldest away.
  for (int i = 0; i <= TgModelManager::kTextureNames; ++i)
    ASSERT_TRUE(m.AddModel("m" + std::to_string(i), box.data(), box.size())) << i;
  // The loop adds 1,401 models, m0 to m1400. The first 1,400 use up the pool, and m1400 gets a
  // name only because m0 is dropped. The names below are written out, so they must change together
  // with kTextureNames.
  EXPECT_EQ(m.ModelCount(), static_cast<size_t>(TgModelManager::kTextureNames));
  EXPECT_EQ(m.FreeTextureNames(), 0);
  EXPECT_EQ(m.GetModel("m0"), nullptr);
  EXPECT_NE(m.GetModel("m1"), nullptr);
  EXPECT_NE(m.GetModel("m1400"), nullptr);
  EXPECT_NE(m.GetModel("m1400")->object.materials[0].textureSlot, 0u);
  // Replacing a model gives its old texture name back first.
  ASSERT_TRUE(m.AddModel("m1", box.data(), box.size()));
  EXPECT_EQ(m.ModelCount(), static_cast<size_t>(TgModelManager::kTextureNames));
  // m2 is the next oldest after m1. Its presence shows that the replacement reused m1's own name
  // and pushed no other model out, though no name was free.
  EXPECT_NE(m.GetModel("m2"), nullptr);
}

}  // namespace
