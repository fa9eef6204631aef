/*
 * Renders one small textured box to a PNG and reports the outcome as a line of text. The model
 * makes a round trip: it is written to a file, loaded back by name through the model manager, then
 * drawn with fixed-function GL from the loaded vertex and index arrays. The GL context has to be
 * current before the drawing starts, and the pixels are read back once it has finished, then
 * shrunk and saved.
 */
#include "examples/indoor_model.hpp"

#include <GLES/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "mapengine/render/model/tg_model_manager.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "platform/graphics/image.hpp"
#include "tools/indoor/model_writer.hpp"

namespace indoor_example {

namespace fs = std::filesystem;

namespace {

// The picture `side` pixels square from one `factor` times as large: each
// pixel the mean of its factor x factor block, so the model's edges and the
// checker's squares come out smooth rather than in steps.
std::vector<std::uint8_t> Downsampled(const std::vector<std::uint8_t>& big, int side, int factor) {
  const int bigSide = side * factor;
  std::vector<std::uint8_t> small(static_cast<size_t>(side) * side * 4, 0);
  // A buffer shorter than expected gives an all-zero picture of the right size instead of a read
  // past its end.
  if (big.size() < static_cast<size_t>(bigSide) * bigSide * 4) return small;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      int sum[4] = {0, 0, 0, 0};
      for (int dy = 0; dy < factor; ++dy) {
        for (int dx = 0; dx < factor; ++dx) {
          const size_t at = (static_cast<size_t>(y * factor + dy) * bigSide + static_cast<size_t>(x * factor + dx)) * 4;
          for (int k = 0; k < 4; ++k) sum[k] += big[at + k];
        }
      }
      const size_t to = (static_cast<size_t>(y) * side + static_cast<size_t>(x)) * 4;
      // Adding half the block rounds to the nearest value: with factor 3, a sum of 13 gives 17 / 9
      // = 1 and a sum of 14 gives 18 / 9 = 2.
      for (int k = 0; k < 4; ++k) small[to + k] = static_cast<std::uint8_t>((sum[k] + factor * factor / 2) / (factor * factor));
    }
  }
  return small;
}

}  // namespace

bool DrawModel(const fs::path& out, std::string* line) {
  // Drawn three times as large and scaled down: the offscreen context has no
  // multisampling.
  constexpr int kPicture = 512;
  constexpr int kSuper = 3;
  constexpr int kSide = kPicture * kSuper;
  std::string error;
  std::unique_ptr<platform::gl::offscreen_context> gl = platform::gl::offscreen_context::create(kSide, kSide, &error);
  if (!gl || !gl->make_current()) {
    *line = "model.png: no GL context (" + error + ")";
    return false;
  }
  // The model file goes into the model store, as a download would put it.
  const fs::path root = out / "data" / "";
  fs::create_directories(root);
  TgModelManager models(root.string());
  const std::vector<uint8_t> file = model_writer::Write(model_writer::Box());
  {
    // The inner scope closes the stream, so the bytes are out of its buffer before the manager
    // loads the file.
    std::ofstream f(fs::path(models.StoreFolder()) / "box", std::ios::binary);
    f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  ModelFileError why = ModelFileError::kNone;
  if (!models.AddModelFromStore("box", &why)) {
    *line = std::string("model.png: the model did not load (") + ToString(why) + ")";
    return false;
  }
  const CObjectFile* model = models.GetModel("box");
  const CObject3D& o = model->object;

  // The example's own drawing: a perspective view of the box, turned.
  glViewport(0, 0, kSide, kSide);
  glClearColor(0.93f, 0.95f, 0.97f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustumf(-0.5f, 0.5f, -0.5f, 0.5f, 1.0f, 10.0f);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // GL applies these calls to a vertex in reverse: offset, scale, turn about y, tilt about x, then
  // the push 2.6 units back, which lands between the near plane at 1 and the far plane at 10.
  glTranslatef(0, 0, -2.6f);
  glRotatef(28, 1, 0, 0);
  glRotatef(-35, 0, 1, 0);
  glScalef(o.geometry.scale[0], o.geometry.scale[1], o.geometry.scale[2]);
  glTranslatef(o.geometry.offset[0], o.geometry.offset[1], o.geometry.offset[2]);
  glEnable(GL_TEXTURE_2D);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  size_t triangles = 0;
  for (const CSubMesh& s : o.subMeshes) {
    if (o.meshes.empty()) break;
    const CMesh& mesh = o.meshes[0];
    // A material index out of range falls back to texture name 0.
    const uint32_t texture = s.materialIndex < o.materials.size() ? o.materials[s.materialIndex].textureSlot : 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    // A vertex is five floats, 20 bytes: three for the position, then two for the texture. GL
    // keeps just the pointers, so the array must outlive the draw calls below.
    glVertexPointer(3, GL_FLOAT, 20, mesh.vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 20, mesh.vertices.data() + 3);
    std::vector<uint16_t> indices;
    for (uint32_t i : s.indices)
      if (i < mesh.vertexCount) indices.push_back(static_cast<uint16_t>(i));
    // Each face a little darker the more it turns away from the light.
    for (size_t k = 0; k + 5 < indices.size(); k += 6) {
      // The shade follows the face's place in the index list: 1.0, 0.88, 0.76, then 1.0 again for
      // the fourth face.
      const float shade = 1.0f - 0.12f * static_cast<float>((k / 6) % 3);
      glColor4f(shade, shade, shade, 1);
      glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices.data() + k);
    }
    triangles += indices.size() / 3;
  }
  glFinish();
  platform::graphics::image picture;
  picture.width = kPicture;
  picture.height = kPicture;
  picture.rgba = Downsampled(gl->read_pixels(), kPicture, kSuper);
  const fs::path target = out / "model.png";
  const bool written = platform::graphics::save_png(target, picture);
  char text[256];
  std::snprintf(text, sizeof(text),
                "model.png      \"%s\": %zu bytes, %zu material (%s, texture %u), %zu mesh of %u vertices, %zu "
                "triangles -> %s",
                o.name.c_str(), file.size(), o.materials.size(), o.materials.empty() ? "-" : o.materials[0].textureFile.c_str(),
                o.materials.empty() ? 0u : o.materials[0].textureSlot, o.meshes.size(),
                o.meshes.empty() ? 0u : o.meshes[0].vertexCount, triangles, written ? target.c_str() : "(not written)");
  *line = text;
  // Six faces of two triangles make 12, so a box that lost indices fails even when its picture was
  // saved.
  return written && triangles == 12;
}

}  // namespace indoor_example
