#pragma once
// The built-in textures' pictures, decoded once a process. Every engine a
// process makes (a second map view, a view made again after its host went)
// is handed the same few texture files, and decoding them, the icon sheets
// above all (512 x 1024 pixels from a few kilobytes), is most of the CPU an
// engine's set-up takes. A picture is found by the very bytes it was decoded
// from, so a file that changes is decoded anew.
//
// Bounded: files up to kMaxFileBytes and pictures up to kMaxPictureBytes are
// kept, kMaxPictures of them and kMaxTotalBytes of pixels in all; the one
// used longest ago goes first. Safe to use from any thread.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/graphics/image.hpp"

class TgTexturePictures {
 public:
  static constexpr std::size_t kMaxFileBytes = 64 * 1024;
  static constexpr std::size_t kMaxPictureBytes = 4 * 1024 * 1024;
  static constexpr std::size_t kMaxPictures = 16;
  static constexpr std::size_t kMaxTotalBytes = 8 * 1024 * 1024;

  // The process's pictures.
  static TgTexturePictures& Shared();

  // The picture decoded from `file` (a PNG, or a PNG in gzip), kept or
  // decoded now; null when it decodes to nothing. `decoded`, when given, is
  // set to whether this call decoded it.
  std::shared_ptr<const platform::graphics::image> Find(std::string_view file, bool* decoded = nullptr);

  std::size_t Count() const;
  std::size_t TotalBytes() const;
  void Clear();

 private:
  struct Kept {
    std::string file;
    std::shared_ptr<const platform::graphics::image> picture;
  };
  mutable std::mutex m_mutex;
  std::list<Kept> m_kept;  // the one used last in front
  std::size_t m_bytes = 0;
};
