/*
 * Holds parsed models together with the GL textures uploaded from their materials. AddModel parses
 * first, then drops a model of the same name, evicts the oldest ones while texture names are
 * short, and uploads. The pool name taken for a material is kept in its textureSlot, which is how
 * RemoveModel knows what to return. m_models and m_order change together, and m_used runs parallel
 * to m_names. Construction, adding, removing and destruction all make GL calls.
 */
#include "mapengine/render/model/tg_model_manager.hpp"

#include <GLES/gl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "mapengine/render/layer/tg_texture_file.hpp"

namespace fs = std::filesystem;

namespace {

bool EndsWithPvr(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
  // char may hold.
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".pvr";
}

}  // namespace

// Keeps a name to a single path component when it is joined to the store folder: no separators, no
// leading dot, and "a.b" passes while "a..b" does not.
bool TgModelManager::ValidModelName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
  return name.find("..") == std::string::npos;
}

TgModelManager::TgModelManager(const std::string& dataRoot) {
  if (!dataRoot.empty()) {
    // "model" is appended to the root as plain text, so the root needs its trailing slash:
    // "/data/" gives "/data/model/models".
    const fs::path store = fs::path(dataRoot + "model") / "models";
    std::error_code ec;
    fs::create_directories(store, ec);
    // If the folders cannot be made, m_store stays empty and AddModelFromStore refuses every name.
    if (!ec) m_store = store.string();
  }
  // Names GL does not fill in stay 0, and the pool methods pass over zeros.
  m_names.assign(kTextureNames, 0);
  m_used.assign(kTextureNames, 0);
  glGenTextures(kTextureNames, m_names.data());
}

TgModelManager::~TgModelManager() {
  while (!m_order.empty()) RemoveModel(m_order.front());
  glDeleteTextures(kTextureNames, m_names.data());
}

int TgModelManager::FreeTextureNames() const {
  int n = 0;
  for (size_t i = 0; i < m_names.size(); ++i)
    if (m_used[i] == 0 && m_names[i] != 0) ++n;
  return n;
}

uint32_t TgModelManager::TakeTextureName() {
  for (size_t i = 0; i < m_names.size(); ++i) {
    if (m_used[i] == 0 && m_names[i] != 0) {
      m_used[i] = 1;
      return m_names[i];
    }
  }
  return 0;
}

// Giving back 0, an unknown name or the same name twice does no harm. RemoveModel relies on this,
// as several sub-meshes can share a material.
void TgModelManager::GiveBack(uint32_t name) {
  for (size_t i = 0; i < m_names.size(); ++i)
    if (m_names[i] == name && name != 0) m_used[i] = 0;
}

bool TgModelManager::AddModel(const std::string& name, const uint8_t* data, size_t length, ModelFileError* error) {
  if (!ValidModelName(name) || data == nullptr || length < 8) {
    if (error != nullptr) *error = ModelFileError::kTruncated;
    return false;
  }
  auto model = std::make_unique<CObjectFile>();
  if (!model->Load(data, length, error)) return false;
  // Done only after the parse succeeded, so a bad file leaves the old model in place. Its texture
  // names are then free for the new one.
  RemoveModel(name);
  // The oldest models make room for this one's textures.
  while (!m_order.empty() && static_cast<int>(model->object.materials.size()) > FreeTextureNames()) {
    // Counts one name per material, even those that will need none. With no models left the loop
    // ends, and materials that find no free name keep slot 0.
    RemoveModel(m_order.front());
  }
  const bool mipmapped = model->object.material.state104 != 0;
  for (CMaterial& m : model->object.materials) {
    // The slot read from the file must not survive, or RemoveModel would take it for a name from
    // this pool.
    m.textureSlot = 0;
    if (!EndsWithPvr(m.textureFile)) continue;
    TgTextureImage image;
    if (TgReadTextureFile(m.textureBytes.data(), m.textureBytes.size(), &image) == kTextureFileOk) {
      const uint32_t texture = TakeTextureName();
      if (texture != 0) {
        glBindTexture(GL_TEXTURE_2D, texture);
        // With GL's default alignment of 4, rows whose byte size is not a multiple of four would
        // be read with padding.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        uint32_t w = image.width, h = image.height;
        for (size_t level = 0; level < image.levels.size(); ++level) {
          glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(image.format),
                       static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, image.format, GL_UNSIGNED_BYTE,
                       image.levels[level].data());
          // Each side halves but stops at 1: 8x2, 4x1, 2x1, 1x1.
          w = w > 1 ? w / 2 : 1;
          h = h > 1 ? h / 2 : 1;
        }
        // Mipmapped sampling only when the file carries the levels for it.
        const bool chain = mipmapped && image.levels.size() > 1;
        // This has to be set even without a chain, because GL's default minifying filter expects
        // mipmaps and would treat the texture as incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, chain ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glBindTexture(GL_TEXTURE_2D, 0);
        m.textureSlot = texture;
      }
    }
    // Swapping with an empty vector releases the memory, which clear() would not. Materials
    // skipped above keep their bytes.
    std::vector<uint8_t>().swap(m.textureBytes);
  }
  m_models[name] = std::move(model);
  m_order.push_back(name);
  processedModels.push_back(name);
  return true;
}

bool TgModelManager::AddModelFromStore(const std::string& name, ModelFileError* error) {
  if (m_store.empty() || !ValidModelName(name)) return false;
  const fs::path file = fs::path(m_store) / name;
  std::error_code ec;
  // symlink_status does not follow links, so a link is refused even when it points to a regular
  // file.
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened yields no bytes, which AddModel rejects as shorter than 8.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return AddModel(name, bytes.data(), bytes.size(), error);
}

void TgModelManager::RemoveModel(const std::string& name) {
  auto it = m_models.find(name);
  if (it == m_models.end()) return;
  const CObject3D& o = it->second->object;
  for (const CSubMesh& s : o.subMeshes)
    if (s.materialIndex < o.materials.size()) GiveBack(o.materials[s.materialIndex].textureSlot);
  for (const CMaterial& m : o.materials) {
    if (m.textureSlot == 0) continue;
    // The texture itself goes with its name's next use; its pixels now.
    const GLuint t = m.textureSlot;
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    GiveBack(m.textureSlot);
  }
  // `o` refers into the model destroyed here, so its textures have to be dealt with first.
  m_models.erase(it);
  m_order.remove(name);
}

// The pointer is good only until the model is removed, replaced, or evicted by a later AddModel.
const CObjectFile* TgModelManager::GetModel(const std::string& name) const {
  auto it = m_models.find(name);
  return it == m_models.end() ? nullptr : it->second.get();
}
