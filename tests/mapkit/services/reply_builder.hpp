/*
 * Replies are built from the inside out: the result of Payload goes into Record, those records go
 * into MapReply, and AsText turns the finished bytes into a string. IndoorReply has a layout of
 * its own. Numbers wider than a byte are written low byte first; name and id lengths take one
 * byte, so texts must stay within 255 bytes.
 */
#pragma once
// Builders of map data replies for the provider's tests: payloads, records
// (with a length that may lie) and whole replies.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mapkit_test {

using Bytes = std::vector<std::uint8_t>;

inline void PutInt(Bytes& b, std::int32_t v) {
  // The unsigned cast comes before the shift, so negative values shift in zeros: 258 becomes 02 01
  // 00 00, and -2 becomes fe ff ff ff.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

// version, name length, name, data.
inline Bytes Payload(const std::string& name, const std::string& data, std::uint32_t version = 1) {
  Bytes p;
  PutInt(p, static_cast<std::int32_t>(version));
  p.push_back(static_cast<std::uint8_t>(name.size()));
  p.insert(p.end(), name.begin(), name.end());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

inline Bytes Record(const Bytes& payload, std::optional<std::int32_t> claimed = std::nullopt) {
  Bytes r;
  // Only the length field follows the claim; the payload's bytes are appended whole either way.
  PutInt(r, claimed.value_or(static_cast<std::int32_t>(payload.size())));
  PutInt(r, 0);
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

inline Bytes MapReply(std::int32_t status, const std::vector<Bytes>& records) {
  Bytes r;
  PutInt(r, status);
  PutInt(r, 0);
  for (const Bytes& rec : records) r.insert(r.end(), rec.begin(), rec.end());
  return r;
}

inline Bytes IndoorReply(const std::string& id, std::int16_t floor, const std::string& data) {
  Bytes r(10, 0);
  r.push_back(static_cast<std::uint8_t>(id.size()));
  r.insert(r.end(), id.begin(), id.end());
  r.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(floor) & 0xff));
  r.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(floor) >> 8));
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

inline std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace mapkit_test
