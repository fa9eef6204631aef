/*
 * Turns a logo file name into a GL texture and keeps a fixed set of them in a list ordered by
 * recent use. A lookup checks the name, scans the list, and on a miss reads, decodes and uploads
 * the file before it gives up the oldest entry. Entries are reused in place and moved by relinking
 * list nodes, so the list keeps the length the constructor gave it.
 */
#include "mapengine/render/indoor/tg_indoor_logo_texture_manager.hpp"

#include <GLES/gl.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "mapengine/render/layer/tg_texture_file.hpp"

namespace {

// The file's bytes, or false when it cannot be opened, is not a regular
// file or holds more than `limit` bytes.
bool ReadLogoFile(const std::string& path, size_t limit, std::vector<uint8_t>* out) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return false;
  out->clear();
  uint8_t chunk[16384];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, f.get());
    if (n == 0) break;
    if (out->size() + n > limit) return false;
    out->insert(out->end(), chunk, chunk + n);
  }
  // A zero read means end of file or an error; a directory, for one, can open on Linux and then
  // fail to read.
  return std::ferror(f.get()) == 0;
}

}  // namespace

bool TgIndoorLogoTextureManager::ValidLogoName(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '.') return false;
  // Looks at no more than 21 bytes, so an overlong name is refused before strstr scans it.
  const size_t n = strnlen(name, kNameLength + 1);
  if (n > kNameLength) return false;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return std::strstr(name, "..") == nullptr;
}

TgIndoorLogoTextureManager::TgIndoorLogoTextureManager(int count, const std::string& folder)
    : m_folder(folder), m_items(static_cast<size_t>(count > 0 ? count : 1)) {}

TgIndoorLogoTextureManager::~TgIndoorLogoTextureManager() { releaseAll(); }

const TgIndoorLogoTextureItem* TgIndoorLogoTextureManager::getLogoTextureItem(const char* name) {
  if (!ValidLogoName(name)) return nullptr;
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if (it->name[0] != '\0' && std::strcmp(it->name, name) == 0) {
      m_items.splice(m_items.begin(), m_items, it);
      return &m_items.front();
    }
  }
  std::string path = m_folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  std::vector<uint8_t> bytes;
  if (!ReadLogoFile(path, kMaxFileBytes, &bytes)) return nullptr;
  // Logos are always gzip-packed.
  if (bytes.size() < 2 || bytes[0] != 0x1F || bytes[1] != 0x8B) return nullptr;
  TgTextureImage image;
  if (TgReadTextureFile(bytes.data(), bytes.size(), &image) != kTextureFileOk) return nullptr;
  const uint32_t texture = TgUploadTexture(image);
  if (texture == 0) return nullptr;
  // Reached after a successful upload, so the failures above leave the store unchanged. A pointer
  // returned earlier for this entry now shows the new logo.
  TgIndoorLogoTextureItem& last = m_items.back();
  if (last.texture != 0) glDeleteTextures(1, &last.texture);
  last = TgIndoorLogoTextureItem{};
  // No terminator is copied: the entry was just zeroed, and a name of at most 20 bytes leaves its
  // last byte zero.
  std::memcpy(last.name, name, std::strlen(name));
  last.texture = texture;
  last.width = static_cast<int>(image.width);
  last.height = static_cast<int>(image.height);
  m_items.splice(m_items.begin(), m_items, std::prev(m_items.end()));
  return &m_items.front();
}

void TgIndoorLogoTextureManager::releaseAll() {
  for (TgIndoorLogoTextureItem& item : m_items) {
    if (item.texture != 0) glDeleteTextures(1, &item.texture);
    item = TgIndoorLogoTextureItem{};
  }
}
