/*
 * Cuts a server reply into named payloads and passes each to the sink, returning how many it
 * passed. An indoor reply yields at most one payload; other kinds carry a status, which must be 0,
 * and a run of length-prefixed records.
 */
#include "mapkit/services/map_data_reply.hpp"

#include "mapkit/services/vxc_common_functions.hpp"

namespace {

constexpr std::size_t kMinReply = 7;

int SplitIndoor(ByteSpan reply, const std::function<void(const MapDataPayload&)>& sink) {
  const ByteSpan rest = reply.subspan(6);
  if (rest.size() <= 4) return 0;
  const std::uint8_t n = rest[4];
  if (n > 10) return 0;
  // The id and the floor behind it must be there.
  const std::optional<std::uint16_t> floor = VXCCommonFunctions::getShort(rest, 5 + std::size_t(n));
  if (!floor) return 0;
  const std::string id(reinterpret_cast<const char*>(rest.data() + 5), n);
  if (id.empty()) return 0;
  MapDataPayload p;
  // The floor is read as signed: id "B12" with floor 0xFFFF is named "B12--1".
  p.tileName = id + "-" + std::to_string(static_cast<std::int16_t>(*floor));
  p.bytes = rest.subspan(4);
  sink(p);
  return 1;
}

}  // namespace

int vx_split_map_data_reply(std::span<const std::uint8_t> reply, int kind,
                            const std::function<void(const MapDataPayload&)>& sink) {
  if (reply.size() < kMinReply) return 0;
  if (kind == kMapDataKindIndoor) return SplitIndoor(reply, sink);
  const std::optional<std::int32_t> status = VXCCommonFunctions::getInt(reply, 0);
  if (!status || *status != 0) return 0;
  int handed = 0;
  std::size_t at = 8;
  while (reply.size() >= at && reply.size() - at >= 8) {
    const std::int32_t length = *VXCCommonFunctions::getInt(reply, at);
    // Comparing with what remains avoids an overflowing sum. A cut-off record ends the loop, but
    // those already handed over still count.
    if (length < 0 || std::size_t(length) > reply.size() - at - 8) break;
    const ByteSpan payload = reply.subspan(at + 8, std::size_t(length));
    // Advancing before the name check lets a record with a bad name be skipped alone. Length 10 at
    // offset 8 puts the payload at 16 and the next record at 26.
    at += 8 + std::size_t(length);
    const std::optional<std::uint8_t> n = VXCCommonFunctions::getByte(payload, 4);
    // Once byte 4 exists the payload has at least 5 bytes, so the subtraction cannot wrap.
    if (!n || payload.size() - 5 < *n || *n == 0) continue;
    MapDataPayload p;
    p.tileName.assign(reinterpret_cast<const char*>(payload.data() + 5), *n);
    p.bytes = payload;
    sink(p);
    ++handed;
  }
  return handed;
}
