#pragma once
// Frames chapter payloads into a VMP4 tile: the header, the chapter table and
// each chapter's data (scheme byte, and for zlib the inflated length and the
// stream). Every framing field can be overridden to write a damaged tile.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tools/vmp4/chapter_writers.hpp"

namespace vmp4_test {

enum class Scheme : std::uint8_t { none = 0, zlib = 1, empty = 2 };

struct ChapterBlob {
  ChapterBlob() = default;
  ChapterBlob(std::uint16_t id_, Bytes payload_, Scheme scheme_ = Scheme::zlib)
      : id(id_), payload(std::move(payload_)), scheme(scheme_) {}
  std::uint16_t id = 0;
  Bytes payload;
  Scheme scheme = Scheme::zlib;
  std::uint32_t table_value = 0;
  // Overrides of what the framing would write.
  std::optional<std::uint8_t> scheme_byte;
  std::optional<std::int32_t> inflated_length;
  std::optional<std::uint32_t> table_size;
  // Replaces the whole data block (scheme byte included) when set.
  std::optional<Bytes> raw_data;
};

// The data block of one chapter as it stands in the tile.
Bytes frameChapter(const ChapterBlob& blob);

struct TileFrame {
  std::uint32_t magic = 0x34504D56;  // "VMP4" read as little-endian
  std::uint16_t tile_type = 0;
  std::optional<std::uint16_t> chapter_count;
};

// The tile of `chapters`, in order.
Bytes writeTile(const std::vector<ChapterBlob>& chapters, const TileFrame& frame = {});

}  // namespace vmp4_test
