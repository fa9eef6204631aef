#pragma once
// One-shot gzip compression and decompression of byte strings (zlib).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// gzip framing at the default level; nothing when zlib fails.
std::optional<std::string> gzip_compress(std::string_view bytes);
// One whole gzip member; nothing for bytes that are not one (truncated,
// damaged, trailing bytes) or whose output would pass `max_output` bytes.
std::optional<std::string> gzip_decompress(std::string_view bytes, std::size_t max_output = std::size_t(64) << 20);

}  // namespace platform::foundation
