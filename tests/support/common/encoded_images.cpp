/*
 * Encodes raw pixels as PNG or JPEG and bytes as gzip, wholly in memory, and draws a patterned
 * picture that can be fed to the encoders. The pixel buffers are packed rows without padding, so
 * width times channels is the length of a row.
 */
#include "tests/support/common/encoded_images.hpp"

#include <zlib.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace test_support {

std::string encode_png(int width, int height, int channels, const std::vector<uint8_t>& pixels) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = channels == 4 ? PNG_FORMAT_RGBA : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  // Given no buffer, libpng only works out the size needed; the second call then writes into a
  // string of that size. The row stride of 0 stands for packed rows. A failure in either pass
  // gives an empty string.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

std::string encode_jpeg(int width, int height, int channels, const std::vector<uint8_t>& pixels, int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  // libjpeg's standard handler prints the message and exits the process on a fatal error, so no
  // failure is returned to the caller.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer, libjpeg allocates the memory itself and may replace it as the
  // output grows. The pointer and size are final only after jpeg_finish_compress(), and the buffer
  // is then ours to free.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = channels;
  cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines() moves next_scanline on, which is what ends this loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + static_cast<size_t>(cinfo.next_scanline) * width * channels);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return out;
}

std::vector<uint8_t> tile_pixels(int channels, uint8_t tint) {
  std::vector<uint8_t> p(256u * 256u * static_cast<size_t>(channels));
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t* px = &p[(static_cast<size_t>(y) * 256 + x) * channels];
      // At x = 100, y = 85 the distance is 15, so the pixel is in the band and gets 250; at y = 80
      // it is 20, so red is 100 and green 80.
      const bool band = std::abs(x - y) < 20;
      px[0] = band ? 250 : static_cast<uint8_t>(x);
      if (channels >= 3) {
        px[1] = band ? 250 : static_cast<uint8_t>(y);
        px[2] = tint;
      }
      // Alpha runs from 255 at x = 0 down to 128 at x = 255, band included.
      if (channels == 4) px[3] = static_cast<uint8_t>(255 - x / 2);
    }
  }
  return p;
}

std::vector<uint8_t> gzip_bytes(const std::vector<uint8_t>& in) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case up front lets a single deflate() call with Z_FINISH complete the
  // stream.
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())) + 32);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace test_support
