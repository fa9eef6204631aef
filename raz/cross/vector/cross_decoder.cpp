/*
 * Turns a checksummed little-endian package into a list of pictures made of roads and their
 * points. Decode checks the fixed header, reads the optional text and the common size, then calls
 * DecodeEntry until the entry bytes are used up. Each entry adds one list slot, which
 * GetCrossByIdx reads by position. The factory's mutex guards creating and releasing the shared
 * decoder, not the decoding itself.
 */
#include "raz/cross/vector/cross_decoder.hpp"

#include <memory>
#include <mutex>

#include "raz/baselib/checksum.hpp"

namespace {

uint32_t U32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Reads forward inside [at, end); every read says whether it fitted.
class Cursor {
 public:
  Cursor(const unsigned char* at, const unsigned char* end) : m_at(at), m_end(end) {}
  // Compares byte counts instead of forming m_at + n, which could lie outside the buffer. The cast
  // relies on m_at never being past m_end.
  bool Has(uint64_t n) const { return static_cast<uint64_t>(m_end - m_at) >= n; }
  bool Byte(uint8_t& v) { return Take(1) ? (v = m_at[-1], true) : false; }
  bool Word(uint16_t& v) { return Take(2) ? (v = U16(m_at - 2), true) : false; }
  bool Long(uint32_t& v) { return Take(4) ? (v = U32(m_at - 4), true) : false; }
  bool Skip(uint64_t n) { return Take(n); }
  // A skipped block: a count byte and that many bytes.
  bool SkipBlock() {
    uint8_t n = 0;
    return Byte(n) && Skip(n);
  }
  const unsigned char* At() const { return m_at; }

 private:
  bool Take(uint64_t n) {
    if (!Has(n)) return false;
    m_at += n;
    return true;
  }
  const unsigned char* m_at;
  const unsigned char* m_end;
};

bool InRange(int64_t v) { return v >= -CCrossDecoder::kCoordinateLimit && v <= CCrossDecoder::kCoordinateLimit; }

}  // namespace

CCrossPict* CCrossDecoder::GetCrossByIdx(int index) {
  if (index < 0 || index >= static_cast<int>(m_list.size())) return nullptr;
  return m_list[static_cast<size_t>(index)];
}

