#pragma once
// CRC-16/GENIBUS (polynomial 0x1021, initial 0xFFFF, not reflected, final XOR
// 0xFFFF), the checksum that guards every record of the disk stores.

#include <cstddef>
#include <cstdint>

// A missing or empty buffer gives 0.
uint16_t vmap_crc16(const void* data, size_t length);

// CRC-32 (polynomial 0x04C11DB7 reflected, initial and final XOR 0xFFFFFFFF),
// the value zlib's crc32(0, data, length) gives, eight bytes at a time. For the
// short fields of the indexes, checked thousands at a time when a store
// opens, where zlib's per-call set-up costs more than the bytes. A missing or
// empty buffer gives 0.
uint32_t vmap_crc32(const void* data, size_t length);
