/*
 * Turns a scrambled, LZMA-packed payload into a Building with its floors, regions, outlines and
 * names. parse_indoor_building_data undoes the XOR through decryption, reads the unpacked size
 * from the LZMA header, unpacks, and hands the plain bytes to parse_unpacked. That one walks them
 * front to back with a Reader, calling ReadFloor for each floor and, when a trailing section is
 * present, ReadTrailer last. Counts are tested against the remaining bytes before a container is
 * sized by them. A failure returns null and puts its reason in the caller's Error when one was
 * given.
 */
#include "mapengine/render/indoor/indoor_parser.hpp"

#include <cstring>
#include <new>

#include "mapengine/render/indoor/lzma_uncompress.h"

namespace indoor_parser {

const char* ToString(Error e) {
  switch (e) {
    case Error::kNone: return "none";
    case Error::kTruncated: return "truncated";
    case Error::kBadLength: return "bad length";
    case Error::kUnknownSize: return "unknown unpacked size";
    case Error::kTooLarge: return "unpacked size too large";
    case Error::kDecoder: return "LZMA decoder error";
    case Error::kNegativeCount: return "negative count";
    case Error::kNoKey: return "no scrambling key";
  }
  return "?";
}

namespace {

void Fail(Error* out, Error e) {
  if (out != nullptr) *out = e;
}

// A cursor over untrusted bytes: every read checks what is left first.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  // m_at never exceeds m_size, because each move of it is tested against Left() first; the
  // subtraction therefore cannot wrap.
  size_t Left() const { return m_size - m_at; }
  bool Bytes(void* out, size_t n) {
    if (n > Left()) return false;
    if (n != 0) std::memcpy(out, m_data + m_at, n);
    m_at += n;
    return true;
  }
  bool Skip(size_t n) {
    if (n > Left()) return false;
    m_at += n;
    return true;
  }
  template <class T>
  bool Get(T* v) {
    return Bytes(v, sizeof(T));
  }
  // A count that must be non-negative and whose `each`-byte items fit in
  // what is left.
  bool Count(int32_t* n, size_t each, Error* why) {
    if (!Get(n)) {
      *why = Error::kTruncated;
      return false;
    }
    return Fits(*n, each, why);
  }
  // Dividing what is left avoids multiplying an unchecked count: with 100 bytes left and 37 per
  // item, 100 / 37 allows 2, so a count of 3 is refused. Success says only that the items fit now
  // and moves nothing; once other bytes are read, the question must be asked again.
  bool Fits(int32_t n, size_t each, Error* why) const {
    if (n < 0) {
      *why = Error::kNegativeCount;
      return false;
    }
    if (each != 0 && static_cast<uint64_t>(n) > Left() / each) {
      *why = Error::kTruncated;
      return false;
    }
    return true;
  }
  const uint8_t* Here() const { return m_data + m_at; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// Little-endian field readers over a fixed record.
int32_t I32(const uint8_t* p) {
  uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return static_cast<int32_t>(v);
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
float F32(const uint8_t* p) {
  const int32_t bits = I32(p);
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}
uint64_t U64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
// A text field ends at its first NUL within the field, or fills it: `out`
// has one byte more than the field, so every byte is kept and terminated.
template <size_t N>
void Text(char (&out)[N], const uint8_t* p) {
  constexpr size_t field = N - 1;
  const size_t n = strnlen(reinterpret_cast<const char*>(p), field);
  std::memcpy(out, p, n);
  std::memset(out + n, 0, N - n);
}
std::string TextString(const uint8_t* p, size_t field) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), field));
}

bool Points(Reader& r, int32_t count, std::vector<Point>* out, Error* why) {
  if (!r.Fits(count, 8, why)) return false;
  out->resize(static_cast<size_t>(count));
  for (Point& p : *out) {
    uint8_t b[8] = {};
    // Fits() above saw room for every point; a short read is refused all
    // the same rather than read as a point.
    if (!r.Bytes(b, 8)) {
      *why = Error::kTruncated;
      return false;
    }
    p.lon = I32(b);
    p.lat = I32(b + 4);
  }
  return true;
}

