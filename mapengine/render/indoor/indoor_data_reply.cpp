/*
 * Decodes one indoor data reply in a single pass, testing the length before each group of fields
 * is read. The returned payload points into the caller's bytes, so that buffer must outlive any
 * use of it.
 */
#include "mapengine/render/indoor/indoor_data_reply.hpp"

#include <cstring>

const char* ToString(IndoorReplyError e) {
  switch (e) {
    case IndoorReplyError::kNone: return "None";
    case IndoorReplyError::kIdTooLong: return "IdTooLong";
    case IndoorReplyError::kEmptyId: return "EmptyId";
    case IndoorReplyError::kTruncated: return "Truncated";
  }
  return "?";
}

std::optional<IndoorDataReply> DecodeIndoorDataReply(const uint8_t* bytes, size_t length, IndoorReplyError* error) {
  auto refuse = [&](IndoorReplyError e) -> std::optional<IndoorDataReply> {
    if (error != nullptr) *error = e;
    return std::nullopt;
  };
  if (error != nullptr) *error = IndoorReplyError::kNone;
  if (bytes == nullptr || length < 1) return refuse(IndoorReplyError::kTruncated);
  const size_t id_length = bytes[0];
  if (id_length > 10) return refuse(IndoorReplyError::kIdTooLong);
  // The 8 covers the length byte and the 7 fixed bytes after the id (2 floor, 1 status, 4 size),
  // so an id of 6 bytes needs at least 14.
  if (length < id_length + 8) return refuse(IndoorReplyError::kTruncated);
  const uint8_t* p = bytes + 1;
  IndoorDataReply reply;
  reply.buildingId.assign(reinterpret_cast<const char*>(p), id_length);
  if (id_length == 0 || std::memchr(p, '\0', id_length) != nullptr) return refuse(IndoorReplyError::kEmptyId);
  p += id_length;
  reply.floor = static_cast<int16_t>((p[0] << 8) | p[1]);
  reply.status = p[2];
  reply.payloadSize = static_cast<int32_t>((static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[4]) << 16) |
                                           (static_cast<uint32_t>(p[5]) << 8) | static_cast<uint32_t>(p[6]));
  // 64-bit sum: a size near 2^31 must not wrap past the check.
  const uint64_t size = reply.payloadSize > 0 ? static_cast<uint64_t>(reply.payloadSize) : 0;
  if (static_cast<uint64_t>(length) < id_length + 8 + size) return refuse(IndoorReplyError::kTruncated);
  // A negative size passes the length test as 0; payloadSize keeps the negative value and payload
  // stays null, so test the sign before using it as a length.
  reply.payload = size > 0 ? p + 7 : nullptr;
  return reply;
}
