#pragma once
// The host's indoor data reply (put-data kind 10), decoded from untrusted
// bytes. Layout:
//
//   u8       L, length of the building id (at most 10)
//   L bytes  building id
//   i16 BE   floor number
//   u8       status: 0 new data, 1 not modified, 2 or more no data
//   i32 BE   payload size
//   size     payload (status 0 only)
//
// The payload stays in the caller's buffer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct IndoorDataReply {
  std::string buildingId;
  int16_t floor = 0;
  uint8_t status = 0;
  int32_t payloadSize = 0;
  const uint8_t* payload = nullptr;  // payloadSize bytes when positive
};

enum class IndoorReplyError {
  kNone,
  kIdTooLong,       // L above 10
  kEmptyId,         // L of 0, or an id holding a NUL byte
  kTruncated,       // shorter than L + 8 bytes plus a positive payload size
};
const char* ToString(IndoorReplyError e);

// The reply, or none with the reason in `error`.
std::optional<IndoorDataReply> DecodeIndoorDataReply(const uint8_t* bytes, size_t length, IndoorReplyError* error = nullptr);