bool ReadFloor(Reader& r, Floor* f, Error* why) {
  // Sized for the largest fixed record, a region's 201 bytes; the 37-byte floor record and the
  // 96-byte entries reuse it, so each record's values are taken out before the next read.
  uint8_t b[201];
  if (!r.Bytes(b, 37)) {
    *why = Error::kTruncated;
    return false;
  }
  FloorRecord& fr = f->record;
  Text(fr.name, b);
  fr.number = static_cast<int8_t>(b[8]);
  for (int i = 0; i < 2; ++i) {
    fr.fill[i] = U16(b + 9 + 2 * i);
    fr.line[i] = U16(b + 13 + 2 * i);
    fr.activeLine[i] = U16(b + 17 + 2 * i);
  }
  fr.regionCount = I32(b + 21);
  fr.pubCount = I32(b + 25);
  fr.conCount = I32(b + 29);
  fr.outlineCount = I32(b + 33);
  // Each outline holds at least its count, each region its record, each
  // entry its 96 bytes: counts beyond that cannot be in the data.
  if (!r.Fits(fr.outlineCount, 4, why) || !r.Fits(fr.regionCount, 201, why) || !r.Fits(fr.pubCount, 96, why) ||
      !r.Fits(fr.conCount, 96, why)) {
    return false;
  }
  f->outlines.resize(static_cast<size_t>(fr.outlineCount));
  for (auto& outline : f->outlines) {
    int32_t m = 0;
    if (!r.Get(&m)) {
      *why = Error::kTruncated;
      return false;
    }
    if (!Points(r, m, &outline, why)) return false;
  }
  // The outlines have used up bytes since the first test, so the region count is measured again
  // against what is left now.
  if (!r.Fits(fr.regionCount, 201, why)) return false;
  f->regions.resize(static_cast<size_t>(fr.regionCount));
  for (Region& g : f->regions) {
    if (!r.Bytes(b, 201)) {
      *why = Error::kTruncated;
      return false;
    }
    Text(g.name, b);
    g.id = static_cast<int64_t>(U64(b + 128));
    g.priority = F32(b + 176);
    g.height = b[180];
    for (int i = 0; i < 2; ++i) {
      g.labelStyle[i] = U16(b + 181 + 2 * i);
      g.areaStyle[i] = U16(b + 185 + 2 * i);
    }
    g.label.lon = I32(b + 189);
    g.label.lat = I32(b + 193);
    if (!Points(r, I32(b + 197), &g.points, why)) return false;
  }
  // Both lists have the same element type and 96-byte layout, so one loop reads them, pubs before
  // cons; comparing the pointer picks the count.
  for (auto* list : {&f->pubs, &f->cons}) {
    const int32_t n = list == &f->pubs ? fr.pubCount : fr.conCount;
    if (!r.Fits(n, 96, why)) return false;
    list->resize(static_cast<size_t>(n));
    for (Pub& p : *list) {
      r.Bytes(b, 96);
      p.id = U64(b + 24);
      Text(p.name, b + 32);
      p.priority = F32(b + 80);
      p.labelStyle[0] = U16(b + 84);
      p.labelStyle[1] = U16(b + 86);
      p.at.lon = I32(b + 88);
      p.at.lat = I32(b + 92);
    }
  }
  return true;
}

bool ReadTrailer(Reader& r, Building* out, Error* why) {
  int32_t mark = 0, t = 0, m = 0;
  if (!r.Get(&mark) || !r.Count(&t, 1, why)) {
    // Get leaves why untouched while Count sets its own reason, so a reason still at kNone means
    // that mark was cut short.
    if (*why == Error::kNone) *why = Error::kTruncated;
    return false;
  }
  r.Skip(static_cast<size_t>(t));
  if (!r.Get(&m)) {
    *why = Error::kTruncated;
    return false;
  }
  if (!Points(r, m, &out->outline, why)) return false;
  // The zoom ranges are stored apart from their records, floor by floor in the order regions,
  // pubs, cons, so these loops must follow the order in which ReadFloor filled the lists.
  for (Floor& f : out->floors) {
    for (Region& g : f.regions)
      if (!r.Get(&g.zoomRange)) return (*why = Error::kTruncated, false);
    for (Pub& p : f.pubs)
      if (!r.Get(&p.zoomRange)) return (*why = Error::kTruncated, false);
    for (Con& c : f.cons)
      if (!r.Get(&c.zoomRange)) return (*why = Error::kTruncated, false);
  }
  out->hasTrailer = true;
  return true;
}

}  // namespace

