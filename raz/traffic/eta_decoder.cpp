/*
 * Decodes a traffic update reply into paths with links, incidents and areas to avoid. Decode
 * checks the header and limits a Reader to the declared length, then lets ReadPath fill one
 * ETAPath after another, calling ReadAreas and ReadIncidents where the data has them. Link and
 * incident counts are checked against the bytes left before room is made. A read that does not fit
 * ends the decode with 0. Finished objects go into slots that the Occupy methods make, so those
 * must run before the Set methods.
 */
#include "raz/traffic/eta_decoder.hpp"

#include <new>

namespace ETATrafficUpdate {
namespace {

// Reads little-endian fields from [pos, end); every read first checks that
// the field fits, and a failed read leaves the position where it was.
class Reader {
 public:
  Reader(const unsigned char* data, std::size_t end) : m_data(data), m_end(end) {}

  std::size_t Pos() const { return m_pos; }
  // m_pos never passes m_end, so this cannot wrap below zero.
  std::size_t Left() const { return m_end - m_pos; }
  bool Skip(std::size_t n) {
    if (n > Left()) return false;
    m_pos += n;
    return true;
  }
  bool U8(uint8_t& v) {
    if (Left() < 1) return false;
    v = m_data[m_pos++];
    return true;
  }
  bool U16(uint16_t& v) {
    if (Left() < 2) return false;
    v = uint16_t(m_data[m_pos] | m_data[m_pos + 1] << 8);
    m_pos += 2;
    return true;
  }
  bool U24(uint32_t& v) {
    if (Left() < 3) return false;
    v = uint32_t(m_data[m_pos]) | uint32_t(m_data[m_pos + 1]) << 8 | uint32_t(m_data[m_pos + 2]) << 16;
    m_pos += 3;
    return true;
  }
  bool U32(uint32_t& v) {
    if (Left() < 4) return false;
    v = uint32_t(m_data[m_pos]) | uint32_t(m_data[m_pos + 1]) << 8 | uint32_t(m_data[m_pos + 2]) << 16 |
        uint32_t(m_data[m_pos + 3]) << 24;
    m_pos += 4;
    return true;
  }
  bool Text(uint8_t count, std::u16string& out) {
    if (std::size_t(count) * 2 > Left()) return false;
    out.resize(count);
    for (uint8_t i = 0; i < count; ++i) out[i] = char16_t(m_data[m_pos + 2 * i] | m_data[m_pos + 2 * i + 1] << 8);
    m_pos += std::size_t(count) * 2;
    return true;
  }
  // A reader over the next n bytes (which this reader skips).
  bool Sub(std::size_t n, Reader& sub) {
    if (n > Left()) return false;
    // The end is an offset from the start of the data, not a length: 20 bytes at position 10 give
    // an end of 30.
    sub = Reader(m_data, m_pos + n);
    sub.m_pos = m_pos;
    m_pos += n;
    return true;
  }

