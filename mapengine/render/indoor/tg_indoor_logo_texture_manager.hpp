#pragma once
// A small most-recently-used store of indoor logo textures: a fixed number
// of entries (file name of up to 20 characters, GL texture name, width,
// height), the most recent first. A logo not held is read from
// "<folder>/<name>": only gzip-packed texture files are taken (the engine's
// texture container, see tg_texture_file.hpp); it goes into the least
// recently used entry, whose texture is deleted, and that entry moves to
// the front.
//
// Logo names come with indoor data, so a name is a plain file name inside
// the folder: no separators, no "..", no leading dot, at most 20 characters.
// Files above 4 MiB are not read. Nothing in the engine makes one yet.
//
// GL thread only (textures are made and deleted there).

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

struct TgIndoorLogoTextureItem {
  char name[21] = {};  // empty: an unused entry
  uint32_t texture = 0;
  int width = 0;
  int height = 0;
};

class TgIndoorLogoTextureManager {
 public:
  static constexpr size_t kNameLength = 20;
  static constexpr size_t kMaxFileBytes = 4u << 20;

  // `count` entries (at least 1) for logos in `folder`.
  TgIndoorLogoTextureManager(int count, const std::string& folder);
  ~TgIndoorLogoTextureManager();
  TgIndoorLogoTextureManager(const TgIndoorLogoTextureManager&) = delete;
  TgIndoorLogoTextureManager& operator=(const TgIndoorLogoTextureManager&) = delete;

  // The entry of the logo, now the most recent; none for a bad name or a
  // file that is missing, too large, not gzip data or not a texture (the
  // entries stay as they were).
  const TgIndoorLogoTextureItem* getLogoTextureItem(const char* name);
  // Deletes every texture and empties the entries.
  void releaseAll();

  // Entries, most recent first.
  const std::list<TgIndoorLogoTextureItem>& items() const { return m_items; }
  static bool ValidLogoName(const char* name);

 private:
  std::string m_folder;
  std::list<TgIndoorLogoTextureItem> m_items;
};
