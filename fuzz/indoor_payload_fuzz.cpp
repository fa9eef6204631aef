// Indoor payloads through the parser. Byte 0 picks the stage the rest is:
//   0  the unpacked records (parse_unpacked)
//   1  the LZMA-alone stream, scrambled here with the test key, so the
//      descrambling must give it back and the full parse must agree with
//      the decoder and the record reader run by hand
//   2  a payload as received, read with the test key
// A parsed building must hold what its counts promise.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "mapengine/render/indoor/indoor_parser.hpp"
#include "mapengine/render/indoor/lzma_uncompress.h"
#include "tools/indoor/indoor_payload_writer.hpp"

namespace {

namespace ip = indoor_parser;

void Check(const ip::Building& b) {
  const ip::BuildingRecord& r = b.record;
  if (r.floorCount < 0 || r.reservedCount < 0 || r.parkCount < 0) abort();
  if (b.floorNumbers.size() != static_cast<size_t>(r.floorCount)) abort();
  if (b.longNames.size() != b.floorNumbers.size() || b.shortNames.size() != b.floorNumbers.size()) abort();
  if (b.parkFloors.size() != static_cast<size_t>(r.parkCount)) abort();
  if (b.reserved.size() != static_cast<size_t>(r.reservedCount) * 8) abort();
  if (b.header.floorCount < 0 || b.floors.size() != static_cast<size_t>(b.header.floorCount)) abort();
  for (const ip::Floor& f : b.floors) {
    const ip::FloorRecord& fr = f.record;
    if (f.regions.size() != static_cast<size_t>(fr.regionCount) || f.pubs.size() != static_cast<size_t>(fr.pubCount) ||
        f.cons.size() != static_cast<size_t>(fr.conCount) ||
        f.outlines.size() != static_cast<size_t>(fr.outlineCount)) {
      abort();
    }
  }
  if (!b.hasTrailer && !b.outline.empty()) abort();
}

// The decoder and the record reader by hand, as parse_indoor_building_data
// should run them.
bool ByHand(const uint8_t* stream, size_t n) {
  if (n < 13) return false;
  uint64_t size = 0;
  std::memcpy(&size, stream + 5, 8);
  if (size == ~uint64_t{0} || size > ip::kMaxUnpackedSize) return false;
  // Not zero-filled: up to 64 MiB for every input otherwise.
  std::unique_ptr<uint8_t[]> out(new uint8_t[size != 0 ? static_cast<size_t>(size) : 1]);
  size_t outSize = static_cast<size_t>(size), inSize = n - 13;
  if (LzmaUncompress(out.get(), &outSize, stream + 13, &inSize, stream, 5) != 0 || outSize != size) return false;
  return ip::parse_unpacked(out.get(), outSize) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  ip::Error e = ip::Error::kNone;
  std::unique_ptr<ip::Building> b;
  switch (data[0] % 3) {
    case 0:
      b = ip::parse_unpacked(rest, n, &e);
      break;
    case 1: {
      const std::vector<uint8_t> plain(rest, rest + n);
      const std::vector<uint8_t> payload = indoor_writer::Scramble(plain, indoor_writer::kTestKey);
      std::unique_ptr<std::vector<uint8_t>> back =
          ip::decryption(payload.data(), payload.size(), indoor_writer::kTestKey, &e);
      if (!back || *back != plain) abort();
      b = ip::parse_indoor_building_data(payload.data(), payload.size(), indoor_writer::kTestKey, &e);
      if ((b != nullptr) != ByHand(rest, n)) abort();
      break;
    }
    default:
      b = ip::parse_indoor_building_data(rest, n, indoor_writer::kTestKey, &e);
      break;
  }
  if ((b != nullptr) != (e == ip::Error::kNone)) abort();
  if (b) Check(*b);
  ip::release_indoor_building_data(b.release());
  return 0;
}
