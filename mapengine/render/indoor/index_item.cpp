/*
 * Converts the common part of a cache record between memory and little-endian bytes, and guards
 * the key text. A subclass's own fields go right behind the block list, so the length of that list
 * fixes their offset for reading and writing alike.
 */
#include "mapengine/render/indoor/index_item.hpp"

#include <cstring>

#include "mapengine/data/store/le_bytes.hpp"

using namespace vmap_store;

void IndexItem::writeIndexToBuffer(uint8_t* out) const {
  out[0] = valid;
  std::memcpy(out + 1, key, kKeyField);
  put_u32(out + 21, static_cast<uint32_t>(dataSize));
  for (size_t i = 0; i < blocks.size(); ++i) put_u16(out + kBaseSize + 2 * i, static_cast<uint16_t>(blocks[i]));
}

bool IndexItem::readIndexFromBuffer(const uint8_t* in, int blocksPerItem) {
  valid = in[0];
  std::memcpy(key, in + 1, kKeyField);
  dataSize = get_i32(in + 21);
  // Fields are filled before any test, so blocks has its full length even when false is returned
  // and a subclass can still locate its extension.
  blocks.assign(static_cast<size_t>(blocksPerItem > 0 ? blocksPerItem : 0), -1);
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = get_i16(in + kBaseSize + 2 * i);
  if (valid > 1) return false;
  if (std::memchr(key, '\0', kKeyField) == nullptr) return false;
  // Bytes after the terminator are not part of the key; clear them so the
  // record writes back the same key it was found under.
  const size_t n = std::strlen(key);
  std::memset(key + n, 0, kKeyField - n);
  return true;
}

void IndexItem::seal(const uint8_t*, size_t) {}

bool IndexItem::verify(const uint8_t*, size_t) const { return true; }

bool IndexItem::setKey(const std::string& text) {
  if (text.empty() || text.size() > kMaxKeyLength || text.find('\0') != std::string::npos) return false;
  std::memset(key, 0, kKeyField);
  std::memcpy(key, text.data(), text.size());
  return true;
}