uint32_t CCrossDecoder::DecodeEntry(const unsigned char* at, uint64_t space) {
  if (space < 2) return 0;
  const uint32_t length = U16(at);
  if (length > space || length < 2) return 0;
  // The length counts its own two bytes, so 2 means an empty entry. The null holds its slot so
  // that later entries keep their index.
  if (length == 2) {
    m_list.push_back(nullptr);
    return length;
  }
  Cursor in(at + 2, at + length);
  auto picture = std::make_unique<CCrossPict>();
  uint8_t flags = 0;
  uint16_t roads = 0;
  uint32_t first = 0, second = 0;
  if (!in.Byte(flags) || !in.Word(roads) || !in.Long(first) || !in.Long(second) || !in.Word(picture->m_third)) {
    return 0;
  }
  picture->m_pictureFlag = static_cast<uint8_t>(flags >> 1 & 1);
  picture->m_first = static_cast<int32_t>(first);
  picture->m_second = static_cast<int32_t>(second);
  if ((flags & 1) != 0 && !in.SkipBlock()) return 0;

  // The running point carries over from road to road within the entry.
  int64_t x = 0, y = 0;
  for (uint16_t r = 0; r < roads; ++r) {
    auto road = std::make_unique<CCrossRoad>();
    uint16_t descriptor = 0;
    if (!in.Long(road->m_flags) || !in.Word(descriptor)) return 0;
    // The low 14 bits count the deltas, bit 14 selects one-byte values and bit 15 announces a
    // start point: 0xC003 means a start and three small deltas, 4 + 3 * 2 = 10 bytes giving four
    // points.
    const uint32_t deltas = descriptor & 0x3FFF;
    const bool small = (descriptor & 0x4000) != 0;
    const bool hasStart = (descriptor & 0x8000) != 0;
    // One check covers the start point and all deltas, so the reads below can ignore their results
    // and no memory is reserved for a count the entry cannot hold.
    if (!in.Has((hasStart ? 4ull : 0ull) + deltas * (small ? 2ull : 4ull))) return 0;
    road->m_points.reserve(deltas + (hasStart ? 1 : 0));
    if (hasStart) {
      uint16_t x0 = 0, y0 = 0;
      in.Word(x0);
      in.Word(y0);
      x = x0;
      y = y0;
      road->AddShapePoint(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
    // Without a start point the first delta applies to the running point, which is not added
    // itself: from (10, 20), a delta of (5, -3) begins the road at (15, 17).
    for (uint32_t d = 0; d < deltas; ++d) {
      if (small) {
        uint8_t dx = 0, dy = 0;
        in.Byte(dx);
        in.Byte(dy);
        x += static_cast<int8_t>(dx);
        y += static_cast<int8_t>(dy);
      } else {
        uint16_t dx = 0, dy = 0;
        in.Word(dx);
        in.Word(dy);
        x += static_cast<int16_t>(dx);
        y += static_cast<int16_t>(dy);
      }
      if (!InRange(x) || !InRange(y)) return 0;
      road->AddShapePoint(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
    if (!road->m_points.empty()) road->m_first = road->m_points.front();
    if ((road->m_flags & 0x80000000u) != 0 && !in.SkipBlock()) return 0;
    picture->m_roads.push_back(road.release());
  }
  if (in.At() != at + length) return 0;
  picture->m_width = m_width;
  picture->m_height = m_height;
  m_list.push_back(picture.release());
  return length;
}

int CCrossDecoder::Decode(const unsigned char* data, int length) {
  // Set in advance so that early returns report a format error; a nonzero data[5] replaces it
  // before the checksum is looked at.
  m_lastError = kFormatError;
  if (data == nullptr || length < 8) return 0;
  const uint32_t total = U32(data);
  if (total > static_cast<uint32_t>(length) || data[4] != 1) return 0;
  m_lastError = data[5];
  if (m_lastError != 0) return 0;
  m_textFlag = data[6] & 1;
  m_flag4 = static_cast<uint8_t>(data[6] >> 4 & 1);
  if (RAZ_BaseLib::CRC32(data, length - 4) != U32(data + length - 4)) {
    m_lastError = kChecksumError;
    return 0;
  }
  m_lastError = kFormatError;
  // A smaller total would put the cursor's end before its start.
  if (total < 8) return 0;
  // Everything below is read inside the declared length, before the trailer.
  Cursor in(data + 8, data + total);
  if (m_textFlag != 0) {
    uint16_t units = 0;
    if (!in.Word(units) || !in.Has(2ull * units)) return 0;
    m_textLength = units;
    // The extra zero unit ends the text and is not counted in m_textLength.
    m_text.assign(units + 1u, 0);
    for (uint16_t i = 0; i < units; ++i) {
      uint16_t unit = 0;
      in.Word(unit);
      m_text[i] = static_cast<char16_t>(unit);
    }
  }
  uint16_t width = 0, height = 0;
  if (!in.Byte(m_kept) || !in.Word(width) || !in.Word(height)) return 0;
  m_width = width;
  m_height = height;
  const uint64_t header = static_cast<uint64_t>(in.At() - data);
  // Tested before subtracting, since the unsigned difference would wrap. Without text the header
  // ends at 13, so a total of 40 leaves 40 - 13 - 4 = 23 bytes for entries; having none is an
  // error.
  if (total < header + 4 || total - header - 4 == 0) return 0;
  int64_t space = static_cast<int64_t>(total - header - 4);
  const unsigned char* at = in.At();
  while (space > 0) {
    const uint32_t used = DecodeEntry(at, static_cast<uint64_t>(space));
    // A successful entry uses between 2 and space bytes, so the loop ends and space never drops
    // below 0.
    if (used == 0) return 0;
    at += used;
    space -= used;
  }
  m_lastError = 0;
  return 1;
}

namespace {

std::mutex g_decoderMutex;
std::unique_ptr<CCrossDecoder> g_decoder;

}  // namespace

ICrossDecoder* CCrossDecoderFactory::GetInstance() {
  std::lock_guard<std::mutex> lock(g_decoderMutex);
  if (!g_decoder) g_decoder = std::make_unique<CCrossDecoder>();
  return g_decoder.get();
}

void CCrossDecoderFactory::Release() {
  std::lock_guard<std::mutex> lock(g_decoderMutex);
  g_decoder.reset();
}
