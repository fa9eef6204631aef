/*
 * Stores RGBA frames as PNG files, loads them back through libpng's row interface, and compares a
 * frame with its golden file. Loading brings the various PNG colour types to four bytes per pixel,
 * so the comparison can walk both buffers with one index. Unless the golden is being updated, a
 * mismatch or an unreadable golden leaves pictures in the temporary folder and returns a message
 * naming them. Alpha counts in the comparison, but not when pixels near a colour are counted.
 */
#include "tests/support/common/png_golden.hpp"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace test_support {

namespace {

struct file_closer {
  void operator()(FILE* f) const {
    if (f != nullptr) fclose(f);
  }
};

}  // namespace

bool write_png(const std::filesystem::path& p, const rgba_image& image) {
  // The row pointers below are computed from width and height alone, so a buffer of another size
  // is refused before libpng could read past its end.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    return false;
  }
  std::unique_ptr<FILE, file_closer> f(fopen(p.c_str(), "wb"));
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // setjmp is reached only once both structures exist. Errors in the png calls below jump back
  // here and take the cleanup branch.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width) * 4);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Until the size check has passed, a false return leaves the image untouched; a libpng error after
// that leaves it resized and perhaps partly filled.
bool read_png(const std::filesystem::path& p, rgba_image* image) {
  std::unique_ptr<FILE, file_closer> f(fopen(p.c_str(), "rb"));
  if (f == nullptr || image == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return false;
  }
  png_init_io(png, f.get());
  png_read_info(png, info);
  // Together these turn palette, low-depth grey, 16-bit and RGB input into 8-bit RGBA. The filler
  // supplies an opaque alpha where the file has none.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  // Makes the row size reported below describe the converted rows instead of those in the file.
  png_read_update_info(png, info);
  const int w = static_cast<int>(png_get_image_width(png, info));
  const int h = static_cast<int>(png_get_image_height(png, info));
  // The limit of 8192 each way caps the pixel buffer at 8192 * 8192 * 4 bytes, 256 MiB. The row
  // size check confirms that the conversions gave four bytes per pixel.
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192 || png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  image->width = w;
  image->height = h;
  image->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  // The rows point into the pixel buffer, which must not be resized until the image is read.
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = image->pixels.data() + static_cast<size_t>(y) * w * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

int count_pixels_near(const rgba_image& image, int r, int g, int b, int tolerance) {
  int n = 0;
  // Limits are inclusive: r = 200 with tolerance 10 accepts red from 190 to 210.
  for (size_t i = 0; i + 3 < image.pixels.size(); i += 4)
    n += std::abs(image.pixels[i] - r) <= tolerance && std::abs(image.pixels[i + 1] - g) <= tolerance &&
         std::abs(image.pixels[i + 2] - b) <= tolerance;
  return n;
}

std::string compare_with_golden(const std::filesystem::path& golden, const rgba_image& actual, int tolerance,
                                double max_bad_fraction) {
  const char* update = std::getenv("VEXA_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    // The golden's folder must already exist, since opening a file does not create it.
    return write_png(golden, actual) ? std::string() : "cannot write " + golden.string();
  }
  const std::filesystem::path out = std::filesystem::temp_directory_path() / (golden.stem().string() + ".actual.png");
  rgba_image expected;
  if (!read_png(golden, &expected)) {
    write_png(out, actual);
    return "cannot read golden " + golden.string() + "; actual written to " + out.string();
  }
  if (expected.width != actual.width || expected.height != actual.height) {
    write_png(out, actual);
    return "size differs from " + golden.string() + "; actual written to " + out.string();
  }
  size_t bad = 0;
  // The sizes agree here, so one index serves both buffers, provided the actual pixel array
  // matches its own width and height.
  for (size_t i = 0; i < actual.pixels.size(); i += 4) {
    for (size_t c = 0; c < 4; ++c) {
      if (std::abs(int(actual.pixels[i + c]) - int(expected.pixels[i + c])) > tolerance) {
        ++bad;
        // One channel is enough, and a pixel counts once however many channels are off.
        break;
      }
    }
  }
  const double fraction = static_cast<double>(bad) / static_cast<double>(actual.pixels.size() / 4);
  // Equality still passes: 50 bad pixels in a 100x100 frame give 0.005, which a limit of 0.005
  // accepts.
  if (fraction > max_bad_fraction) {
    write_png(out, actual);
    rgba_image diff = expected;
    for (size_t i = 0; i < diff.pixels.size(); i += 4) {
      bool differs = false;
      for (size_t c = 0; c < 4; ++c)
        differs = differs || std::abs(int(actual.pixels[i + c]) - int(expected.pixels[i + c])) > tolerance;
      // Matching channels are squeezed from 0..255 into 160..245, pale enough for the pure red of
      // differing pixels to stand out.
      for (size_t c = 0; c < 3; ++c) diff.pixels[i + c] = uint8_t(differs ? (c == 0 ? 255 : 0) : 160 + expected.pixels[i + c] / 3);
      diff.pixels[i + 3] = 255;
    }
    const std::filesystem::path diff_out =
        std::filesystem::temp_directory_path() / (golden.stem().string() + ".diff.png");
    write_png(diff_out, diff);
    return std::to_string(bad) + " pixels differ from " + golden.string() + "; actual written to " + out.string() +
           ", differences to " + diff_out.string();
  }
  return {};
}

// An empty VEXA_SOURCE_DIR counts as unset. An absolute argument replaces the root, as path's
// operator/ does.
std::filesystem::path source_path(const std::string& relative) {
  const char* root = std::getenv("VEXA_SOURCE_DIR");
  return std::filesystem::path(root != nullptr && *root != '\0' ? root : VEXA_TEST_SOURCE_DIR) / relative;
}

}  // namespace test_support
