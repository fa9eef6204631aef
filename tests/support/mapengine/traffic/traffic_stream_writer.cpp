/*
 * Encodes traffic elements as a stream of 4-bit units, then wraps the stream in a tagged payload
 * and the payload in a grid record. Each element states its own coordinate and delta widths ahead
 * of its segments, since the fields after them are written with those widths. A field can start in
 * the middle of a byte, so the writer remembers which half comes next.
 */
#include "tests/support/mapengine/traffic/traffic_stream_writer.hpp"

namespace traffic_test {

// The first nibble of a pair opens a new byte in its high half; the second is merged into the low
// half of that byte.
void NibbleWriter::Nibble(unsigned v) {
  v &= 0x0F;
  if (m_high) {
    m_bytes.push_back(static_cast<std::uint8_t>(v << 4));
  } else {
    m_bytes.back() = static_cast<std::uint8_t>(m_bytes.back() | v);
  }
  m_high = !m_high;
}

// The width is in bits, written in whole nibbles. Bytes go low first, but the high nibble leads
// within a byte: 0x123 in 12 bits goes out as 2, 3, 1.
void NibbleWriter::Unsigned(int width, std::uint32_t value) {
  const int n = width / 4;
  for (int i = 0; i < n; i += 2) {
    const unsigned byte = (value >> (4 * i)) & 0xFF;
    if (i + 1 < n) {
      Nibble(byte >> 4);
      Nibble(byte & 0x0F);
    } else {
      Nibble(byte & 0x0F);
    }
  }
}

void NibbleWriter::Signed(int width, std::int32_t value) {
  // At most the low 8 bits are written, even for a wider width: -3 goes out as F, D at 8 bits and
  // as D at 4.
  if (width / 4 >= 2) {
    const auto byte = static_cast<std::uint8_t>(value);
    Nibble(byte >> 4);
    Nibble(byte & 0x0F);
  } else if (width / 4 == 1) {
    Nibble(static_cast<unsigned>(value));
  }
}

Bytes NibbleWriter::Take() {
  // With the bytes gone, the next nibble must open a new one; there would be no last byte to merge
  // it into.
  m_high = true;
  Bytes out;
  out.swap(m_bytes);
  return out;
}

Bytes encodeStream(const std::vector<Element>& elements) {
  NibbleWriter w;
  w.Unsigned(8, 0x08);
  w.Unsigned(24, static_cast<std::uint32_t>(elements.size()));
  for (const Element& e : elements) {
    w.Unsigned(4, static_cast<std::uint32_t>(e.wx));
    w.Unsigned(4, static_cast<std::uint32_t>(e.wy));
    w.Unsigned(4, static_cast<std::uint32_t>(e.wd));
    w.Unsigned(12, static_cast<std::uint32_t>(e.segments.size()));
    for (const Segment& s : e.segments) {
      w.Unsigned(8, static_cast<std::uint32_t>(s.points.size()));
      w.Unsigned(e.wx, s.x);
      w.Unsigned(e.wy, s.y);
      for (const Point& p : s.points) {
        w.Signed(e.wd, p.dx);
        w.Signed(e.wd, p.dy);
        // The state sits in the top three bits of its byte, so state 2 is written as 0x40.
        w.Signed(8, p.state << 5);
        w.Unsigned(8, static_cast<std::uint32_t>(p.width));
      }
    }
  }
  // The decoder tests the bytes left before each element: pad so a short
  // last element is still read.
  Bytes out = w.Take();
  out.insert(out.end(), 4, 0);
  return out;
}

Bytes trafficPayload(const std::string& tag, std::int32_t version, const Bytes& stream) {
  Bytes b;
  b.push_back(static_cast<std::uint8_t>(tag.size()));
  b.insert(b.end(), tag.begin(), tag.end());
  // The version is little-endian: 258 becomes 02 01 00 00.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(version) >> (8 * i)));
  b.insert(b.end(), stream.begin(), stream.end());
  return b;
}

Bytes trafficRecord(const std::string& grid, const Bytes& payload) {
  Bytes b = {0, 0, 0, 0, static_cast<std::uint8_t>(grid.size())};
  b.insert(b.end(), grid.begin(), grid.end());
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

}  // namespace traffic_test
