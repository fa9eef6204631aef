#pragma once
// Splitting a map data reply into the payloads the engine takes. Pure
// functions over the reply bytes, so they can be tested and fuzzed alone.
//
// Map data reply (every kind but 10; integers little-endian): int32 status
// (0: records follow, anything else drops the reply), 4 bytes not read, then
// records back to back: int32 payload length L, 4 bytes not read, L bytes of
// payload. A payload: 4 bytes (the tile's version, read by the engine), the
// name length n, n bytes of tile name, the tile data.
//
// Indoor reply (kind 10): 6 bytes dropped, 4 bytes not read, the building
// id's length n (at most 10), n bytes of id, an int16 floor, the indoor data.
// The engine gets everything from byte 10 on; its tile name is "<id>-<floor>".
//
// A record whose length is negative or runs past the end ends the split, the
// records before it stay handed over. A record whose payload cannot hold its
// own name is skipped (its framing is intact, so the split goes on); a
// record with an empty name is skipped too.
//
// Ownership: plain functions; payloads are views into the caller's reply bytes and do not outlive them.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

// The data kind of indoor building replies, split by their own layout.
constexpr int kMapDataKindIndoor = 10;

struct MapDataPayload {
  std::string tileName;
  std::span<const std::uint8_t> bytes;  // valid during the sink call
};

// Calls `sink` for every payload of the reply; answers how many it handed.
int vx_split_map_data_reply(std::span<const std::uint8_t> reply, int kind,
                            const std::function<void(const MapDataPayload&)>& sink);