std::unique_ptr<std::vector<uint8_t>> decryption(const uint8_t* payload, size_t length, uint64_t key, Error* error) {
  Fail(error, Error::kNone);
  if (payload == nullptr || length < 4) return Fail(error, Error::kTruncated), nullptr;
  const int32_t n = I32(payload);
  if (n < 0) return Fail(error, Error::kBadLength), nullptr;
  // Input comes in whole 8-byte words: 13 output bytes need (13 + 7) / 8 = 2 words, so the payload
  // must hold at least 4 + 16 bytes. This bound also keeps the allocation below within the
  // payload's length.
  const uint64_t words = (static_cast<uint64_t>(n) + 7) / 8;
  if (words > (length - 4) / 8) return Fail(error, Error::kTruncated), nullptr;
  auto out = std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(n));
  uint8_t* o = out->data();
  const uint8_t* w = payload + 4;
  const size_t whole = static_cast<size_t>(n) / 8;
  for (size_t k = 0; k < whole; ++k, w += 8) {
    const uint64_t v = U64(w) ^ key;
    for (int i = 0; i < 8; ++i) o[8 * k + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  }
  const size_t rest = static_cast<size_t>(n) % 8;
  if (rest > 0) {
    // The last bytes come from the high-address end of the last word.
    const uint64_t v = U64(w) ^ key;
    // For n = 13 rest is 5, the shifts run from 24 to 56, and bytes 3 to 7 of the last word become
    // output bytes 8 to 12.
    for (size_t i = 0; i < rest; ++i) o[8 * whole + i] = static_cast<uint8_t>(v >> (8 * (8 - rest + i)));
  }
  return out;
}

