/*
 * Turns 32-bit BMP bytes or raw pixel arrays into pictures, moves pictures to and from PNG files
 * through libpng, and judges a drawing against a golden PNG. The comparison ties the PNG parts
 * together: it writes the golden when asked to or when none exists, else loads it and compares
 * channel by channel. Only the low 24 bits of a pixel count, so alpha takes no part. The functions
 * share no state, and the environment variables are read anew on each comparison.
 */
#include "tests/support/common/picture.hpp"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace test_support {

namespace {

// Built byte by byte, so the result depends neither on the host's byte order nor on the alignment
// of p: bytes 78 56 34 12 give 0x12345678.
uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

struct file_closer {
  std::FILE* f;
  ~file_closer() {
    if (f != nullptr) std::fclose(f);
  }
};

}  // namespace

bool picture_from_bmp(const unsigned char* b, std::size_t size, picture& out) {
  // 54 bytes are the 14-byte file header and the 40-byte info header, so the fixed offsets read
  // below stay inside the buffer.
  if (b == nullptr || size < 54 || b[0] != 'B' || b[1] != 'M') return false;
  const uint32_t offset = le32(b + 10);
  const int32_t w = static_cast<int32_t>(le32(b + 18));
  const int32_t h = static_cast<int32_t>(le32(b + 22));
  const uint32_t compression = le32(b + 30);
  // A negative height marks a top-down file. INT32_MIN is refused because its positive counterpart
  // does not fit the int that holds the height.
  if (le16(b + 28) != 32 || (compression != 0 && compression != 3) || w <= 0 || h == 0 || h == INT32_MIN) return false;
  const int64_t rows = h < 0 ? -int64_t(h) : h;
  // Cannot wrap: both factors are below 2^31, so the product times 4 stays under 2^64.
  const uint64_t bytes = uint64_t(w) * uint64_t(rows) * 4;
  // The offset is checked first, so size - offset cannot wrap below zero.
  if (offset > size || bytes > size - offset) return false;
  out.width = w;
  out.height = static_cast<int>(rows);
  out.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(rows));
  for (int64_t y = 0; y < rows; ++y) {
    // A bottom-up file stores its last row first: with h = 3, output row 0 comes from stored row
    // 2.
    const int64_t src = h < 0 ? y : rows - 1 - y;
    // Rows of 4-byte pixels already end on the 4-byte boundary BMP asks for, so there is no
    // padding to skip.
    const unsigned char* row = b + offset + static_cast<std::size_t>(src) * static_cast<std::size_t>(w) * 4;
    for (int x = 0; x < w; ++x) out.pixels[static_cast<std::size_t>(y) * w + x] = le32(row + 4 * x) & 0xFFFFFFu;
  }
  return true;
}

// The caller must supply width * height values, rows top first; their top bytes are cleared.
picture picture_from_pixels(const uint32_t* pixels, int width, int height) {
  picture p;
  p.width = width;
  p.height = height;
  p.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = pixels[i] & 0xFFFFFFu;
  return p;
}

bool write_png(const std::filesystem::path& path, const picture& p) {
  if (p.width <= 0 || p.height <= 0) return false;
  file_closer f{std::fopen(path.string().c_str(), "wb")};
  if (f.f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this setjmp, so a failure in a later png call ends
  // in this cleanup branch. It must be set before the first of them.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f.f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(p.width) * 3);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const uint32_t c = p.at(x, y);
      // The casts keep the low 8 bits: 0x00123456 is written as 0x12, 0x34, 0x56.
      row[3 * x] = static_cast<png_byte>(c >> 16);
      row[3 * x + 1] = static_cast<png_byte>(c >> 8);
      row[3 * x + 2] = static_cast<png_byte>(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool read_png(const std::filesystem::path& path, picture& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.string().c_str())) return false;
  // Asks libpng to convert whatever the file holds to 8-bit RGB. PNG_IMAGE_SIZE depends on the
  // format, so this comes before the buffer is sized.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> buffer(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    out.pixels[i] = uint32_t(buffer[3 * i]) << 16 | uint32_t(buffer[3 * i + 1]) << 8 | buffer[3 * i + 2];
  }
  return true;
}

std::string compare_golden(const picture& actual, const std::filesystem::path& golden, int tolerance,
                           std::size_t max_off_pixels) {
  const char* update = std::getenv("VEXA_UPDATE_GOLDEN");
  std::error_code ec;
  const bool missing = !std::filesystem::exists(golden, ec);
  if ((update != nullptr && std::strcmp(update, "1") == 0) || missing) {
    std::filesystem::create_directories(golden.parent_path(), ec);
    if (!write_png(golden, actual)) return "could not write golden " + golden.string();
    // A golden that did not exist is reported even though it was written, also in update mode, so
    // only replacing an existing one passes silently.
    return missing ? "golden " + golden.string() + " was missing and has been written" : std::string();
  }
  picture want;
  if (!read_png(golden, want)) return "could not read golden " + golden.string();
  std::string result;
  if (want.width != actual.width || want.height != actual.height) {
    result = "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", golden " +
             std::to_string(want.width) + "x" + std::to_string(want.height);
  } else {
    std::size_t off = 0;
    int worst = 0, wx = 0, wy = 0;
    for (int y = 0; y < want.height; ++y) {
      for (int x = 0; x < want.width; ++x) {
        const uint32_t a = actual.at(x, y), b = want.at(x, y);
        int d = 0;
        // The distance of two pixels is their largest channel difference: 0x102030 against
        // 0x10262E gives 0, 6 and 2, so 6, which a tolerance of 8 accepts.
        for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
        if (d > tolerance) ++off;
        // The strict comparison keeps the first of equally bad pixels, in row order.
        if (d > worst) {
          worst = d;
          wx = x;
          wy = y;
        }
      }
    }
    if (off > max_off_pixels) {
      result = std::to_string(off) + " pixels differ by more than " + std::to_string(tolerance) + " (worst " +
               std::to_string(worst) + " at " + std::to_string(wx) + "," + std::to_string(wy) + ")";
    }
  }
  if (!result.empty()) {
    const char* dir = std::getenv("VEXA_PICTURE_OUT");
    const std::filesystem::path out =
        std::filesystem::path(dir != nullptr ? dir : std::filesystem::temp_directory_path(ec).string()) /
        ("actual_" + golden.filename().string());
    // The path is added only when the picture was written; a failed write leaves the difference
    // itself as the result.
    if (write_png(out, actual)) result += "; actual picture in " + out.string();
  }
  return result;
}

}  // namespace test_support
