/*
 * Builds indoor map payloads from a Building description. Records lays the building out as
 * little-endian fields of fixed width, LzmaAlone compresses them, and Scramble packs the result
 * into 8-byte words combined with a key; Payload runs the three in that order. Reply then puts a
 * header in front, whose numbers are big-endian, unlike those inside the payload.
 */
#include "tools/indoor/indoor_payload_writer.hpp"

#include <lzma.h>

#include <algorithm>
#include <cstring>

namespace indoor_writer {

namespace {

// Appends values byte by byte with shifts, so the output is little-endian on any host.
class Out {
 public:
  std::vector<uint8_t> bytes;
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void I32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(u >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void F32(float f) {
    int32_t v;
    // Copies the bit pattern instead of converting the value: 1.0f is written as 00 00 80 3F.
    std::memcpy(&v, &f, sizeof(v));
    I32(v);
  }
  // A text as long as the field fills it without a zero byte; a longer one
  // is cut to the field.
  void Text(const std::string& s, size_t field) {
    for (size_t i = 0; i < field; ++i) U8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void Zero(size_t n) { bytes.insert(bytes.end(), n, 0); }
  void Point(const Pt& p) {
    I32(p.lon);
    I32(p.lat);
  }
};

// Packs `lo` into the low half and `hi` into the high half. The step through uint16_t keeps the
// sign of a negative `lo` out of the upper half: -1 and 2 give 0x0002FFFF.
int32_t Range(int16_t lo, int16_t hi) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                              static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
}

}  // namespace

// The records carry no tags, so a reader finds each field by its position. The order of the
// writes, the field widths and the counts ahead of the lists must therefore stay in step with the
// reader.
std::vector<uint8_t> Records(const Building& b) {
  Out o;
  o.I32(b.dataVersion);
  o.I32(b.formatVersion);
  o.I32(static_cast<int32_t>(b.floors.size()));
  o.I32(b.check);
  o.I32(static_cast<int32_t>(b.extension.size()));
  o.bytes.insert(o.bytes.end(), b.extension.begin(), b.extension.end());
  // The check value is repeated after the extension. One more than the first value announces that
  // a trailer follows the floors.
  o.I32(b.trailer ? b.check + 1 : b.check);
  o.U64(b.id);
  o.Text(b.nameCn, 64);
  o.Text(b.nameEn, 64);
  o.U8(static_cast<uint8_t>(b.defaultFloor));
  o.Text(b.type, 8);
  o.U16(b.labelClass);
  o.U16(b.labelSubclass);
  for (float f : {b.refLat, b.refLon, b.south, b.west, b.lonSpan, b.latSpan}) o.F32(f);
  o.I32(static_cast<int32_t>(b.floorNumbers.size()));
  o.I32(b.reservedCount);
  o.I32(static_cast<int32_t>(b.parkFloors.size()));
  for (int32_t n : b.floorNumbers) o.I32(n);
  for (int32_t n : b.parkFloors) o.I32(n);
  // One name field is written per floor number, left empty when the name list is shorter, so the
  // fields that follow keep their offsets.
  for (size_t i = 0; i < b.floorNumbers.size(); ++i) o.Text(i < b.longNames.size() ? b.longNames[i] : "", 48);
  for (size_t i = 0; i < b.floorNumbers.size(); ++i) o.Text(i < b.shortNames.size() ? b.shortNames[i] : "", 8);
  // The count is cast to an unsigned size, so it must not be negative.
  o.Zero(static_cast<size_t>(b.reservedCount) * 8);
  for (const Floor& f : b.floors) {
    o.Text(f.name, 8);
    o.U8(static_cast<uint8_t>(f.number));
    for (const uint16_t* pair : {f.fill, f.line, f.activeLine}) {
      o.U16(pair[0]);
      o.U16(pair[1]);
    }
    o.I32(static_cast<int32_t>(f.regions.size()));
    o.I32(static_cast<int32_t>(f.shops.size()));
    o.I32(static_cast<int32_t>(f.facilities.size()));
    // The outline count comes last of the four, yet the outlines themselves are written first.
    o.I32(static_cast<int32_t>(f.outlines.size()));
    for (const auto& ring : f.outlines) {
      o.I32(static_cast<int32_t>(ring.size()));
      for (const Pt& p : ring) o.Point(p);
    }
    for (const Region& g : f.regions) {
      o.Text(g.name, 128);
      o.U64(static_cast<uint64_t>(g.id));
      o.Zero(40);
      o.F32(g.priority);
      o.U8(g.height);
      o.U16(g.labelClass);
      o.U16(g.labelSubclass);
      o.U16(g.areaClass);
      o.U16(g.areaSubclass);
      o.Point(g.label);
      o.I32(static_cast<int32_t>(g.points.size()));
      for (const Pt& p : g.points) o.Point(p);
    }
    // Shops and facilities share one layout; all shops come before the facilities.
    for (const auto* list : {&f.shops, &f.facilities}) {
      for (const Entry& e : *list) {
        o.Zero(24);
        o.U64(e.id);
        o.Text(e.name, 48);
        o.F32(e.priority);
        o.U16(e.labelClass);
        o.U16(e.labelSubclass);
        o.Point(e.at);
      }
    }
  }
  if (b.trailer) {
    o.I32(1);  // the mark
    o.I32(0);  // T bytes not interpreted
    o.I32(static_cast<int32_t>(b.outline.size()));
    for (const Pt& p : b.outline) o.Point(p);
    for (const Floor& f : b.floors) {
      // The zoom ranges carry no ids. They match the records by position, so this walk has to
      // follow the same order as above: floor by floor, regions, then shops, then facilities.
      for (const Region& g : f.regions) o.I32(Range(g.minZoom, g.maxZoom));
      for (const Entry& e : f.shops) o.I32(Range(e.minZoom, e.maxZoom));
      for (const Entry& e : f.facilities) o.I32(Range(e.minZoom, e.maxZoom));
    }
  }
  return o.bytes;
}

std::vector<uint8_t> LzmaAlone(const std::vector<uint8_t>& data) {
  lzma_options_lzma options;
  // The preset call returns nonzero on failure.
  if (lzma_lzma_preset(&options, 6) != 0) return {};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&s, &options) != LZMA_OK) return {};
  std::vector<uint8_t> out(data.size() + data.size() / 2 + 1024);
  s.next_in = data.data();
  s.avail_in = data.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  lzma_ret r = lzma_code(&s, LZMA_FINISH);
  // LZMA_OK here means the output is full before the stream has ended. `used` is taken before the
  // resize, and next_out is set anew because the resize may move the buffer.
  while (r == LZMA_OK) {
    const size_t used = out.size() - s.avail_out;
    out.resize(out.size() * 2);
    s.next_out = out.data() + used;
    s.avail_out = out.size() - used;
    r = lzma_code(&s, LZMA_FINISH);
  }
  const size_t total = out.size() - s.avail_out;
  lzma_end(&s);
  if (r != LZMA_STREAM_END) return {};
  out.resize(total);
  // The alone encoder writes "unknown size" into the header (it streams);
  // the service writes the real size, which the engine requires.
  if (out.size() >= 13) {
    // The header is 13 bytes: one of properties, four of dictionary size, then the eight of the
    // size at offset 5.
    const uint64_t n = data.size();
    for (int i = 0; i < 8; ++i) out[5 + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  }
  return out;
}

// The first four bytes hold the plain length, so a reader can tell data from padding in the last
// word. With n = 11 there are two words and 20 bytes in all; the second word has 3 bytes, is
// shifted by 5 and fills positions 5 to 7. The key is applied by XOR, so the same step undoes it.
std::vector<uint8_t> Scramble(const std::vector<uint8_t>& plain, uint64_t key) {
  const size_t n = plain.size();
  const size_t words = (n + 7) / 8;
  std::vector<uint8_t> out(4 + 8 * words, 0);
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  for (size_t k = 0; k < words; ++k) {
    // A short last word keeps its bytes at the high-address end.
    const size_t have = std::min<size_t>(8, n - 8 * k);
    const size_t shift = 8 - have;
    uint64_t v = 0;
    for (size_t i = 0; i < have; ++i) v |= uint64_t{plain[8 * k + i]} << (8 * (shift + i));
    v ^= key;
    for (int i = 0; i < 8; ++i) out[4 + 8 * k + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  }
  return out;
}

std::vector<uint8_t> Payload(const Building& b, uint64_t key) { return Scramble(LzmaAlone(Records(b)), key); }

std::vector<uint8_t> Reply(const std::string& id, int16_t floor, uint8_t status, const std::vector<uint8_t>& payload) {
  // Length byte and id in one go (GCC 12 misreads an insert into a vector
  // of one byte as writing past it).
  std::vector<uint8_t> r(1 + id.size());
  // The length has a single byte, so an id can be at most 255 bytes long.
  r[0] = static_cast<uint8_t>(id.size());
  std::copy(id.begin(), id.end(), r.begin() + 1);
  const auto f = static_cast<uint16_t>(floor);
  // High byte first: floor -2 is written as FF FE.
  r.push_back(static_cast<uint8_t>(f >> 8));
  r.push_back(static_cast<uint8_t>(f));
  r.push_back(status);
  const auto n = static_cast<uint32_t>(payload.size());
  for (int i = 3; i >= 0; --i) r.push_back(static_cast<uint8_t>(n >> (8 * i)));
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

std::string Base36(uint64_t id) {
  std::string s;
  while (id != 0) {
    const int d = static_cast<int>(id % 36);
    // Digits come out lowest first and are put at the front: 71 gives Z, then 1, so "1Z". An id of
    // 0 gives an empty string.
    s.insert(s.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
    id /= 36;
  }
  return s;
}

}  // namespace indoor_writer