std::unique_ptr<Building> parse_unpacked(const uint8_t* data, size_t length, Error* error) {
  Fail(error, Error::kNone);
  Error why = Error::kNone;
  auto fail = [&](Error e) -> std::unique_ptr<Building> {
    // A reason set by a helper wins over the general one passed in.
    Fail(error, why != Error::kNone ? why : e);
    return nullptr;
  };
  if (data == nullptr) return fail(Error::kTruncated);
  Reader r(data, length);
  auto b = std::make_unique<Building>();
  uint8_t h[185];
  if (!r.Bytes(h, 20)) return fail(Error::kTruncated);
  b->header.dataVersion = I32(h);
  b->header.formatVersion = I32(h + 4);
  b->header.floorCount = I32(h + 8);
  b->header.check = I32(h + 12);
  b->header.extensionLength = I32(h + 16);
  if (!r.Fits(b->header.extensionLength, 1, &why)) return fail(why);
  r.Skip(static_cast<size_t>(b->header.extensionLength));
  int32_t y = 0;
  if (!r.Get(&y) || !r.Bytes(h, 185)) return fail(Error::kTruncated);
  BuildingRecord& br = b->record;
  br.id = U64(h);
  Text(br.nameCn, h + 8);
  Text(br.nameEn, h + 72);
  br.defaultFloor = static_cast<int8_t>(h[136]);
  Text(br.type, h + 137);
  br.labelClass = U16(h + 145);
  br.labelSubclass = U16(h + 147);
  br.refLat = F32(h + 149);
  br.refLon = F32(h + 153);
  br.south = F32(h + 157);
  br.west = F32(h + 161);
  br.lonSpan = F32(h + 165);
  br.latSpan = F32(h + 169);
  br.floorCount = I32(h + 173);
  br.reservedCount = I32(h + 177);
  br.parkCount = I32(h + 181);
  // N floors take 4 + 48 + 8 bytes each, P parking floors 4, K entries 8.
  if (!r.Fits(br.floorCount, 60, &why) || !r.Fits(br.parkCount, 4, &why) || !r.Fits(br.reservedCount, 8, &why)) {
    return fail(why);
  }
  b->floorNumbers.resize(static_cast<size_t>(br.floorCount));
  for (int32_t& v : b->floorNumbers) r.Get(&v);
  if (!r.Fits(br.parkCount, 4, &why)) return fail(why);
  b->parkFloors.resize(static_cast<size_t>(br.parkCount));
  for (int32_t& v : b->parkFloors) r.Get(&v);
  // The first test compared each count alone with the same remaining bytes. With 120 left, 2
  // floors (120) and 5 parking floors (20) both pass there; after 8 and 20 bytes are read, 92 are
  // left and the names' 2 x 56 = 112 are refused here. The loops below read at Here() without a
  // test of their own and rely on this one.
  if (!r.Fits(br.floorCount, 56, &why)) return fail(why);
  for (int32_t i = 0; i < br.floorCount; ++i) {
    b->longNames.push_back(TextString(r.Here(), 48));
    r.Skip(48);
  }
  for (int32_t i = 0; i < br.floorCount; ++i) {
    b->shortNames.push_back(TextString(r.Here(), 8));
    r.Skip(8);
  }
  if (!r.Fits(br.reservedCount, 8, &why)) return fail(why);
  b->reserved.resize(static_cast<size_t>(br.reservedCount) * 8);
  r.Bytes(b->reserved.data(), b->reserved.size());
  // Each floor holds at least its 37-byte record.
  if (!r.Fits(b->header.floorCount, 37, &why)) return fail(why);
  b->floors.resize(static_cast<size_t>(b->header.floorCount));
  for (Floor& f : b->floors)
    if (!ReadFloor(r, &f, &why)) return fail(why);
  // Equal values end the parse here with no trailer; otherwise at least 4 more bytes must follow.
  if (y != b->header.check) {
    // A version-2 payload whose mark is 0 has no trailing section.
    int32_t mark = 0;
    // The mark is copied without moving the cursor, because ReadTrailer reads the same four bytes
    // again itself.
    const bool marked = r.Left() >= 4 && (std::memcpy(&mark, r.Here(), 4), true);
    if (!marked) return fail(Error::kTruncated);
    if (!(mark == 0 && b->header.formatVersion == 2) && !ReadTrailer(r, b.get(), &why)) return fail(why);
  }
  return b;
}

std::unique_ptr<Building> parse_indoor_building_data(const uint8_t* payload, size_t length, uint64_t key,
                                                     Error* error) {
  Fail(error, Error::kNone);
  std::unique_ptr<std::vector<uint8_t>> plain = decryption(payload, length, key, error);
  if (!plain) return nullptr;
  if (plain->size() < 13) return Fail(error, Error::kBadLength), nullptr;
  // The 13-byte header is 5 bytes of LZMA properties, then the unpacked size as 8 little-endian
  // bytes; all ones there means that the size is not known.
  const uint64_t size = U64(plain->data() + 5);
  if (size == ~uint64_t{0}) return Fail(error, Error::kUnknownSize), nullptr;
  if (size > kMaxUnpackedSize) return Fail(error, Error::kTooLarge), nullptr;
  std::unique_ptr<uint8_t[]> unpacked(new (std::nothrow) uint8_t[size != 0 ? size : 1]);
  if (!unpacked) return Fail(error, Error::kTooLarge), nullptr;
  size_t outSize = static_cast<size_t>(size);
  size_t inSize = plain->size() - 13;
  // outSize goes in as the room available and comes back as the bytes written, so a stream that
  // ends early shows as a difference from size.
  const int res = LzmaUncompress(unpacked.get(), &outSize, plain->data() + 13, &inSize, plain->data(), 5);
  plain.reset();
  if (res != 0 || outSize != size) return Fail(error, Error::kDecoder), nullptr;
  // The building keeps copies of its texts and points, not pointers into unpacked, so it stays
  // usable when that buffer is freed on return.
  return parse_unpacked(unpacked.get(), outSize, error);
}

// Takes a raw pointer that no unique_ptr owns any more: call release() on the parse result first,
// or the building is deleted twice. Null is accepted.
void release_indoor_building_data(Building* building) { delete building; }

}  // namespace indoor_parser
