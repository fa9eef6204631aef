/*
 * Decodes solid tiles, PNG and JPEG held in memory into plain bitmaps, using callbacks that feed
 * libpng and libjpeg from the byte buffer. Both libraries report fatal errors by a long jump back
 * into the decoder that called them, which then destroys its library state and returns nothing.
 * Each decoder checks the sides before it allocates pixels. decode_raster() chooses by length and
 * leading bytes and hands unknown data to the JPEG reader, while decode_image() demands a known
 * signature and widens the result to RGBA.
 */
#include "platform/graphics/raster_image.hpp"

#include <png.h>
#include <setjmp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace platform::graphics {

namespace {

bool SideOk(uint64_t w, uint64_t h, int max_side) {
  return w > 0 && h > 0 && w <= static_cast<uint64_t>(max_side) && h <= static_cast<uint64_t>(max_side);
}

// ---- PNG ----

struct PngReader {
  // The bytes are borrowed and must outlive the decoding. The offset never passes the size, so the
  // subtraction in PngRead() cannot wrap.
  const unsigned char* data;
  size_t size;
  size_t offset;
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  // Compared with what remains, because offset + length could overflow. png_error() does not
  // return, so the copy runs only when enough bytes are left.
  if (r == nullptr || length > r->size - r->offset) png_error(png, "pngReaderCallback failed");
  std::memcpy(out, r->data + r->offset, length);
  r->offset += length;
}

void PngQuiet(png_structp, png_const_charp) {}

// Jumps to the setjmp in decode_png_bitmap(); libpng does not allow an error handler to return.
void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// ---- JPEG ----

constexpr size_t kTransferBuffer = 4096;

// The public part must stay the first member: libjpeg keeps a pointer to it, and the callbacks
// cast that back to the whole struct.
struct JpegSource {
  jpeg_source_mgr pub;
  const JOCTET* data;
  uint32_t length;
  uint32_t offset;
  JOCTET* buffer;
  boolean startOfFile;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Marks that nothing has been delivered yet, so that JpegFill() can tell empty input, an error,
// from input that ran out, a warning.
void JpegInit(j_decompress_ptr cinfo) {
  reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = TRUE;
}

// Hands libjpeg the next chunk through the buffer: 10000 bytes arrive as 4096, 4096 and 1808.
boolean JpegFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  if (src->data != nullptr && src->offset < src->length) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kTransferBuffer, src->length - src->offset));
    std::memcpy(src->buffer, src->data + src->offset, n);
    src->offset += n;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    src->startOfFile = FALSE;
    return TRUE;
  }
  if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
  WARNMS(cinfo, JWRN_JPEG_EOF);
  // Data that ends early ends as if the image ended there.
  src->pub.next_input_byte = kEndOfImage;
  src->pub.bytes_in_buffer = 2;
  return TRUE;
}

// Refills until the rest of the skip lies inside the buffer. With 100 bytes buffered and 5000 to
// skip, 4900 remain, then 804 after a full chunk, and those are stepped over in place. Past the
// end each refill supplies two bytes, so the loop still ends.
void JpegSkip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  if (count <= 0) return;
  while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    JpegFill(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void JpegTerm(j_decompress_ptr) {}

// The source and its buffer come from libjpeg's permanent pool, so jpeg_destroy_decompress() frees
// them, after an error jump as well. The input bytes are not copied here and must stay valid until
// decoding ends.
void jpeg_stdio_buffer_src(j_decompress_ptr cinfo, const JOCTET* bytes, uint32_t length) {
  if (cinfo->src == nullptr) {
    cinfo->src = static_cast<jpeg_source_mgr*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    src->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kTransferBuffer));
  }
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  src->pub.init_source = JpegInit;
  src->pub.fill_input_buffer = JpegFill;
  src->pub.skip_input_data = JpegSkip;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = JpegTerm;
  src->data = bytes;
  src->length = length;
  src->offset = 0;
  // An empty buffer makes the library's first read go through JpegFill().
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
}

// The public part comes first for the same reason as in JpegSource: JpegExit() casts back to reach
// the jump buffer.
struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// libjpeg requires that this handler does not return; its default one ends the process.
void JpegExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegMessage(j_common_ptr) {}  // the tile is refused; nothing is printed

}  // namespace

std::optional<bitmap> decode_solid_tile(std::string_view bytes, int max_side) {
  if (bytes.size() != 8) return std::nullopt;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint64_t w = b[0] | static_cast<uint32_t>(b[1]) << 8;
  const uint64_t h = b[2] | static_cast<uint32_t>(b[3]) << 8;
  if (!SideOk(w, h, max_side)) return std::nullopt;
  bitmap out;
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.channels = 3;
  out.pixels.resize(static_cast<size_t>(w * h * 3));
  for (size_t i = 0; i < out.pixels.size(); i += 3) {
    // The colour is stored blue first: the bytes 02 00 01 00 10 20 30 00 make 2 × 1 pixels of R
    // 0x30, G 0x20, B 0x10. The last byte is not looked at.
    out.pixels[i] = b[6];
    out.pixels[i + 1] = b[5];
    out.pixels[i + 2] = b[4];
  }
  return out;
}

