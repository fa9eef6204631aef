#include "platform/graphics/image.hpp"

#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>

namespace platform::graphics {

std::optional<image> decode_png(std::string_view bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    png_image_free(&png);
    return std::nullopt;
  }
  if (png.width == 0 || png.height == 0 || png.width > kMaxImageSide || png.height > kMaxImageSide) {
    png_image_free(&png);
    return std::nullopt;
  }
  // Even at one bit a pixel a picture needs (width / 8 + 1) bytes a row
  // before compression, and deflate shrinks by at most 1032:1; a header
  // promising more than the file can hold is refused before its pixel
  // memory is taken (a valid file never is).
  const std::uint64_t least_raw = std::uint64_t(png.height) * ((std::uint64_t(png.width) + 7) / 8 + 1);
  if (least_raw > std::uint64_t(bytes.size()) * 1100) {
    png_image_free(&png);
    return std::nullopt;
  }
  png.format = PNG_FORMAT_RGBA;
  image out;
  out.width = static_cast<int>(png.width);
  out.height = static_cast<int>(png.height);
  out.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  png_image_free(&png);
  return out;
}

std::optional<image> load_png(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // A picture file larger than this cannot hold a picture we accept.
  constexpr std::streamoff kMaxFile = std::streamoff(64) << 20;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > kMaxFile) return std::nullopt;
  in.seekg(0);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), size)) return std::nullopt;
  return decode_png(bytes);
}

namespace {

bool encodable(const image& picture) {
  return picture.width > 0 && picture.height > 0 && picture.width <= kMaxImageSide && picture.height <= kMaxImageSide &&
         picture.rgba.size() == static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4;
}

png_image png_for(const image& picture) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(picture.width);
  png.height = static_cast<png_uint_32>(picture.height);
  png.format = PNG_FORMAT_RGBA;
  return png;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_png(const image& picture) {
  if (!encodable(picture)) return std::nullopt;
  png_image png = png_for(picture);
  // One pass into room for the largest file the picture can give (deflate
  // never grows data by more than a few bytes a block), rather than a pass
  // that only measures and a second that writes. The room is not cleared:
  // the pages the file does not reach are never touched, so they take no
  // memory; the file is then copied out at its own size.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
  if (size == 0) return std::nullopt;
  std::unique_ptr<std::uint8_t[]> room(new (std::nothrow) std::uint8_t[size]);
  if (!room || !png_image_write_to_memory(&png, room.get(), &size, 0, picture.rgba.data(), 0, nullptr) ||
      size == 0) {
    png_image_free(&png);
    return std::nullopt;
  }
  png_image_free(&png);
  return std::vector<std::uint8_t>(room.get(), room.get() + size);
}

bool save_png(const std::filesystem::path& path, const image& picture) {
  if (!encodable(picture)) return false;
  // Compressed row by row straight into a file beside the target, which
  // then takes the target's place: no copy of the whole file in memory, and
  // a write that fails leaves what the target held before.
  std::filesystem::path part = path;
  part += ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (f == nullptr) return false;
  png_image png = png_for(picture);
  bool ok = png_image_write_to_stdio(&png, f, 0, picture.rgba.data(), 0, nullptr) != 0;
  png_image_free(&png);
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(part, path, ec);
  if (!ok || ec) {
    std::filesystem::remove(part, ec);
    return false;
  }
  return true;
}

}  // namespace platform::graphics
