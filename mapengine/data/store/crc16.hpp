#pragma once
// CRC-16/GENIBUS (polynomial 0x1021, initial 0xFFFF, not reflected, final XOR
// 0xFFFF), the checksum that guards every record of the disk stores.

#include <cstddef>
#include <cstdint>

// A missing or empty buffer gives 0.
uint16_t vmap_crc16(const void* data, size_t length);