std::optional<bitmap> decode_png_bitmap(std::string_view bytes, int max_side) {
  // The signature is compared but not consumed: the reader starts at offset 0 and libpng reads it
  // again.
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  PngReader reader{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  // What the decoder fills lives on the heap behind a pointer that is not
  // changed after setjmp, so a jump back leaves nothing indeterminate.
  struct Work {
    bitmap out;
    std::vector<png_bytep> rows;
  };
  const std::unique_ptr<Work> work = std::make_unique<Work>();
  bitmap& out = work->out;
  std::vector<png_bytep>& rows = work->rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &reader, PngRead);
  png_read_info(png, info);
  const uint64_t w = png_get_image_width(png, info);
  const uint64_t h = png_get_image_height(png, info);
  if (!SideOk(w, h, max_side)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  // The conversions must be set before png_read_update_info(), which makes the channel count and
  // row size below describe the converted pixels.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  // Rows are packed without gaps, so a longer row than w * channels would make libpng write beyond
  // its slot.
  if ((channels != 3 && channels != 4) || png_get_rowbytes(png, info) != w * static_cast<uint64_t>(channels)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.channels = channels;
  out.pixels.resize(static_cast<size_t>(w * h * static_cast<uint64_t>(channels)));
  rows.resize(static_cast<size_t>(h));
  // Taken after the resize above, since growing the pixels later would leave these pointers
  // dangling.
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = out.pixels.data() + y * w * static_cast<size_t>(channels);
  png_read_image(png, rows.data());
  // Reads on through the end chunk, so a file cut off after its pixels is still refused.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // `out` is a reference into the work object, so without the move the whole bitmap would be
  // copied.
  return std::move(out);
}

std::optional<bitmap> decode_jpeg_bitmap(std::string_view bytes, int max_side) {
  // JpegSource counts in 32 bits, so longer input is refused before the cast below could cut its
  // length.
  if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
  jpeg_decompress_struct cinfo;
  JpegError error;
  // jpeg_std_error() fills in every handler, so the two replacements must come after it.
  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = JpegExit;
  error.pub.output_message = JpegMessage;
  struct Work {
    bitmap out;
    std::vector<uint8_t> row;
  };
  const std::unique_ptr<Work> work = std::make_unique<Work>();
  bitmap& out = work->out;
  std::vector<uint8_t>& row = work->row;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_buffer_src(&cinfo, reinterpret_cast<const JOCTET*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (!SideOk(cinfo.image_width, cinfo.image_height, max_side) ||
      (cinfo.num_components != 1 && cinfo.num_components != 3)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  // These belong between jpeg_read_header(), which resets the decoding parameters to their
  // defaults, and jpeg_start_decompress(), which acts on them.
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.do_block_smoothing = FALSE;
  jpeg_start_decompress(&cinfo);
  const uint64_t w = cinfo.output_width, h = cinfo.output_height;
  const int components = cinfo.output_components;
  if (!SideOk(w, h, max_side) || (components != 1 && components != 3)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.channels = 3;
  out.pixels.resize(static_cast<size_t>(w * h * 3));
  row.resize(static_cast<size_t>(w * static_cast<uint64_t>(components)));
  while (cinfo.output_scanline < cinfo.output_height) {
    // libjpeg advances output_scanline itself as rows are read, so the row number is taken before
    // the call.
    const size_t y = cinfo.output_scanline;
    uint8_t* dst = out.pixels.data() + y * w * 3;
    // RGB rows go straight into the bitmap; grey rows through the row buffer.
    JSAMPROW rows[1] = {components == 3 ? dst : row.data()};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    if (components == 1) {
      for (size_t x = 0; x < w; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = row[x];
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return std::move(out);
}

std::optional<bitmap> decode_raster(std::string_view bytes, int max_side) {
  if (bytes.size() < 8) return std::nullopt;
  if (bytes.size() == 8) return decode_solid_tile(bytes, max_side);
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  // Four bytes are enough to choose; decode_png_bitmap() then checks all eight.
  if (b[0] == 137 && b[1] == 80 && b[2] == 78 && b[3] == 71) return decode_png_bitmap(bytes, max_side);
  return decode_jpeg_bitmap(bytes, max_side);
}

// Unlike decode_raster(), unknown bytes give nothing instead of a try as JPEG.
std::optional<image> decode_image(std::string_view bytes, int max_side) {
  static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const bool png = bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0;
  const bool jpeg = bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                    static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
  if (!png && !jpeg) return std::nullopt;
  std::optional<bitmap> b = png ? decode_png_bitmap(bytes, max_side) : decode_jpeg_bitmap(bytes, max_side);
  if (!b || (b->channels != 3 && b->channels != 4)) return std::nullopt;
  image out;
  out.width = b->width;
  out.height = b->height;
  const std::size_t n = static_cast<std::size_t>(b->width) * static_cast<std::size_t>(b->height);
  if (b->pixels.size() < n * static_cast<std::size_t>(b->channels)) return std::nullopt;
  if (b->channels == 4) {
    // Four-channel pixels already have the wanted layout, so their buffer is taken over without a
    // copy.
    out.rgba = std::move(b->pixels);
    out.rgba.resize(n * 4);
    return out;
  }
  out.rgba.resize(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(&out.rgba[i * 4], &b->pixels[i * 3], 3);
    out.rgba[i * 4 + 3] = 255;
  }
  return out;
}

}  // namespace platform::graphics
