/*
 * Opens the envelope from the outside in and gives nullopt at the first step that fails; the check
 * byte comes last because it depends on the inflated length.
 */
#include "tests/support/raz/report/off_route_envelope.hpp"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace raz_test {
namespace {

// CRC-16/GENIBUS bit by bit: polynomial 0x1021, initial 0xFFFF, final complement.
uint16_t Genibus(const unsigned char* data, std::size_t n) {
  uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(data[i]) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
  }
  return uint16_t(~crc);
}

}  // namespace

std::optional<std::string> open_off_route_envelope(const std::string& body) {
  if (body.size() < 6) return std::nullopt;
  std::vector<unsigned char> b(body.begin(), body.end());
  // Low byte first: 0x34 0x12 gives 0x1234.
  const uint16_t crc = uint16_t(b[0] | b[1] << 8);
  if (Genibus(b.data() + 2, b.size() - 2) != crc) return std::nullopt;
  const uint8_t check = b[2];
  const uint8_t padding = b[3];
  // The size test leaves at least two stream bytes after the padding, which the unmasking below
  // writes to.
  if (padding < 1 || padding > 12 || b.size() < 4u + padding + 2u) return std::nullopt;
  std::vector<unsigned char> stream(b.begin() + 4 + padding, b.end());
  stream[0] ^= check;
  stream[1] ^= check;
  std::vector<unsigned char> out(1 << 20);
  // Goes in as the capacity and comes back as the inflated size. A document over 1 MiB does not
  // fit and gives nullopt.
  uLongf length = out.size();
  if (uncompress(out.data(), &length, stream.data(), uLong(stream.size())) != Z_OK) return std::nullopt;
  // Only the low eight bits count: length 100 with a 60-byte stream gives 3160, which is 88 modulo
  // 256.
  if (uint8_t(length * 31u + stream.size()) != check) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out.data()), length);
}

}  // namespace raz_test