 private:
  const unsigned char* m_data;
  std::size_t m_end;
  std::size_t m_pos = 0;
};

// 418500000 units give 116.25 degrees.
float Degrees(uint32_t units) { return static_cast<float>(units) / 3600000.0f; }

bool ReadAreas(Reader& block, uint8_t blockLength, ETAPath& path) {
  uint8_t congestion = 0;
  if (!block.U8(congestion)) return false;
  if (congestion != 0) {
    uint32_t lon = 0, lat = 0;
    uint16_t v1 = 0;
    uint8_t v2 = 0, n = 0;
    std::u16string name;
    if (!block.U32(lon) || !block.U32(lat) || !block.U16(v1) || !block.U8(v2) || !block.U8(n) ||
        !block.Text(n, name)) {
      return false;
    }
    AvoidCongestionArea& a = path.congestion;
    a.present = 1;
    a.lon = Degrees(lon);
    a.lat = Degrees(lat);
    a.value1 = v1;
    a.value2 = v2;
    a.SetRoadName(name.data(), n);
  }
  // Compares the first byte plus one, cut to 8 bits, with the block length. A 0 in a block of 1
  // ends here; in a block of 2 the restriction byte is read; 255 wraps to 0 and goes on. A block
  // that gets past this test with no byte left for the restriction fails.
  if (uint8_t(congestion + 1) >= blockLength) return true;
  uint8_t restriction = 0;
  if (!block.U8(restriction)) return false;
  if (restriction == 0) return true;
  uint16_t v1 = 0;
  uint8_t v2 = 0, m = 0;
  uint32_t lon = 0, lat = 0;
  std::u16string name;
  // Here the name comes before the coordinates, unlike in the congestion area.
  if (!block.U16(v1) || !block.U8(v2) || !block.U8(m) || !block.Text(m, name) || !block.U32(lon) ||
      !block.U32(lat)) {
    return false;
  }
  AvoidRestrictionArea& r = path.restriction;
  r.present = 1;
  r.value1 = v1;
  r.value2 = v2;
  r.SetRoadName(name.data(), m);
  r.lon = Degrees(lon);
  r.lat = Degrees(lat);
  return true;
}

bool ReadIncidents(Reader& in, bool twoValues, ETAPath& path) {
  uint8_t count = 0, extra = 0;
  if (!in.U8(count) || !in.U8(extra)) return false;
  // Each incident takes at least 10 + extra bytes: refuse a count that cannot
  // fit before making room for it.
  const std::size_t least = 10 + (twoValues ? 8 : 0) + std::size_t(extra);
  // Three incidents with both values and 2 extra bytes need at least 3 x 20 = 60 bytes.
  if (std::size_t(count) * least > in.Left()) return false;
  path.incidentCount = count;
  if (path.OccupyIncidentSpace() == 0) return false;
  for (uint8_t i = 0; i < count; ++i) {
    // The unique_ptr frees the incident if a later read fails; release hands it to the path, whose
    // slot i exists because i is below the count.
    auto incident = std::unique_ptr<ETAIncident>(new (std::nothrow) ETAIncident());
    if (!incident) return false;
    uint32_t lon = 0, lat = 0;
    if (!in.U32(lon) || !in.U32(lat) || !in.U8(incident->type) || !in.U8(incident->nameLength) ||
        !in.Text(incident->nameLength, incident->name)) {
      return false;
    }
    incident->lon = Degrees(lon);
    incident->lat = Degrees(lat);
    if (twoValues && (!in.U32(incident->extra1) || !in.U32(incident->extra2))) return false;
    if (!in.Skip(extra)) return false;
    path.SetIncident(incident.release(), i);
  }
  return true;
}

bool ReadPath(Reader& in, uint8_t flags, ETAPath& path) {
  if (!in.U8(path.kind)) return false;
  // These kinds have no further fields, so the path is kept with an ETA of 0 and no links.
  if (path.kind == 4 || path.kind == 5) return true;
  uint16_t eta = 0;
  uint8_t blockLength = 0;
  if (!in.U16(eta) || !in.U16(path.linkCount) || !in.U8(blockLength)) return false;
  // Sent in tens of seconds: 90 becomes 900. The product can exceed 16 bits.
  path.eta = uint32_t(eta) * 10;
  if (blockLength > 0) {
    Reader block(nullptr, 0);
    if (!in.Sub(blockLength, block) || !ReadAreas(block, blockLength, path)) return false;
  }
  if (path.linkCount > 0) {
    uint8_t extra = 0;
    if (!in.U8(extra)) return false;
    const std::size_t each = 3 + std::size_t(extra);
    // Covers the whole link table at once, which is why the reads in the loop can ignore their
    // results: 1000 links with 1 extra byte need 4000 bytes.
    if (std::size_t(path.linkCount) * each > in.Left()) return false;
    if (path.OccupyLinkSpace() == 0) return false;
    for (uint16_t i = 0; i < path.linkCount; ++i) {
      auto link = std::unique_ptr<ETALink>(new (std::nothrow) ETALink());
      if (!link) return false;
      uint16_t word = 0;
      uint8_t status = 0;
      in.U16(word);
      in.U8(status);
      in.Skip(extra);
      // Bit 15 marks tens of seconds: 0x8012 gives 180 s, 0x0012 gives 18 s.
      link->time = (word & 0x8000) ? uint32_t(word & 0x7FFF) * 10 : word;
      link->status = status & 0x07;
      path.SetLink(link.release(), i);
    }
  }
  if (flags & 0x01) return ReadIncidents(in, (flags & 0x02) != 0, path);
  return true;
}

}  // namespace

void AvoidCongestionArea::SetRoadName(const char16_t* text, uint8_t count) {
  nameLength = count;
  name.assign(text, count);
}

void AvoidRestrictionArea::SetRoadName(const char16_t* text, uint8_t count) {
  nameLength = count;
  name.assign(text, count);
}

ETALink* ETAPath::GetLink(unsigned short index) const {
  return index < m_links.size() ? m_links[index].get() : nullptr;
}

// On 0 the caller still owns the link. On 1 a different link already in the slot is deleted.
int ETAPath::SetLink(ETALink* link, unsigned short index) {
  if (link == nullptr || index >= m_links.size()) return 0;
  m_links[index].reset(link);
  return 1;
}

ETAIncident* ETAPath::GetIncident(unsigned short index) const {
  return index < m_incidents.size() ? m_incidents[index].get() : nullptr;
}

int ETAPath::SetIncident(ETAIncident* incident, unsigned short index) {
  if (incident == nullptr || index >= m_incidents.size()) return 0;
  m_incidents[index].reset(incident);
  return 1;
}

// linkCount must be set first. A count of 0 succeeds without marking the room as made, so a later
// call can still make it; a failed allocation returns 0.
int ETAPath::OccupyLinkSpace() {
  if (m_linkSpace) return 0;
  if (linkCount == 0) return 1;
  try {
    m_links.resize(linkCount);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  m_linkSpace = true;
  return 1;
}

int ETAPath::OccupyIncidentSpace() {
  if (m_incidentSpace) return 0;
  if (incidentCount == 0) return 1;
  try {
    m_incidents.resize(incidentCount);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  m_incidentSpace = true;
  return 1;
}

ETAPath* ETADecoder10::GetPath(unsigned short index) const {
  return index < m_paths.size() ? m_paths[index].get() : nullptr;
}

int ETADecoder10::SetPath(ETAPath* path, unsigned short index) {
  if (path == nullptr || index >= m_paths.size()) return 0;
  m_paths[index].reset(path);
  return 1;
}

int ETADecoder10::OccupyPathSpace() {
  if (m_pathSpace) return 0;
  if (m_pathCount == 0) return 1;
  try {
    m_paths.resize(m_pathCount);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  m_pathSpace = true;
  return 1;
}

// Deletes the paths, so pointers from GetPath are dead afterwards. Clearing m_pathSpace is what
// lets Decode run again.
void ETADecoder10::Reset() {
  m_length = 0;
  m_version = 0;
  m_result = 0;
  m_pathCount = 0;
  m_paths.clear();
  m_paths.shrink_to_fit();
  m_pathSpace = false;
}

int ETADecoder10::Decode(const unsigned char* data, unsigned length) {
  if (data == nullptr || length == 0) return 0;
  if (m_pathSpace) return 0;  // still holds the paths of an earlier decode
  Reader head(data, length);
  uint32_t declared = 0;
  if (!head.U24(declared) || declared > length) return 0;
  // From here on nothing is read past the declared length.
  Reader in(data, declared);
  in.Skip(3);
  uint8_t count = 0;
  if (!in.U8(m_version) || m_version != 1) return 0;
  // The result is stored before the test, so Result() still returns the 1 or 2 after this failure.
  if (!in.U8(m_result) || m_result == 1 || m_result == 2) return 0;
  if (!in.U8(count)) return 0;
  m_length = declared;
  m_pathCount = count;
  if (OccupyPathSpace() == 0) return 0;
  // No paths is a success, and the flags byte is not asked for.
  if (count == 0) return 1;
  uint8_t flags = 0;
  if (!in.U8(flags)) return 0;
  for (uint16_t i = 0; i < count; ++i) {
    auto path = std::unique_ptr<ETAPath>(new (std::nothrow) ETAPath());
    if (!path || !ReadPath(in, flags, *path)) return 0;
    // A path enters its slot only when complete; one that fails midway is freed, and its slot and
    // those after it stay null.
    SetPath(path.release(), i);
  }
  return 1;
}

}  // namespace ETATrafficUpdate
