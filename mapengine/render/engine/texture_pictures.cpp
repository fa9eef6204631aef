/*
 * Decodes PNG files, gzipped or plain, and keeps the results in a list ordered by last use. Find
 * looks under the lock, decodes without it, then locks again to store the picture, so a slow
 * decode does not hold up other threads. The shared pointers keep a picture alive for its users
 * after it leaves the list.
 */
#include "mapengine/render/engine/texture_pictures.hpp"

#include <cstdlib>

#include "mapengine/base/base_inflate.hpp"

TgTexturePictures& TgTexturePictures::Shared() {
  static TgTexturePictures* pictures = new TgTexturePictures;  // used until the process ends
  return *pictures;
}

std::shared_ptr<const platform::graphics::image> TgTexturePictures::Find(std::string_view file, bool* decoded) {
  if (decoded != nullptr) *decoded = false;
  const bool keepable = file.size() <= kMaxFileBytes;
  if (keepable) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
      if (it->file != file) continue;
      // Moves the entry to the front without copying it, which keeps the back the one used longest
      // ago.
      m_kept.splice(m_kept.begin(), m_kept, it);
      return m_kept.front().picture;
    }
  }
  // gzip is unpacked first.
  unsigned char* unpacked = nullptr;
  size_t unpackedLength = 0;
  std::string_view data = file;
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  if (file.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    if (Vexabase_Gzdecompress(bytes, file.size(), &unpacked, &unpackedLength) != 0) return nullptr;
    data = std::string_view(reinterpret_cast<const char*>(unpacked), unpackedLength);
  }
  std::optional<platform::graphics::image> image = platform::graphics::decode_png(data);
  // Only now, because data may point into this buffer; for plain files it is null and free does
  // nothing.
  std::free(unpacked);
  if (!image) return nullptr;
  if (decoded != nullptr) *decoded = true;
  auto picture = std::make_shared<const platform::graphics::image>(std::move(*image));
  const std::size_t size = picture->rgba.size();
  if (!keepable || size > kMaxPictureBytes) return picture;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Another thread may have kept the same file meanwhile.
  for (const Kept& k : m_kept)
    if (k.file == file) return k.picture;
  m_kept.push_front(Kept{std::string(file), picture});
  m_bytes += size;
  // Three pictures of 3 MB make 9 MB, so the last goes and 6 MB stay. The new picture itself
  // always stays, since kMaxPictureBytes is below kMaxTotalBytes.
  while (m_kept.size() > kMaxPictures || m_bytes > kMaxTotalBytes) {
    m_bytes -= m_kept.back().picture->rgba.size();
    m_kept.pop_back();
  }
  return picture;
}

std::size_t TgTexturePictures::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_kept.size();
}

std::size_t TgTexturePictures::TotalBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bytes;
}

void TgTexturePictures::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_kept.clear();
  m_bytes = 0;
}
