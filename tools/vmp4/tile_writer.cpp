/*
 * Frames chapters into tile bytes: an 8-byte header, a table with 10 bytes per chapter, then the
 * data blocks in the same order. writeTile frames all blocks first, because the table in front of
 * them states their sizes.
 */
#include "tools/vmp4/tile_writer.hpp"

#include <zlib.h>

namespace vmp4_test {
namespace {

void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

Bytes frameChapter(const ChapterBlob& blob) {
  // A raw block skips the scheme byte and the compression, but its size still goes into the table.
  if (blob.raw_data) return *blob.raw_data;
  Bytes out;
  // An override changes only the byte written; the data below still follows blob.scheme.
  out.push_back(blob.scheme_byte.value_or(static_cast<std::uint8_t>(blob.scheme)));
  switch (blob.scheme) {
    case Scheme::none:
      out.insert(out.end(), blob.payload.begin(), blob.payload.end());
      break;
    case Scheme::empty:
      break;
    case Scheme::zlib: {
      put32(out, static_cast<std::uint32_t>(
                     blob.inflated_length.value_or(static_cast<std::int32_t>(blob.payload.size()))));
      // compressBound gives the worst case. compress2 then sets size to the length really used,
      // and only that part is copied.
      uLongf size = compressBound(static_cast<uLong>(blob.payload.size()));
      Bytes z(size);
      compress2(z.data(), &size, blob.payload.data(), static_cast<uLong>(blob.payload.size()), 6);
      out.insert(out.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(size));
      break;
    }
  }
  return out;
}

Bytes writeTile(const std::vector<ChapterBlob>& chapters, const TileFrame& frame) {
  Bytes out;
  put32(out, frame.magic);
  put16(out, frame.tile_type);
  put16(out, frame.chapter_count.value_or(static_cast<std::uint16_t>(chapters.size())));
  std::vector<Bytes> blocks;
  for (const ChapterBlob& c : chapters) blocks.push_back(frameChapter(c));
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    put16(out, chapters[i].id);
    put32(out, chapters[i].table_value);
    put32(out, chapters[i].table_size.value_or(static_cast<std::uint32_t>(blocks[i].size())));
  }
  // No offsets are stored, so the blocks must follow in table order without gaps.
  for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace vmp4_test
