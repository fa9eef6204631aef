/*
 * Writes keyed values into one flat byte string and reads them back. The archiver appends each
 * entry to a buffer as it is encoded, and bytes() puts the magic, version and entry count in
 * front. On the way back, open() walks the bytes once, refuses malformed input and builds an index
 * that the decode methods search. A nested object is a complete archive of its own, stored as a
 * span and parsed only when decode_object() asks for it.
 */
#include "platform/foundation/keyed_archive.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace platform::foundation {
namespace {

constexpr char kMagic[4] = {'V', 'X', 'K', 'A'};
constexpr std::uint8_t kVersion = 1;

// Lowest byte first, whatever the machine's byte order: 0x0102 in 2 bytes is written as 02 01.
void put(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A failure is sticky: after one short read every later read fails too and gives zero or an empty
// span, so a caller can do several reads and test ok once.
struct reader {
  std::string_view in;
  bool ok = true;
  std::uint64_t take(std::size_t bytes) {
    if (!ok || in.size() < bytes) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) v |= std::uint64_t(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(bytes);
    return v;
  }
  std::string_view span(std::size_t bytes) {
    if (!ok || in.size() < bytes) {
      ok = false;
      return {};
    }
    std::string_view s = in.substr(0, bytes);
    in.remove_prefix(bytes);
    return s;
  }
};

}  // namespace

void keyed_archiver::begin(std::string_view key, std::uint8_t kind) {
  // Keys are property names; a longer key is cut to what the format holds.
  const std::size_t n = std::min<std::size_t>(key.size(), 0xFFFF);
  // An entry starts with key length, key and kind: "ab" as an integer begins 02 00 'a' 'b' 01.
  put(m_entries, n, 2);
  m_entries.append(key.substr(0, n));
  m_entries.push_back(static_cast<char>(kind));
  ++m_count;
}

void keyed_archiver::encode_integer(std::string_view key, std::int64_t value) {
  begin(key, 1);
  put(m_entries, static_cast<std::uint64_t>(value), 8);
}

void keyed_archiver::encode_double(std::string_view key, double value) {
  begin(key, 2);
  // The bit pattern is copied rather than the value converted, so fractions, infinities and
  // negative zero come back exactly.
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put(m_entries, bits, 8);
}

void keyed_archiver::encode_string(std::string_view key, std::string_view value) {
  begin(key, 3);
  put(m_entries, value.size(), 4);
  m_entries.append(value);
}

void keyed_archiver::encode_object(std::string_view key, const keyed_archiver& object) {
  // Taken before begin() touches the buffer, so an archiver encoded into itself stores the entries
  // it had before this one.
  const std::string nested = object.bytes();
  begin(key, 4);
  put(m_entries, nested.size(), 4);
  m_entries.append(nested);
}

std::string keyed_archiver::bytes() const {
  std::string out(kMagic, sizeof kMagic);
  out.push_back(static_cast<char>(kVersion));
  put(out, m_count, 4);
  out += m_entries;
  return out;
}

std::optional<keyed_unarchiver> keyed_unarchiver::open(std::string_view bytes) {
  keyed_unarchiver a;
  a.m_data.assign(bytes);
  reader r{a.m_data};
  const std::string_view magic = r.span(4);
  // ok is tested first because a failed span has a null data pointer, which memcmp must not get.
  if (!r.ok || std::memcmp(magic.data(), kMagic, 4) != 0) return std::nullopt;
  if (r.take(1) != kVersion || !r.ok) return std::nullopt;
  const std::uint64_t count = r.take(4);
  // Every entry takes at least 3 bytes (key length and kind).
  if (!r.ok || count > r.in.size() / 3) return std::nullopt;
  // The check above bounds this allocation by the input: 30 bytes left allow at most 10 entries.
  a.m_entries.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    entry e;
    e.key.assign(r.span(r.take(2)));
    e.type = static_cast<kind>(r.take(1));
    switch (e.type) {
      case kInteger:
      case kDouble: e.word = r.take(8); break;
      case kText:
      case kObject: {
        const std::string_view b = r.span(r.take(4));
        if (!r.ok) return std::nullopt;
        // An offset stays right when the archive object is moved, where a pointer into its data
        // might not.
        e.offset = static_cast<std::size_t>(b.data() - a.m_data.data());
        e.length = b.size();
        break;
      }
      default: return std::nullopt;
    }
    if (!r.ok) return std::nullopt;
    a.m_entries.push_back(std::move(e));
  }
  // The entries must use up the input exactly; bytes after the last one make the archive invalid.
  if (!r.in.empty()) return std::nullopt;
  return a;
}

const keyed_unarchiver::entry* keyed_unarchiver::find(std::string_view key) const {
  // Searched from the back, so the last entry wins when a key was encoded twice.
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
    if (it->key == key) return &*it;
  return nullptr;
}

bool keyed_unarchiver::contains(std::string_view key) const { return find(key) != nullptr; }

keyed_unarchiver::value_kind keyed_unarchiver::kind_of(std::string_view key) const {
  const entry* e = find(key);
  if (!e) return value_kind::none;
  switch (e->type) {
    case kInteger: return value_kind::integer;
    case kDouble: return value_kind::real;
    case kText: return value_kind::text;
    case kObject: return value_kind::object;
  }
  return value_kind::none;
}

std::int64_t keyed_unarchiver::decode_integer(std::string_view key) const {
  const entry* e = find(key);
  if (!e) return 0;
  if (e->type == kInteger) return static_cast<std::int64_t>(e->word);
  if (e->type == kDouble) {
    double d;
    std::memcpy(&d, &e->word, sizeof d);
    // The limit lies just below 2^63, about 9.22e18, beyond which the cast is undefined. Written
    // as a negation, the test also turns NaN into 0. Values in range lose their fraction: -2.9
    // gives -2.
    if (!(std::fabs(d) < 9.2e18)) return 0;
    return static_cast<std::int64_t>(d);
  }
  return 0;
}

double keyed_unarchiver::decode_double(std::string_view key) const {
  const entry* e = find(key);
  if (!e) return 0;
  if (e->type == kDouble) {
    double d;
    std::memcpy(&d, &e->word, sizeof d);
    return d;
  }
  // The word goes through the signed type first, or -1 would become about 1.8e19. Integers beyond
  // 2^53 may be rounded.
  if (e->type == kInteger) return static_cast<double>(static_cast<std::int64_t>(e->word));
  return 0;
}

std::optional<std::string> keyed_unarchiver::decode_string(std::string_view key) const {
  const entry* e = find(key);
  if (!e || e->type != kText) return std::nullopt;
  return std::string(bytes_of(*e));
}

std::optional<keyed_unarchiver> keyed_unarchiver::decode_object(std::string_view key) const {
  const entry* e = find(key);
  if (!e || e->type != kObject) return std::nullopt;
  // The outer open() checked only that the span fits, so damage inside a nested archive shows up
  // here as no value.
  return open(bytes_of(*e));
}

}  // namespace platform::foundation
